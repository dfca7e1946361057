// Test helper: device folders of a test's own (a /dev with serial/by-id, a sysfs tty
// folder), which the platform looks up serial devices in while one lives; nothing is ever
// made in the real /dev. NoDevices keeps this machine's devices out of a program's port box.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <utility>

#include "platform/posix/devices.h"
#include "support/files.h"

inline const char kById[] = "usb-Kavlon_Test_Adapter_K123-if00-port0";

// A device folder and a sysfs tty folder of their own, which the platform looks up
// devices in for as long as this lives. Nothing is ever made in the real /dev.
class DeviceFolders {
public:
    DeviceFolders() : dev_(dir_.File("dev")), sys_(dir_.File("sys/class/tty")) {
        std::filesystem::create_directories(dev_ + "/serial/by-id");
        std::filesystem::create_directories(sys_);
        platform::devices::SetDeviceDirectories(dev_, sys_);
    }
    ~DeviceFolders() { platform::devices::SetDeviceDirectories("/dev", "/sys/class/tty"); }
    DeviceFolders(const DeviceFolders&) = delete;
    DeviceFolders& operator=(const DeviceFolders&) = delete;

    const std::string& dev() const { return dev_; }
    std::string ById() const { return dev_ + "/serial/by-id/" + kById; }

    // A device node `name` standing for `target` (a pty's slave, or "" for a plain file).
    void Add(const std::string& name, const std::string& target = "") {
        if (target.empty()) {
            std::ofstream(dev_ + "/" + name) << "";
        } else {
            std::filesystem::create_symlink(target, dev_ + "/" + name);
        }
    }
    void Remove(const std::string& name) { std::filesystem::remove(dev_ + "/" + name); }
    // The by-id link udev makes for a USB adapter, relative as udev writes it.
    void LinkById(const std::string& name) { std::filesystem::create_symlink("../../" + name, ById()); }
    void UnlinkById() { std::filesystem::remove(ById()); }
    // A ttyS port's UART type (0: no UART behind the node).
    void Uart(const std::string& name, int type) {
        std::filesystem::create_directories(sys_ + "/" + name);
        std::ofstream(sys_ + "/" + name + "/type") << type << "\n";
    }
    // The USB device above `name`'s interface, as sysfs shows it.
    void Usb(const std::string& name) {
        const std::string usb = dir_.File("sys/devices/usb1/1-1");
        std::filesystem::create_directories(usb + "/1-1:1.0");
        for (const auto& [file, value] :
             {std::pair<const char*, const char*>{"idVendor", "0403"},
              {"idProduct", "6001"},
              {"manufacturer", "FTDI"},
              {"product", "FT232R USB UART"},
              {"serial", "K123"}})
            std::ofstream(usb + "/" + file) << value << "\n";
        std::filesystem::create_directories(sys_ + "/" + name);
        std::filesystem::create_symlink(usb + "/1-1:1.0", sys_ + "/" + name + "/device");
    }

private:
    TempDir dir_;
    std::string dev_;
    std::string sys_;
};


// Empty device folders for a program under test, unless the test made folders of its own
// (DeviceFolders) before: the port box lists no device of this machine, and a COMn:
// without KAVLON_COMn finds none.
class NoDevices {
public:
    NoDevices() {
        if (platform::devices::DeviceDirectory() != "/dev") return;
        dir_ = std::make_unique<TempDir>();
        platform::devices::SetDeviceDirectories(dir_->File(""), dir_->File(""));
    }
    ~NoDevices() {
        if (dir_) platform::devices::SetDeviceDirectories("/dev", "/sys/class/tty");
    }
    NoDevices(const NoDevices&) = delete;
    NoDevices& operator=(const NoDevices&) = delete;

private:
    std::unique_ptr<TempDir> dir_;
};
