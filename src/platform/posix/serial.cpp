// Serial devices: opening COMn:, the receive queue and its reader, reading without
// blocking, the device control block, line errors and queue size, and what happens when a
// device vanishes.
#include "platform/posix/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

// What one read() of a tty gives at most (its line discipline buffers 4 KiB): a look of
// the program's reads this much.
constexpr size_t kLookRead = 4096;

// A look that gets this much found the tty's buffer full (it holds 4095 bytes in raw
// mode): the line delivers faster than the program looks, and the reader takes over.
constexpr size_t kFullLook = kLookRead - 1;

// The receive queue's size. It holds what a flood brings while the program paints and
// serves keys between two looks (a period of 36 ms at some 55 MB/s; a tick's pump takes
// more than 1 MiB, so a smaller queue would bound the intake); when it is full the
// reader stops reading, the device's own buffer fills and the far end is held up: nothing
// is lost.
constexpr uint64_t kQueueBytes = uint64_t{2} << 20;

// The reader thread reads at most this much at a time.
constexpr size_t kReaderRead = 64 * 1024;

// The reader keeps going while the line brings at least kReaderKeepBytes in each
// kReaderWindowMs (some 160 KB/s); below that the program's looks take all there is
// again, and the reader sleeps: a slow line wakes no thread for each byte it brings.
constexpr int kReaderWindowMs = 50;
constexpr uint64_t kReaderKeepBytes = 8192;

// A reader waiting for room is woken once the program has taken this much.
constexpr uint64_t kRoomToWake = kQueueBytes / 4;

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

}  // namespace

// The receive queue: a ring of kQueueBytes, [begin, end) held (positions count every byte
// ever queued; the ring index is the position modulo the size; an emptied queue starts
// again at 0, so a slow line only ever touches its first pages). Filled by one side at a
// time: by the program's looks while `readerWanted` is off, by the reader thread while it
// is on. Everything below is guarded by `lock`; reads of the device into the ring happen
// under it too, so bytes enter the queue in the order the device gave them whoever reads.
struct ReceiveQueue {
    ~ReceiveQueue() { StopReader(); }

    uint64_t Held() const { return end - begin; }

    // Reads once from `fd` into the free part of the ring, at most `most` bytes: the count,
    // or what read() returned. Needs room.
    ssize_t ReadFrom(int fd, size_t most) {
        if (!bytes) bytes.reset(new uint8_t[kQueueBytes]);
        const uint64_t at = end % kQueueBytes;
        const uint64_t room = std::min({kQueueBytes - Held(), kQueueBytes - at, uint64_t{most}});
        const ssize_t n = ReadSome(fd, bytes.get() + at, static_cast<size_t>(room));
        if (n > 0) end += static_cast<uint64_t>(n);
        return n;
    }

