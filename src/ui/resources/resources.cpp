// The program's resources: menu 102, accelerators 3, About dialog 103, the Port Settings
// dialog 104, the Other... dialogs 105 and 106, the Find and Scroll-back dialogs 107 and
// 108, the Send Hex, Send Pacing and Send Text File dialogs 109 to 111, icon 101 and the
// version block, all tagged German, registered with the platform's resource table.
#include "ui/resources/resources.h"

#include "ui/resource_ids.h"

extern const uint8_t kIconBytes[];
extern const size_t kIconSize;

namespace {

const MENUITEMDATA kMainMenuItems[] = {
    {MF_POPUP, 0, u"&File"},
    {MF_STRING, ID_NEW_LOGFILE, u"&New Logfile"},
    {MF_STRING, ID_OPEN_LOGFILE, u"&Open Logfile"},
    {MF_STRING, ID_CLOSE_LOGFILE, u"&Close Logfile"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, ID_EXIT, u"E&xit"},
    {MF_POPUP, 0, u"&Logging"},
    {MF_STRING, ID_START_LOGGING, u"&Start Logging"},
    {MF_STRING, ID_END_LOGGING, u"&End Logging"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, ID_LOCAL_ECHO, u"&Local Echo"},
    {MF_STRING, ID_INPUT_FILTER, u"Input &Filter"},
    {MF_STRING, ID_HEXDUMP, u"do  &HexDump"},
    {MF_STRING, ID_TIME_STAMPS_IN_LOG, u"&Time Stamps in Log"},
    {MF_SEPARATOR | MF_END, 0, nullptr},
    // The line: its settings and its modem lines (a popup's last item carries MF_END).
    {MF_POPUP, 0, u"&Port"},
    {MF_STRING, ID_PORT_SETTINGS, u"&Settings..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, ID_DTR, u"&DTR"},
    {MF_STRING, ID_RTS, u"&RTS"},
    {MF_STRING, ID_SEND_BREAK, u"Send &Break"},
    {MF_SEPARATOR, 0, nullptr},
    // What Enter (and a paste's line end) sends: one of three, a radio group.
    {MF_STRING | MFT_RADIOCHECK, ID_ENTER_CR, u"Enter Sends &CR"},
    {MF_STRING | MFT_RADIOCHECK, ID_ENTER_LF, u"Enter Sends &LF"},
    {MF_STRING | MFT_RADIOCHECK | MF_END, ID_ENTER_CRLF, u"Enter Sends CR L&F"},
    // Sending files and bytes, and how fast.
    {MF_POPUP, 0, u"&Transfer"},
    {MF_STRING, ID_SEND_TEXT_FILE, u"Send &Text File..."},
    {MF_STRING, ID_SEND_XMODEM, u"Send by &XMODEM..."},
    {MF_STRING, ID_SEND_YMODEM, u"Send by &YMODEM..."},
    {MF_STRING, ID_RECEIVE_XMODEM, u"&Receive by XMODEM..."},
    {MF_STRING, ID_RECEIVE_YMODEM, u"Receive &by YMODEM..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, ID_SEND_HEX, u"Send &Hex..."},
    {MF_STRING, ID_SEND_PACING, u"Send &Pacing..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, ID_CANCEL_TRANSFER, u"&Cancel Transfer"},
    // How received text is read and shown, and finding in it.
    {MF_POPUP, 0, u"&View"},
    {MF_STRING, ID_NEWLINE_ON_LF, u"New Line on &LF"},
    {MF_STRING, ID_UTF8, u"&UTF-8"},
    {MF_STRING, ID_ANSI_COLOURS, u"ANSI &Colours"},
    {MF_STRING, ID_TIME_STAMPS, u"&Time Stamps"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, ID_FIND, u"&Find..."},
    {MF_STRING | MF_END, ID_SCROLLBACK, u"&Scroll-back..."},
    {MF_POPUP | MF_END, 0, u"&Help"},
    {MF_STRING | MF_END, ID_ABOUT, u"&About"},
};
const MENUDATA kMainMenu = {kMainMenuItems, sizeof kMainMenuItems / sizeof kMainMenuItems[0]};

const ACCEL kAccelEntries[] = {
    {FALT | FNOINVERT, u'?', ID_ABOUT},
    {FALT | FNOINVERT, u'x', ID_EXIT},
    // Finding in the history: Ctrl+F asks for the text, F3 and Shift+F3 go on to the older
    // and the newer match.
    {FVIRTKEY | FCONTROL | FNOINVERT, 'F', ID_FIND},
    {FVIRTKEY | FNOINVERT, VK_F3, ID_FIND_OLDER},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_F3, ID_FIND_NEWER},
};
const ACCELDATA kAccel = {kAccelEntries, sizeof kAccelEntries / sizeof kAccelEntries[0]};

const DLGITEMDATA kAboutItems[] = {
    {u"STATIC", SS_ICON, 13, 22, 21, 20, 0xFFFF, nullptr, ID_MYICON},
    {u"STATIC", SS_CENTER | SS_NOPREFIX, 7, 10, 101, 8, 0xFFFF, u"Kavlon,  Version 1.0", 0},
    {u"STATIC", SS_CENTER, 38, 25, 70, 23, 0xFFFF, u"V.24 Terminal für HP Jornada 710", 0},
};
const DLGTEMPLATEDATA kAboutBox = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    WS_EX_CAPTIONOKBTN,
    0, 0, 125, 55,
    u"About Kavlon",
    8, u"System",
    kAboutItems, 3,
};

// Port Settings: a label and a field a row, the note that says what is wrong with a value,
// then OK and Cancel. Tab visits the fields and buttons in this order.
const DWORD kLabel = SS_LEFT;
const DWORD kField = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
const DWORD kList = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
const DLGITEMDATA kPortItems[] = {
    {u"STATIC", kLabel, 7, 7, 56, 8, 0xFFFF, u"&Device:", 0},
    {u"EDIT", kField, 64, 5, 109, 12, IDC_DEVICE, nullptr, 0},
    {u"STATIC", kLabel, 7, 23, 56, 8, 0xFFFF, u"&Speed:", 0},
    {u"EDIT", kField | ES_NUMBER, 64, 21, 50, 12, IDC_SPEED, nullptr, 0},
    {u"STATIC", kLabel, 118, 23, 30, 8, 0xFFFF, u"Baud", 0},
    {u"STATIC", kLabel, 7, 39, 56, 8, 0xFFFF, u"D&ata bits:", 0},
    {u"COMBOBOX", kList, 64, 37, 50, 60, IDC_DATABITS, nullptr, 0},
    {u"STATIC", kLabel, 7, 55, 56, 8, 0xFFFF, u"&Parity:", 0},
    {u"COMBOBOX", kList, 64, 53, 50, 70, IDC_PARITY, nullptr, 0},
    {u"STATIC", kLabel, 7, 71, 56, 8, 0xFFFF, u"S&top bits:", 0},
    {u"COMBOBOX", kList, 64, 69, 50, 40, IDC_STOPBITS, nullptr, 0},
    {u"STATIC", kLabel, 7, 87, 56, 8, 0xFFFF, u"&Flow control:", 0},
    {u"COMBOBOX", kList, 64, 85, 70, 50, IDC_FLOW, nullptr, 0},
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 101, 166, 16, IDC_NOTE, u"", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 62, 120, 50, 14, IDOK, u"OK", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 120, 120, 50, 14, IDCANCEL, u"Cancel", 0},
};
// clang-format off
const DLGTEMPLATEDATA kPortDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 180, 140,
    u"Port Settings",
    8, u"System",
    kPortItems, sizeof kPortItems / sizeof kPortItems[0],
};
// clang-format on

