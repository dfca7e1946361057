// What a terminal device holds now, read back through the kernel's termios2 (TCGETS2):
// the output speed whatever it is (BOTHER too), and the flags a pseudo-terminal keeps.
#pragma once

#include <cstdint>

struct LineState {
    uint32_t ospeed = 0;
    bool twoStopBits = false;  // CSTOPB
    bool rtsCts = false;       // CRTSCTS
    bool xonOut = false;       // IXON
    bool xonIn = false;        // IXOFF
};

// False (and *state untouched) when the descriptor is no terminal.
bool ReadLineState(int fd, LineState* state);
