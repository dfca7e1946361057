// The serial line's settings through the kernel's termios2 interface, for the rest of
// the posix layer. Only termios2.cpp sees the kernel's termios types (they clash with
// glibc's <termios.h>). Every function returns 0 or an errno value.
#pragma once

#include <cstdint>

namespace platform::tty {

enum class Parity { None, Odd, Even, Mark, Space };

// What a device control block says about the line, in the kernel's terms.
struct LineSettings {
    uint32_t baud = 0;  // both directions
    int byteSize = 8;   // 5..8
    Parity parity = Parity::None;
    bool twoStopBits = false;  // CSTOPB (1.5 stop bits with 5-bit characters)
    bool checkParity = false;  // INPCK
    bool ctsFlow = false;      // CRTSCTS
    bool xonOut = false;       // IXON
    bool xonIn = false;        // IXOFF
    char xonChar = 0x11;       // VSTART
    char xoffChar = 0x13;      // VSTOP
};

// Puts an open tty into raw binary mode: no echo, no canonical input, no signals, no
// CR/LF translation, no XON/XOFF, no CTS handshake, 8-bit clean input, receiver on,
// modem lines ignored, reads return at once. Speed and character framing are kept.
// ENOTTY for something that is not a tty.
int MakeRaw(int fd);

// Reads the line's current settings.
int GetLine(int fd, LineSettings* out);

// Applies `s` over the current settings (one TCSETS2, BOTHER where a speed has no B
// constant; mark and space parity through CMSPAR) and reads them back: when the driver did
// not take them (other stop bits or flow flags, another framing, a speed more than 2 %
// off), the previous settings are put back and EINVAL returned. With `pseudoTerminal` the
// character size and parity are not compared: a pty's driver forces CS8 and clears PARENB
// on every set, so what was asked for cannot be read back there.
int SetLine(int fd, const LineSettings& s, bool pseudoTerminal);

// Discards the output the tty holds and has not sent yet (TCFLSH, TCOFLUSH).
int DiscardOutput(int fd);

}  // namespace platform::tty
