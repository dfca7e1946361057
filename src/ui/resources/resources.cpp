// The program's resources: menu 102, accelerators 3, About dialog 103, icon 101 and the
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
    {MF_SEPARATOR | MF_END, 0, nullptr},
    {MF_POPUP, 0, u"&Port"},
    {MF_STRING, ID_PORT_SETTINGS, u"&Settings..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, ID_DTR, u"&DTR"},
    {MF_STRING, ID_RTS, u"&RTS"},
    {MF_STRING | MF_END, ID_SEND_BREAK, u"Send &Break"},
    {MF_POPUP | MF_END, 0, u"&Help"},
    {MF_STRING | MF_END, ID_ABOUT, u"&About"},
};
const MENUDATA kMainMenu = {kMainMenuItems, sizeof kMainMenuItems / sizeof kMainMenuItems[0]};

const ACCEL kAccelEntries[] = {
    {FALT | FNOINVERT, u'?', ID_ABOUT},
    {FALT | FNOINVERT, u'x', ID_EXIT},
};
const ACCELDATA kAccel = {kAccelEntries, 2};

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
    {RT_ACCELERATOR_ID, ID_ACCEL, LANG_RESOURCES, &kAccel},
    {RT_VERSION_ID, 1, LANG_RESOURCES, &kVersion},
};
const int g_resourceCount = sizeof g_resourceTable / sizeof g_resourceTable[0];