    // Hands out up to `want` held bytes into `dst`; returns how many.
    uint32_t Take(uint8_t* dst, uint32_t want) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(want, Held()));
        const uint64_t at = begin % kQueueBytes;
        const uint64_t first = std::min<uint64_t>(n, kQueueBytes - at);
        if (n > 0) {
            std::memcpy(dst, bytes.get() + at, static_cast<size_t>(first));
            std::memcpy(dst + first, bytes.get(), static_cast<size_t>(n - first));
        }
        begin += n;
        if (begin == end) begin = end = 0;
        if (readerWaitsForRoom && kQueueBytes - Held() >= kRoomToWake) {
            readerWaitsForRoom = false;
            Wake();
        }
        return n;
    }

    // Hands the filling over to the reader thread, started at the first flood. False when
    // no thread can be had (the program's looks go on filling the queue).
    bool StartReader(int fd) {
        if (!reader.joinable()) {
            wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wake < 0) return false;
            // Signals are the main thread's: its loop is what answers them. A fault's own
            // signal stays open: the kernel sends it to the faulting thread, and one that
            // thread blocks ends the process without the handler (which gives the text
            // terminal back, say) ever running.
            sigset_t all;
            sigset_t was;
            sigfillset(&all);
            for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
                sigdelset(&all, fault);
            pthread_sigmask(SIG_SETMASK, &all, &was);
            try {
                reader = std::thread([this, fd] { ReaderLoop(fd); });
            } catch (const std::system_error&) {
            }
            pthread_sigmask(SIG_SETMASK, &was, nullptr);
            if (!reader.joinable()) {
                close(wake);
                wake = -1;
                return false;
            }
        }
        readerWanted = true;
        Wake();
        return true;
    }

    // Ends the reader thread, if one runs; the held bytes stay. Called without `lock`.
    void StopReader() {
        if (!reader.joinable()) return;
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
            readerWanted = false;
            Wake();
        }
        reader.join();
        close(wake);
        wake = -1;
        stop = false;
    }

    void Wake() const {
        const uint64_t one = 1;
        if (wake >= 0 && write(wake, &one, sizeof one) < 0) {
            // The counter is saturated: the reader is woken anyway.
        }
    }

    // The reader thread: while wanted, reads whatever the device brings into the ring as
    // soon as it comes; sleeps on `wake` while not wanted or while the ring is full. It
    // hands the filling back to the program's looks when the line slows down, hangs up or
    // fails: the look that follows meets the hang-up or the failure itself.
    void ReaderLoop(int fd) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point windowStart = Clock::now();
        uint64_t windowBytes = 0;
        std::unique_lock<std::mutex> hold(lock);
        while (!stop) {
            const bool room = Held() < kQueueBytes;
            const bool watch = readerWanted && room;
            if (readerWanted && !room) readerWaitsForRoom = true;
            int timeout = -1;
            if (watch) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::now() - windowStart);
                timeout = std::max(0, kReaderWindowMs - static_cast<int>(spent.count()));
            }
            hold.unlock();
            pollfd p[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
            const int r = poll(p, watch ? 2 : 1, timeout);
            if ((p[0].revents & POLLIN) != 0) {
                uint64_t count = 0;
                if (read(wake, &count, sizeof count) < 0) {
                    // Already drained by an earlier wake-up.
                }
            }
            hold.lock();
            if (stop) break;
            if (!readerWanted || !watch || r < 0) {
                // Asleep, or the ring was full: the line's rate is measured afresh.
                if (r < 0 && errno != EINTR) readerWanted = false;
                windowStart = Clock::now();
                windowBytes = 0;
                continue;
            }
            if ((p[1].revents & POLLIN) != 0) {
                const ssize_t n = ReadFrom(fd, kReaderRead);
                if (n > 0) {
                    windowBytes += static_cast<uint64_t>(n);
                } else if (n == 0 || errno != EAGAIN) {
                    readerWanted = false;  // hung up or failed
                    continue;
                }
            } else if (IsHangUp(p[1].revents)) {
                readerWanted = false;
                continue;
            }
            if (Clock::now() - windowStart >= std::chrono::milliseconds(kReaderWindowMs)) {
                if (windowBytes < kReaderKeepBytes) readerWanted = false;
                windowStart = Clock::now();
                windowBytes = 0;
            }
        }
    }

    std::mutex lock;
    std::unique_ptr<uint8_t[]> bytes;  // the ring, allocated at the first byte
    uint64_t begin = 0;
    uint64_t end = 0;
    bool readerWanted = false;        // the reader thread fills the queue, the looks do not
    bool readerWaitsForRoom = false;  // the ring was full: wake the reader once there is room
    bool stop = false;                // the reader thread is to end
    int wake = -1;                    // eventfd that wakes the reader thread
    std::thread reader;
};

