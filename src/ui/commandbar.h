// The command bar: menu bar, speed box and port box; rebuilt at every resize.
#pragma once

#include <iterator>

#include "platform/wince.h"

// The speed box's entries, in its order.
inline constexpr DWORD baudRates[] = {75,   110,  150,   300,   600,   1200,  1800,  2400,  4800,
                                      7200, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
inline constexpr int kBaudRateCount = static_cast<int>(std::size(baudRates));
// The speed in force at the start.
inline constexpr DWORD kDefaultBaudRate = 9600;

// Builds the bar anew (destroying the old one): the speed box and the port box filled
// (FillSpeedBox, FillPortBox), and the menu's three display switches carry their check
// marks. Scrolls the view to the newest line.
void CreateCommandBar(HWND hwnd);
// Fills the speed box afresh: the table's speeds, an entry "N Baud" for a speed in force
// the table lacks, then "Other..." last; the entry of baudRate is selected.
void FillSpeedBox();
// Fills the port box afresh: COM1:-COM4:, an entry for a device path in force, then
// "Other..." last; the entry equal to portName is selected (none for another name).
void FillPortBox();
// Whether entry `index` of a box is its "Other..." entry: the last, however many come
// before it.
BOOL IsOtherEntry(HWND combo, LRESULT index);
// Sets the check marks of Local Echo, Input Filter and HexDump from the switches.
void ShowSwitchMarks();
