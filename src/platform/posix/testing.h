// Hooks for tests of the program: faults that a pseudo-terminal cannot produce.
#pragma once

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

}  // namespace platform::testing
