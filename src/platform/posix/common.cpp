// Small pieces every part of the posix layer uses alike.
#include "platform/posix/common.h"

#include <fcntl.h>
#include <time.h>

namespace platform::posix {

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

int AccessMode(DWORD access) {
    const bool r = (access & GENERIC_READ) != 0, w = (access & GENERIC_WRITE) != 0;
    return r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY;
}

int64_t WallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The seconds are scaled to nanoseconds in 64 bits before the sub-second nanoseconds are
    // added.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The seconds are truncated for the calendar fields, and the milliseconds come from the nanosecond
// remainder. For example, a value ending in 250000000 within its second gives wMilliseconds 250.
void LocalTimeOf(int64_t ns, SYSTEMTIME* out) {
    const time_t seconds = static_cast<time_t>(ns / 1000000000);
    tm local{};
    localtime_r(&seconds, &local);
    out->wYear = static_cast<WORD>(local.tm_year + 1900);
    out->wMonth = static_cast<WORD>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out->wDay = static_cast<WORD>(local.tm_mday);
    out->wHour = static_cast<WORD>(local.tm_hour);
    out->wMinute = static_cast<WORD>(local.tm_min);
    out->wSecond = static_cast<WORD>(local.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ns % 1000000000 / 1000000);
}

}  // namespace platform::posix

void GetLocalTime(SYSTEMTIME* time) {
    // A null pointer is ignored and nothing is written.
    if (time != nullptr) platform::posix::LocalTimeOf(platform::posix::WallClockNs(), time);
}
