// The Port menu's Settings dialog and the small dialogs behind the speed box's and the
// port box's "Other..." entries.
#pragma once

#include "platform/wince.h"

// Port > Settings...: dialog 104 showing the device, speed, data bits, parity, stop bits
// and flow control in force. OK checks them (a value that is wrong keeps the dialog open
// and its note says what is wrong), puts them in the record and keeps them (KeepSettings);
// returns 1 then, for the caller to reopen the port. Cancel changes nothing: 0.
BOOL AskPortSettings(HWND hwnd);
// The speed box's "Other...": dialog 105 asks for a whole number of baud (digits only,
// 50 to 4,000,000). 1 with baudRate set and kept; 0, nothing changed, on Cancel.
BOOL AskOtherSpeed(HWND hwnd);
// The port box's "Other...": dialog 106 asks for a device path (starting with '/').
// 1 with portName set and kept; 0, nothing changed, on Cancel.
BOOL AskOtherPort(HWND hwnd);

BOOL PortSettingsDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OtherSpeedDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OtherPortDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
