// Test helper: the speed a serial device is set to, read through the kernel's termios2 (the
// only way to read a speed that has no B constant, such as 14400).
#pragma once

namespace termtest {

// The output speed of the device open at `fd` in bits per second, or 0 when it cannot be
// read.
unsigned LineSpeed(int fd);
// Whether the device open at `fd` is set to two stop bits (CSTOPB).
bool TwoStopBits(int fd);

}  // namespace termtest