// The speed box's and the port box's "Other...": one field, a note, OK and Cancel.
const DLGITEMDATA kSpeedItems[] = {
    {u"STATIC", kLabel, 7, 7, 166, 8, 0xFFFF, u"&Speed in baud, 50 to 4000000:", 0},
    {u"EDIT", kField | ES_NUMBER, 7, 18, 80, 12, IDC_VALUE, nullptr, 0},
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 34, 166, 16, IDC_NOTE, u"", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 62, 53, 50, 14, IDOK, u"OK", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 120, 53, 50, 14, IDCANCEL, u"Cancel", 0},
};
// clang-format off
const DLGTEMPLATEDATA kSpeedDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 180, 72,
    u"Other Speed",
    8, u"System",
    kSpeedItems, sizeof kSpeedItems / sizeof kSpeedItems[0],
};
// clang-format on
const DLGITEMDATA kPathItems[] = {
    {u"STATIC", kLabel, 7, 7, 166, 8, 0xFFFF, u"&Device path (a tty, a pty, a by-id name):", 0},
    {u"EDIT", kField, 7, 18, 166, 12, IDC_VALUE, nullptr, 0},
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 34, 166, 16, IDC_NOTE, u"", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 62, 53, 50, 14, IDOK, u"OK", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 120, 53, 50, 14, IDCANCEL, u"Cancel", 0},
};
// clang-format off
const DLGTEMPLATEDATA kPathDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 180, 72,
    u"Other Port",
    8, u"System",
    kPathItems, sizeof kPathItems / sizeof kPathItems[0],
};
// clang-format on

