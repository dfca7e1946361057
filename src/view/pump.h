// The receive pump: drains the port into the history and the log buffer every tick.
#pragma once

#include "platform/wince.h"

// Received bytes one tick takes at most before it stops refilling from the port, so a
// line that delivers faster than the pump drains cannot hold the tick forever; the rest
// comes at the next tick. Bytes already staged are still handed out. 64 KiB keeps a tick
// to a few milliseconds, well inside the 36 ms period, so the loop serves the window
// between ticks; it still drains a serial driver's whole queue in one tick.
#define PUMP_TICK_LIMIT 65536u

// Takes the available bytes, shows them as text or hex in the history, captures them
// into the log buffer in text mode while logging is on, and invalidates hwnd with erase:
// only the bottom line band when no new line started, else the whole client area. When a
// call on the port found its device gone, the port is closed and the loss reported after
// the last bytes (ClosePortIfGone), with the whole client area invalidated.
void PumpReceivedData(HWND hwnd);
// Writes the pending log bytes with one WriteFile. Success empties the buffer. A failed
// or short write keeps the unwritten bytes pending, switches logging off, appends
// "\r\nFehler beim Schreiben der Logdatei!\r\n" and invalidates the main window.
// Nothing happens when no byte is pending or no log file is open.
void FlushLogBuffer();
