// Typing and command dispatch: typed characters go to the port; menu, accelerator and
// combo-box commands switch the display, change speed or port, and end the program.
#include "app/app.h"
#include "app/state.h"
#include "line/portdialog.h"
#include "line/settings.h"
#include "log/commands.h"
#include "port/port.h"
#include "send/send.h"
#include "transfer/transfer.h"
#include "ui/about.h"
#include "ui/commandbar.h"
#include "ui/resource_ids.h"
#include "view/find.h"
#include "view/history.h"
#include "view/pump.h"
#include "view/scrollback.h"

namespace {

const WCHAR kLineFeed = 10;
// Entry texts at or above these lengths are ignored: they would not fit the buffers.
const LRESULT kBaudTextLimit = 15;
const LRESULT kPortTextLimit = PORT_NAME_UNITS;

// The display switches of the Logging and View menus, each with its check mark.
struct Toggle {
    WORD id;
    BOOL TerminalState::*field;
    DWORD keep;
};
const Toggle kToggles[] = {
    {ID_LOCAL_ECHO, &TerminalState::localEcho, KEEP_LOCAL_ECHO},
    {ID_INPUT_FILTER, &TerminalState::inputFilter, KEEP_INPUT_FILTER},
    {ID_HEXDUMP, &TerminalState::hexDump, KEEP_HEXDUMP},
    {ID_TIME_STAMPS_IN_LOG, &TerminalState::timeStampsInLog, KEEP_TIME_STAMPS_IN_LOG},
    {ID_NEWLINE_ON_LF, &TerminalState::newLineOnLf, KEEP_NEWLINE_ON_LF},
    {ID_UTF8, &TerminalState::utf8, KEEP_UTF8},
    {ID_ANSI_COLOURS, &TerminalState::ansiColours, KEEP_ANSI_COLOURS},
    {ID_TIME_STAMPS, &TerminalState::timeStamps, KEEP_TIME_STAMPS},
};

bool ToggleSwitch(WORD id) {
    for (const Toggle& t : kToggles) {
        if (t.id != id) continue;
        BOOL& on = terminal.*t.field;
        on = !on;
        // Nothing is repainted: the receive pump uses the new value from its next tick.
        CheckMenuItem(terminal.hMenu, id, on ? MF_CHECKED : MF_UNCHECKED);
        KeepSettings(t.keep);
        return true;
    }
    return false;
}

// The selected entry of a combo box whose text is shorter than `limit` units, or -1.
LRESULT ChosenEntry(HWND combo, LRESULT limit) {
    LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (sel < 0) return -1;
    if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) >= limit) return -1;
    return sel;
}

void Reopen(HWND hwnd) {
    DropTransfer(hwnd);
    CancelTransfer(hwnd);  // it was meant for the line being closed
    ClosePort();
    OpenPort();
    InvalidateRect(hwnd, nullptr, TRUE);
    SetFocus(hwnd);
}

// The speed box's "Other...": a speed the user types, shown as an entry of its own; the
// box shows the speed in force afterwards, also when the dialog was cancelled.
void ChangeToOtherSpeed(HWND hwnd) {
    if (AskOtherSpeed(hwnd)) {
        WCHAR entry[kBaudTextLimit];
        swprintf(entry, kBaudTextLimit, u"%u Baud", terminal.baudRate);
        AppendHistory(u"\r\n");
        AppendHistory(entry);
        Reopen(hwnd);
    }
    FillSpeedBox();
}

// The port box's "Other...": a device path the user types.
void ChangeToOtherPort(HWND hwnd) {
    if (AskOtherPort(hwnd)) Reopen(hwnd);
    FillPortBox();
}

// Port > Settings...: the port reopens with what the dialog put in force.
void ChangePortSettings(HWND hwnd) {
    if (!AskPortSettings(hwnd)) return;
    FillSpeedBox();
    FillPortBox();
    Reopen(hwnd);
}

void ChangeSpeed(HWND hwnd) {
    LRESULT sel = ChosenEntry(terminal.hBaudCombo, kBaudTextLimit);
    if (sel >= 0 && IsOtherEntry(terminal.hBaudCombo, sel)) {
        ChangeToOtherSpeed(hwnd);
        return;
    }
    // Past the table's entries the box holds only the speed in force, when the table lacks it.
    if (sel < 0 || sel >= kBaudRateCount) return;
    WCHAR entry[kBaudTextLimit] = {};
    SendMessageW(terminal.hBaudCombo, CB_GETLBTEXT, static_cast<WPARAM>(sel),
                 reinterpret_cast<LPARAM>(entry));
    AppendHistory(u"\r\n");
    AppendHistory(entry);
    terminal.baudRate = baudRates[sel];
    KeepSettings(KEEP_SPEED);
    Reopen(hwnd);
    // An entry of a speed no longer in force (one the table lacks) goes.
    if (SendMessageW(terminal.hBaudCombo, CB_GETCOUNT, 0, 0) != kBaudRateCount + 1) FillSpeedBox();
}

// The path a device of the port box is opened by: its stable name (the same adapter after
// it is pulled and plugged in again, whatever name it gets then), else its path. FALSE
// when no device of that name is present (any more).
BOOL DevicePath(const WCHAR* name, WCHAR* path) {
    DEVMGR_DEVICE_INFORMATION device{};
    device.dwSize = sizeof device;
    const HANDLE search = FindFirstDevice(DeviceSearchByLegacyName, name, &device);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    wcscpy(path, device.szBusName[0] != 0 ? device.szBusName : device.szDeviceName);
    return 1;
}

