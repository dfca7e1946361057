// The serial devices present, by name: FindFirstDevice over a scratch device folder (with
// a by-id link and a USB device in a scratch sysfs), the port box that lists them and
// reads them afresh as it opens, and a device chosen by name, pulled and plugged back in.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "support/device_folders.h"

namespace {

namespace fs = std::filesystem;

struct Found {
    std::u16string name, path, byId, description;
    bool operator==(const Found&) const = default;
};

// Every device FindFirstDevice and FindNextDevice hand out for `pattern`.
std::vector<Found> Search(const char16_t* pattern) {
    std::vector<Found> found;
    DEVMGR_DEVICE_INFORMATION info{};
    info.dwSize = sizeof info;
    const HANDLE search = FindFirstDevice(DeviceSearchByLegacyName, pattern, &info);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        found.push_back({info.szLegacyName, info.szDeviceName, info.szBusName, info.szDeviceKey});
    } while (FindNextDevice(search, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(FindClose(search), TRUE);
    return found;
}

TEST(FindFirstDevice, ListsTheDevicesPresentWithTheirStableNameAndUsbDescription) {
    Pty adapter;
    ASSERT_TRUE(adapter.ok());
    DeviceFolders folders;
    folders.Add("ttyUSB0", adapter.Path());
    folders.LinkById("ttyUSB0");
    folders.Usb("ttyUSB0");
    folders.Add("ttyACM0");
    folders.Add("ttyS0");
    folders.Uart("ttyS0", 4);
    folders.Add("ttyS1");  // no UART behind it
    folders.Uart("ttyS1", 0);
    folders.Add("console");
    fs::create_symlink("../../ttyUSB9", folders.dev() + "/serial/by-id/usb-Gone-if00-port0");

    const std::u16string dev = Wide(folders.dev());
    const Found usb{u"ttyUSB0", dev + u"/ttyUSB0", Wide(folders.ById()),
                    u"FTDI FT232R USB UART (0403:6001) serial K123"};
    const Found acm{u"ttyACM0", dev + u"/ttyACM0", u"", u""};
    const Found uart{u"ttyS0", dev + u"/ttyS0", u"", u""};
    struct Row {
        const char* name;
        const char16_t* pattern;
        std::vector<Found> found;
    };
    const Row rows[] = {
        {"every device, in the order COMn: counts them", u"*", {usb, acm, uart}},
        {"by a name's beginning", u"tty*", {usb, acm, uart}},
        {"USB adapters", u"ttyUSB*", {usb}},
        {"one by its name", u"ttyS0", {uart}},
        {"a port without a UART is none", u"ttyS1", {}},
        {"no such device", u"ttyUSB1", {}},
        {"a name is whole", u"ttyS", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(0);
        EXPECT_EQ(Search(r.pattern), r.found);
        if (r.found.empty()) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        }
    }
}

TEST(FindFirstDevice, RefusesWhatItDoesNotOffer) {
    Pty adapter;
    ASSERT_TRUE(adapter.ok());
    DeviceFolders folders;
    folders.Add("ttyUSB0", adapter.Path());
    DEVMGR_DEVICE_INFORMATION sentinel{};
    sentinel.dwSize = sizeof sentinel;
    sentinel.szLegacyName[0] = u'#';
    DEVMGR_DEVICE_INFORMATION shortRecord = sentinel;
    shortRecord.dwSize = sizeof shortRecord - 1;
    struct Row {
        const char* name;
        DeviceSearchType type;
        const char16_t* pattern;
        DEVMGR_DEVICE_INFORMATION record;
        DWORD error;
    };
    const Row rows[] = {
        {"by bus name", DeviceSearchByBusName, u"*", sentinel, ERROR_NOT_SUPPORTED},
        {"by device name", DeviceSearchByDeviceName, u"*", sentinel, ERROR_NOT_SUPPORTED},
        {"no pattern", DeviceSearchByLegacyName, nullptr, sentinel, ERROR_INVALID_PARAMETER},
        {"a record of another size", DeviceSearchByLegacyName, u"*", shortRecord,
         ERROR_INVALID_PARAMETER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DEVMGR_DEVICE_INFORMATION info = r.record;
        SetLastError(0);
        EXPECT_EQ(FindFirstDevice(r.type, r.pattern, &info), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), r.error);
        EXPECT_EQ(info.szLegacyName[0], u'#');
    }
    // A search is no file: CloseHandle refuses it, FindClose ends it once.
    DEVMGR_DEVICE_INFORMATION info{};
    info.dwSize = sizeof info;
    const HANDLE search = FindFirstDevice(DeviceSearchByLegacyName, u"*", &info);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(search), FALSE);
    EXPECT_EQ(FindClose(search), TRUE);
    EXPECT_EQ(FindClose(search), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(FindNextDevice(search, &info), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

std::vector<std::u16string> PortEntries() {
    std::vector<std::u16string> entries;
    const LRESULT count = SendMessageW(terminal.hPortCombo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        WCHAR text[PORT_NAME_UNITS] = {};
        SendMessageW(terminal.hPortCombo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
    }
    return entries;
}

// The box as the user opens it: the program reads the devices afresh.
void OpenPortList(Program& program) {
    program.Command(ID_PORT_COMBO, CBN_DROPDOWN);
}

std::u16string PortSelected() {
    const LRESULT sel = SendMessageW(terminal.hPortCombo, CB_GETCURSEL, 0, 0);
    const std::vector<std::u16string> entries = PortEntries();
    if (sel < 0 || sel >= static_cast<LRESULT>(entries.size())) return u"";
    return entries[static_cast<size_t>(sel)];
}

// The port box lists COM1:-COM4:, then each device present by its name, read afresh as
// the list opens; a device chosen by name opens by its stable name, and the box shows it.
TEST(PortBox, ListsTheDevicesPresentAndOpensOneByItsStableName) {
    Pty adapter, board;
    ASSERT_TRUE(adapter.ok() && board.ok());
    DeviceFolders folders;
    folders.Add("ttyUSB0", adapter.Path());
    folders.LinkById("ttyUSB0");
    Program program;
    ASSERT_TRUE(program.started());
    const std::vector<std::u16string> com = {u"COM1:", u"COM2:", u"COM3:", u"COM4:"};
    auto with = [&](std::vector<std::u16string> names) {
        names.insert(names.begin(), com.begin(), com.end());
        names.push_back(u"Other...");
        return names;
    };
    EXPECT_EQ(PortEntries(), with({u"ttyUSB0"}));
    EXPECT_EQ(PortSelected(), u"COM1:");

    // A board plugged in meanwhile is there when the list opens next.
    folders.Add("ttyACM0", board.Path());
    EXPECT_EQ(PortEntries(), with({u"ttyUSB0"}));
    OpenPortList(program);
    EXPECT_EQ(PortEntries(), with({u"ttyUSB0", u"ttyACM0"}));
    EXPECT_EQ(PortSelected(), u"COM1:");

    // Chosen by name: opened by its by-id name, exclusively, as COMn: is.
    SetHistory(u"");
    program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 4);
    const std::u16string byId = Wide(folders.ById());
    EXPECT_EQ(std::u16string(terminal.portName), byId);
    EXPECT_EQ(History(), u"\nÖffne " + byId + u" 8N1\rPort geöffnet.\r");
    ASSERT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(byId.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          0, nullptr),
              INVALID_HANDLE_VALUE);
    program.Type(u'u');
    EXPECT_EQ(adapter.Receive(1), Bytes("u"));
    EXPECT_EQ(PortSelected(), u"ttyUSB0");
    SendMessageW(program.hwnd(), WM_SIZE, 0, 0);
    EXPECT_EQ(PortSelected(), u"ttyUSB0");

    // A device without a stable name opens by its path.
    SetHistory(u"");
    program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 5);
    const std::u16string acm = Wide(folders.dev()) + u"/ttyACM0";
    EXPECT_EQ(History(), u"\nÖffne " + acm + u" 8N1\rPort geöffnet.\r");
    EXPECT_EQ(PortSelected(), u"ttyACM0");

    // A device gone between the list and the choice: nothing changes, and the list is
    // read again.
    folders.Remove("ttyUSB0");
    SetHistory(u"");
    program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 4);
    EXPECT_EQ(History(), u"\nÖffne ttyUSB0 ...Fehler!\r");
    EXPECT_EQ(std::u16string(terminal.portName), acm);
    EXPECT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PortEntries(), with({u"ttyACM0"}));
    EXPECT_EQ(PortSelected(), u"ttyACM0");
}

