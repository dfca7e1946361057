// The command bar: menu bar, speed box and port box; rebuilt from scratch at every resize,
// showing the speed, port and display switches in force.
#include "ui/commandbar.h"

#include "app/state.h"
#include "line/settings.h"
#include "port/port.h"
#include "ui/resource_ids.h"

namespace {

const int kBaudComboWidth = 120;
const int kPortComboWidth = 80;
const UINT kComboStyle = WS_VSCROLL | CBS_DROPDOWNLIST;
// The entry of `rate` in the speed box, or -1.
constexpr int FindBaud(DWORD rate) {
    for (int i = 0; i < kBaudRateCount; ++i) {
        if (baudRates[i] == rate) return i;
    }
    return -1;
}

static_assert(FindBaud(kDefaultBaudRate) >= 0, "the default speed is an entry of the speed box");
const DWORD kAdornments = 83;

const WCHAR* const kPortNames[kComPortCount] = {u"COM1:", u"COM2:", u"COM3:", u"COM4:"};
// The last entry of each box: asks for a speed or a device path in a small dialog.
const WCHAR kOtherEntry[] = u"Other...";

int AddEntry(HWND combo, const WCHAR* text) {
    return static_cast<int>(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int AddBaudEntry(DWORD rate) {
    WCHAR entry[16];
    swprintf(entry, sizeof entry / sizeof entry[0], u"%d Baud", static_cast<int>(rate));
    return AddEntry(terminal.hBaudCombo, entry);
}

bool SameText(const WCHAR* a, const WCHAR* b) {
    size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

// The entry naming portName; -1 (no selection) for a name the box does not list.
int PortIndex(const WCHAR* name) {
    for (int i = 0; i < static_cast<int>(sizeof kPortNames / sizeof kPortNames[0]); ++i) {
        if (SameText(kPortNames[i], name)) return i;
    }
    return -1;
}

void ShowCheck(WORD id, BOOL on) {
    CheckMenuItem(terminal.hMenu, id, on ? MF_CHECKED : MF_UNCHECKED);
}

}  // namespace

void CreateCommandBar(HWND hwnd) {
    if (terminal.hCommandBar) {
        DestroyWindow(terminal.hCommandBar);
        terminal.hCommandBar = nullptr;
    }
    terminal.hCommandBar = CommandBar_Create(terminal.hInst, hwnd, ID_COMMANDBAR);
    CommandBar_InsertMenubar(terminal.hCommandBar, terminal.hInst, ID_MAINMENU, 0);
    terminal.hMenu = CommandBar_GetMenu(terminal.hCommandBar, 0);

    terminal.hBaudCombo = CommandBar_InsertComboBox(terminal.hCommandBar, terminal.hInst,
                                                    kBaudComboWidth, kComboStyle, ID_BAUD_COMBO, 1);
    FillSpeedBox();
    terminal.hPortCombo = CommandBar_InsertComboBox(terminal.hCommandBar, terminal.hInst,
                                                    kPortComboWidth, kComboStyle, ID_PORT_COMBO, 2);
    FillPortBox();

    CommandBar_AddAdornments(terminal.hCommandBar, kAdornments, 0);
    ShowSwitchMarks();
    ShowLineMarks();

    // The bar runs from 5 to 200 while viewLine runs from 0 to 199; positions pass unchanged.
    SetScrollRange(hwnd, SB_VERT, 5, 200, FALSE);
    terminal.viewLine = 199;
    SetScrollPos(hwnd, SB_VERT, 200, TRUE);
}

void FillSpeedBox() {
    SendMessageW(terminal.hBaudCombo, CB_RESETCONTENT, 0, 0);
    for (DWORD rate : baudRates) AddBaudEntry(rate);
    // A speed the table lacks (kept from an earlier run, given with --speed, or chosen
    // through Other...) gets an entry of its own after the table's, so the box shows the
    // speed in force.
    int baudIndex = FindBaud(terminal.baudRate);
    if (baudIndex < 0) baudIndex = AddBaudEntry(terminal.baudRate);
    AddEntry(terminal.hBaudCombo, kOtherEntry);
    SendMessageW(terminal.hBaudCombo, CB_SETCURSEL, static_cast<WPARAM>(baudIndex), 0);
}

void FillPortBox() {
    SendMessageW(terminal.hPortCombo, CB_RESETCONTENT, 0, 0);
    for (const WCHAR* name : kPortNames) AddEntry(terminal.hPortCombo, name);
    int portIndex = PortIndex(terminal.portName);
    DEVMGR_DEVICE_INFORMATION device{};
    device.dwSize = sizeof device;
    const HANDLE search = FindFirstDevice(DeviceSearchByLegacyName, u"*", &device);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const int at = AddEntry(terminal.hPortCombo, device.szLegacyName);
            const bool byId =
                device.szBusName[0] != 0 && SameText(device.szBusName, terminal.portName);
            const bool named = byId || SameText(device.szDeviceName, terminal.portName);
            if (portIndex < 0 && named) portIndex = at;
        } while (FindNextDevice(search, &device));
        FindClose(search);
    }
    // A device named by a path none of them goes by gets an entry of its own.
    if (portIndex < 0 && (terminal.portName[0] == u'/' || IsNetworkPort(terminal.portName)))
        portIndex = AddEntry(terminal.hPortCombo, terminal.portName);
    AddEntry(terminal.hPortCombo, kOtherEntry);
    SendMessageW(terminal.hPortCombo, CB_SETCURSEL, static_cast<WPARAM>(portIndex), 0);
}

BOOL IsOtherEntry(HWND combo, LRESULT index) {
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    return count > 0 && index == count - 1;
}

void ShowSwitchMarks() {
    ShowCheck(ID_LOCAL_ECHO, terminal.localEcho);
    ShowCheck(ID_INPUT_FILTER, terminal.inputFilter);
    ShowCheck(ID_HEXDUMP, terminal.hexDump);
    ShowCheck(ID_TIME_STAMPS_IN_LOG, terminal.timeStampsInLog);
    ShowCheck(ID_NEWLINE_ON_LF, terminal.newLineOnLf);
    ShowCheck(ID_UTF8, terminal.utf8);
    ShowCheck(ID_ANSI_COLOURS, terminal.ansiColours);
    ShowCheck(ID_TIME_STAMPS, terminal.timeStamps);
}

void ShowLineMarks() {
    BOOL dtr = terminal.dtrOn;
    BOOL rts = terminal.rtsOn;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (terminal.hPort != INVALID_HANDLE_VALUE && GetCommState(terminal.hPort, &dcb)) {
        dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
        if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) rts = dcb.fRtsControl != RTS_CONTROL_DISABLE;
    }
    ShowCheck(ID_DTR, dtr);
    ShowCheck(ID_RTS, rts);
    EnableMenuItem(terminal.hMenu, ID_RTS, terminal.flow == FLOW_RTSCTS ? MF_GRAYED : MF_ENABLED);
    const UINT enter = ID_ENTER_CR + terminal.enterSends;
    CheckMenuRadioItem(terminal.hMenu, ID_ENTER_CR, ID_ENTER_CRLF, enter, MF_BYCOMMAND);
}
