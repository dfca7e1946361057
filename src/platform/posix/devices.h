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

// A serial device present, as a person would choose it.
struct SerialDevice {
    std::string name;         // its name under the device folder: "ttyUSB0"
    std::string path;         // "/dev/ttyUSB0"
    std::string byId;         // its stable name, "/dev/serial/by-id/usb-FTDI_...-port0"; ""
    std::string description;  // USB maker, product, vendor:product and serial; ""
};

// Every serial device of ListSerialDevices(devDir, sysClassTtyDir), in its order, with the
// link under `devDir`/serial/by-id that leads to it (udev makes these for USB adapters;
// a link is matched to a device by where both lead, so a link to a link does) and, where
// sysfs has them (`sysClassTtyDir`/<name>/device leads into a USB interface whose device
// holds idVendor), the USB manufacturer, product, ids and serial number. Nothing is opened.
std::vector<SerialDevice> DescribeSerialDevices(const std::string& devDir,
                                                const std::string& sysClassTtyDir);
// DescribeSerialDevices of the folders COMn: names are looked up in (/dev and
// /sys/class/tty, unless a test set others with SetDeviceDirectories).
std::vector<SerialDevice> SerialDevicesPresent();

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

// Tests: COMn: names without KAVLON_COMn, and the devices present (SerialDevicesPresent),
// are looked up in `devDir` and `sysClassTtyDir` instead of /dev and /sys/class/tty, and
// the paths found last are forgotten.
void SetDeviceDirectories(const std::string& devDir, const std::string& sysClassTtyDir);
// The device folder in use ("/dev" unless a test set another).
std::string DeviceDirectory();

}  // namespace platform::devices
