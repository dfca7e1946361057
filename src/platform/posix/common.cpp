// Small pieces every part of the posix layer uses alike.
#include "platform/posix/common.h"

#include <fcntl.h>

namespace platform::posix {

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

int AccessMode(DWORD access) {
    const bool r = (access & GENERIC_READ) != 0, w = (access & GENERIC_WRITE) != 0;
    return r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY;
}

}  // namespace platform::posix
