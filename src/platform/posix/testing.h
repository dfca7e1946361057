// Hooks for tests of the program: faults that a pseudo-terminal cannot produce.
#pragma once

#include <vector>

#include "platform/posix/telnet.h"
#include "platform/wince.h"

namespace platform::testing {

// The next ClearCommError on serial handle `h` reports `ceFlags` (CE_* values) among its
// errors, as if the driver had counted them. Ignored for other handles.
void InjectLineErrors(HANDLE h, DWORD ceFlags);

// The termios2 the serial layer asked the driver for at its last SetCommState, before the
// driver saw it: a pseudo-terminal forces CS8 and clears PARENB on every set, so character
// size and parity are checked here. The flags are the kernel's (<asm/termbits.h>).
struct LineRequest {
    uint32_t cflag = 0;
    uint32_t iflag = 0;
    uint32_t ospeed = 0;
    uint32_t ispeed = 0;
};
void RecordLineRequest(const LineRequest& request);
// The last request recorded; all zero before any.
LineRequest LastLineRequest();

// A request for the modem lines or the break state, as the serial layer makes it on its
// way to ioctl: a pseudo-terminal has no modem lines and refuses them, so what was asked
// for is checked here. `request` is TIOCMBIS, TIOCMBIC, TIOCSBRK or TIOCCBRK; `bits` the
// TIOCM_DTR / TIOCM_RTS bits of the first two (0 for the break).
struct ModemRequest {
    unsigned long request = 0;
    int bits = 0;
    bool operator==(const ModemRequest&) const = default;
};
// Every request since the last ForgetModemRequests, oldest first (SetCommState's line
// settings and EscapeCommFunction's alike).
std::vector<ModemRequest> ModemRequests();
void ForgetModemRequests();

// The COM-PORT-OPTION answers network ports received from their servers, oldest first,
// since the last ForgetComPortAnswers: what a server set is checked here (a pseudo-terminal
// behind it cannot show the character size and parity asked for).
std::vector<telnet::ComPortAnswer> ComPortAnswers();
void ForgetComPortAnswers();

}  // namespace platform::testing
