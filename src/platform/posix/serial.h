// The serial-device side of the posix layer, for files.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/files.h"
#include "platform/wince.h"

namespace platform::serial {

// The line-error counters a serial driver keeps (all zero where it keeps none).
struct LineCounters {
    uint32_t frame = 0;
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t brk = 0;
    uint32_t bufOverrun = 0;
};

// What stands behind a device handle (kind Serial): the open device and the state a
// Windows serial driver keeps for it. Destroying it closes the device as Close does.
struct ReceiveQueue;

struct SerialHandle : posix::FileHandle {
    SerialHandle();
    ~SerialHandle() override;

    // Stops the reader thread, then closes the descriptor if still held, giving up the
    // exclusive mode this handle set (never one another program set). What the receive
    // queue holds stays. Returns 0 or an errno value.
    int Close() override;

    bool ttyExclusiveSet = false;         // this handle set TIOCEXCL on the tty
    bool pseudoTerminal = false;          // a pty: its driver forces 8 bits without parity
    bool network = false;                 // a network port (network.h): a socket, no tty
    bool vanished = false;                // the device hung up; every call fails until CloseHandle
    LineCounters lastCounters;            // the driver's counters at the last ClearCommError
    bool hasCounters = false;             // the driver keeps them (a pty refuses TIOCGICOUNT)
    DWORD pendingErrors = 0;              // CE_* flags to report at the next ClearCommError
    int dtrControl = DTR_CONTROL_ENABLE;  // what the DTR line was last set to
    int rtsControl = RTS_CONTROL_ENABLE;  // what the RTS line was last set to (raised at open)
    // The driver's receive queue (receive_queue.h): bytes taken from the device ahead of
    // ReadFile, handed out before any newer byte; filled by the program's looks, and while
    // the line floods by a reader thread of the handle's own. Kept when the device vanishes.
    std::unique_ptr<ReceiveQueue> rx;
    bool inputIdle = true;    // the last look found no bytes: the next one polls first
    bool outQueueAsk = true;  // written to since the out queue was last found empty
    COMMTIMEOUTS timeouts{};  // as SetCommTimeouts set them; WriteFile reads the write fields
};

// Opens COM<n> (1..4) as CreateFileW does; INVALID_HANDLE_VALUE with the error set. A
// failure is told on stderr in one line (see OpenFailureText), kept as the failure detail
// (platform/core/errors.h); a success clears the detail.
HANDLE Open(int n, DWORD access, DWORD share);
// Opens the device at `path` as Open opens COM<n>'s (n 0: a device named by its path,
// which the failure line names alone). With `notTty` given, a character device that is
// no terminal is closed untouched and reported there (*notTty true, no line on stderr).
HANDLE OpenDevice(int n, const std::string& path, DWORD access, DWORD share, bool* notTty);

// The line that says why opening COM<n> failed: the port, the device path it resolved to
// (`path`; empty: none is present) and the system's reason for errno `err`, with the usual
// remedy for a permission error (the dialout group) and a busy device (another program
// holds it). The path's control characters are escaped (EscapeControls).
std::string OpenFailureText(int n, const std::string& path, int err);

// True when a failure errno says the device has gone (hung up, unplugged).
bool IsGone(int err);

// Fails a call whose system call gave `err` (false, the last error set); a device that has
// gone is released (Vanish).
bool FailErrno(SerialHandle& e, int err);

// The device has gone: releases its descriptor now (so a re-plugged adapter gets its name
// back) and marks the handle so every later call fails, except that ReadFile and
// ClearCommError still hand out what the receive queue holds. Sets ERROR_DEV_NOT_EXIST.
void Vanish(SerialHandle& e);

// Without modem lines (a pseudo-terminal) the modem-line ioctls fail with this errno value.
bool NoModemLines(int err);

// Asks the device for a modem-line or break request (TIOCMBIS, TIOCMBIC with `bits`;
// TIOCSBRK, TIOCCBRK) and records it for tests (testing.h). 0, or the errno value; a
// device without modem lines (ENOTTY, EINVAL: a pseudo-terminal) counts as 0.
int ModemRequest(int fd, unsigned long request, int bits);

}  // namespace platform::serial
