// Time stamps in front of the history's lines and the lines of the stamped text log.
#include "view/stamps.h"

#include "log/logfile.h"
#include "view/colours.h"
#include "view/history.h"
#include "view/history_tail.h"

#define MS_PER_DAY 86400000u

// Room a status text is stamped in before it goes to the history: a chunk is appended
// once it holds more than STATUS_CHUNK_FLUSH_AT units.
#define STATUS_CHUNK_UNITS 160
#define STATUS_CHUNK_FLUSH_AT (STATUS_CHUNK_UNITS - STAMP_UNITS - 2)

static BOOL IsLineEnd(WCHAR unit) { return unit == 0x0D || unit == 0x0A; }

DWORD MsOfDay(const SYSTEMTIME* time) {
    const DWORD ms = ((time->wHour * 60u + time->wMinute) * 60u + time->wSecond) * 1000u +
                     time->wMilliseconds;
    return ms % MS_PER_DAY;
}

DWORD NowMsOfDay() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return MsOfDay(&now);
}

void FormatStamp(WCHAR* out, DWORD ms) {
    ms %= MS_PER_DAY;
    const DWORD parts[4] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    static const WCHAR separators[4] = {u':', u':', u'.', u' '};
    int at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == 3) out[at++] = static_cast<WCHAR>(u'0' + parts[i] / 100);
        out[at++] = static_cast<WCHAR>(u'0' + parts[i] / 10 % 10);
        out[at++] = static_cast<WCHAR>(u'0' + parts[i] % 10);
        out[at++] = separators[i];
    }
}

void SyncStamps() {
    if (terminal.timeStamps && !terminal.stampsLive) terminal.stampLineStart = HistoryEndsLine();
    terminal.stampsLive = terminal.timeStamps;
    if (terminal.timeStampsInLog != terminal.stampLogSynced) {
        terminal.stampLogSynced = terminal.timeStampsInLog;
        if (terminal.timeStampsInLog && terminal.hLogFile != INVALID_HANDLE_VALUE)
            OpenStampLog();
        else if (!terminal.timeStampsInLog)
            CloseStampLog();
    }
}

// Puts bytes into the stamped text log's buffer; the caller made room.
static void PutLogBytes(const char* bytes, int count) {
    memcpy(terminal.stampLogBuffer + terminal.stampLogCount, bytes, static_cast<size_t>(count));
    terminal.stampLogCount += count;
}

// A code point as UTF-8 into the stamped text log's buffer.
static void PutLogCodePoint(uint32_t c) {
    char out[4];
    int n;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        out[0] = static_cast<char>(0xF0 | c >> 18);
        out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    PutLogBytes(out, n);
}

// One unit of the history's text into the stamped text log: CR, LF and CR LF end a line
// ("\n"); other control units are not shown and not written; a line's first shown unit
// is preceded by its stamp; the units are written as UTF-8 (a surrogate without its other
// half as U+FFFD).
static void LogStampedUnit(WCHAR unit, DWORD ms) {
    // A stamp and the longest code point, with a replaced surrogate before it.
    if (terminal.stampLogCount > STAMP_LOG_BUFFER_SIZE - STAMP_UNITS - 8) FlushStampLog();
    if (!terminal.stampLogOn) return;
    const BOOL low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (terminal.stampLogHigh != 0 && !low) {
        PutLogCodePoint(0xFFFD);
        terminal.stampLogHigh = 0;
    }
    if (IsLineEnd(unit)) {
        // The line a line end ends at the very start began before the file was opened.
        const BOOL ends = unit == 0x0D || !terminal.stampLogAfterCr;
        if (ends && !terminal.stampLogFresh) PutLogBytes("\n", 1);
        terminal.stampLogAfterCr = unit == 0x0D;
        terminal.stampLogLineStart = 1;
        return;
    }
    terminal.stampLogAfterCr = 0;
    if (unit < 0x20 || unit == WRAP_MARK) return;
    terminal.stampLogFresh = 0;
    if (terminal.stampLogLineStart) {
        WCHAR stamp[STAMP_UNITS];
        FormatStamp(stamp, ms);
        char ascii[STAMP_UNITS];
        for (int i = 0; i < STAMP_UNITS; ++i) ascii[i] = static_cast<char>(stamp[i]);
        PutLogBytes(ascii, STAMP_UNITS);
        terminal.stampLogLineStart = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        terminal.stampLogHigh = unit;
    } else if (low) {
        const WCHAR high = terminal.stampLogHigh;
        terminal.stampLogHigh = 0;
        PutLogCodePoint(high == 0 ? 0xFFFD
                                  : 0x10000 + ((high - 0xD800u) << 10) + (unit - 0xDC00u));
    } else {
        PutLogCodePoint(unit);
    }
}

int StampUnit(WCHAR* at, WCHAR unit, DWORD arrivedMs, BOOL logged) {
    if (logged && terminal.stampLogOn) LogStampedUnit(unit, arrivedMs);
    if (!terminal.timeStamps) return 0;
    if (IsLineEnd(unit)) {
        terminal.stampLineStart = 1;
        return 0;
    }
    if (!terminal.stampLineStart) return 0;
    terminal.stampLineStart = 0;
    FormatStamp(at, arrivedMs);
    return STAMP_UNITS;
}

void AppendStampedStatus(const WCHAR* text, BOOL logged) {
    if (StampsChanged()) SyncStamps();
    const DWORD now = NowMsOfDay();
    WCHAR chunk[STATUS_CHUNK_UNITS];
    int n = 0;
    for (const WCHAR* p = text; *p != 0; ++p) {
        n += StampUnit(chunk + n, *p, now, logged);
        chunk[n++] = *p;
        if (n > STATUS_CHUNK_FLUSH_AT) {
            chunk[n] = 0;
            AppendHistoryColoured(chunk, COLOURS_DEFAULT);
            n = 0;
        }
    }
    chunk[n] = 0;
    if (n > 0) AppendHistoryColoured(chunk, COLOURS_DEFAULT);
}

void LogStampedStatus(const WCHAR* text) {
    if (StampsChanged()) SyncStamps();
    if (!terminal.stampLogOn) return;
    const DWORD now = NowMsOfDay();
    for (const WCHAR* p = text; *p != 0; ++p) LogStampedUnit(*p, now);
}
