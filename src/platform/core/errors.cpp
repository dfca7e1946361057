// GetLastError/SetLastError and the mapping of errno to the layer's ERROR_* values.
#include "platform/core/errors.h"

#include <cerrno>
#include <utility>

namespace {

// The program runs on one thread, so one value serves as "the calling thread's" error.
DWORD lastError = ERROR_SUCCESS;

std::string& failureDetail() {
    static std::string detail;
    return detail;
}

struct ErrnoError {
    int err;
    DWORD error;
};
// EWOULDBLOCK (= EAGAIN) reaches the mapping only from a held flock: reads and writes
// handle it themselves.
constexpr ErrnoError kErrnoErrors[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ESPIPE, ERROR_INVALID_PARAMETER},
    {EOVERFLOW, ERROR_INVALID_PARAMETER},
    {ENOTTY, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EPIPE, ERROR_WRITE_FAULT},
};

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

namespace platform {

DWORD ErrorFromErrno(int err) {
    for (const ErrnoError& e : kErrnoErrors)
        if (e.err == err) return e.error;
    return ERROR_GEN_FAILURE;  // EIO and everything else
}

void SetFailureDetail(std::string detail) { failureDetail() = std::move(detail); }

const std::string& FailureDetail() { return failureDetail(); }

}  // namespace platform
