// The receive pump: turns received bytes into history text every tick, and the log
// buffer that captures them on the way.
#include "view/pump.h"

#include "app/state.h"
#include "port/port.h"
#include "view/colours.h"
#include "view/history.h"
#include "view/stamps.h"

// 132 units and a terminator: a batch is flushed once it holds more than 128 units, and a
// byte adds at most 3 units (a hex group) after a wrap mark; with time stamps a stamp
// may come before them.
#define STAGING_UNITS (133 + STAMP_UNITS)
#define STAGING_FLUSH_AT 128
#define WRAP_AFTER_COLUMN 81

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

static void Flush(WCHAR* staging, int* length) {
    staging[*length] = 0;
    AppendHistoryColoured(staging, COLOURS_DEFAULT);
    *length = 0;
}

void PumpReceivedData(HWND hwnd) {
    const int threshold = terminal.inputFilter ? 124 : 252;
    WCHAR staging[STAGING_UNITS];
    int j = 0;
    int lines = 0;
    const DWORD start = GetTickCount();
    BOOL spent = 0;
    if (StampsChanged()) SyncStamps();
    const BOOL stamping = StampsWanted();

    WORD b = NextByte(start, &spent);
    if (b != NO_BYTE) lines = 1;
    while (b != NO_BYTE) {
        if (terminal.hexDump) {
            const WCHAR high = hexDigits[(b >> 4) & 0x0F];
            if (stamping) j += StampUnit(staging + j, high, PortByteArrival(), 0);
            staging[j++] = high;
            staging[j++] = hexDigits[b & 0x0F];
            staging[j++] = u' ';
            terminal.column += 3;
        } else {
            if (terminal.loggingOn) CaptureByte(static_cast<BYTE>(b));
            if (b < 0x20) {
                // CR starts a new line; every other control byte, LF included, is dropped.
                if (b == 0x0D) {
                    if (stamping) StampUnit(staging + j, 0x0D, 0, terminal.loggingOn);
                    staging[j++] = 0x0D;
                    terminal.column = 0;
                    ++lines;
                }
            } else {
                const WCHAR unit = b > threshold ? u'.' : static_cast<WCHAR>(b);
                if (stamping)
                    j += StampUnit(staging + j, unit, PortByteArrival(), terminal.loggingOn);
                staging[j++] = unit;
                terminal.column += 1;
            }
        }
        if (j > STAGING_FLUSH_AT) Flush(staging, &j);
        if (terminal.column > WRAP_AFTER_COLUMN) {
            staging[j++] = WRAP_MARK;
            terminal.column = 0;
            ++lines;
        }
        b = NextByte(start, &spent);
    }
    if (j > 0) Flush(staging, &j);

    // A port whose device has gone is closed once everything it held is shown: the loop
    // above ended at the look that found nothing left, unless the tick's time ran out.
    const BOOL lost = !spent && ClosePortIfGone();
    if (lines == 0 && !lost) return;
    RECT area;
    GetClientRect(hwnd, &area);
    if (lines == 1 && !lost) area.top = area.bottom - terminal.lineHeight;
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
