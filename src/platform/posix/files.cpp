// Files and the calls shared with serial devices: CreateFileW, GetFileAttributesW,
// ReadFile, WriteFile, CloseHandle, GetFileSize, SetFilePointer.
#include "platform/posix/files.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/handles.h"
#include "platform/core/utf8.h"
#include "platform/posix/common.h"
#include "platform/posix/devices.h"
#include "platform/posix/network.h"
#include "platform/posix/receive_queue.h"
#include "platform/posix/serial.h"

using platform::ErrorFromErrno;
using platform::HandleKind;
using platform::posix::Fail;
using platform::posix::FileHandle;
using platform::serial::SerialHandle;

namespace platform::posix {

FileHandle::~FileHandle() { FileHandle::Close(); }

int FileHandle::Close() {
    if (fd < 0) return 0;
    const int rc = close(fd);
    fd = -1;
    return rc == 0 || errno == EINTR ? 0 : errno;
}

FileHandle* FindOpen(HANDLE h, HandleKind* kind) {
    return static_cast<FileHandle*>(FindAnyHandle(h, kind));
}

}  // namespace platform::posix

namespace {

// WriteFile gives up when not a single byte could be written for this long (a line held
// by flow control, a far end that does not read).
constexpr auto kWriteStall = std::chrono::milliseconds(2000);

HANDLE FailOpen(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// Opens `path` as the disposition says. *created tells whether this call made the file.
// Existing files are never truncated here: that waits until the lock is held.
int OpenForDisposition(const std::string& path, int mode, DWORD disposition, bool* created) {
    *created = false;
    if (disposition == CREATE_NEW) {
        const int fd = open(path.c_str(), mode | O_CREAT | O_EXCL, 0666);
        *created = fd >= 0;
        return fd;
    }
    const bool mayCreate = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = open(path.c_str(), mode);
        if (fd >= 0 || errno != ENOENT || !mayCreate) return fd;
        const int made = open(path.c_str(), mode | O_CREAT | O_EXCL, 0666);
        if (made >= 0 || errno != EEXIST) {
            *created = made >= 0;
            return made;
        }
        // Someone created it between the two opens: open it as existing.
    }
    return -1;
}

HANDLE OpenFile(const char16_t* name, DWORD access, DWORD share, DWORD disposition) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return FailOpen(ERROR_INVALID_PARAMETER);
    const std::optional<std::string> path = platform::ToUtf8(name);
    if (!path) return FailOpen(ERROR_INVALID_NAME);
    const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if (truncate && (access & GENERIC_WRITE) == 0) return FailOpen(ERROR_ACCESS_DENIED);

