// The logging commands of the File and Logging menus: choose, open, start, end, close.
#include "log/commands.h"

#include "app/state.h"
#include "log/logfile.h"
#include "ui/resource_ids.h"
#include "view/history.h"

namespace {

// The record size the device's file dialog expects; our record is larger on a 64-bit
// machine, and our dialog does not read this field.
const DWORD kLogDialogSize = 76;
// The literal's own terminator is the second zero unit that ends the filter list.
const WCHAR kLogFilter[] = u"LogFiles(*.log)\0*.log\0All Files (*.*)\0*.*\0";
const DWORD kLogDialogFlags =
    OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_CREATEPROMPT | OFN_LONGNAMES;

// Shows the file dialog; true when the user confirmed a path (now in logFileName).
bool ChooseLogFile() {
    PrepareLogDialog();
    return GetSaveFileNameW(&terminal.logDialog) != 0;
}

// Opens logFileName for appending (closing any open one with logging off) and names it in
// the history after `label`; a file that could not be opened is reported there with the
// words a failed port open uses.
void OpenNamedLogFile(HWND hwnd, const WCHAR* label) {
    const BOOL opened = OpenLogFile();
    AppendHistory(label);
    AppendHistory(terminal.logFileName);
    if (!opened) AppendHistory(u" ...Fehler!\r");
    // Time Stamps in Log: the stamped text log is opened with the log, and named after it.
    terminal.stampLogSynced = terminal.timeStampsInLog;
    if (opened && terminal.timeStampsInLog) OpenStampLog();
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The same for the file the user chooses.
void OpenChosenLogFile(HWND hwnd, const WCHAR* label) {
    if (!ChooseLogFile()) return;
    OpenNamedLogFile(hwnd, label);
}

void StartLogging(HWND hwnd) {
    if (terminal.hLogFile != INVALID_HANDLE_VALUE) {
        AppendHistory(u"\r\nLog nach ");
        AppendHistory(terminal.logFileName);
        AppendHistory(u" ist aktiviert.\r\n");
        terminal.loggingOn = 1;
    } else {
        terminal.loggingOn = 0;
        AppendHistory(u"\r\nEs ist keine Logdatei ausgewählt!\r\n");
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

void PrepareLogDialog() {
    OPENFILENAMEW& d = terminal.logDialog;
    memset(&d, 0, sizeof d);
    d.lStructSize = kLogDialogSize;
    d.hwndOwner = terminal.hMainWnd;
    d.lpstrFilter = kLogFilter;
    d.nFilterIndex = 0;
    d.lpstrFile = terminal.logFileName;
    d.nMaxFile = LOG_FILE_NAME_UNITS;
    d.lpstrInitialDir = nullptr;
    d.lpstrTitle = u"Select LogFile";
    d.Flags = kLogDialogFlags;
    d.lpstrDefExt = u"log";
    d.lpfnHook = nullptr;
}

void StartLogToNamedFile(HWND hwnd) {
    PrepareLogDialog();
    OpenNamedLogFile(hwnd, u"\r\nNew Logfile = ");
    StartLogging(hwnd);
}

void OnLogCommand(HWND hwnd, WORD id) {
    // clang-format off
    switch (id) {
    case ID_NEW_LOGFILE:   OpenChosenLogFile(hwnd, u"\r\nNew Logfile = "); break;
    // Opens the chosen file as New Logfile does, so the confirmation of Start Logging
    // always names the file the bytes go to.
    case ID_OPEN_LOGFILE:  OpenChosenLogFile(hwnd, u"\r\nOpen Logfile = "); break;
    case ID_CLOSE_LOGFILE: CloseLogFile(); break;
    case ID_START_LOGGING: StartLogging(hwnd); break;
    // The file stays open and pending bytes wait for the next flush or close.
    case ID_END_LOGGING:   terminal.loggingOn = 0; break;
    default: break;
    }
    // clang-format on
}
