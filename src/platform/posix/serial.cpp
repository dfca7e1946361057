// Serial devices: opening COMn:, reading without blocking, the device control block,
// line errors and queue size, and what happens when a device vanishes.
#include "platform/posix/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/errors.h"
#include "platform/posix/devices.h"
#include "platform/posix/termios2.h"
#include "platform/posix/testing.h"

namespace platform::serial {
namespace {

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Fails a call whose system call gave `err`; a device that has gone is released.
bool FailErrno(HandleEntry& e, int err) {
    if (IsGone(err)) {
        Vanish(e);
        return false;
    }
    return Fail(ErrorFromErrno(err));
}

// Without modem lines (a pseudo-terminal) the modem-line ioctls fail this way.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

// A zero-timeout poll: has the far end hung up? read() alone cannot tell, since with
// VMIN=0 an empty queue and a hung-up tty both read 0 bytes.
bool HungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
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

int AccessMode(DWORD access) {
    const bool r = (access & GENERIC_READ) != 0, w = (access & GENERIC_WRITE) != 0;
    return r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY;
}

// The device entry behind h, or null with the error set: ERROR_INVALID_HANDLE for an
// unknown or non-device handle, ERROR_DEV_NOT_EXIST once the device has vanished.
HandleEntry* LiveDevice(HANDLE h) {
    HandleEntry* e = FindHandle(h);
    if (e == nullptr || e->kind != HandleKind::Serial) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (e->vanished) {
        SetLastError(ErrorFromErrno(ENODEV));
        return nullptr;
    }
    return e;
}

// Refuses a control block whose settings the line cannot carry; ERROR_SUCCESS if fine.
DWORD CheckDcb(const DCB& d) {
    if (d.BaudRate == 0 || d.ByteSize < 5 || d.ByteSize > 8 || d.Parity > EVENPARITY)
        return ERROR_INVALID_PARAMETER;
    const bool stopOk = d.StopBits == ONESTOPBIT ||
                        (d.StopBits == ONE5STOPBITS && d.ByteSize == 5) ||
                        (d.StopBits == TWOSTOPBITS && d.ByteSize != 5);
    if (!stopOk) return ERROR_INVALID_PARAMETER;
    if ((d.fOutX || d.fInX) && d.XonChar == d.XoffChar) return ERROR_INVALID_PARAMETER;
    // Linux has no DSR handshake and no DTR input handshake.
    if (d.fOutxDsrFlow || d.fDsrSensitivity || d.fDtrControl == DTR_CONTROL_HANDSHAKE)
        return ERROR_NOT_SUPPORTED;
    return ERROR_SUCCESS;
}

tty::LineSettings SettingsFrom(const DCB& d, const tty::LineSettings& current) {
    tty::LineSettings s = current;
    s.baud = d.BaudRate;
    s.byteSize = d.ByteSize;
    s.parity = d.Parity == ODDPARITY    ? tty::Parity::Odd
               : d.Parity == EVENPARITY ? tty::Parity::Even
                                        : tty::Parity::None;
    s.twoStopBits = d.StopBits != ONESTOPBIT;
    s.checkParity = d.fParity != 0;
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

void Vanish(HandleEntry& e) {
    Close(e);
    e.vanished = true;
    SetLastError(ErrorFromErrno(ENODEV));
}

int Close(HandleEntry& e) {
    if (e.fd < 0) return 0;
    // TIOCEXCL stays on the tty while anyone else keeps it open; give it up explicitly.
    if (e.exclusive) ioctl(e.fd, TIOCNXCL);
    const int rc = close(e.fd);
    e.fd = -1;
    return rc == 0 || errno == EINTR ? 0 : errno;
}

HANDLE Open(int n, DWORD access, DWORD share) {
    const std::string path = devices::ResolveComPort(n);
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HandleEntry e;
    e.kind = HandleKind::Serial;
    e.access = access;
    e.path = path;
    e.exclusive = share == 0;
    e.fd = open(path.c_str(), AccessMode(access) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (e.fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // The lock comes before any setting, so a device another program holds is not touched.
    // TIOCEXCL alone does not stop root; flock stops every flock user, root included.
    int err = 0;
    if (flock(e.fd, (e.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) err = errno;
    if (err == 0 && e.exclusive && ioctl(e.fd, TIOCEXCL) != 0) err = errno;
    if (err == 0) err = tty::MakeRaw(e.fd);
    if (err != 0) {
        Close(e);
        SetLastError(ErrorFromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    // Errors counted before this open are not this handle's.
    // A driver that refuses the counters at open refuses them for good: not asked again.
    e.hasCounters = ReadCounters(e.fd, &e.lastCounters);
    return AddHandle(e);
}

bool Read(HandleEntry& e, void* buf, DWORD want, DWORD* got) {
    if (e.vanished) return Fail(ErrorFromErrno(ENODEV));
    if (want == 0) {
        if (got) *got = 0;
        return true;
    }
    ssize_t n;
    do {
        n = read(e.fd, buf, want);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        if (got) *got = static_cast<DWORD>(n);
        return true;
    }
    if (n < 0 && errno != EAGAIN) return FailErrno(e, errno);
    if (HungUp(e.fd)) {
        Vanish(e);
        return false;
    }
    if (got) *got = 0;
    return true;
}

}  // namespace platform::serial

using platform::HandleEntry;
using namespace platform::serial;

BOOL GetCommState(HANDLE h, DCB* dcb) {
    HandleEntry* e = LiveDevice(h);
    if (e == nullptr) return FALSE;
    if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    platform::tty::LineSettings s;
    if (int err = platform::tty::GetLine(e->fd, &s)) return FailErrno(*e, err);
    int dtr = e->dtrControl;
    int lines = 0;
    if (ioctl(e->fd, TIOCMGET, &lines) == 0) {
        dtr = (lines & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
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
    // RTS follows CTS handshake when CRTSCTS is on; otherwise it stays raised from the open.
    d.fRtsControl = s.ctsFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    d.ByteSize = static_cast<BYTE>(s.byteSize);
    d.Parity = s.parity == platform::tty::Parity::Odd    ? ODDPARITY
               : s.parity == platform::tty::Parity::Even ? EVENPARITY
                                                         : NOPARITY;
    d.StopBits = !s.twoStopBits ? ONESTOPBIT : s.byteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    d.XonChar = s.xonChar;
    d.XoffChar = s.xoffChar;
    *dcb = d;
    return TRUE;
}

BOOL SetCommState(HANDLE h, const DCB* dcb) {
    HandleEntry* e = LiveDevice(h);
    if (e == nullptr) return FALSE;
    if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD bad = CheckDcb(*dcb)) return Fail(bad);

    platform::tty::LineSettings old;
    if (int err = platform::tty::GetLine(e->fd, &old)) return FailErrno(*e, err);
    const platform::tty::LineSettings wanted = SettingsFrom(*dcb, old);
    if (int err = platform::tty::SetLine(e->fd, wanted)) return FailErrno(*e, err);

    // Some drivers raise DTR again when settings change, so DTR comes after termios.
    int dtr = TIOCM_DTR;
    const unsigned long request = dcb->fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS;
    if (ioctl(e->fd, request, &dtr) != 0 && !NoModemLines(errno)) {
        const int err = errno;
        platform::tty::SetLine(e->fd, old);
        return FailErrno(*e, err);
    }
    e->dtrControl = static_cast<int>(dcb->fDtrControl);
    return TRUE;
}

BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) {
    HandleEntry* e = LiveDevice(h);
    if (e == nullptr) return FALSE;
    int queued = 0;
    if (ioctl(e->fd, FIONREAD, &queued) != 0) return FailErrno(*e, errno);
    // Bytes that arrived before a hang-up are still handed out; once the queue is empty the
    // hang-up shows and the device goes. (Asked only then: every call here costs.)
    if (queued == 0 && HungUp(e->fd)) {
        Vanish(*e);
        return FALSE;
    }
    platform::LineCounters now = e->lastCounters;
    const bool counted = e->hasCounters && ReadCounters(e->fd, &now);
    int outQueued = 0;
    if (ioctl(e->fd, TIOCOUTQ, &outQueued) != 0) outQueued = 0;

    const DWORD flags = e->pendingErrors | (counted ? ErrorsBetween(e->lastCounters, now) : 0);
    if (errors != nullptr) *errors = flags;
    if (stat != nullptr) {
        COMSTAT s{};
        s.cbInQue = static_cast<DWORD>(queued);
        s.cbOutQue = static_cast<DWORD>(outQueued);
        *stat = s;
    }
    e->lastCounters = now;
    e->pendingErrors = 0;
    return TRUE;
}

void platform::testing::InjectLineErrors(HANDLE h, DWORD ceFlags) {
    HandleEntry* e = FindHandle(h);
    if (e != nullptr && e->kind == HandleKind::Serial) e->pendingErrors |= ceFlags;
}
