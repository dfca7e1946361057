// The serial port: open, close, send, and received bytes handed out one at a time.
#pragma once

#include "platform/wince.h"

// Appends "\nÖffne " and portName to the history and opens portName exclusively. On
// failure appends " ...Fehler!\r", switches localEcho on and returns 0; the staging buffer
// and its counters stay as they were. On success sets baudRate, 8N1, no CTS/DSR handshake
// and DTR off (" 8N1\rPort geöffnet.\r" when the driver took the settings; otherwise the
// port stays open as the driver set it), clears the staging buffer, switches localEcho
// off and returns 1. The menu's Local Echo check mark follows localEcho either way.
BOOL OpenPort();
// Closes the port if open (hPort is reset before the handle is closed). 1 when nothing
// was open, else CloseHandle's result. The staging buffer is not touched.
BOOL ClosePort();
// Writes the bytes before the first zero byte with one WriteFile. Returns the number
// written; 0 when the port is closed or the write failed.
DWORD SendPortBytes(const BYTE* bytes);
// Bytes waiting in the driver's input queue; 0 when closed, when the query failed, or
// when it reported line errors (which it clears, so the next query reads normally).
DWORD QueryInputQueue();
// The next staged byte (0..255), refilling the staging buffer from the driver with at
// most 1,023 bytes and never more than are waiting. NO_BYTE when nothing is available.
WORD ReadPortByte();
// Local echo: stages a typed byte so the next tick shows it as if received. Never writes
// past the staging buffer: when everything staged has been handed out it starts again at
// the front; when the buffer is full of bytes not yet handed out, the byte is not echoed.
void EchoPortByte(BYTE b);
