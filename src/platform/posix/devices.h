// Which device path stands behind "COM1:".."COM4:".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::devices {

// The serial devices present under `devDir`, in the order COMn counts them: ttyUSB<k>,
// then ttyACM<k>, then ttyS<k>, each by ascending k; a ttyS port only when
// `sysClassTtyDir`/ttyS<k>/type names a UART (a number other than 0, PORT_UNKNOWN) —
// the kernel creates ttyS nodes for ports that have no hardware behind them.
// Returns full paths ("/dev/ttyUSB0"), at most the first `limit` of them (the rest are not
// looked at, so a UART's type is read only while it may still count).
std::vector<std::string> ListSerialDevices(const std::string& devDir,
                                           const std::string& sysClassTtyDir,
                                           size_t limit = static_cast<size_t>(-1));

// The port number 1..4 of an exact "COM1:".."COM4:" name (UTF-16), else 0.
int ComPortNumber(const char16_t* name);

// The device path for COM<n>: the environment variable KAVLON_COM<n> when it is set (even
// when empty), else the n-th device of ListSerialDevices("/dev", "/sys/class/tty") (a
// scan of /dev and of sysfs for the ttyS ports), which is remembered as the path COM<n>
// was last found at; else "" (no such device; what was remembered stays).
std::string ResolveComPort(int n);

// The path to look at for whether COM<n>'s device is there, without a scan: KAVLON_COM<n>
// when it is set, else the path ResolveComPort last found for COM<n> (a pulled adapter
// comes back under its old name, since the platform releases a vanished device's
// descriptor at once), else, while none was ever found, ResolveComPort(n).
std::string ComPortToLook(int n);

// Tests: COMn: names without KAVLON_COMn are looked up in `devDir` and `sysClassTtyDir`
// instead of /dev and /sys/class/tty, and the paths found last are forgotten.
void SetDeviceDirectories(const std::string& devDir, const std::string& sysClassTtyDir);

}  // namespace platform::devices
