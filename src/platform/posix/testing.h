// Hooks for tests of the program: faults that a pseudo-terminal cannot produce.
#pragma once

#include "platform/wince.h"

namespace platform::testing {

// The next ClearCommError on serial handle `h` reports `ceFlags` (CE_* values) among its
// errors, as if the driver had counted them. Ignored for other handles.
void InjectLineErrors(HANDLE h, DWORD ceFlags);

}  // namespace platform::testing
