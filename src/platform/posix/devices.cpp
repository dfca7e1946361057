// Finding the serial device behind a COMn: name.
#include "platform/posix/devices.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/core/utf8.h"
#include "platform/wince.h"

namespace platform::devices {
namespace {

// The k of "<prefix><k>" (digits only), or -1.
long NumberAfter(const std::string& name, const std::string& prefix) {
    // At least one digit must follow the prefix: "ttyS" alone gives -1 and "ttyS12" gives 12. The
    // k > 1000000 check stops long digit runs before k can grow past roughly ten million.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    long k = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || k > 1000000) return -1;
        k = k * 10 + (name[i] - '0');
    }
    return k;
}

// An unreadable or missing directory gives an empty list. When the directory can be read, "." and
// ".." are included, so callers skip them or let them fail a prefix test.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool HasUart(const std::string& sysClassTtyDir, const std::string& name) {
    std::ifstream in(sysClassTtyDir + "/" + name + "/type");
    long type = 0;
    // A missing or unparsable type file, or type 0, counts as no UART.
    return static_cast<bool>(in >> type) && type != 0;
}

// Where COMn: names are looked up, and the path each of COM1:..COM4: was last found at.
struct ComPorts {
    std::string devDir = "/dev";
    std::string sysClassTtyDir = "/sys/class/tty";
    // Indexed by the port number 1..4; slot 0 is never written.
    std::string lastFound[5];
};

ComPorts& comPorts() {
    static ComPorts ports;
    return ports;
}

// KAVLON_COM<n>'s value, or null when it is not set.
const char* PathFromEnvironment(int n) {
    // Port 2 reads KAVLON_COM2. Any n is accepted, including numbers above 4.
    const std::string var = "KAVLON_COM" + std::to_string(n);
    return std::getenv(var.c_str());
}

// Where `path` leads after every link, or "" when it leads nowhere.
std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    // realpath fails for a broken link or a missing path, and that gives "".
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// The first line of a sysfs attribute file, or "".
std::string Attribute(const std::string& dir, const char* name) {
    std::ifstream in(dir + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

// "FTDI FT232R USB UART (0403:6001) serial A50285BI" from the USB device above the tty's
// interface: the first folder, from the tty's device upwards, that holds idVendor.
std::string UsbDescription(const std::string& sysClassTtyDir, const std::string& name) {
    std::string dir = Resolved(sysClassTtyDir + "/" + name + "/device");
    // Starts at the tty's resolved device folder and climbs at most four levels. It stops at "/"
    // or "", so a device whose path cannot be resolved gives no description.
    for (int up = 0; up < 4 && dir.size() > 1; ++up) {
        const std::string vendor = Attribute(dir, "idVendor");
        if (!vendor.empty()) {
            std::string text;
            for (const char* part : {"manufacturer", "product"}) {
                const std::string value = Attribute(dir, part);
                if (value.empty()) continue;
                if (!text.empty()) text += ' ';
                text += value;
            }
            if (!text.empty()) text += ' ';
            // Manufacturer and product are joined with a space when present; the vendor and
            // product ids always follow in parentheses. With neither name, the text starts at "(".
            text += "(" + vendor + ":" + Attribute(dir, "idProduct") + ")";
            const std::string serial = Attribute(dir, "serial");
            if (!serial.empty()) text += " serial " + serial;
            return text;
        }
        // Drops the last path component: "/sys/devices/a/b" becomes "/sys/devices/a".
        dir.erase(dir.find_last_of('/'));
    }
    return std::string();
}

}  // namespace

std::vector<SerialDevice> DescribeSerialDevices(const std::string& devDir,
                                                const std::string& sysClassTtyDir) {
    const std::string byIdDir = devDir + "/serial/by-id";
    std::vector<std::pair<std::string, std::string>> links;  // where each leads, its path
    for (const std::string& link : Entries(byIdDir)) {
        if (link == "." || link == "..") continue;
        const std::string target = Resolved(byIdDir + "/" + link);
        if (!target.empty()) links.emplace_back(target, byIdDir + "/" + link);
    }
    // The pairs are sorted by target and then by link path, and the loop below stops at its first
    // match. A device reachable through several by-id links therefore gets the lexically first
    // link.
    std::sort(links.begin(), links.end());
    std::vector<SerialDevice> devices;
    for (const std::string& path : ListSerialDevices(devDir, sysClassTtyDir)) {
        SerialDevice d;
        d.path = path;
        // The node name is the path without devDir and its slash: "/dev/ttyUSB0" gives "ttyUSB0".
        d.name = path.substr(devDir.size() + 1);
        const std::string target = Resolved(path);
        for (const auto& [leadsTo, link] : links) {
            // A device path that cannot be resolved never matches, so it gets no by-id link.
            if (!target.empty() && leadsTo == target) {
                d.byId = link;
                break;
            }
        }
        d.description = UsbDescription(sysClassTtyDir, d.name);
        devices.push_back(std::move(d));
    }
    return devices;
}

std::vector<SerialDevice> SerialDevicesPresent() {
    return DescribeSerialDevices(comPorts().devDir, comPorts().sysClassTtyDir);
}

std::vector<std::string> ListSerialDevices(const std::string& devDir,
                                           const std::string& sysClassTtyDir, size_t limit) {
    const std::vector<std::string> names = Entries(devDir);
    std::vector<std::string> found;
    // Groups come in this order, each sorted by number, so ttyUSB2 precedes ttyUSB10. For example,
    // ttyUSB0, ttyACM0 and a ttyS0 with a UART become COM1, COM2 and COM3.
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        std::vector<std::pair<long, std::string>> group;
        for (const std::string& name : names) {
            const long k = NumberAfter(name, prefix);
            if (k >= 0) group.emplace_back(k, name);
        }
        std::sort(group.begin(), group.end());
        for (const auto& [k, name] : group) {
            // The limit is checked before the UART test, and the scan stops as soon as enough
            // nodes are kept.
            if (found.size() >= limit) return found;
            // The kernel makes ttyS nodes also for ports without a UART behind them.
            if (std::string(prefix) == "ttyS" && !HasUart(sysClassTtyDir, name)) continue;
            found.push_back(devDir + "/" + name);
        }
    }
    return found;
}

