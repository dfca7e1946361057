// The serial line's settings as the kernel holds them (termios2), read straight from a
// tty for dcb_fuzz.cpp. Only dcb_termios.cpp sees the kernel's termios header.
#pragma once

#include <cstdint>

namespace fuzz {

struct KernelLine {
    // The whole termios2 record, to compare before and after.
    uint32_t iflag, oflag, cflag, lflag;
    uint8_t line;
    uint8_t cc[19];
    uint32_t ispeed, ospeed;

    // What the flags say.
    int byteSize;          // CSIZE: 5..8
    bool parity, odd;      // PARENB, PARODD
    bool twoStopBits;      // CSTOPB
    bool ctsFlow;          // CRTSCTS
    bool checkParity;      // INPCK
    bool xonOut, xonIn;    // IXON, IXOFF
    uint8_t xonChar, xoffChar;  // VSTART, VSTOP
    bool sameSpeedCodeBothWays;  // the input speed code (CIBAUD) equals the output one
    bool raw;  // no canonical input, echo, signals, output processing or CR/LF mapping,
               // receiver on, modem lines ignored, reads return at once
};

// False when the tty's settings cannot be read.
bool ReadKernelLine(int fd, KernelLine* out);

// Whether two records hold the same line: PARODD and CMSPAR without PARENB do not count.
bool SameKernelLine(const KernelLine& a, const KernelLine& b);

// Puts the whole record back as read (TCSETS2): the start of every input is the same line.
bool WriteKernelLine(int fd, const KernelLine& line);

}  // namespace fuzz
