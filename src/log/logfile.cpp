// The capture log file: opened for appending, closed with the pending bytes written.
#include "log/logfile.h"

#include "app/state.h"
#include "view/pump.h"

// Moves the new log file's position to its end. The high word keeps a file of 2 GB or
// more from being written over at its start. FALSE when the end cannot be reached.
static BOOL SeekLogEnd() {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetFileSize(terminal.hLogFile, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
    if (size == 0 && high == 0) return 1;
    LONG distanceHigh = static_cast<LONG>(high);
    SetLastError(ERROR_SUCCESS);
    DWORD at = SetFilePointer(terminal.hLogFile, static_cast<LONG>(size), &distanceHigh, FILE_BEGIN);
    return at != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
}

BOOL OpenLogFile() {
    if (terminal.hLogFile != INVALID_HANDLE_VALUE) CloseLogFile();
    terminal.logCount = 0;
    terminal.hLogFile = CreateFileW(terminal.logFileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (terminal.hLogFile == INVALID_HANDLE_VALUE) return 0;
    // A file whose end cannot be reached is not used: writing at its start would destroy it.
    if (!SeekLogEnd()) {
        CloseHandle(terminal.hLogFile);
        terminal.hLogFile = INVALID_HANDLE_VALUE;
        return 0;
    }
    return 1;
}

void CloseLogFile() {
    terminal.loggingOn = 0;
    if (terminal.hLogFile == INVALID_HANDLE_VALUE) return;
    // A failed write is reported by the flush; the file is closed all the same.
    if (terminal.logCount > 0) FlushLogBuffer();
    const bool written = terminal.logCount == 0;
    // A file system may report a write error only at the close (a network file system,
    // a quota): the bytes did not reach the file all the same. Told once, in the same words.
    if (!CloseHandle(terminal.hLogFile) && written) ReportLogWriteFailure();
    terminal.hLogFile = INVALID_HANDLE_VALUE;
}
