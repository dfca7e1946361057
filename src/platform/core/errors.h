// The layer's last-error value and the one place where errno becomes an ERROR_* value.
#pragma once

#include <string>
#include <string_view>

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
// The failure detail for the message box that follows the failure, taken once: what the
// last SetFailureDetail set, then empty until it sets one again. What no box took is
// dropped as the program moves on (a message is dispatched, or the loop is asked for the
// next one: GetMessageW, TakeMessage), so a later box never shows an old failure.
// FailureDetail() is not touched.
std::string TakeFailureDetail();

// `text` made safe to write to a terminal: every control character is shown as \xHH (each
// of its bytes), so a device or file name can never drive the user's terminal. Controls
// are the bytes 0x00-0x1F and 0x7F, the C1 characters U+0080-U+009F (UTF-8 C2 80-C2 9F),
// and any byte that is not part of valid UTF-8 (a lone 0x9B is CSI on an 8-bit terminal).
// Valid UTF-8 otherwise passes unchanged: the bytes 0x80-0x9F inside a character such as
// "А" (D0 90) are that character, not controls. Backslashes are left as they are.
std::string EscapeControls(std::string_view text);

// A line for the user on stderr (why a port could not be opened), written as
// "<program>: <line>\n" with both parts escaped (EscapeControls). Written at once unless
// stderr is held: a display backend that draws on the terminal stderr goes to holds it
// while it does (kavlon-term under curses), since a line written there would land in the
// middle of its screen. Held lines are kept, in order (the first 100; then how many more
// came), and written when the backend lets go. Main thread only.
void TellOnStderr(const std::string& line);
// Holds stderr's lines while stderr is a terminal (to a file or a pipe they go at once).
void HoldStderr();
// Writes the held lines and writes later ones at once again. Safe to call when not held.
void ReleaseStderr();

}  // namespace platform