void ChangePort(HWND hwnd) {
    LRESULT sel = ChosenEntry(terminal.hPortCombo, kPortTextLimit);
    if (sel < 0) return;
    // Other... first: it is no device and must not be looked up as one.
    if (IsOtherEntry(terminal.hPortCombo, sel)) {
        ChangeToOtherPort(hwnd);
        return;
    }
    WCHAR entry[PORT_NAME_UNITS] = {};
    SendMessageW(terminal.hPortCombo, CB_GETLBTEXT, static_cast<WPARAM>(sel),
                 reinterpret_cast<LPARAM>(entry));
    // COM1:-COM4:, a path and a network port are opened as they are; a device listed by its
    // name is looked up.
    if (sel >= kComPortCount && entry[0] != u'/' && !IsNetworkPort(entry) &&
        !DevicePath(entry, entry)) {
        AppendHistory(u"\nÖffne ");
        AppendHistory(entry);
        AppendHistory(u" ...Fehler!\r");
        FillPortBox();
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    wcscpy(terminal.portName, entry);
    KeepSettings(KEEP_PORT);
    Reopen(hwnd);
}

// The Transfer menu's sends and receives: one at a time, whichever room runs it (send/ for
// Send Text File and Send Hex, transfer/ for XMODEM and YMODEM).
void StartOneTransfer(HWND hwnd, WORD id) {
    if (TransferRuns() || terminal.transfer != TRANSFER_NONE) {
        SayTransferRuns(hwnd);
        return;
    }
    // clang-format off
    switch (id) {
    case ID_SEND_TEXT_FILE: SendTextFile(hwnd); break;
    case ID_SEND_HEX:       SendHex(hwnd); break;
    default:                StartTransfer(hwnd, id); break;
    }
    // clang-format on
}

}  // namespace

LRESULT OnChar(HWND hwnd, WCHAR ch) {
    const WCHAR kEscape = 27;
    // An XMODEM or YMODEM transfer owns the line: keys go nowhere, Escape cancels it.
    if (TransferRuns()) {
        if (ch == kEscape) CancelFileTransfer();
        return 0;
    }
    if (ch == kLineFeed) return 0;  // neither sent nor echoed, not even behind a paste
    // A transfer holds the line: Escape ends it, other keys wait behind it.
    if (terminal.transfer != TRANSFER_NONE) {
        if (ch == kEscape) {
            CancelTransfer(hwnd);
        } else {
            QueueTyping(&ch, 1, FALSE);
        }
        return 0;
    }
    if (TypingWaits()) {
        // Keys keep their place behind what waits; Escape calls a paste off instead.
        if (ch == kEscape) {
            DropTypeAhead();
        } else {
            QueueTyping(&ch, 1, FALSE);
        }
        return 0;
    }
    if (!TypeUnit(hwnd, ch)) QueueTyping(&ch, 1, FALSE);
    return 0;
}

LRESULT OnCommand(HWND hwnd, WORD id, WORD code) {
    if (ToggleSwitch(id)) return 0;
    switch (id) {
        case ID_BAUD_COMBO:
            if (code == CBN_SELENDOK) ChangeSpeed(hwnd);
            break;
        case ID_PORT_COMBO:
            if (code == CBN_SELENDOK) ChangePort(hwnd);
            if (code == CBN_DROPDOWN) FillPortBox();  // devices come and go
            break;
        case ID_EXIT:
            DestroyWindow(hwnd);
            break;
        case ID_ABOUT:
            ShowAboutBox(hwnd);
            break;
        case ID_PORT_SETTINGS:
            ChangePortSettings(hwnd);
            break;
        case ID_SCROLLBACK:
            AskScrollBack(hwnd);
            break;
        case ID_DTR:
            ToggleDtr();
            break;
        case ID_RTS:
            ToggleRts();
            break;
        case ID_SEND_BREAK:
            SendBreak(hwnd);
            break;
        case ID_FIND:
        case ID_FIND_OLDER:
        case ID_FIND_NEWER:
            OnFindCommand(hwnd, id);
            break;
        case ID_ENTER_CR:
        case ID_ENTER_LF:
        case ID_ENTER_CRLF:
            ChooseEnterSends(id);
            break;
        case ID_SEND_TEXT_FILE:
        case ID_SEND_HEX:
        case ID_SEND_XMODEM:
        case ID_SEND_YMODEM:
        case ID_RECEIVE_XMODEM:
        case ID_RECEIVE_YMODEM:
            StartOneTransfer(hwnd, id);
            break;
        case ID_SEND_PACING:
            AskPacing(hwnd);
            break;
        case ID_CANCEL_TRANSFER:
            if (TransferRuns()) {
                CancelFileTransfer();
            } else {
                CancelTransfer(hwnd);
            }
            break;
        case ID_NEW_LOGFILE:
        case ID_OPEN_LOGFILE:
        case ID_CLOSE_LOGFILE:
        case ID_START_LOGGING:
        case ID_END_LOGGING:
            OnLogCommand(hwnd, id);
            break;
        default:
            break;  // unknown commands do nothing
    }
    return 0;
}
