// Line settings chosen in dialogs from resources: Port > Settings..., and the "Other..."
// entries of the speed box and the port box. Each checks what the user entered, says in
// the dialog's note what is wrong (the dialog stays open), and keeps what it puts in force.
#include "line/portdialog.h"

#include "app/state.h"
#include "line/settings.h"
#include "port/port.h"
#include "ui/about.h"
#include "ui/resource_ids.h"

namespace {

// A list of the Settings dialog: its entries, and the record's value of each entry.
struct Choice {
    LPCWSTR text;
    DWORD value;
};
const Choice kDataBits[] = {{u"5", 5}, {u"6", 6}, {u"7", 7}, {u"8", 8}};
const Choice kParities[] = {{u"None", NOPARITY},
                            {u"Odd", ODDPARITY},
                            {u"Even", EVENPARITY},
                            {u"Mark", MARKPARITY},
                            {u"Space", SPACEPARITY}};
const Choice kStopBits[] = {{u"1", ONESTOPBIT}, {u"2", TWOSTOPBITS}};
const Choice kFlows[] = {
    {u"None", FLOW_NONE}, {u"RTS/CTS", FLOW_RTSCTS}, {u"XON/XOFF", FLOW_XONXOFF}};

struct ListField {
    int id;
    const Choice* choices;
    int count;
    DWORD TerminalState::*field;
};
const ListField kLists[] = {
    {IDC_DATABITS, kDataBits, 4, &TerminalState::byteSize},
    {IDC_PARITY, kParities, 5, &TerminalState::parity},
    {IDC_STOPBITS, kStopBits, 2, &TerminalState::stopBits},
    {IDC_FLOW, kFlows, 3, &TerminalState::flow},
};

// What is wrong with a value, as the dialog's note says it.
const WCHAR kBadDevice[] =
    u"Device: COM1: to COM4:, a path from /, rfc2217://HOST:PORT or tcp://HOST:PORT.";
const WCHAR kBadSpeed[] = u"Speed: 50 to 4000000 baud, digits only.";
const WCHAR kBadStopBits[] = u"Stop bits: 5 data bits take 1.";
const WCHAR kBadPath[] =
    u"A device path starts with /, a network port with rfc2217:// or tcp://.";

// The speed field holds up to 7 digits (4000000), the device field a whole path.
const WPARAM kSpeedDigits = 7;

// The line settings the Settings dialog holds, read when OK is pressed.
struct LineChoice {
    WCHAR port[PORT_NAME_UNITS];
    DWORD baud;
    DWORD values[sizeof kLists / sizeof kLists[0]];
};

INT_PTR RunDialog(HWND hwnd, WORD id, DLGPROC proc) {
    HGLOBAL dialog = LoadResource(terminal.hInst,
                                  FindResourceW(terminal.hInst, MAKEINTRESOURCEW(id), RT_DIALOG));
    if (!dialog) return IDCANCEL;
    return DialogBoxIndirectParamW(terminal.hInst, static_cast<LPCDLGTEMPLATEW>(dialog), hwnd, proc,
                                   0);
}

BOOL IsPortName(LPCWSTR name) {
    if (name[0] == u'/' || IsNetworkPort(name)) return 1;
    return wcslen(name) == 5 && name[0] == u'C' && name[1] == u'O' && name[2] == u'M' &&
           name[3] >= u'1' && name[3] <= u'4' && name[4] == u':';
}

void FillList(HWND hDlg, const ListField& list) {
    int selected = 0;
    for (int i = 0; i < list.count; ++i) {
        SendDlgItemMessageW(hDlg, list.id, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(list.choices[i].text));
        if (list.choices[i].value == terminal.*list.field) selected = i;
    }
    SendDlgItemMessageW(hDlg, list.id, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The field's whole text into `text` (`units` with the terminator); 0 when it does not fit.
BOOL FieldText(HWND hDlg, int id, WCHAR* text, int units) {
    if (GetWindowTextLengthW(GetDlgItem(hDlg, id)) >= units) return 0;
    GetDlgItemTextW(hDlg, id, text, units);
    return 1;
}

// A speed field: digits only, 50 to 4,000,000, as the command line's --speed.
BOOL FieldSpeed(HWND hDlg, int id, DWORD* baud) {
    WCHAR speed[12] = {};
    return FieldText(hDlg, id, speed, 12) && ParseSpeed(speed, baud);
}

void ShowSpeed(HWND hDlg, int id) {
    WCHAR speed[12];
    swprintf(speed, sizeof speed / sizeof speed[0], u"%u", terminal.baudRate);
    SetDlgItemTextW(hDlg, id, speed);
}

void InitPortSettings(HWND hDlg) {
    CentreOverParent(hDlg);
    SendDlgItemMessageW(hDlg, IDC_DEVICE, EM_LIMITTEXT, PORT_NAME_UNITS - 1, 0);
    SetDlgItemTextW(hDlg, IDC_DEVICE, terminal.portName);
    SendDlgItemMessageW(hDlg, IDC_SPEED, EM_LIMITTEXT, kSpeedDigits, 0);
    ShowSpeed(hDlg, IDC_SPEED);
    for (const ListField& list : kLists) FillList(hDlg, list);
}

// Says what is wrong and puts the focus on the field to mend; the dialog stays open.
void Refuse(HWND hDlg, int field, LPCWSTR note) {
    SetDlgItemTextW(hDlg, IDC_NOTE, note);
    SetFocus(GetDlgItem(hDlg, field));
}

// Reads the dialog into *choice; 0 (the dialog told why) when a value is wrong.
BOOL ReadPortSettings(HWND hDlg, LineChoice* choice) {
    if (!FieldText(hDlg, IDC_DEVICE, choice->port, PORT_NAME_UNITS) || !IsPortName(choice->port)) {
        Refuse(hDlg, IDC_DEVICE, kBadDevice);
        return 0;
    }
    if (!FieldSpeed(hDlg, IDC_SPEED, &choice->baud)) {
        Refuse(hDlg, IDC_SPEED, kBadSpeed);
        return 0;
    }
    for (size_t i = 0; i < sizeof kLists / sizeof kLists[0]; ++i) {
        LRESULT sel = SendDlgItemMessageW(hDlg, kLists[i].id, CB_GETCURSEL, 0, 0);
        if (sel < 0 || sel >= kLists[i].count) sel = 0;
        choice->values[i] = kLists[i].choices[sel].value;
    }
    // Two stop bits with five data bits would be 1.5 on the line: not one of ours.
    if (choice->values[0] == 5 && choice->values[2] == TWOSTOPBITS) {
        Refuse(hDlg, IDC_STOPBITS, kBadStopBits);
        return 0;
    }
    return 1;
}

void AcceptPortSettings(HWND hDlg) {
    LineChoice choice{};
    if (!ReadPortSettings(hDlg, &choice)) return;
    wcscpy(terminal.portName, choice.port);
    terminal.baudRate = choice.baud;
    for (size_t i = 0; i < sizeof kLists / sizeof kLists[0]; ++i)
        terminal.*kLists[i].field = choice.values[i];
    KeepSettings(KEEP_PORT | KEEP_SPEED | KEEP_FRAMING | KEEP_FLOW);
    EndDialog(hDlg, IDOK);
}

// The dialogs' common answer to OK and Cancel; `accept` checks and ends the dialog.
BOOL OnDialogCommand(HWND hDlg, WPARAM wParam, void (*accept)(HWND)) {
    switch (LOWORD(wParam)) {
        case IDOK:
            accept(hDlg);
            return TRUE;
        case IDCANCEL:
            EndDialog(hDlg, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

void AcceptOtherSpeed(HWND hDlg) {
    DWORD baud = 0;
    if (!FieldSpeed(hDlg, IDC_VALUE, &baud)) {
        Refuse(hDlg, IDC_VALUE, kBadSpeed);
        return;
    }
    terminal.baudRate = baud;
    KeepSettings(KEEP_SPEED);
    EndDialog(hDlg, IDOK);
}

void AcceptOtherPort(HWND hDlg) {
    WCHAR path[PORT_NAME_UNITS] = {};
    if (!FieldText(hDlg, IDC_VALUE, path, PORT_NAME_UNITS) ||
        (path[0] != u'/' && !IsNetworkPort(path))) {
        Refuse(hDlg, IDC_VALUE, kBadPath);
        return;
    }
    wcscpy(terminal.portName, path);
    KeepSettings(KEEP_PORT);
    EndDialog(hDlg, IDOK);
}

}  // namespace

BOOL AskPortSettings(HWND hwnd) {
    return RunDialog(hwnd, ID_PORTDIALOG, PortSettingsDlgProc) == IDOK;
}
BOOL AskOtherSpeed(HWND hwnd) { return RunDialog(hwnd, ID_SPEEDDIALOG, OtherSpeedDlgProc) == IDOK; }
BOOL AskOtherPort(HWND hwnd) { return RunDialog(hwnd, ID_PATHDIALOG, OtherPortDlgProc) == IDOK; }

BOOL PortSettingsDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            InitPortSettings(hDlg);
            return TRUE;
        case WM_COMMAND:
            return OnDialogCommand(hDlg, wParam, AcceptPortSettings);
        default:
            return FALSE;
    }
}

BOOL OtherSpeedDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreOverParent(hDlg);
            SendDlgItemMessageW(hDlg, IDC_VALUE, EM_LIMITTEXT, kSpeedDigits, 0);
            ShowSpeed(hDlg, IDC_VALUE);
            return TRUE;
        case WM_COMMAND:
            return OnDialogCommand(hDlg, wParam, AcceptOtherSpeed);
        default:
            return FALSE;
    }
}

BOOL OtherPortDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreOverParent(hDlg);
            SendDlgItemMessageW(hDlg, IDC_VALUE, EM_LIMITTEXT, PORT_NAME_UNITS - 1, 0);
            // A path in force is the start; a COMn: leaves the field at /dev/.
            SetDlgItemTextW(hDlg, IDC_VALUE,
                            terminal.portName[0] == u'/' || IsNetworkPort(terminal.portName)
                                ? terminal.portName
                                : u"/dev/");
            return TRUE;
        case WM_COMMAND:
            return OnDialogCommand(hDlg, wParam, AcceptOtherPort);
        default:
            return FALSE;
    }
}
