// The command bar: menu bar, speed box and port box; rebuilt at every resize.
#pragma once

#include <iterator>

#include "platform/wince.h"

// The speed box's entries, in its order: the terminal's 17 speeds, then the fast ones
// of today's boards and adapters (ESP32 flashing, Rockchip consoles).
inline constexpr DWORD baudRates[] = {
    75,     110,    150,    300,    600,     1200,    1800,    2400,    4800,
    7200,   9600,   14400,  19200,  38400,   56000,   57600,   115200,  230400,
    460800, 500000, 576000, 921600, 1000000, 1500000, 2000000, 3000000, 4000000};
inline constexpr int kBaudRateCount = static_cast<int>(std::size(baudRates));
// COM1:-COM4:, the first entries of the port box.
inline constexpr int kComPortCount = 4;
// The speed in force at the start.
inline constexpr DWORD kDefaultBaudRate = 9600;

// Builds the bar anew (destroying the old one): the speed box and the port box filled
// (FillSpeedBox, FillPortBox), and the menu's display switches and modem lines carry their
// check marks. Scrolls the view to the newest line.
void CreateCommandBar(HWND hwnd);
// Fills the speed box afresh: the table's speeds, an entry "N Baud" for a speed in force
// the table lacks, then "Other..." last; the entry of baudRate is selected.
void FillSpeedBox();
// Fills the port box afresh: COM1:-COM4:, then every serial device present by its name
// (FindFirstDevice), then portName itself when it is a path none of them goes by (a pty,
// a pulled adapter's by-id name) or a network port, then "Other..." last; selects the entry of portName (a
// device's entry when portName is its path or its stable name), none for another name it
// does not list. Called again each time the box's list opens, so whatever it leaves out
// is not in the box.
void FillPortBox();
// Whether entry `index` of a box is its "Other..." entry: the last, however many come
// before it.
BOOL IsOtherEntry(HWND combo, LRESULT index);
// Sets the check marks of Local Echo, Input Filter and HexDump from the switches.
void ShowSwitchMarks();
// Sets the check marks of DTR and RTS from the lines of the open port (GetCommState reads
// them back where the device has modem lines), or from dtrOn and rtsOn while none is open;
// greys RTS under RTS/CTS flow (the driver drives it: its mark then shows rtsOn); marks
// what Enter sends among its three radio items.
void ShowLineMarks();
