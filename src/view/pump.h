// The receive pump: drains the port into the history and the log buffer every tick.
#pragma once

#include "platform/wince.h"

// How long one tick keeps refilling from the port, in milliseconds: half the 36 ms period.
// A line that delivers faster than the pump drains cannot hold the tick longer; the rest
// comes at the next tick, and the loop serves keys and painting in between. A whole
// serial driver queue is drained well inside it; a flood from a fast USB board or a pty
// is taken in at the rate the machine manages in that time, a slow machine takes less.
// Bytes already staged are still handed out. The tick's start values set
// `terminal.pumpBudgetMs` to it.
#define PUMP_TICK_BUDGET_MS 18u

// 132 units and a terminator: a batch is flushed once it holds more than 128 units, and a
// byte adds at most 3 units (a hex group) after a wrap mark; a decoded character at most
// 2 units and a wrap mark (each character is flushed and wrapped on its own). With time
// stamps a stamp (13 units, view/stamps.h) may come before them.
#define STAGING_UNITS (133 + 13)
#define STAGING_FLUSH_AT 128
#define WRAP_AFTER_COLUMN 81

// What one tick has staged for the history and not yet appended.
struct PumpStaging {
    WCHAR units[STAGING_UNITS];
    int length;
    int lines;     // line bands the tick touched: 1 once a byte came, +1 per line end or wrap
    WORD colours;  // the colour pair of the staged units
    BOOL stamping;  // time stamps or the stamped text log are on (view/stamps.h)
};

// Stages one character of `count` units (1 or 2: a surrogate pair, or a letter and its
// combining mark), one column wide, appending the batch when full and wrapping after
// column 81, as the pump does for a received byte.
void StageCharacter(PumpStaging* staging, const WCHAR* units, int count);
// Stages a line end (the unit CR): the column starts again.
void StageLineEnd(PumpStaging* staging);
// Units staged from here on take the pair `colours`; what is staged in another pair is
// appended first.
void StageColours(PumpStaging* staging, WORD colours);

// Takes the available bytes, shows them as text or hex in the history, captures every
// one into the log buffer while logging is on, and invalidates hwnd with erase:
// only the bottom line band when no new line started, else the whole client area. When a
// call on the port found its device gone, the port is closed and the loss reported after
// the last bytes (ClosePortIfGone), with the whole client area invalidated.
void PumpReceivedData(HWND hwnd);
// Writes the pending log bytes with one WriteFile. Success empties the buffer. A failed
// or short write keeps the unwritten bytes pending, switches logging off, appends
// "\r\nFehler beim Schreiben der Logdatei!\r\n" and invalidates the main window.
// Nothing happens when no byte is pending or no log file is open.
void FlushLogBuffer();
// What a failed log write does, also for a write error the system reports only when the
// file is closed: switches logging off, appends "\r\nFehler beim Schreiben der
// Logdatei!\r\n" and invalidates the main window.
void ReportLogWriteFailure();
