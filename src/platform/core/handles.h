// The handle table: file and device HANDLEs index a table of POSIX descriptors.
// A handle's value is its index + 1, so it is never null and never INVALID_HANDLE_VALUE.
// Freed slots are used again, lowest first, as descriptors are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wince.h"

namespace platform {

enum class HandleKind { File, Serial };

// The line-error counters a serial driver keeps (all zero where it keeps none).
struct LineCounters {
    uint32_t frame = 0;
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t brk = 0;
    uint32_t bufOverrun = 0;
};

struct HandleEntry {
    HandleKind kind = HandleKind::File;
    int fd = -1;                   // -1 once a vanished device's descriptor has been released
    DWORD access = 0;              // GENERIC_READ / GENERIC_WRITE as opened
    std::string path;              // the file or device path (UTF-8)
    bool exclusive = false;        // share mode 0: exclusive flock (and TIOCEXCL on a device)
    bool mayRaiseSigpipe = false;  // a pipe or socket: writes must not kill the program
    bool vanished = false;         // the device hung up; every call fails until CloseHandle

    // Serial devices only.
    LineCounters lastCounters;            // the driver's counters at the last ClearCommError
    bool hasCounters = false;             // the driver keeps them (a pty refuses TIOCGICOUNT)
    DWORD pendingErrors = 0;              // CE_* flags to report at the next ClearCommError
    int dtrControl = DTR_CONTROL_ENABLE;  // what the DTR line was last set to
    // The driver's receive buffer: bytes taken from the device ahead of ReadFile, handed
    // out from [rxBegin, rxEnd) before any newer byte. Kept when the device vanishes.
    std::vector<uint8_t> readAhead;
    uint32_t rxBegin = 0;
    uint32_t rxEnd = 0;
    bool inputIdle = true;    // the last look found no bytes: the next one polls first
    bool outQueueAsk = true;  // written to since the out queue was last found empty
};

// Stores the entry and returns its handle.
HANDLE AddHandle(const HandleEntry& entry);
// The entry behind a handle, or null for null, INVALID_HANDLE_VALUE, a closed or an
// unknown handle. The pointer stays valid until the next AddHandle or RemoveHandle.
HandleEntry* FindHandle(HANDLE h);
// Frees the slot (the caller has closed the descriptor). False for an unknown handle.
bool RemoveHandle(HANDLE h);

}  // namespace platform
