// The receive pump: turns received bytes into history text every tick, and the log
// buffer that captures them on the way.
#include "view/pump.h"

#include "app/state.h"
#include "port/port.h"
#include "view/colours.h"
#include "view/decode.h"
#include "view/history.h"
#include "view/stamps.h"

static_assert(STAGING_UNITS >= 133 + STAMP_UNITS, "a stamp fits before a hex group");

static const WCHAR hexDigits[] = u"0123456789ABCDEF";

// The next byte for this tick, or NO_BYTE once the tick's time is spent and nothing staged
// is left. The clock is read only when the staged bytes run out: once per refill.
static WORD NextByte(DWORD start, BOOL* spent) {
    if (terminal.rxIndex >= terminal.rxCount && GetTickCount() - start >= terminal.pumpBudgetMs) {
        *spent = 1;
        return NO_BYTE;
    }
    return ReadPortByte();
}

// Puts one received byte into the log buffer, writing the buffer out first when full.
// A failed write switches logging off; the byte is then not kept.
static void CaptureByte(BYTE b) {
    if (terminal.logCount >= LOG_BUFFER_SIZE) FlushLogBuffer();
    if (!terminal.loggingOn || terminal.logCount >= LOG_BUFFER_SIZE) return;
    terminal.logBuffer[terminal.logCount++] = b;
}

static void Flush(PumpStaging* s) {
    s->units[s->length] = 0;
    AppendHistoryColoured(s->units, s->colours);
    s->length = 0;
}

// Every shown unit is staged here (a character, a hex group): the batch is appended once it
// holds more than 128 units, and a wrap mark follows once the line is past column 81.
// With time stamps, a unit that begins a line gets its stamp in front of it (StampUnit).
static void Stage(PumpStaging* s, const WCHAR* units, int count, int columns) {
    for (int i = 0; i < count; ++i) {
        if (s->stamping) {
            // Hex groups are not text: the stamped text log does not take them.
            const BOOL logged = terminal.loggingOn && !terminal.hexDump;
            s->length += StampUnit(s->units + s->length, units[i], PortByteArrival(), logged);
        }
        s->units[s->length++] = units[i];
    }
    terminal.column += columns;
    if (s->length > STAGING_FLUSH_AT) Flush(s);
    if (terminal.column > WRAP_AFTER_COLUMN) {
        s->units[s->length++] = WRAP_MARK;
        terminal.column = 0;
        ++s->lines;
    }
}

void StageCharacter(PumpStaging* s, const WCHAR* units, int count) { Stage(s, units, count, 1); }

void StageLineEnd(PumpStaging* s) {
    if (s->stamping) StampUnit(s->units + s->length, 0x0D, 0, terminal.loggingOn);
    s->units[s->length++] = 0x0D;
    terminal.column = 0;
    ++s->lines;
    if (s->length > STAGING_FLUSH_AT) Flush(s);
}

void StageColours(PumpStaging* s, WORD colours) {
    if (colours == s->colours) return;
    if (s->length > 0) Flush(s);
    s->colours = colours;
}

void PumpReceivedData(HWND hwnd) {
    const int threshold = terminal.inputFilter ? 124 : 252;
    // The reading switches take bytes through the decoder; with them off the loop below
    // shows each byte on its own, as it always did.
    const BOOL decoding = terminal.newLineOnLf || terminal.utf8 || terminal.ansiColours;
    PumpStaging s;
    s.length = 0;
    s.lines = 0;
    s.colours = terminal.ansiColours && !terminal.hexDump ? terminal.rxColours : COLOURS_DEFAULT;
    const DWORD start = GetTickCount();
    BOOL spent = 0;
    if (StampsChanged()) SyncStamps();
    s.stamping = StampsWanted();

    WORD b = NextByte(start, &spent);
    if (b != NO_BYTE) s.lines = 1;
    while (b != NO_BYTE) {
        // The capture keeps every received byte, whatever the display.
        if (terminal.loggingOn) CaptureByte(static_cast<BYTE>(b));
        if (terminal.hexDump) {
            const WCHAR group[3] = {hexDigits[(b >> 4) & 0x0F], hexDigits[b & 0x0F], u' '};
            Stage(&s, group, 3, 3);
        } else if (decoding) {
            DecodeByte(&s, static_cast<BYTE>(b), threshold);
        } else if (b < 0x20) {
            // CR starts a new line; every other control byte, LF included, is dropped.
            if (b == 0x0D) StageLineEnd(&s);
        } else {
            const WCHAR unit = b > threshold ? u'.' : static_cast<WCHAR>(b);
            Stage(&s, &unit, 1, 1);
        }
        b = NextByte(start, &spent);
    }
    if (s.length > 0) Flush(&s);

// A port whose device has gone is closed once everything it held is shown: the loop
    // above ended at the look that found nothing left, unless the tick's time ran out.
    const BOOL lost = !spent && ClosePortIfGone();
    if (s.lines == 0 && !lost) return;
    RECT area;
    GetClientRect(hwnd, &area);
    if (s.lines == 1 && !lost) area.top = area.bottom - terminal.lineHeight;
    InvalidateRect(hwnd, &area, TRUE);
}

// A write that failed, on a full disk or a vanished medium: the user is told once and
// capturing stops, so the pending bytes are not overwritten by newer ones.
void ReportLogWriteFailure() {
    terminal.loggingOn = 0;
    AppendHistory(u"\r\nFehler beim Schreiben der Logdatei!\r\n");
    RECT area;
    if (GetClientRect(terminal.hMainWnd, &area)) InvalidateRect(terminal.hMainWnd, &area, TRUE);
}

void FlushLogBuffer() {
    if (terminal.logCount <= 0) return;
    if (terminal.hLogFile == INVALID_HANDLE_VALUE) return;
    const DWORD count = static_cast<DWORD>(terminal.logCount);
    DWORD written = 0;
    BOOL ok = WriteFile(terminal.hLogFile, terminal.logBuffer, count, &written, nullptr);
    if (written > count) written = count;
    if (ok && written == count) {
        terminal.logCount = 0;
        return;
    }
    // Keep what did not reach the file, at the front, for the next attempt.
    memmove(terminal.logBuffer, terminal.logBuffer + written, count - written);
    terminal.logCount = static_cast<int32_t>(count - written);
    ReportLogWriteFailure();
}