int ComPortNumber(const char16_t* name) {
    if (name == nullptr) return 0;
    const char16_t* com = u"COM";
    for (int i = 0; i < 3; ++i)
        if (name[i] != com[i]) return 0;
    // Only "COM1:".."COM4:" followed by a terminator match; "COM5:", "COM1" and "COM1:x" give 0.
    // Short-circuiting stops each read at the first mismatch, so a short string is never read past
    // its terminator.
    if (name[3] < u'1' || name[3] > u'4' || name[4] != u':' || name[5] != 0) return 0;
    return name[3] - u'0';
}

std::string ResolveComPort(int n) {
    // The environment variable wins for any n, even outside 1..4, and the device directories are
    // not consulted for it.
    if (const char* path = PathFromEnvironment(n)) return path;
    if (n < 1) return std::string();
    ComPorts& ports = comPorts();
    const size_t wanted = static_cast<size_t>(n);
    // Only n nodes are asked for, because the nth node in listing order is port n.
    const std::vector<std::string> present =
        ListSerialDevices(ports.devDir, ports.sysClassTtyDir, wanted);
    if (wanted > present.size()) return std::string();
    // Every successful lookup of ports 1..4 refreshes the cached path that ComPortToLook reuses.
    if (n <= 4) ports.lastFound[n] = present[wanted - 1];
    return present[wanted - 1];
}

std::string ComPortToLook(int n) {
    if (const char* path = PathFromEnvironment(n)) return path;
    // Once a port has been found, the cached path is returned without rescanning, even if devices
    // come or go, until SetDeviceDirectories clears the cache or another ResolveComPort refreshes
    // it.
    if (n >= 1 && n <= 4 && !comPorts().lastFound[n].empty()) return comPorts().lastFound[n];
    return ResolveComPort(n);
}

void SetDeviceDirectories(const std::string& devDir, const std::string& sysClassTtyDir) {
    // Replacing the whole struct also empties every cached port path.
    comPorts() = ComPorts{devDir, sysClassTtyDir, {}};
}

std::string DeviceDirectory() { return comPorts().devDir; }

}  // namespace platform::devices

DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD max) {
    if (deviceName == nullptr || targetPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // "COMn" as Windows names the device, or "COMn:" as CreateFileW takes it.
    char16_t name[6] = {};
    size_t length = 0;
    // At most five units are copied. "COM3" gets a colon appended to become "COM3:", while "COM3:"
    // is taken as it is.
    while (length < 5 && deviceName[length] != 0) {
        name[length] = deviceName[length];
        ++length;
    }
    if (length == 4 && deviceName[4] == 0) name[4] = u':';
    // A name longer than five units has no terminator at index 5 and is treated as unknown.
    const int n = deviceName[length] == 0 ? platform::devices::ComPortNumber(name) : 0;
    const std::string path = n > 0 ? platform::devices::ComPortToLook(n) : std::string();
    // A path that is not valid UTF-8, or an empty path, reports the same not-found error as an
    // unknown name.
    const std::optional<std::u16string> wide = platform::FromUtf8(path);
    if (!wide || wide->empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // The path and two terminators: a list of one.
    if (wide->size() + 2 > max) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(wide->begin(), wide->end(), targetPath);
    targetPath[wide->size()] = 0;
    targetPath[wide->size() + 1] = 0;
    SetLastError(ERROR_SUCCESS);
    // The count includes both terminators: a path of 12 units returns 14, and max must be at least
    // 14.
    return static_cast<DWORD>(wide->size() + 2);
}
