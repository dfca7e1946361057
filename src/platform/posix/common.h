// Small pieces every part of the posix layer uses alike.
#pragma once

#include "platform/wince.h"

namespace platform::posix {

// Sets the last error to `error` and returns false, for a failing call's return.
bool Fail(DWORD error);

// The open(2) access mode for GENERIC_READ / GENERIC_WRITE: O_RDWR for both, O_WRONLY for
// write alone, O_RDONLY otherwise (no access bit at all included).
int AccessMode(DWORD access);

// The wall clock (CLOCK_REALTIME) in nanoseconds since 1970, and such a time as the local
// calendar time.
int64_t WallClockNs();
void LocalTimeOf(int64_t ns, SYSTEMTIME* out);

}  // namespace platform::posix
