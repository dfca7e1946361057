// The receive queue of a serial handle: its ring, the reader thread that fills it while the
// line floods and hands it back when the line slows, the program's looks into it, and
// ReadFile's hand-out of what it holds.
#include "platform/posix/receive_queue.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/core/errors.h"
#include "platform/posix/common.h"

namespace platform::serial {
namespace {

using posix::Fail;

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

bool LookStartsReader(size_t got) { return got >= kFullLook; }

ReaderWindow JudgeReaderWindow(uint64_t bytes, std::chrono::steady_clock::duration spent) {
    if (spent < std::chrono::milliseconds(kReaderWindowMs)) return ReaderWindow::Open;
    return bytes < kReaderKeepBytes ? ReaderWindow::HandBack : ReaderWindow::Keep;
}

ssize_t ReceiveQueue::ReadFrom(int fd, size_t most) {
    if (!bytes) bytes.reset(new uint8_t[kQueueBytes]);
    const uint64_t at = end % kQueueBytes;
    const uint64_t room = std::min({kQueueBytes - Held(), kQueueBytes - at, uint64_t{most}});
    const ssize_t n = ReadSome(fd, bytes.get() + at, static_cast<size_t>(room));
    if (n > 0) {
        end += static_cast<uint64_t>(n);
        if (keepTimes) NoteArrival();
    }
    return n;
}

uint64_t ReceiveQueue::Room() const { return kQueueBytes - Held(); }

void ReceiveQueue::Put(const uint8_t* src, size_t n) {
    if (!bytes) bytes.reset(new uint8_t[kQueueBytes]);
    const uint64_t at = end % kQueueBytes;
    const uint64_t first = std::min<uint64_t>(n, kQueueBytes - at);
    std::memcpy(bytes.get() + at, src, static_cast<size_t>(first));
    std::memcpy(bytes.get(), src + first, static_cast<size_t>(n - first));
    end += n;
}

uint32_t ReceiveQueue::Take(uint8_t* dst, uint32_t want) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(want, Held()));
    const uint64_t at = begin % kQueueBytes;
    const uint64_t first = std::min<uint64_t>(n, kQueueBytes - at);
    if (n > 0) {
        std::memcpy(dst, bytes.get() + at, static_cast<size_t>(first));
        std::memcpy(dst + first, bytes.get(), static_cast<size_t>(n - first));
    }
    begin += n;
    if (markCount != 0) DropTakenMarks();
    if (begin == end) begin = end = 0;
    if (readerWaitsForRoom && kQueueBytes - Held() >= kRoomToWake) {
        readerWaitsForRoom = false;
        Wake();
    }
    return n;
}

void ReceiveQueue::NoteArrival() {
    if (!marks) return;
    if (markCount == kMarks) {
        marks[(markFirst + markCount - 1) % kMarks].end = end;
        return;
    }
    marks[(markFirst + markCount) % kMarks] = {end, posix::WallClockNs()};
    ++markCount;
}

void ReceiveQueue::DropTakenMarks() {
    while (markCount != 0 && marks[markFirst].end <= begin) {
        markFirst = (markFirst + 1) % kMarks;
        --markCount;
    }
}

bool ReceiveQueue::StartReader(int fd) {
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

void ReceiveQueue::StopReader() {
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

void ReceiveQueue::Wake() const {
    const uint64_t one = 1;
    if (wake >= 0 && write(wake, &one, sizeof one) < 0) {
        // The counter is saturated: the reader is woken anyway.
    }
}

void ReceiveQueue::ReaderLoop(int fd) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point windowStart = Clock::now();
    uint64_t windowBytes = 0;
    std::unique_lock<std::mutex> hold(lock);
    while (!stop) {
        const bool room = Held() < kQueueBytes;
        const bool watch = readerWanted && room;
        if (readerWanted && !room) readerWaitsForRoom = true;
        int timeout = -1;
        // While arrival times are kept the reader watches the line whatever its rate.
        if (watch && !keepTimes) {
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
            } else if (n == 0 && keepTimes && !IsHangUp(PollInput(fd))) {
                // A look of the program's took the bytes first (it may, while times are
                // kept): nothing was there to read, and the line is still up.
            } else if (n == 0 || errno != EAGAIN) {
                readerWanted = false;  // hung up or failed
                continue;
            }
        } else if (IsHangUp(p[1].revents)) {
            readerWanted = false;
            continue;
        }
        const ReaderWindow window = JudgeReaderWindow(windowBytes, Clock::now() - windowStart);
        if (window != ReaderWindow::Open && !keepTimes) {
            if (window == ReaderWindow::HandBack) readerWanted = false;
            windowStart = Clock::now();
            windowBytes = 0;
        }
    }
}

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

}  // namespace

bool LookIntoQueue(SerialHandle& e, bool quiet, int* err) {
    ReceiveQueue& q = *e.rx;
    // While arrival times are kept the reader watches a slow line too, and a look that finds
    // the queue empty takes what the reader has not yet taken: a tick shows all that came.
    if (q.readerWanted && !q.keepTimes) {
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
    if (LookStartsReader(static_cast<size_t>(n))) q.StartReader(e.fd);
    return true;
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

bool ReadBlock(SerialHandle& e, void* buf, DWORD want, DWORD* got, SYSTEMTIME* arrived) {
    ReceiveQueue& q = *e.rx;
    std::unique_lock<std::mutex> hold(q.lock);
    int err = 0;
    if (q.Held() == 0 && !e.vanished) LookIntoQueue(e, false, &err);
    uint32_t most = want;
    int64_t ns = -1;
    if (q.markCount != 0) {
        const ReceiveQueue::Arrival& mark = q.marks[q.markFirst];
        most = static_cast<uint32_t>(std::min<uint64_t>(want, mark.end - q.begin));
        ns = mark.ns;
    }
    const uint32_t given = q.Take(static_cast<uint8_t*>(buf), most);
    hold.unlock();
    if (given == 0 && err != 0) return FailErrno(e, err);
    if (given == 0 && e.vanished) return Fail(ErrorFromErrno(ENODEV));
    if (given > 0 && arrived != nullptr)
        posix::LocalTimeOf(ns >= 0 ? ns : posix::WallClockNs(), arrived);
    if (got) *got = given;
    return true;
}

bool KeepArrivalTimes(SerialHandle& e, bool keep) {
    ReceiveQueue& q = *e.rx;
    std::lock_guard<std::mutex> hold(q.lock);
    if (!keep) {
        // The reader judges the line's rate again, and hands the filling back if it is slow.
        q.keepTimes = false;
        q.markCount = 0;
        q.Wake();
        return true;
    }
    if (!q.marks) q.marks.reset(new (std::nothrow) ReceiveQueue::Arrival[ReceiveQueue::kMarks]);
    if (!q.marks) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (!q.keepTimes) {
        q.keepTimes = true;
        q.markFirst = 0;
        q.markCount = 0;
        if (q.Held() > 0) q.NoteArrival();
    }
    if (!q.StartReader(e.fd)) {
        q.keepTimes = false;
        q.markCount = 0;
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return true;
}

}  // namespace platform::serial