    // O_NONBLOCK keeps a FIFO without a partner from hanging the open (and later calls).
    const int mode = platform::posix::AccessMode(access) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    bool created = false;
    const int fd = OpenForDisposition(*path, mode, disposition, &created);
    if (fd < 0) return FailOpen(ErrorFromErrno(errno));

    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        err = errno;
    else if (truncate && !created && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
        err = errno;
    if (err != 0) {
        close(fd);
        if (created) unlink(path->c_str());
        return FailOpen(ErrorFromErrno(err));
    }

    auto e = std::make_unique<FileHandle>();
    e->fd = fd;
    e->access = access;
    e->path = *path;
    e->exclusive = share == 0;
    e->mayRaiseSigpipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    const HANDLE h = platform::AddHandle(HandleKind::File, std::move(e));
    const bool reportExisting = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
    SetLastError(reportExisting && !created ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// Reads a file up to `want` bytes or its end (or, for a pipe, what is there now).
BOOL ReadFromFile(FileHandle& e, BYTE* buf, DWORD want, DWORD* got) {
    DWORD done = 0;
    while (done < want) {
        const ssize_t n = read(e.fd, buf + done, want - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
        } else if (n == 0 || errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            if (done > 0) break;  // what was read is handed out; the error comes next time
            return Fail(ErrorFromErrno(errno));
        }
    }
    if (got) *got = done;
    return TRUE;
}

// Writing to a pipe or socket whose reader has gone raises SIGPIPE, which would end the
// program. While one is written, SIGPIPE is blocked and a pending one is taken back.
class SigpipeGuard {
public:
    explicit SigpipeGuard(bool active) : active_(active) {
        if (!active_) return;
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeGuard() {
        if (!active_) return;
        sigset_t pending;
        sigpending(&pending);
        if (!alreadyPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            sigtimedwait(&pipe_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    bool active_;
    bool alreadyPending_ = false;
    sigset_t pipe_{};
    sigset_t old_{};
};

// The total write time-out SetCommTimeouts gave a device for `count` bytes; 0 for none.
int64_t TotalWriteTimeoutMs(const SerialHandle* device, DWORD count) {
    if (device == nullptr) return 0;
    return int64_t{device->timeouts.WriteTotalTimeoutMultiplier} * count +
           device->timeouts.WriteTotalTimeoutConstant;
}

// Writes all of buf, going on after partial writes, interruptions and a full queue; gives
// up when no byte could be written for kWriteStall (a device: also when the line hangs
// up). With a total time-out (ms > 0) it stops when that has passed, without an error,
// having written *done bytes. Returns 0 or an errno value.
int WriteAll(FileHandle& e, bool device, const BYTE* buf, DWORD count, DWORD* done,
             int64_t totalMs) {
    SigpipeGuard guard(e.mayRaiseSigpipe);
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + kWriteStall;
    const auto total = start + std::chrono::milliseconds(totalMs);
    while (*done < count) {
        const ssize_t n = write(e.fd, buf + *done, count - *done);
        if (n > 0) {
            *done += static_cast<DWORD>(n);
            deadline = std::chrono::steady_clock::now() + kWriteStall;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno;
        const auto now = std::chrono::steady_clock::now();
        if (totalMs > 0 && now >= total) return 0;
        if (now >= deadline) return ETIMEDOUT;
        const auto until = totalMs > 0 ? std::min(deadline, total) : deadline;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        pollfd p{e.fd, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return errno;
        if (device && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return EIO;
    }
    return 0;
}

// The file behind h, or null with ERROR_INVALID_HANDLE for any other handle (a device's
// included).
FileHandle* PlainFile(HANDLE h) {
    platform::HandleObject* object = platform::FindHandle(h, HandleKind::File);
    if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<FileHandle*>(object);
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD, HANDLE) {
    if (name == nullptr) return FailOpen(ERROR_INVALID_PARAMETER);
    if (const int port = platform::devices::ComPortNumber(name))
        return platform::serial::Open(port, access, share);
    // A terminal device named by its path (/dev/ttyUSB0, a by-id link, a pty) opens as a
    // COMn: does; any other character device (/dev/null, /dev/full) is a file.
    const std::optional<std::string> path = platform::ToUtf8(name);
    if (path && platform::network::IsNetworkPath(*path))
        return platform::network::Open(0, *path, access, share);
    struct stat st {};
    if (path && stat(path->c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        bool notTty = false;
        const HANDLE h = platform::serial::OpenDevice(0, *path, access, share, &notTty);
        if (!notTty) return h;
    }
    return OpenFile(name, access, share, disposition);
}

DWORD GetFileAttributesW(LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path;
    if (const int port = platform::devices::ComPortNumber(name)) {
        path = platform::devices::ComPortToLook(port);
    } else if (std::optional<std::string> utf8 = platform::ToUtf8(name)) {
        path = std::move(*utf8);
    } else {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Whether a server is there is known only by connecting: a network port counts as
    // present, and its open tells.
    if (platform::network::IsNetworkPath(path)) return FILE_ATTRIBUTE_DEVICE;
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        SetLastError(path.empty() ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_ATTRIBUTE_DEVICE;
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL ReadFile(HANDLE h, LPVOID buf, DWORD want, DWORD* got, OVERLAPPED*) {
    if (got) *got = 0;
    HandleKind kind{};
    FileHandle* e = platform::posix::FindOpen(h, &kind);
    if (e == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((e->access & GENERIC_READ) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (buf == nullptr && want > 0) return Fail(ERROR_INVALID_PARAMETER);
    if (kind == HandleKind::Serial && static_cast<SerialHandle*>(e)->network)
        return platform::network::Read(static_cast<platform::network::NetworkHandle&>(*e), buf, want, got);
    if (kind == HandleKind::Serial)
        return platform::serial::Read(static_cast<SerialHandle&>(*e), buf, want, got);
    return ReadFromFile(*e, static_cast<BYTE*>(buf), want, got);
}

BOOL ReadCommBlock(HANDLE h, LPVOID buf, DWORD want, DWORD* got, SYSTEMTIME* arrived) {
    if (got) *got = 0;
    HandleKind kind{};
    FileHandle* e = platform::posix::FindOpen(h, &kind);
    if (e == nullptr || kind != HandleKind::Serial) return Fail(ERROR_INVALID_HANDLE);
    if ((e->access & GENERIC_READ) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (buf == nullptr && want > 0) return Fail(ERROR_INVALID_PARAMETER);
    SerialHandle& device = static_cast<SerialHandle&>(*e);
    if (device.network) {
        // A network port's bytes are taken from its socket by the read itself: they arrive
        // with this call.
        const BOOL ok = platform::network::Read(static_cast<platform::network::NetworkHandle&>(device),
                                                buf, want, got);
        if (ok && got != nullptr && *got > 0 && arrived != nullptr) GetLocalTime(arrived);
        return ok;
    }
    return platform::serial::ReadBlock(device, buf, want, got, arrived);
}

BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD count, DWORD* written, OVERLAPPED*) {
    if (written) *written = 0;
    HandleKind kind{};
    FileHandle* e = platform::posix::FindOpen(h, &kind);
    if (e == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((e->access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (buf == nullptr && count > 0) return Fail(ERROR_INVALID_PARAMETER);
    SerialHandle* device = kind == HandleKind::Serial ? static_cast<SerialHandle*>(e) : nullptr;
    if (device != nullptr && device->vanished) return Fail(ErrorFromErrno(ENODEV));
    if (device != nullptr && device->network)
        return platform::network::Write(static_cast<platform::network::NetworkHandle&>(*device), buf,
                                        count, written, TotalWriteTimeoutMs(device, count));
    DWORD done = 0;
    const int err = WriteAll(*e, device != nullptr, static_cast<const BYTE*>(buf), count, &done,
                             TotalWriteTimeoutMs(device, count));
    if (written) *written = done;
    if (done > 0 && device != nullptr) device->outQueueAsk = true;
    if (err == 0) return TRUE;
    if (device != nullptr && platform::serial::IsGone(err)) {
        platform::serial::Vanish(*device);
        return FALSE;
    }
    return Fail(ErrorFromErrno(err));
}

BOOL CloseHandle(HANDLE h) {
    HandleKind kind{};
    FileHandle* e = platform::posix::FindOpen(h, &kind);
    if (e == nullptr) return Fail(ERROR_INVALID_HANDLE);
    const int err = e->Close();
    platform::RemoveHandle(h);
    // The descriptor is gone either way; a late write error is still reported.
    return err == 0 ? TRUE : Fail(ErrorFromErrno(err));
}

DWORD GetFileSize(HANDLE h, DWORD* high) {
    FileHandle* e = PlainFile(h);
    if (e == nullptr) return INVALID_FILE_SIZE;
    struct stat st {};
    if (fstat(e->fd, &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (high) *high = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
    FileHandle* e = PlainFile(h);
    if (e == nullptr) return INVALID_SET_FILE_POINTER;
    const int whence = method == FILE_BEGIN     ? SEEK_SET
                       : method == FILE_CURRENT ? SEEK_CUR
                       : method == FILE_END     ? SEEK_END
                                                : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high word the two make one signed 64-bit distance; without, the low word
    // is a signed 32-bit distance.
    const int64_t offset =
        distanceHigh != nullptr
            ? static_cast<int64_t>(
                  (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                  static_cast<uint32_t>(distance))
            : static_cast<int64_t>(distance);
    const off_t pos = lseek(e->fd, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos);
}
