// Sending past typing: what Enter sends, pacing, Send Hex and Send Text File, and the
// transfer that holds the line while they run.
#pragma once

#include "platform/wince.h"

// Port > Enter Sends CR / LF / CR LF (ID_ENTER_CR, ID_ENTER_LF, ID_ENTER_CRLF): what a typed
// or pasted line end sends from now on (enterSends), kept, and its radio mark moved.
void ChooseEnterSends(WORD id);

// Pacing: after each character sent (a key of a paste, a byte of a file or of Send Hex)
// nothing more goes for charDelayMs, after each line end for lineDelayMs instead (a CR LF
// is one line end: nothing waits between its two bytes). Waits are timers, never a pause
// inside a tick: PaceAfter starts ID_PACING_TIMER, whose WM_TIMER (OnPacingTimer) sends
// the next character; ticks run on meanwhile.
// Whether the next paced character may go now: always while both delays are 0.
BOOL PaceDue();
// After a character (a line end: `lineEnd`) went out: when its delay is not 0, notes when
// the next may go, starts the pacing timer on hwnd for it and returns TRUE (the caller
// stops for now); FALSE when the next may go at once.
BOOL PaceAfter(HWND hwnd, BOOL lineEnd);
// ID_PACING_TIMER: the paste and the transfer go on; once neither waits the timer stops.
void OnPacingTimer(HWND hwnd);

// Transfer > Send Pacing...: dialog 110 asks for both delays (0-100 ms, 0-2,000 ms); OK
// checks them (a wrong one keeps the dialog open and its note says why), puts them in
// force and keeps them.
void AskPacing(HWND hwnd);

// Reads bytes written in hex: groups of hex digits parted by spaces, tabs, commas or
// semicolons, each group optionally starting with "0x" or "0X"; a group of one digit is
// one byte ("1" is 01), a longer group a byte for each pair of digits ("01A0FF"). Upper
// and lower case alike. Returns 0 and the bytes (at most `room`) in `bytes`, *count their
// number; otherwise a HEX_* error with *at the 1-based position of the unit where the entry
// goes wrong, and `bytes` and *count untouched.
#define HEX_OK 0
#define HEX_EMPTY 1       // no digits at all (*at 1)
#define HEX_NOT_DIGIT 2   // a unit that is neither a hex digit nor a separator
#define HEX_ODD 3         // a group of 3, 5, ... digits: *at is its first digit
#define HEX_NO_DIGITS 4   // "0x" with no digit after it: *at is its '0'
#define HEX_TOO_MANY 5    // more than `room` bytes: *at is the group that goes past it
int ParseHex(LPCWSTR text, BYTE* bytes, DWORD room, DWORD* count, DWORD* at);
// What the dialog says of an entry ParseHex refused: "Position 4: ..." into `text`.
void HexErrorText(int error, DWORD at, WCHAR* text, size_t units);

// Transfer > Send Hex...: dialog 109 asks for the bytes, shows what they are (or where the
// entry is wrong) as it is typed, and offers the last HEX_RECENT_COUNT entries (kept) to
// choose again. Send: a good entry goes into the kept list (first) and its bytes go to the
// line exactly, paced, as the transfer TRANSFER_HEX; a malformed one sends nothing and
// keeps the dialog open.
void SendHex(HWND hwnd);

// Transfer > Send Text File...: an open dialog for the file, then dialog 111 for how its
// line ends go (as they are, or each CR LF, LF or CR as Enter's choice; kept). The file is
// opened (one that cannot be read: "\r\nSende Datei <name> ...Fehler!\r", nothing sent)
// and sent as TRANSFER_TEXT_FILE: "\r\nSende Datei <name>\r" now, then a piece per tick,
// read as it goes (never the whole file at once), paced; "\nDatei gesendet: N Bytes.\r"
// at the end. A read that fails midway ends it: "\nLesefehler: Senden abgebrochen nach N
// Bytes.\r".
void SendTextFile(HWND hwnd);

// One tick's piece of a running Send Hex or Send Text File: bytes go to the line up to a
// pacing wait, a line that takes no more (the rest waits for the next tick: nothing lost,
// nothing sent twice), or SEND_TICK_PIECES pieces' worth of bytes. A port that is closed
// or gone ends the transfer: "\nSenden abgebrochen nach N Bytes.\r".
void FeedSending(HWND hwnd);
// Whether Send Hex or Send Text File is running.
BOOL SendingRuns();

// Escape and Transfer > Cancel Transfer: ends the running transfer, whichever it is ("\n
// Senden abgebrochen nach N Bytes.\r" for Send Hex and Send Text File); nothing when none
// runs. Bytes the line took stay sent; nothing more goes.
void CancelTransfer(HWND hwnd);
// The message a Transfer command gets while another transfer runs (none is started).
void SayTransferRuns(HWND hwnd);

// Within the room: starts `transfer` (TRANSFER_HEX, TRANSFER_TEXT_FILE) from what
// sendBuffer holds and the open hSendFile, and sends its first piece now.
void StartSending(HWND hwnd, DWORD transfer);

// Pieces of SEND_PIECE bytes a tick gives the line at most: with 36 ms ticks about 1.8 MB
// a second, more than a 921600-baud line carries.
#define SEND_TICK_PIECES 16