// View > Scroll-back...: the history's size in units.
const DLGITEMDATA kScrollBackItems[] = {
    {u"STATIC", kLabel, 7, 7, 166, 8, 0xFFFF, u"&Scroll-back in units, 5000 to 16777216:", 0},
    {u"EDIT", kField | ES_NUMBER, 7, 18, 80, 12, IDC_VALUE, nullptr, 0},
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 34, 166, 16, IDC_NOTE, u"", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 62, 53, 50, 14, IDOK, u"OK", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 120, 53, 50, 14, IDCANCEL, u"Cancel", 0},
};
// clang-format off
const DLGTEMPLATEDATA kScrollBackDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 180, 72,
    u"Scroll-back",
    8, u"System",
    kScrollBackItems, sizeof kScrollBackItems / sizeof kScrollBackItems[0],
};
// clang-format on

// Find: the text, a note that says when there is no match, and the ways to go: Enter (or
// Older) to the older match, Shift+Enter (or Newer) to the newer one; the dialog stays open.
const DLGITEMDATA kFindItems[] = {
    {u"STATIC", kLabel, 7, 7, 166, 8, 0xFFFF, u"Find &what:", 0},
    {u"EDIT", kField, 7, 18, 166, 12, IDC_VALUE, nullptr, 0},
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 34, 166, 16, IDC_NOTE, u"", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 7, 53, 50, 14, ID_FIND_OLDER, u"&Older", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 64, 53, 50, 14, ID_FIND_NEWER, u"&Newer", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 121, 53, 50, 14, IDCANCEL, u"Close", 0},
};
// clang-format off
const DLGTEMPLATEDATA kFindDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 180, 72,
    u"Find",
    8, u"System",
    kFindItems, sizeof kFindItems / sizeof kFindItems[0],
};
// clang-format on

// Send Hex: the entry, the recent entries to choose again, what the entry sends (or where
// it is wrong), then Send and Cancel.
const DLGITEMDATA kSendHexItems[] = {
    {u"STATIC", kLabel, 7, 7, 206, 8, 0xFFFF, u"&Bytes in hex (01 a0 FF, 0x01,0xA0, 01A0FF):", 0},
    {u"EDIT", kField, 7, 18, 206, 12, IDC_VALUE, nullptr, 0},
    {u"STATIC", kLabel, 7, 36, 40, 8, 0xFFFF, u"&Recent:", 0},
    {u"COMBOBOX", kList, 48, 34, 165, 100, IDC_HEX_RECENT, nullptr, 0},
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 52, 206, 16, IDC_PREVIEW, u"", 0},
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 70, 206, 16, IDC_NOTE, u"", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 102, 89, 50, 14, IDOK, u"Send", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 160, 89, 50, 14, IDCANCEL, u"Cancel", 0},
};
// clang-format off
const DLGTEMPLATEDATA kSendHexDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 220, 108,
    u"Send Hex",
    8, u"System",
    kSendHexItems, sizeof kSendHexItems / sizeof kSendHexItems[0],
};
// clang-format on