// An adapter chosen by its by-id name is pulled and comes back as another ttyUSB<k>: the
// port opens again by the same name, on the adapter.
TEST(PortBox, APulledAdapterChosenByItsStableNameIsReopenedByIt) {
    DeviceFolders folders;
    std::unique_ptr<Pty> first = std::make_unique<Pty>();
    ASSERT_TRUE(first->ok());
    folders.Add("ttyUSB0", first->Path());
    folders.LinkById("ttyUSB0");
    Program program;
    ASSERT_TRUE(program.started());
    program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 4);
    const std::u16string byId = Wide(folders.ById());
    ASSERT_EQ(std::u16string(terminal.portName), byId);
    ASSERT_NE(terminal.hPort, INVALID_HANDLE_VALUE);

    // Pulled: the line hangs up, udev takes the names away.
    first->CloseMaster();
    folders.UnlinkById();
    folders.Remove("ttyUSB0");
    SetHistory(u"");
    program.Tick();
    EXPECT_EQ(History(), u"\nVerbindung zu " + byId + u" getrennt!\r");
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);

    // Back as ttyUSB1 (something held ttyUSB0), under the same stable name.
    Pty second;
    ASSERT_TRUE(second.ok());
    folders.Add("ttyUSB1", second.Path());
    folders.LinkById("ttyUSB1");
    for (int tick = 0; tick < 300 && terminal.hPort == INVALID_HANDLE_VALUE; ++tick) program.Tick();
    ASSERT_NE(terminal.hPort, INVALID_HANDLE_VALUE) << "never opened again";
    EXPECT_EQ(History(), u"\nVerbindung zu " + byId + u" getrennt!\r\nÖffne " + byId +
                             u" 8N1\rPort geöffnet.\r");
    program.Type(u'b');
    EXPECT_EQ(second.Receive(1), Bytes("b"));
    OpenPortList(program);
    EXPECT_EQ(PortSelected(), u"ttyUSB1");
}

}  // namespace
