// Serial devices: opening COMn:, the device control block, line errors and queue size, and
// what happens when a device vanishes. The receive queue, its reader thread and ReadFile's
// hand-out are in receive_queue.cpp.
#include "platform/posix/serial.h"

#include <fcntl.h>
#include <linux/major.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/handles.h"
#include "platform/posix/common.h"
#include "platform/posix/devices.h"
#include "platform/posix/network.h"
#include "platform/posix/receive_queue.h"
#include "platform/posix/termios2.h"
#include "platform/posix/testing.h"

namespace platform::serial {

bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

namespace {

using posix::AccessMode;
using posix::Fail;

// A pseudo-terminal, either side, of the Unix 98 kind or the old BSD one: told by the
// device number, which the pty drivers own (the driver name has no ioctl of its own).
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned int m = major(st.st_rdev);
    return (m >= UNIX98_PTY_MASTER_MAJOR && m < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
           m == PTY_MASTER_MAJOR || m == PTY_SLAVE_MAJOR;
}

// A tty's last close waits until its output has gone out, for up to its closing_wait (30 s
// unless set otherwise): a far end that holds the line (CTS, XOFF) would hold the closing
// program that long, its exit included. So a close lets the line send for a short while
// (a few keys typed just before it still go out), then drops what is left, and the close
// itself no longer waits. A pty is left alone: its close never waits, and a drop there
// would catch bytes still on their way to a far end that reads them.
constexpr auto kCloseSendTime = std::chrono::milliseconds(500);

void SendOrDropOutput(int fd) {
    const auto end = std::chrono::steady_clock::now() + kCloseSendTime;
    int queued = 0;
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tty::DiscardOutput(fd);
}

bool ReadCounters(int fd, LineCounters* out) {
    serial_icounter_struct c{};
    if (ioctl(fd, TIOCGICOUNT, &c) != 0) return false;
    *out = {static_cast<uint32_t>(c.frame), static_cast<uint32_t>(c.overrun),
            static_cast<uint32_t>(c.parity), static_cast<uint32_t>(c.brk),
            static_cast<uint32_t>(c.buf_overrun)};
    return true;
}

DWORD ErrorsBetween(const LineCounters& was, const LineCounters& now) {
    DWORD flags = 0;
    if (now.frame != was.frame) flags |= CE_FRAME;
    if (now.overrun != was.overrun) flags |= CE_OVERRUN;
    if (now.parity != was.parity) flags |= CE_RXPARITY;
    if (now.brk != was.brk) flags |= CE_BREAK;
    if (now.bufOverrun != was.bufOverrun) flags |= CE_RXOVER;
    return flags;
}

// The device behind h, vanished or not, or null with ERROR_INVALID_HANDLE for an unknown
// or non-device handle.
SerialHandle* DeviceEntry(HANDLE h) {
    HandleObject* object = FindHandle(h, HandleKind::Serial);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<SerialHandle*>(object);
}

// The device behind h, or null with the error set: as DeviceEntry, and
// ERROR_DEV_NOT_EXIST once the device has vanished.
SerialHandle* LiveDevice(HANDLE h) {
    SerialHandle* e = DeviceEntry(h);
    if (e == nullptr) return nullptr;
    if (e->vanished) {
        SetLastError(ErrorFromErrno(ENODEV));
        return nullptr;
    }
    return e;
}

// Refuses a control block whose settings the line cannot carry; ERROR_SUCCESS if fine.
DWORD CheckDcb(const DCB& d) {
    if (d.BaudRate == 0 || d.ByteSize < 5 || d.ByteSize > 8 || d.Parity > SPACEPARITY)
        return ERROR_INVALID_PARAMETER;
    const bool stopOk = d.StopBits == ONESTOPBIT ||
                        (d.StopBits == ONE5STOPBITS && d.ByteSize == 5) ||
                        (d.StopBits == TWOSTOPBITS && d.ByteSize != 5);
    if (!stopOk) return ERROR_INVALID_PARAMETER;
    if ((d.fOutX || d.fInX) && d.XonChar == d.XoffChar) return ERROR_INVALID_PARAMETER;
    // Linux has no DSR handshake and no DTR input handshake.
    if (d.fOutxDsrFlow || d.fDsrSensitivity || d.fDtrControl == DTR_CONTROL_HANDSHAKE)
        return ERROR_NOT_SUPPORTED;
    // Linux has no RTS toggling around each send.
    if (d.fRtsControl == RTS_CONTROL_TOGGLE) return ERROR_NOT_SUPPORTED;
    return ERROR_SUCCESS;
}

tty::LineSettings SettingsFrom(const DCB& d, const tty::LineSettings& current) {
    tty::LineSettings s = current;
    s.baud = d.BaudRate;
    s.byteSize = d.ByteSize;
    s.parity = d.Parity == ODDPARITY     ? tty::Parity::Odd
               : d.Parity == EVENPARITY  ? tty::Parity::Even
               : d.Parity == MARKPARITY  ? tty::Parity::Mark
               : d.Parity == SPACEPARITY ? tty::Parity::Space
                                         : tty::Parity::None;
    s.twoStopBits = d.StopBits != ONESTOPBIT;
    s.checkParity = d.fParity != 0;
    // CRTSCTS is both: CTS holds the output and the driver drives RTS.
    s.ctsFlow = d.fOutxCtsFlow != 0;
    s.xonOut = d.fOutX != 0;
    s.xonIn = d.fInX != 0;
    if (d.fOutX || d.fInX) {
        s.xonChar = d.XonChar;
        s.xoffChar = d.XoffChar;
    }
    return s;
}

}  // namespace

bool IsGone(int err) { return err == EIO || err == ENODEV || err == ENXIO; }

bool FailErrno(SerialHandle& e, int err) {
    if (IsGone(err)) {
        Vanish(e);
        return false;
    }
    return Fail(ErrorFromErrno(err));
}

void Vanish(SerialHandle& e) {
    e.Close();
    e.vanished = true;
    SetLastError(ErrorFromErrno(ENODEV));
}

SerialHandle::SerialHandle() : rx(std::make_unique<ReceiveQueue>()) {}

SerialHandle::~SerialHandle() { SerialHandle::Close(); }

int SerialHandle::Close() {
    // The reader thread reads the descriptor: it ends first.
    rx->StopReader();
    if (fd >= 0 && !pseudoTerminal) SendOrDropOutput(fd);
    // TIOCEXCL stays on the tty while anyone else keeps it open; give up the mode we set.
    if (fd >= 0 && ttyExclusiveSet) ioctl(fd, TIOCNXCL);
    ttyExclusiveSet = false;
    return FileHandle::Close();
}

std::string OpenFailureText(int n, const std::string& path, int err) {
    // A device opened by its path is named by the path alone.
    const std::string port = n > 0 ? "COM" + std::to_string(n) + ": " : "";
    if (path.empty()) {
        const std::string var = "KAVLON_COM" + std::to_string(n);
        return std::getenv(var.c_str()) != nullptr ? port + "no device: " + var + " is empty"
                                                   : port + "no serial device is present for it";
    }
    // A held flock fails with EWOULDBLOCK, whose text ("Resource temporarily
    // unavailable") would mislead: the device is busy.
    const bool busy = err == EBUSY || err == EWOULDBLOCK;
    std::string text =
        port + "cannot open " + EscapeControls(path) + ": " + std::strerror(busy ? EBUSY : err);
    if (busy) text += " (another program holds it)";
    if (err == EACCES || err == EPERM)
        text +=
            " (serial devices are for members of the dialout group: "
            "sudo usermod -aG dialout $USER, then log in again)";
    return text;
}

namespace {

// Tells why COM<n> could not be opened: on stderr (TellOnStderr), unless the last open
// failed for the same reason (the program's quiet retries of a returning device would
// repeat it), and as the failure detail. Sets the last error for `err`; returns
// INVALID_HANDLE_VALUE.
HANDLE FailOpen(int n, const std::string& path, int err, DWORD error) {
    std::string detail = OpenFailureText(n, path, err);
    if (detail != FailureDetail()) TellOnStderr(detail);
    SetFailureDetail(std::move(detail));
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// Settings the driver did not take: said on stderr and kept as the failure detail, as a
// failed open is.
void TellRefused(const SerialHandle& e, const DCB& d) {
    const char parity[] = "NOEMS";
    const std::string detail = EscapeControls(e.path) + " refused " + std::to_string(d.BaudRate) +
                               " baud " + std::to_string(d.ByteSize) + parity[d.Parity] +
                               (d.StopBits == ONESTOPBIT ? "1" : "2");
    if (detail != FailureDetail()) TellOnStderr(detail);
    SetFailureDetail(detail);
}

}  // namespace

HANDLE Open(int n, DWORD access, DWORD share) {
    const std::string path = devices::ResolveComPort(n);
    if (path.empty()) return FailOpen(n, path, ENOENT, ERROR_FILE_NOT_FOUND);
    if (network::IsNetworkPath(path)) return network::Open(n, path, access, share);
    return OpenDevice(n, path, access, share, nullptr);
}

HANDLE OpenDevice(int n, const std::string& path, DWORD access, DWORD share, bool* notTty) {
    auto e = std::make_unique<SerialHandle>();
    e->access = access;
    e->path = path;
    e->exclusive = share == 0;
    e->fd = open(path.c_str(), AccessMode(access) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (e->fd < 0) {
        const int err = errno;
        return FailOpen(n, path, err, ErrorFromErrno(err));
    }
    // The lock comes before any setting, so a device another program holds is not touched.
    // TIOCEXCL alone does not stop root; flock stops every flock user, root included. A
    // tty another program made exclusive (TIOCEXCL) refuses every later opener but root:
    // root is refused here as well, and that program's mode is left as it was.
    int err = 0;
    if (flock(e->fd, (e->exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) err = errno;
    int othersExclusive = 0;
    if (err == 0 && ioctl(e->fd, TIOCGEXCL, &othersExclusive) != 0) err = errno;
    if (err == ENOTTY && notTty != nullptr) {
        // A character device that is no terminal (/dev/null, /dev/full): a file to the caller.
        *notTty = true;
        e->Close();
        return INVALID_HANDLE_VALUE;
    }
    if (err == 0 && othersExclusive != 0) err = EBUSY;
    if (err == 0 && e->exclusive) {
        if (ioctl(e->fd, TIOCEXCL) != 0)
            err = errno;
        else
            e->ttyExclusiveSet = true;
    }
    if (err == 0) err = tty::MakeRaw(e->fd);
    e->pseudoTerminal = IsPseudoTerminal(e->fd);
    if (err != 0) {
        e->Close();
        return FailOpen(n, path, err, ErrorFromErrno(err));
    }
    // Errors counted before this open are not this handle's.
    // A driver that refuses the counters at open refuses them for good: not asked again.
    e->hasCounters = ReadCounters(e->fd, &e->lastCounters);
    SetFailureDetail(std::string());
    return AddHandle(HandleKind::Serial, std::move(e));
}

}  // namespace platform::serial

using namespace platform::serial;

BOOL GetCommState(HANDLE h, DCB* dcb) {
    SerialHandle* e = LiveDevice(h);
    if (e == nullptr) return FALSE;
    if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (e->network) return platform::network::GetState(static_cast<platform::network::NetworkHandle&>(*e), dcb);
    platform::tty::LineSettings s;
    if (int err = platform::tty::GetLine(e->fd, &s)) return FailErrno(*e, err);
    int dtr = e->dtrControl;
    int rts = e->rtsControl;
    int lines = 0;
    if (ioctl(e->fd, TIOCMGET, &lines) == 0) {
        dtr = (lines & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        rts = (lines & TIOCM_RTS) != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    } else if (!NoModemLines(errno)) {
        return FailErrno(*e, errno);
    }

    DCB d{};
    d.DCBlength = sizeof(DCB);
    d.BaudRate = s.baud;
    d.fBinary = 1;
    d.fParity = s.checkParity ? 1 : 0;
    d.fOutxCtsFlow = s.ctsFlow ? 1 : 0;
    d.fDtrControl = static_cast<DWORD>(dtr) & 3u;
    d.fOutX = s.xonOut ? 1 : 0;
    d.fInX = s.xonIn ? 1 : 0;
    // RTS follows CTS handshake when CRTSCTS is on; otherwise it is the line's state.
    d.fRtsControl = s.ctsFlow ? RTS_CONTROL_HANDSHAKE : static_cast<DWORD>(rts) & 3u;
    d.ByteSize = static_cast<BYTE>(s.byteSize);
    using platform::tty::Parity;
    d.Parity = s.parity == Parity::Odd     ? ODDPARITY
               : s.parity == Parity::Even  ? EVENPARITY
               : s.parity == Parity::Mark  ? MARKPARITY
               : s.parity == Parity::Space ? SPACEPARITY
                                           : NOPARITY;
    d.StopBits = !s.twoStopBits ? ONESTOPBIT : s.byteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    d.XonChar = s.xonChar;
    d.XoffChar = s.xoffChar;
    *dcb = d;
    return TRUE;
}

BOOL SetCommState(HANDLE h, const DCB* dcb) {
    SerialHandle* e = LiveDevice(h);
    if (e == nullptr) return FALSE;
    if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD bad = CheckDcb(*dcb)) return Fail(bad);
    if (e->network) return platform::network::SetState(static_cast<platform::network::NetworkHandle&>(*e), *dcb);

    platform::tty::LineSettings old;
    if (int err = platform::tty::GetLine(e->fd, &old)) return FailErrno(*e, err);
    const platform::tty::LineSettings wanted = SettingsFrom(*dcb, old);
    if (int err = platform::tty::SetLine(e->fd, wanted, e->pseudoTerminal)) {
        if (err == EINVAL) TellRefused(*e, *dcb);
        return FailErrno(*e, err);
    }

    // Some drivers raise DTR again when settings change, so the lines come after termios.
    // Without the CTS handshake RTS is ours to set; with it the driver drives RTS.
    struct Line {
        int bit;
        bool raise;
        bool ours;
    };
    const Line lines[] = {
        {TIOCM_DTR, dcb->fDtrControl != DTR_CONTROL_DISABLE, true},
        {TIOCM_RTS, dcb->fRtsControl != RTS_CONTROL_DISABLE, !wanted.ctsFlow},
    };
    for (const Line& line : lines) {
        if (!line.ours) continue;
        if (const int err = ModemRequest(e->fd, line.raise ? TIOCMBIS : TIOCMBIC, line.bit)) {
            platform::tty::SetLine(e->fd, old, e->pseudoTerminal);
            return FailErrno(*e, err);
        }
    }
    e->dtrControl = static_cast<int>(dcb->fDtrControl);
    if (!wanted.ctsFlow)
        e->rtsControl =
            dcb->fRtsControl == RTS_CONTROL_DISABLE ? RTS_CONTROL_DISABLE : RTS_CONTROL_ENABLE;
    return TRUE;
}

BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) {
    SerialHandle* e = DeviceEntry(h);
    if (e == nullptr) return FALSE;
    if (e->network)
        return platform::network::ClearErrors(static_cast<platform::network::NetworkHandle&>(*e), errors, stat);
    // Bytes that arrived before a hang-up are still handed out; once the queue is empty the
    // hang-up shows (the look meets it) and the device goes.
    std::unique_lock<std::mutex> hold(e->rx->lock);
    int err = 0;
    if (e->rx->Held() == 0) {
        if (e->vanished)
            err = ENODEV;
        else
            LookIntoQueue(*e, false, &err);
    }
    // The next ReadFile of this many is sure to get them, and more may wait in the device
    // or come from the reader thread meanwhile (the caller asks again once these are taken).
    const uint32_t queued = static_cast<uint32_t>(e->rx->Held());
    hold.unlock();
    if (err != 0) return FailErrno(*e, err);

    LineCounters now = e->lastCounters;
    const bool counted = e->hasCounters && !e->vanished && ReadCounters(e->fd, &now);
    // The port is held exclusively, so its out queue grows only through WriteFile: once
    // found empty it stays empty until the next write, and is not asked again until then.
    int outQueued = 0;
    if (e->outQueueAsk && !e->vanished) {
        if (ioctl(e->fd, TIOCOUTQ, &outQueued) != 0) outQueued = 0;
        e->outQueueAsk = outQueued > 0;
    }

    const DWORD flags = e->pendingErrors | (counted ? ErrorsBetween(e->lastCounters, now) : 0);
    if (errors != nullptr) *errors = flags;
    if (stat != nullptr) {
        COMSTAT s{};
        s.cbInQue = queued;
        s.cbOutQue = static_cast<DWORD>(outQueued);
        *stat = s;
    }
    e->lastCounters = now;
    e->pendingErrors = 0;
    return TRUE;
}

namespace {

// The looker of a port notice (handles.h): takes what the device brought into the receive
// queue, so a count not yet reached leaves the descriptor drained and the wait asleep.
bool PortReady(HANDLE h, DWORD inQueue, int* descriptor) {
    SerialHandle* e = DeviceEntry(h);
    if (e == nullptr) return false;  // gone meanwhile: the request ends with the handle
    if (e->vanished) return true;
    std::lock_guard<std::mutex> hold(e->rx->lock);
    int err = 0;
    if (e->rx->Held() < inQueue && !LookIntoQueue(*e, false, &err)) return true;
    if (e->rx->Held() >= inQueue) return true;
    *descriptor = e->fd;
    return false;
}

}  // namespace

BOOL EnableCommNotification(HANDLE h, HWND hwnd, DWORD inQueue) {
    SerialHandle* e = LiveDevice(h);
    if (e == nullptr) return FALSE;
    if (e->network) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    platform::RequestPortNotice(h, inQueue == 0 ? nullptr : hwnd, inQueue, PortReady);
    return TRUE;
}

BOOL SetCommArrivalTimes(HANDLE h, BOOL keep) {
    SerialHandle* e = LiveDevice(h);
    if (e == nullptr) return FALSE;
    // A network port has no reader thread: its bytes arrive as the program reads them.
    if (e->network) return TRUE;
    return KeepArrivalTimes(*e, keep != 0);
}

namespace {
platform::testing::LineRequest lastLineRequest;
}

void platform::testing::RecordLineRequest(const LineRequest& request) { lastLineRequest = request; }
platform::testing::LineRequest platform::testing::LastLineRequest() { return lastLineRequest; }

BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts) {
    if (timeouts == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SerialHandle* e = LiveDevice(h);
    if (e == nullptr) return FALSE;
    e->timeouts = *timeouts;
    return TRUE;
}

void platform::testing::InjectLineErrors(HANDLE h, DWORD ceFlags) {
    platform::HandleObject* object = platform::FindHandle(h, platform::HandleKind::Serial);
    if (object != nullptr) static_cast<SerialHandle*>(object)->pendingErrors |= ceFlags;
}