// Send Pacing: the two waits, a note, OK and Cancel.
const DLGITEMDATA kPacingItems[] = {
    {u"STATIC", kLabel, 7, 7, 140, 8, 0xFFFF, u"Wait after each &character (0-100 ms):", 0},
    {u"EDIT", kField | ES_NUMBER, 150, 5, 40, 12, IDC_CHAR_DELAY, nullptr, 0},
    {u"STATIC", kLabel, 7, 23, 140, 8, 0xFFFF, u"Wait after each &line end (0-2000 ms):", 0},
    {u"EDIT", kField | ES_NUMBER, 150, 21, 40, 12, IDC_LINE_DELAY, nullptr, 0},
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 38, 186, 16, IDC_NOTE, u"", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 82, 57, 50, 14, IDOK, u"OK", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 140, 57, 50, 14, IDCANCEL, u"Cancel", 0},
};
// clang-format off
const DLGTEMPLATEDATA kPacingDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 200, 76,
    u"Send Pacing",
    8, u"System",
    kPacingItems, sizeof kPacingItems / sizeof kPacingItems[0],
};
// clang-format on

// Send Text File, after the file is chosen: the file, whether its line ends go as Enter's
// (ticked) or as they are, Send, Cancel.
const DLGITEMDATA kTextFileItems[] = {
    {u"STATIC", kLabel | SS_NOPREFIX, 7, 7, 206, 16, IDC_PREVIEW, u"", 0},
    {u"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 27, 206, 10, IDC_LINE_ENDS,
     u"Send &line ends as Enter sends them", 0},
    {u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 102, 46, 50, 14, IDOK, u"Send", 0},
    {u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 160, 46, 50, 14, IDCANCEL, u"Cancel", 0},
};
// clang-format off
const DLGTEMPLATEDATA kTextFileDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
    0, 0, 220, 66,
    u"Send Text File",
    8, u"System",
    kTextFileItems, sizeof kTextFileItems / sizeof kTextFileItems[0],
};
// clang-format on

const ICONDATA kIcon = {kIconBytes, static_cast<DWORD>(kIconSize)};

const VERSIONSTRING kVersionStrings[] = {
    {u"Comments", u""},
    {u"CompanyName", u"Kavlon"},
    {u"FileDescription", u"Kavlon"},
    {u"FileVersion", u"1, 0, 0, 1"},
    {u"InternalName", u"Kavlon"},
    {u"LegalCopyright", u"Copyright (C) Kavlon"},
    {u"LegalTrademarks", u""},
    {u"OriginalFilename", u"Kavlon.exe"},
    {u"PrivateBuild", u""},
    {u"ProductName", u"Kavlon V.24 Terminal"},
    {u"ProductVersion", u"1, 0, 0, 1"},
    {u"SpecialBuild", u""},
};
const VERSIONDATA kVersion = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, LANG_GERMAN_GERMANY, 0x04B0,
    kVersionStrings, sizeof kVersionStrings / sizeof kVersionStrings[0],
};

}  // namespace

const RESOURCEENTRY g_resourceTable[] = {
    {RT_ICON_ID, ID_MYICON, LANG_RESOURCES, &kIcon},
    {RT_MENU_ID, ID_MAINMENU, LANG_RESOURCES, &kMainMenu},
    {RT_DIALOG_ID, ID_ABOUTBOX, LANG_RESOURCES, &kAboutBox},
    {RT_DIALOG_ID, ID_PORTDIALOG, LANG_RESOURCES, &kPortDialog},
    {RT_DIALOG_ID, ID_SPEEDDIALOG, LANG_RESOURCES, &kSpeedDialog},
    {RT_DIALOG_ID, ID_PATHDIALOG, LANG_RESOURCES, &kPathDialog},
    {RT_DIALOG_ID, ID_SCROLLBACKDIALOG, LANG_RESOURCES, &kScrollBackDialog},
    {RT_DIALOG_ID, ID_FINDDIALOG, LANG_RESOURCES, &kFindDialog},
    {RT_DIALOG_ID, ID_SENDHEXDIALOG, LANG_RESOURCES, &kSendHexDialog},
    {RT_DIALOG_ID, ID_PACINGDIALOG, LANG_RESOURCES, &kPacingDialog},
    {RT_DIALOG_ID, ID_TEXTFILEDIALOG, LANG_RESOURCES, &kTextFileDialog},
    {RT_ACCELERATOR_ID, ID_ACCEL, LANG_RESOURCES, &kAccel},
    {RT_VERSION_ID, 1, LANG_RESOURCES, &kVersion},
};
const int g_resourceCount = sizeof g_resourceTable / sizeof g_resourceTable[0];
