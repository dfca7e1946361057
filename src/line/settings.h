// The line settings and display switches kept between runs (the registry), and the
// command line that sets them for a run.
#pragma once

#include "platform/wince.h"

#define FLOW_NONE 0
#define FLOW_RTSCTS 1
#define FLOW_XONXOFF 2

// What Enter sends (terminal.enterSends), the order of the Port menu's radio items.
#define ENTER_CR 0
#define ENTER_LF 1
#define ENTER_CRLF 2
// Pacing's bounds, in milliseconds.
#define CHAR_DELAY_MAX_MS 100
#define LINE_DELAY_MAX_MS 2000
// Send Hex keeps this many entries, the newest first.
#define HEX_RECENT_COUNT 20

// Which kept settings KeepSettings writes.
#define KEEP_PORT 0x0001
#define KEEP_SPEED 0x0002
#define KEEP_FRAMING 0x0004
#define KEEP_FLOW 0x0008
#define KEEP_DTR 0x0010
#define KEEP_RTS 0x0020
#define KEEP_LOCAL_ECHO 0x0040
#define KEEP_INPUT_FILTER 0x0080
#define KEEP_HEXDUMP 0x0100
#define KEEP_NEWLINE_ON_LF 0x0200
#define KEEP_UTF8 0x0400
#define KEEP_ANSI_COLOURS 0x0800
#define KEEP_TIME_STAMPS 0x1000
#define KEEP_TIME_STAMPS_IN_LOG 0x2000
#define KEEP_SCROLLBACK 0x4000
#define KEEP_ENTER_SENDS 0x100000
#define KEEP_PACING 0x200000
#define KEEP_SEND_LINE_ENDS 0x400000

// The key everything is kept under, in HKEY_CURRENT_USER.
#define SETTINGS_KEY u"Software\\Kavlon"

// Before the port first opens: the port, speed, framing, flow, DTR and RTS kept by an
// earlier run go into the record (unless the command line says --defaults; a kept value
// out of its range is passed over), then what the command line sets, which is kept as a
// change made in the window would be.
void RestoreLineSettings();
// After the first open has put the display switches to their start values: the kept
// switches (unless --defaults) and their check marks, then the log the command line
// names (--log), opened and started as New Logfile and Start Logging do.
void RestoreSwitches(HWND hwnd);
// Writes the settings named by `which` (KEEP_* bits) from the record to the registry. A
// registry that cannot be written keeps nothing (the platform says so once).
void KeepSettings(DWORD which);
// Kept texts (Send Hex's entries): the text kept under `name` into `text`, 1; 0 and `text`
// untouched when none is kept, it is not text, it does not fit `units` with its
// terminator, or the run started with --defaults. KeepText writes one.
BOOL ReadKeptText(LPCWSTR name, WCHAR* text, DWORD units);
void KeepText(LPCWSTR name, LPCWSTR text);
// Closes the settings key, at the end.
void CloseSettings();
// The framing in force as a person writes it, "8N1", "7E2": 4 units with the terminator.
void FramingText(WCHAR* text);

// The values the command line accepts, read from a whole argument. Each returns 1 and
// sets its outputs, or 0 leaving them untouched.
// A speed: digits only, 50 to 4,000,000.
BOOL ParseSpeed(LPCWSTR text, DWORD* baud);
// Data bits 5-8, parity N, O, E, M or S, stop bits 1 or 2 ("8N1", "7E1"; case counts).
BOOL ParseFraming(LPCWSTR text, DWORD* byteSize, DWORD* parity, DWORD* stopBits);
// none, rtscts or xonxoff.
BOOL ParseFlow(LPCWSTR text, DWORD* flow);
// The next argument of a command line as WinMain gets it (see WinMain in wince.h) from
// *at into `arg` (at most `units` with the terminator; a longer one is cut); *at moves
// past it. 0 when no argument is left.
BOOL NextArgument(LPCWSTR* at, WCHAR* arg, size_t units);
