// The kernel termios2 side of the serial line. This file includes only the kernel's
// termios header and <sys/ioctl.h>: glibc's <termios.h> defines the same names.
#include "platform/posix/termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/posix/testing.h"

namespace platform::tty {
namespace {

// Pairs a numeric rate with the kernel's speed constant for that rate.
struct SpeedCode {
    uint32_t baud;
    tcflag_t code;
};
// Speeds with a standard constant; any other speed goes through BOTHER.
constexpr SpeedCode kSpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// A linear scan of the table: 9600 gives B9600, while 250000 has no entry and gives BOTHER, so
// SetLine's numeric c_ispeed and c_ospeed carry the rate instead.
tcflag_t CodeFor(uint32_t baud) {
    for (const SpeedCode& s : kSpeedCodes)
        if (s.baud == baud) return s.code;
    return BOTHER;
}

// Both return 0 on success and the ioctl's errno on failure, so callers can write `if (int e =
// Get(...)) return e`.
int Get(int fd, termios2* t) { return ioctl(fd, TCGETS2, t) == 0 ? 0 : errno; }
int Set(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno; }

// Any size outside 5..7, including 0 or 9, becomes CS8.
tcflag_t SizeFlag(int byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

int ByteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

// The baud is read from c_ospeed alone. Without PARENB the parity is None whatever CMSPAR says;
// with CMSPAR, PARODD picks Mark over Space.
LineSettings Decode(const termios2& t) {
    LineSettings s;
    s.baud = t.c_ospeed;
    s.byteSize = ByteSizeOf(t.c_cflag);
    const bool odd = (t.c_cflag & PARODD) != 0;
    s.parity = (t.c_cflag & PARENB) == 0   ? Parity::None
               : (t.c_cflag & CMSPAR) != 0 ? (odd ? Parity::Mark : Parity::Space)
               : odd                       ? Parity::Odd
                                           : Parity::Even;
    s.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    s.checkParity = (t.c_iflag & INPCK) != 0;
    s.ctsFlow = (t.c_cflag & CRTSCTS) != 0;
    s.xonOut = (t.c_iflag & IXON) != 0;
    s.xonIn = (t.c_iflag & IXOFF) != 0;
    s.xonChar = static_cast<char>(t.c_cc[VSTART]);
    s.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return s;
}

// Speeds the driver rounds to a near divisor still count as taken.
bool CloseEnough(uint32_t want, uint32_t got) {
    // The difference is widened to 64 bits because want * 100 overflows 32 bits above about 42.9
    // million. Example: want 115200, got 117000 gives 180000 <= 230400, so it counts as taken.
    // With want 0, only got 0 passes.
    const uint64_t diff = want > got ? want - got : got - want;
    return diff * 100 <= static_cast<uint64_t>(want) * 2;
}

// checkParity and the XON/XOFF characters are not compared, so a driver that drops them still
// counts as having taken the settings.
bool Taken(const LineSettings& want, const LineSettings& got, bool pseudoTerminal) {
    const bool framing =
        pseudoTerminal || (want.byteSize == got.byteSize && want.parity == got.parity);
    return framing && want.twoStopBits == got.twoStopBits && want.ctsFlow == got.ctsFlow &&
           want.xonOut == got.xonOut && want.xonIn == got.xonIn && CloseEnough(want.baud, got.baud);
}

}  // namespace

// Starts from the current settings, so speed, size, parity and stop bits survive. VMIN and VTIME
// at 0 make a read return at once with whatever is buffered.
int MakeRaw(int fd) {
    termios2 t{};
    if (int e = Get(fd, &t)) return e;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IUCLC | IXON | IXOFF | IXANY | IMAXBEL | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ECHOPRT |
                                        ICANON | ISIG | IEXTEN | XCASE | TOSTOP);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return Set(fd, t);
}

int GetLine(int fd, LineSettings* out) {
    termios2 t{};
    if (int e = Get(fd, &t)) return e;
    *out = Decode(t);
    return 0;
}

int SetLine(int fd, const LineSettings& s, bool pseudoTerminal) {
    termios2 old{};
    if (int e = Get(fd, &old)) return e;

    // `old` is kept untouched so that a rejected request can be rolled back.
    termios2 t = old;
    const tcflag_t code = CodeFor(s.baud);
    // Both the output speed field and the input one (CBAUD shifted by IBSHIFT) are cleared and
    // then set to the same code, so the two directions never differ.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD |
                                        CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= code | (code << IBSHIFT) | SizeFlag(s.byteSize);
    if (s.parity != Parity::None) t.c_cflag |= PARENB;
    // Mark parity is the "odd" bit held at 1 (CMSPAR | PARODD), space parity at 0.
    if (s.parity == Parity::Odd || s.parity == Parity::Mark) t.c_cflag |= PARODD;
    if (s.parity == Parity::Mark || s.parity == Parity::Space) t.c_cflag |= CMSPAR;
    if (s.twoStopBits) t.c_cflag |= CSTOPB;
    if (s.ctsFlow) t.c_cflag |= CRTSCTS;
    t.c_ispeed = s.baud;
    t.c_ospeed = s.baud;
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF);
    if (s.checkParity) t.c_iflag |= INPCK;
    if (s.xonOut) t.c_iflag |= IXON;
    if (s.xonIn) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
    // Recorded before the driver sees the request, because a pseudo-terminal rewrites the size and
    // parity bits on set.
    testing::RecordLineRequest({t.c_cflag, t.c_iflag, t.c_ospeed, t.c_ispeed});
    if (int e = Set(fd, t)) return e;

    // Reads back what the driver actually kept rather than trusting that TCSETS2 succeeded.
    termios2 now{};
    const int e = Get(fd, &now);
    if (e == 0 && Taken(s, Decode(now), pseudoTerminal)) return 0;
    // Restores the earlier settings and ignores the result of doing so. The caller gets the
    // read-back errno, or EINVAL when the read worked but the settings differ.
    Set(fd, old);
    return e != 0 ? e : EINVAL;
}

// Drops only the output queue; data already received stays readable.
int DiscardOutput(int fd) { return ioctl(fd, TCFLSH, TCOFLUSH) == 0 ? 0 : errno; }

}  // namespace platform::tty
