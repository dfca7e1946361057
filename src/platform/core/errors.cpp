// GetLastError/SetLastError and the mapping of errno to the layer's ERROR_* values.
#include "platform/core/errors.h"

#include <cerrno>

namespace {
// The program runs on one thread, so one value serves as "the calling thread's" error.
DWORD lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

namespace platform {

DWORD ErrorFromErrno(int err) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EBUSY:
        case EWOULDBLOCK:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ERROR_DISK_FULL;
        case ENODEV:
        case ENXIO: return ERROR_DEV_NOT_EXIST;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL:
        case ESPIPE:
        case EOVERFLOW: return ERROR_INVALID_PARAMETER;
        case ENOTTY:
        case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case EPIPE: return ERROR_WRITE_FAULT;
        default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace platform
