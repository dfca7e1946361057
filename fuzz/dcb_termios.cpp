// Reads a tty's termios2 record. Includes only the kernel's termios header: glibc's
// <termios.h> defines the same names.
#include "dcb_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace fuzz {

bool ReadKernelLine(int fd, KernelLine* out) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    KernelLine k{};
    k.iflag = t.c_iflag;
    k.oflag = t.c_oflag;
    k.cflag = t.c_cflag;
    k.lflag = t.c_lflag;
    k.line = t.c_line;
    static_assert(sizeof k.cc == sizeof t.c_cc);
    std::memcpy(k.cc, t.c_cc, sizeof k.cc);
    k.ispeed = t.c_ispeed;
    k.ospeed = t.c_ospeed;

    switch (t.c_cflag & CSIZE) {
        case CS5: k.byteSize = 5; break;
        case CS6: k.byteSize = 6; break;
        case CS7: k.byteSize = 7; break;
        default: k.byteSize = 8; break;
    }
    k.parity = (t.c_cflag & PARENB) != 0;
    k.odd = (t.c_cflag & PARODD) != 0;
    k.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    k.ctsFlow = (t.c_cflag & CRTSCTS) != 0;
    k.checkParity = (t.c_iflag & INPCK) != 0;
    k.xonOut = (t.c_iflag & IXON) != 0;
    k.xonIn = (t.c_iflag & IXOFF) != 0;
    k.xonChar = t.c_cc[VSTART];
    k.xoffChar = t.c_cc[VSTOP];
    k.sameSpeedCodeBothWays = ((t.c_cflag >> IBSHIFT) & CBAUD) == (t.c_cflag & CBAUD);
    k.raw = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
            (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) == 0 &&
            (t.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL) && t.c_cc[VMIN] == 0 &&
            t.c_cc[VTIME] == 0;
    *out = k;
    return true;
}

bool WriteKernelLine(int fd, const KernelLine& k) {
    termios2 t{};
    t.c_iflag = k.iflag;
    t.c_oflag = k.oflag;
    t.c_cflag = k.cflag;
    t.c_lflag = k.lflag;
    t.c_line = k.line;
    std::memcpy(t.c_cc, k.cc, sizeof k.cc);
    t.c_ispeed = k.ispeed;
    t.c_ospeed = k.ospeed;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool SameKernelLine(const KernelLine& a, const KernelLine& b) {
    // A pty clears PARENB on every set but keeps PARODD and CMSPAR: without PARENB they
    // mean nothing, and a DCB read back as no parity drops them.
    const auto meant = [](uint32_t cflag) {
        return (cflag & PARENB) != 0 ? cflag : cflag & ~static_cast<uint32_t>(PARODD | CMSPAR);
    };
    return a.iflag == b.iflag && a.oflag == b.oflag && meant(a.cflag) == meant(b.cflag) &&
           a.lflag == b.lflag &&
           a.line == b.line && std::memcmp(a.cc, b.cc, sizeof a.cc) == 0 && a.ispeed == b.ispeed &&
           a.ospeed == b.ospeed;
}

}  // namespace fuzz
