// The serial port: open, close, send, and received bytes handed out one at a time.
#pragma once

#include "platform/wince.h"

// Ticks of the 36 ms timer between two looks for a gone port's device: 5.5 looks a second.
#define WATCH_EVERY_TICKS 5
// Ticks (1 s) between two attempts to reach a network port's server again once the
// connection dropped: at most one connection a second.
#define WATCH_NETWORK_TICKS 28
// Ticks (3 s) during which a device that came back may still refuse to open: its node
// appears before udev has given it its group and mode. Until then opens are retried quietly.
#define WATCH_GRACE_TICKS 84

// How long a write of typed bytes may wait for the line (a far end that does not read, a
// line held by flow control) before it gives up with what the line took: a tick is never
// held longer. The rest waits in the program for the next tick.
#define TYPE_WRITE_TIMEOUT_MS 5

// How long Send Break holds the line in the break state.
#define BREAK_MS 250

// Appends "\nÖffne " and portName to the history and opens portName (COMn:, a device
// path, or a network port: rfc2217://HOST:PORT, tcp://HOST:PORT) exclusively with the
// settings in force: baudRate, the framing, the flow control (RTS/CTS or XON/XOFF), DTR
// and, without RTS/CTS, RTS. An open that fails or a device that refuses the settings (the
// port is then closed again) appends " ...Fehler!\r", switches localEcho on and returns 0;
// the staging buffer and its counters stay as they were. On success appends " ", the
// framing ("8N1", "7E1"; "raw" for tcp://, which sends none) and "\rPort geöffnet.\r",
// clears the staging buffer, switches localEcho off and returns 1; its writes wait at
// most TYPE_WRITE_TIMEOUT_MS. The menu's Local Echo check mark follows localEcho either way.
// A network port's far end answers later: the open is left under way (hOpening) and
// returns 1; FinishPortOpen ends it on a later tick with the same texts, so no tick waits
// for the network.
// Either way a watch for a gone port's device ends (a port or speed the user chose
// replaces the lost one).
BOOL OpenPort();
// Whether `name` names a network port (rfc2217:// or tcp://).
BOOL IsNetworkPort(LPCWSTR name);
// An open under way (hOpening) asks its port once more, without waiting: still waiting,
// nothing; else it ends as OpenPort ends, and the whole client area is invalidated. An open
// that fails at start-up (openAtStart) also shows the start-up's box (ShowOpenFailure),
// local echo left off. The watch's own attempt (openQuiet) that fails to connect ends
// quietly, the watch going on.
void FinishPortOpen();
// The start-up's message box for a port that could not be opened.
void ShowOpenFailure();
// Closes the port if open (hPort is reset before the handle is closed), ending a break
// first; an open under way is given up. 1 when nothing was open, else CloseHandle's result. The staging buffer is not
// touched; a gone device not yet reported is forgotten.
BOOL ClosePort();
// DTR and RTS (Port menu): switches the record's line (dtrOn, rtsOn), sets it on the open
// port at once (EscapeCommFunction), keeps it and shows the marks. RTS does nothing under
// RTS/CTS flow (the driver drives it; the item is greyed). A set that finds the device
// gone sets portGone; the switch is kept for the next open either way.
void ToggleDtr();
void ToggleRts();
// Send Break: holds the open port's line in the break state and starts ID_BREAK_TIMER on
// hwnd, whose WM_TIMER ends it (EndBreak) after BREAK_MS: no tick waits for it. Nothing
// while the port is closed or a break is on.
void SendBreak(HWND hwnd);
// ID_BREAK_TIMER: ends the break (if the port still holds one) and stops the timer.
void EndBreak(HWND hwnd);
// Writes one typed byte, waiting at most TYPE_WRITE_TIMEOUT_MS. TRUE when the byte is dealt
// with: written, or with nowhere to go as typing always had (the port closed, a zero byte,
// a failed write; a write that finds the device gone sets portGone). FALSE when the line
// did not take it in time: the caller keeps it and tries again later.
BOOL SendTypedByte(BYTE b);
// Bytes waiting in the driver's input queue; 0 when closed, when the query failed, or
// when it reported line errors (which it clears, so the next query reads normally). A
// query that finds the device gone sets portGone: nothing is left to hand out then.
DWORD QueryInputQueue();
// The next staged byte (0..255), refilling the staging buffer from the driver with at
// most 1,023 bytes and never more than are waiting. NO_BYTE when nothing is available.
WORD ReadPortByte();
// While time stamps are wanted (view/stamps.h), the local time (ms after midnight) the byte
// ReadPortByte handed out last arrived: a refill then asks the port to keep arrival times
// and reads one arrival block at most (ReadCommBlock); an echoed byte arrived when typed.
// Without stamps a refill reads as it always did and keeps no times.
DWORD PortByteArrival();
// Local echo: stages a typed byte so the next tick shows it as if received. Never writes
// past the staging buffer: when everything staged has been handed out it starts again at
// the front; when the buffer is full of bytes not yet handed out, the byte is not echoed.
void EchoPortByte(BYTE b);
// When a call found the device gone (portGone): closes the port, appends
// "\nVerbindung zu ", portName and " getrennt!\r", drops what waits to be typed (the rest
// of a paste, keys behind it) and starts watching for the device's return (see
// WatchGonePort); returns 1. Local echo, logging and the log file stay as they were.
// Returns 0 and does nothing otherwise.
BOOL ClosePortIfGone();
// One tick of the port's waits: an open under way is asked again (FinishPortOpen); then
// the watch for a gone port's device (nothing unless one is watched). A network port is
// opened again as a device is, its attempt ending on a later tick; one that finds the
// server still away ends quietly and the next comes WATCH_NETWORK_TICKS later. Every
// WATCH_EVERY_TICKS ticks it asks whether portName resolves to a present device, at the
// cost of a stat. Once it does, the port is opened again as OpenPort does it, at baudRate,
// with the same history texts, and the whole client area of hwnd is invalidated. An open
// that fails within WATCH_GRACE_TICKS of the device's return is retried quietly at the
// next look; one that fails after that is reported as OpenPort reports it, and the watch
// ends.
void WatchGonePort(HWND hwnd);

// A file transfer's access to the port (transfer/): bytes in blocks, not one at a time.
// The bytes staged and not yet handed out, refilling the staging buffer as ReadPortByte
// does when none are left: they stand at rxBuffer[rxIndex] on; the caller advances rxIndex
// past those it takes, and the rest are handed out as usual afterwards. 0 when none came.
DWORD StagePortBytes();
// Writes `count` bytes, waiting at most TYPE_WRITE_TIMEOUT_MS for the line; returns the
// bytes the line took (0 with the port closed; a write that finds the device gone sets
// portGone).
DWORD SendPortBlock(const BYTE* bytes, DWORD count);
