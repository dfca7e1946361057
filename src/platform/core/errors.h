// The layer's last-error value and the one place where errno becomes an ERROR_* value.
#pragma once

#include <string>

#include "platform/wince.h"

namespace platform {

// Maps an errno value to the ERROR_* value a caller of the layer sees. Every failing
// path of the platform that comes from a system call goes through here.
//   ENOENT -> ERROR_FILE_NOT_FOUND      ENOTDIR, ELOOP -> ERROR_PATH_NOT_FOUND
//   EACCES, EPERM, EROFS, EISDIR -> ERROR_ACCESS_DENIED
//   EEXIST -> ERROR_FILE_EXISTS         ENAMETOOLONG -> ERROR_FILENAME_EXCED_RANGE
//   EBUSY, EWOULDBLOCK (a held flock), ETXTBSY -> ERROR_SHARING_VIOLATION
//   ENOSPC, EDQUOT, EFBIG -> ERROR_DISK_FULL
//   ENODEV, ENXIO (a device that is gone) -> ERROR_DEV_NOT_EXIST
//   EBADF -> ERROR_INVALID_HANDLE       EINVAL, ESPIPE, EOVERFLOW -> ERROR_INVALID_PARAMETER
//   ENOTTY, EOPNOTSUPP -> ERROR_NOT_SUPPORTED    ENOMEM -> ERROR_NOT_ENOUGH_MEMORY
//   EMFILE, ENFILE -> ERROR_TOO_MANY_OPEN_FILES  ETIMEDOUT -> ERROR_TIMEOUT
//   EPIPE -> ERROR_WRITE_FAULT          anything else (EIO included) -> ERROR_GEN_FAILURE
DWORD ErrorFromErrno(int err);

// Why the last open of a serial device failed, in one line for a person: the port, the
// device path it resolved to (or that none is present) and the system's reason, with the
// usual remedy where there is one. The posix layer sets it when such an open fails and
// clears it when one succeeds; a display backend may show it as the details of its
// message. Empty when the last open succeeded or none failed yet.
void SetFailureDetail(std::string detail);
const std::string& FailureDetail();

}  // namespace platform