namespace {

// Takes up to `room` bytes from the device into `dst`; never blocks. Returns the count
// (0: none now), or -1 with *err the errno to fail with (EIO for a hang-up).
// With VMIN=0 an empty queue and a hung-up tty both read 0 bytes, so a read of 0 is
// followed by a poll to tell them apart; after a look that found nothing (or little), the
// poll comes first and alone answers "nothing", so an idle line costs one system call per
// look, and a full line one read per look.
// `quiet`: the caller already holds bytes to hand out, so a hang-up or failure is left
// for the next look (which will meet it again) and 0 is returned.
// `read` does the read itself (into the caller's buffer or the queue's ring).
template <typename ReadFn>
ssize_t Fetch(SerialHandle& e, size_t room, bool quiet, int* err, ReadFn read) {
    int events = 0;
    if (e.inputIdle) {
        events = PollInput(e.fd);
        if (events < 0) {
            if (quiet) return 0;
            *err = errno;
            return -1;
        }
        if (events == 0) return 0;
        if ((events & POLLIN) == 0) {  // hung up with nothing left to read
            if (quiet) return 0;
            *err = EIO;
            return -1;
        }
    }
    const ssize_t n = read();
    if (n > 0) {
        // A read well short of the room took all there was: a slow line, whose next look
        // is best a poll (one call finding nothing) than a read of 0 and a poll.
        e.inputIdle = static_cast<size_t>(n) < room / 2;
        return n;
    }
    e.inputIdle = true;
    if (quiet) return 0;
    if (n < 0 && errno != EAGAIN) {
        *err = errno;
        return -1;
    }
    if (events == 0) events = PollInput(e.fd);
    if (events > 0 && IsHangUp(events)) {
        *err = EIO;
        return -1;
    }
    return 0;
}

// A look of the program's at an empty queue (see Fetch for `quiet`), with `hold` locking
// the queue: unless the reader thread fills the queue, reads the device into it. A look
// that finds the tty full meets a line faster than the looks: the reader takes over.
// False with *err set when the device failed or hung up.
bool LookIntoQueue(SerialHandle& e, bool quiet, int* err) {
    ReceiveQueue& q = *e.rx;
    if (q.readerWanted) {
        // The reader thread fills the queue, but it may not have run since the line hung
        // up: it needs a core and this lock, which a caller taking the queue in a tight
        // loop can keep from it for long. The emptied queue would read as "nothing yet",
        // and the program learn late, or only after many looks, that the device went. So
        // the look asks the device itself; on a hang-up (a hung-up tty polls readable,
        // and reads 0) it reads as a look of its own would, under the lock, so any bytes
        // still there enter the queue in order, and a read of nothing shows the hang-up.
        if (quiet) return true;
        const int events = PollInput(e.fd);
        if (events >= 0 && !IsHangUp(events)) return true;
    }
    const ssize_t n =
        Fetch(e, kLookRead, quiet, err, [&] { return q.ReadFrom(e.fd, kLookRead); });
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= kFullLook) q.StartReader(e.fd);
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
    ReceiveQueue& q = *e.rx;
    std::unique_lock<std::mutex> hold(q.lock);
    if (want == 0) {
        if (e.vanished && q.Held() == 0) return Fail(ErrorFromErrno(ENODEV));
        if (got) *got = 0;
        return true;
    }
    auto* out = static_cast<uint8_t*>(buf);
    uint32_t given = q.Take(out, want);
    int err = 0;
    if (given < want && !e.vanished) {
        // More asked than held: the device is read for the rest, a large rest straight
        // into the caller's buffer, a small one through the queue; while the reader thread
        // fills the queue, the look only meets a hang-up.
        const uint32_t rest = want - given;
        const bool quiet = given > 0;
        if (rest >= kLookRead && !q.readerWanted) {
            const ssize_t n = Fetch(e, rest, quiet, &err,
                                    [&] { return ReadSome(e.fd, out + given, rest); });
            if (n > 0) given += static_cast<uint32_t>(n);
        } else if (LookIntoQueue(e, quiet, &err)) {
            given += q.Take(out + given, rest);
        }
    }
    hold.unlock();
    // Vanishing stops the reader thread, which needs the lock.
    if (err != 0) return FailErrno(e, err);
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

    platform::tty::LineSettings old;
    if (int err = platform::tty::GetLine(e->fd, &old)) return FailErrno(*e, err);
    const platform::tty::LineSettings wanted = SettingsFrom(*dcb, old);
    if (int err = platform::tty::SetLine(e->fd, wanted)) {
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
            platform::tty::SetLine(e->fd, old);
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
