// The command bar: menu bar, speed box and port box; rebuilt at every resize.
#pragma once

#include "platform/wince.h"

extern const DWORD baudRates[17];

// Builds the bar anew (destroying the old one): the speed box selects the entry of
// baudRate (the 9600 entry for a speed not in the table), the port box the entry equal to
// portName (none for a name it does not list), and the menu's three display switches
// carry their check marks. Scrolls the view to the newest line.
void CreateCommandBar(HWND hwnd);
// Sets the check marks of Local Echo, Input Filter and HexDump from the switches.
void ShowSwitchMarks();
