// Serial devices: opening COMn:, reading without blocking, the device control block,
// line errors and queue size, and what happens when a device vanishes.
#include "platform/posix/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/handles.h"
#include "platform/posix/common.h"
#include "platform/posix/devices.h"
#include "platform/posix/termios2.h"
#include "platform/posix/testing.h"

namespace platform::serial {
namespace {

using posix::AccessMode;
using posix::Fail;

// Fails a call whose system call gave `err`; a device that has gone is released.
bool FailErrno(SerialHandle& e, int err) {
    if (IsGone(err)) {
        Vanish(e);
        return false;
    }
    return Fail(ErrorFromErrno(err));
}

// Without modem lines (a pseudo-terminal) the modem-line ioctls fail this way.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

// The read-ahead's size: what one read() of a tty gives at most (its line discipline
// buffers 4 KiB), so one system call refills it.
constexpr size_t kReadAhead = 4096;

// How long a look waits for the next block while the line streams (see Fetch).
constexpr int kStreamWaitMs = 2;

// A poll of the input, by default without waiting: 0 when nothing is there, else the poll
// events (or -1 with errno set).
int PollInput(int fd, int timeoutMs = 0) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r <= 0 ? r : p.revents;
}

ssize_t ReadSome(int fd, uint8_t* dst, size_t room) {
    ssize_t n;
    do {
        n = read(fd, dst, room);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool IsHangUp(int revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Takes up to `room` bytes from the device into `dst`; never blocks. Returns the count
// (0: none now), or -1 with the error set (the device has vanished or the call failed).
// With VMIN=0 an empty queue and a hung-up tty both read 0 bytes, so a read of 0 is
// followed by a poll to tell them apart; after a look that found nothing (or little), the
// poll comes first and alone answers "nothing", so an idle line costs one system call per
// look, and a full line one read per read-ahead.
// `quiet`: the caller already holds bytes to hand out, so a hang-up or failure is left
// for the next look (which will meet it again) and 0 is returned.
ssize_t Fetch(SerialHandle& e, uint8_t* dst, size_t room, bool quiet) {
    int events = 0;
    if (e.inputIdle) {
        events = PollInput(e.fd);
        if (events < 0) {
            if (quiet) return 0;
            FailErrno(e, errno);
            return -1;
        }
        if (events == 0) return 0;
        if ((events & POLLIN) == 0) {  // hung up with nothing left to read
            if (quiet) return 0;
            Vanish(e);
            return -1;
        }
    }
    ssize_t n = ReadSome(e.fd, dst, room);
    if (n < 0 && errno == EAGAIN && e.streaming && !quiet) {
        // The last read took half the room or more: the line delivers faster than it is
        // read (a flood from a pty or a fast USB board), and its writer is refilling the
        // queue right now. A short wait takes the next block instead of ending the look
        // empty; a serial line at its speeds brings a few hundred bytes a tick, so waits
        // here only after the program was held up for a long while, and then once.
        events = PollInput(e.fd, kStreamWaitMs);
        if (events > 0 && (events & POLLIN) != 0) n = ReadSome(e.fd, dst, room);
    }
    if (n > 0) {
        // A read well short of the room took all there was: a slow line, whose next look
        // is best a poll (one call finding nothing) than a read of 0 and a poll.
        e.inputIdle = static_cast<size_t>(n) < room / 2;
        e.streaming = !e.inputIdle;
        return n;
    }
    e.inputIdle = true;
    e.streaming = false;
    if (quiet) return 0;
    if (n < 0 && errno != EAGAIN) {
        FailErrno(e, errno);
        return -1;
    }
    if (events == 0) events = PollInput(e.fd);
    if (events > 0 && IsHangUp(events)) {
        Vanish(e);
        return -1;
    }
    return 0;
}

uint32_t ReadAheadHeld(const SerialHandle& e) { return e.rxEnd - e.rxBegin; }

// Hands out up to `want` bytes of the read-ahead into `dst`; returns how many.
uint32_t TakeReadAhead(SerialHandle& e, uint8_t* dst, uint32_t want) {
    const uint32_t n = std::min(want, ReadAheadHeld(e));
    if (n > 0) std::memcpy(dst, e.readAhead.data() + e.rxBegin, n);
    e.rxBegin += n;
    return n;
}

// Refills the empty read-ahead from the device (see Fetch for `quiet`). False with the
// error set when the device has vanished (now or before) or the read failed.
bool RefillReadAhead(SerialHandle& e, bool quiet) {
    e.rxBegin = e.rxEnd = 0;
    if (e.vanished) return Fail(ErrorFromErrno(ENODEV));
    if (e.readAhead.size() < kReadAhead) e.readAhead.resize(kReadAhead);
    const ssize_t n = Fetch(e, e.readAhead.data(), e.readAhead.size(), quiet);
    if (n < 0) return false;
    e.rxEnd = static_cast<uint32_t>(n);
    return true;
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

void Vanish(SerialHandle& e) {
    e.Close();
    e.vanished = true;
    SetLastError(ErrorFromErrno(ENODEV));
}

SerialHandle::~SerialHandle() { SerialHandle::Close(); }

int SerialHandle::Close() {
    // TIOCEXCL stays on the tty while anyone else keeps it open; give up the mode we set.
    if (fd >= 0 && ttyExclusiveSet) ioctl(fd, TIOCNXCL);
    ttyExclusiveSet = false;
    return FileHandle::Close();
}

std::string OpenFailureText(int n, const std::string& path, int err) {
    const std::string port = "COM" + std::to_string(n) + ":";
    if (path.empty()) {
        const std::string var = "KAVLON_COM" + std::to_string(n);
        return std::getenv(var.c_str()) != nullptr ? port + " no device: " + var + " is empty"
                                                   : port + " no serial device is present for it";
    }
    // A held flock fails with EWOULDBLOCK, whose text ("Resource temporarily
    // unavailable") would mislead: the device is busy.
    const bool busy = err == EBUSY || err == EWOULDBLOCK;
    std::string text = port + " cannot open " + path + ": " + std::strerror(busy ? EBUSY : err);
    if (busy) text += " (another program holds it)";
    if (err == EACCES || err == EPERM)
        text +=
            " (serial devices are for members of the dialout group: "
            "sudo usermod -aG dialout $USER, then log in again)";
    return text;
}

namespace {

// Tells why COM<n> could not be opened: on stderr, unless the last open failed for the
// same reason (the program's quiet retries of a returning device would repeat it), and as
// the failure detail. Sets the last error for `err`; returns INVALID_HANDLE_VALUE.
HANDLE FailOpen(int n, const std::string& path, int err, DWORD error) {
    std::string detail = OpenFailureText(n, path, err);
    if (detail != FailureDetail()) {
        const std::string line = std::string(program_invocation_short_name) + ": " + detail + "\n";
        size_t done = 0;
        while (done < line.size()) {
            const ssize_t w = write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
    }
    SetFailureDetail(std::move(detail));
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE Open(int n, DWORD access, DWORD share) {
    const std::string path = devices::ResolveComPort(n);
    if (path.empty()) return FailOpen(n, path, ENOENT, ERROR_FILE_NOT_FOUND);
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
    if (err == 0 && othersExclusive != 0) err = EBUSY;
    if (err == 0 && e->exclusive) {
        if (ioctl(e->fd, TIOCEXCL) != 0)
            err = errno;
        else
            e->ttyExclusiveSet = true;
    }
    if (err == 0) err = tty::MakeRaw(e->fd);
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

bool Read(SerialHandle& e, void* buf, DWORD want, DWORD* got) {
    if (want == 0) {
        if (e.vanished && ReadAheadHeld(e) == 0) return Fail(ErrorFromErrno(ENODEV));
        if (got) *got = 0;
        return true;
    }
    auto* out = static_cast<uint8_t*>(buf);
    uint32_t given = TakeReadAhead(e, out, want);
    if (given < want && !e.vanished) {
        // More asked than held: the device is read for the rest, a large rest straight
        // into the caller's buffer, a small one through the read-ahead.
        const uint32_t rest = want - given;
        const bool quiet = given > 0;
        if (rest >= kReadAhead) {
            const ssize_t n = Fetch(e, out + given, rest, quiet);
            if (n < 0) return false;
            given += static_cast<uint32_t>(n);
        } else {
            if (!RefillReadAhead(e, quiet)) return false;
            given += TakeReadAhead(e, out + given, rest);
        }
    }
    if (given == 0 && e.vanished) return Fail(ErrorFromErrno(ENODEV));
    if (got) *got = given;
    return true;
}

}  // namespace platform::serial

using namespace platform::serial;

BOOL GetCommState(HANDLE h, DCB* dcb) {
    SerialHandle* e = LiveDevice(h);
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
    SerialHandle* e = LiveDevice(h);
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
    SerialHandle* e = DeviceEntry(h);
    if (e == nullptr) return FALSE;
    // Bytes that arrived before a hang-up are still handed out; once the read-ahead is
    // empty the hang-up shows (the refill meets it) and the device goes.
    if (ReadAheadHeld(*e) == 0 && !RefillReadAhead(*e, false)) return FALSE;
    // The queue is what the read-ahead holds: the next ReadFile of that many is sure to get
    // them, and more may wait in the kernel (the caller asks again once these are taken).
    const uint32_t queued = ReadAheadHeld(*e);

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

void platform::testing::InjectLineErrors(HANDLE h, DWORD ceFlags) {
    platform::HandleObject* object = platform::FindHandle(h, platform::HandleKind::Serial);
    if (object != nullptr) static_cast<SerialHandle*>(object)->pendingErrors |= ceFlags;
}
