// The kernel's termios types clash with glibc's <termios.h>: this file sees only the former.
#include "line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace termtest {

unsigned LineSpeed(int fd) {
    termios2 t{};
    return ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

bool TwoStopBits(int fd) {
    termios2 t{};
    return ioctl(fd, TCGETS2, &t) == 0 && (t.c_cflag & CSTOPB) != 0;
}

}  // namespace termtest
