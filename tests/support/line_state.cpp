// The kernel's termios types clash with glibc's <termios.h>: this file sees only the former.
#include "support/line_state.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool ReadLineState(int fd, LineState* state) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    state->ospeed = t.c_ospeed;
    state->twoStopBits = (t.c_cflag & CSTOPB) != 0;
    state->rtsCts = (t.c_cflag & CRTSCTS) != 0;
    state->xonOut = (t.c_iflag & IXON) != 0;
    state->xonIn = (t.c_iflag & IXOFF) != 0;
    return true;
}
