// The capture log file: opened for appending, closed with the pending bytes written; and
// the stamped text log beside it.
#include "log/logfile.h"

#include "app/state.h"
#include "view/history.h"
#include "view/pump.h"

// Moves a new log file's position to its end. The high word keeps a file of 2 GB or
// more from being written over at its start. FALSE when the end cannot be reached.
static BOOL SeekLogEnd(HANDLE file) {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
    if (size == 0 && high == 0) return 1;
    LONG distanceHigh = static_cast<LONG>(high);
    SetLastError(ERROR_SUCCESS);
    DWORD at = SetFilePointer(file, static_cast<LONG>(size), &distanceHigh, FILE_BEGIN);
    return at != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
}

// Opens or creates `name` exclusively, positioned at its end; INVALID_HANDLE_VALUE when it
// cannot be opened, or when its end cannot be reached (writing at its start would destroy
// it).
static HANDLE OpenForAppending(const WCHAR* name) {
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || SeekLogEnd(file)) return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

BOOL OpenLogFile() {
    if (terminal.hLogFile != INVALID_HANDLE_VALUE) CloseLogFile();
    terminal.logCount = 0;
    terminal.hLogFile = OpenForAppending(terminal.logFileName);
    return terminal.hLogFile != INVALID_HANDLE_VALUE;
}

void CloseLogFile() {
    terminal.loggingOn = 0;
    CloseStampLog();
    if (terminal.hLogFile == INVALID_HANDLE_VALUE) return;
    // A failed write is reported by the flush; the file is closed all the same.
    if (terminal.logCount > 0) FlushLogBuffer();
    const bool written = terminal.logCount == 0;
    // A file system may report a write error only at the close (a network file system,
    // a quota): the bytes did not reach the file all the same. Told once, in the same words.
    if (!CloseHandle(terminal.hLogFile) && written) ReportLogWriteFailure();
    terminal.hLogFile = INVALID_HANDLE_VALUE;
}

// The stamped text log's failures are told apart from the capture log's, which goes on.
static void ReportStampLogFailure() {
    AppendHistory(u"\r\nFehler beim Schreiben der Zeitstempel-Logdatei!\r\n");
    RECT area;
    if (GetClientRect(terminal.hMainWnd, &area)) InvalidateRect(terminal.hMainWnd, &area, TRUE);
}

void OpenStampLog() {
    if (terminal.stampLogOn) return;
    static const WCHAR suffix[] = STAMP_LOG_SUFFIX;
    const size_t length = wcslen(terminal.logFileName);
    const size_t suffixLength = sizeof suffix / sizeof suffix[0] - 1;
    if (length + suffixLength >= LOG_FILE_NAME_UNITS) {
        AppendHistory(u"\r\nStamped Logfile: Pfad zu lang!\r");
        return;
    }
    WCHAR name[LOG_FILE_NAME_UNITS];
    wcscpy(name, terminal.logFileName);
    wcscat(name, suffix);
    terminal.hStampLog = OpenForAppending(name);
    terminal.stampLogOn = terminal.hStampLog != INVALID_HANDLE_VALUE;
    terminal.stampLogCount = 0;
    terminal.stampLogLineStart = 1;
    terminal.stampLogAfterCr = 0;
    terminal.stampLogFresh = 1;
    terminal.stampLogHigh = 0;
    if (terminal.stampLogOn) return;
    AppendHistory(u"\r\nStamped Logfile = ");
    AppendHistory(name);
    AppendHistory(u" ...Fehler!\r");
}

void FlushStampLog() {
    if (!terminal.stampLogOn || terminal.stampLogCount <= 0) return;
    const DWORD count = static_cast<DWORD>(terminal.stampLogCount);
    DWORD written = 0;
    const BOOL ok =
        WriteFile(terminal.hStampLog, terminal.stampLogBuffer, count, &written, nullptr);
    terminal.stampLogCount = 0;
    if (ok && written == count) return;
    // Closed before the report, which would otherwise go to the file that failed.
    terminal.stampLogOn = 0;
    CloseHandle(terminal.hStampLog);
    terminal.hStampLog = INVALID_HANDLE_VALUE;
    ReportStampLogFailure();
}

void CloseStampLog() {
    if (!terminal.stampLogOn) return;
    FlushStampLog();
    if (!terminal.stampLogOn) return;  // the flush failed, reported it and closed the file
    terminal.stampLogOn = 0;
    if (!CloseHandle(terminal.hStampLog)) ReportStampLogFailure();
    terminal.hStampLog = INVALID_HANDLE_VALUE;
}
