// File transfers from the Transfer menu, driven from the timer ticks (see transfer.h).
#include "transfer/transfer.h"

#include "app/state.h"
#include "port/port.h"
#include "ui/resource_ids.h"
#include "view/history.h"
#include "view/history_tail.h"
#include "view/stamps.h"

namespace {

// As the log dialog: the record size the device's dialog expects.
const DWORD kDialogSize = 76;
const WCHAR kFilter[] = u"Alle Dateien (*.*)\0*.*\0";
const int kOtherNames = 99;
const size_t kStatusUnits = MAX_PATH + 96;
const int kProgressSteps = 1000;

TransferState& T() { return terminal.fileTransfer; }

// The file dialogs' record: all files shown, `path` (MAX_PATH units) where it starts and
// what it gives back.
OPENFILENAMEW DialogRecord(HWND hwnd, WCHAR* path, const WCHAR* title, DWORD flags) {
    OPENFILENAMEW d{};
    d.lStructSize = kDialogSize;
    d.hwndOwner = hwnd;
    d.lpstrFilter = kFilter;
    d.lpstrFile = path;
    d.nMaxFile = MAX_PATH;
    d.lpstrTitle = title;
    d.Flags = OFN_HIDEREADONLY | OFN_LONGNAMES | flags;
    return d;
}

// The file to receive into (XMODEM) or any name in the folder to receive into (YMODEM).
BOOL ChooseReceivePath(HWND hwnd, WORD command, WCHAR* path) {
    OPENFILENAMEW d = DialogRecord(hwnd, path,
                                   command == ID_RECEIVE_XMODEM
                                       ? u"Empfangen per XMODEM: Datei"
                                       : u"Empfangen per YMODEM: Ordner (ein Name darin)",
                                   0);
    return GetSaveFileNameW(&d) != 0;
}

// The files to send, into m->files: one by XMODEM; by YMODEM one, then more for as long as
// the user asks for another (up to MODEM_FILES_MAX), each dialog starting where the last
// one ended. A cancelled further dialog sends what was chosen. The count chosen (0: the
// first dialog was cancelled).
int ChooseFilesToSend(HWND hwnd, WORD command, ModemTransfer* m) {
    const BOOL batch = command == ID_SEND_YMODEM;
    const WCHAR* title = batch ? u"Senden per YMODEM" : u"Senden per XMODEM";
    WCHAR path[MAX_PATH] = {};
    int count = 0;
    for (;;) {
        const WCHAR* shown = count == 0 ? title : u"Senden per YMODEM: weitere Datei";
        OPENFILENAMEW d = DialogRecord(hwnd, path, shown, OFN_FILEMUSTEXIST);
        if (!GetOpenFileNameW(&d)) return count;
        wcscpy(m->files[count++], path);
        if (!batch || count == MODEM_FILES_MAX) return count;
        WCHAR question[64];
        swprintf(question, 64, u"%d Datei(en) im Stapel. Eine weitere dazunehmen?", count);
        if (MessageBoxW(hwnd, question, title, MB_YESNO | MB_ICONQUESTION) != IDYES) return count;
    }
}

// The status line: "Sende a.bin per XMODEM: 1024 von 4096 Bytes, 11,2 kB/s", and at the
// end the outcome in place of the progress.
// "Sende a.bin per XMODEM: ", the status line's head.
void StatusHead(WCHAR* head) {
    const ModemTransfer& m = T().modem;
    const WCHAR* verb = m.sending ? u"Sende " : u"Empfange ";
    const WCHAR* protocol = m.batch ? u"YMODEM" : u"XMODEM";
    if (m.fileName[0] != 0) {
        swprintf(head, kStatusUnits, u"%s%s per %s: ", verb, m.fileName, protocol);
    } else {
        swprintf(head, kStatusUnits, u"%sper %s: ", verb, protocol);
    }
}

void StatusText(WCHAR* text, size_t units) {
    const ModemTransfer& m = T().modem;
    DWORD elapsed = GetTickCount() - T().startedAt;
    if (elapsed == 0) elapsed = 1;
    const unsigned tenths = static_cast<unsigned>(m.allDone * 10 / elapsed);
    const unsigned done = static_cast<unsigned>(m.sending ? m.allDone : m.fileDone);
    const unsigned size = static_cast<unsigned>(m.sending ? m.allSize : m.fileSize);
    WCHAR head[kStatusUnits];
    StatusHead(head);
    WCHAR tail[96];
    switch (m.result) {
        case MODEM_RUNNING:
            if (m.sending || m.sizeKnown) {
                swprintf(tail, 96, u"%u von %u Bytes, %u,%u kB/s", done, size, tenths / 10, tenths % 10);
            } else {
                swprintf(tail, 96, u"%u Bytes, %u,%u kB/s", done, tenths / 10, tenths % 10);
            }
            break;
        case MODEM_DONE:
            swprintf(tail, 96, u"fertig, %u Bytes, %u,%u kB/s", static_cast<unsigned>(m.allDone),
                     tenths / 10, tenths % 10);
            break;
        case MODEM_CANCELLED:
            swprintf(tail, 96, T().portLost ? u"Port geschlossen, abgebrochen nach %u Bytes"
                                            : u"abgebrochen nach %u Bytes",
                     static_cast<unsigned>(m.allDone));
            break;
        case MODEM_PEER_CANCELLED:
            swprintf(tail, 96, u"von der Gegenstelle abgebrochen nach %u Bytes",
                     static_cast<unsigned>(m.allDone));
            break;
        case MODEM_NO_ANSWER:
            wcscpy(tail, m.sending ? u"Empfänger antwortet nicht, abgebrochen"
                                   : u"Sender antwortet nicht, abgebrochen");
            break;
        case MODEM_TOO_MANY_ERRORS:
            swprintf(tail, 96, u"zu viele Fehler, abgebrochen nach %u Bytes",
                     static_cast<unsigned>(m.allDone));
            break;
        case MODEM_READ_ERROR:  wcscpy(tail, u"Datei nicht lesbar, abgebrochen"); break;
        case MODEM_WRITE_ERROR: wcscpy(tail, u"Datei nicht schreibbar, abgebrochen"); break;
        default:                wcscpy(tail, u"Blockfolge gestört, abgebrochen"); break;
    }
    swprintf(text, units, u"%s%s", head, tail);
}

// The progress bar: over the band above the bottom one, the whole width of the view.
void PlaceProgress(HWND hwnd) {
    TransferState& t = T();
    RECT area;
    GetClientRect(hwnd, &area);
    const int top = area.bottom - 2 * terminal.lineHeight;
    if (t.hProgress == nullptr) {
        t.hProgress = CreateWindowExW(0, PROGRESS_CLASS, nullptr, WS_CHILD | WS_VISIBLE, area.left,
                                      top, area.right - area.left, terminal.lineHeight, hwnd,
                                      reinterpret_cast<HMENU>(ID_TRANSFER_PROGRESS),
                                      terminal.hInst, nullptr);
        SendMessageW(t.hProgress, PBM_SETRANGE32, 0, kProgressSteps);
    } else {
        // The window may have changed its size meanwhile.
        SetWindowPos(t.hProgress, nullptr, area.left, top, area.right - area.left,
                     terminal.lineHeight, 0);
    }
    const ModemTransfer& m = t.modem;
    const uint64_t done = m.sending ? m.allDone : m.fileDone;
    const uint64_t size = m.sending ? m.allSize : m.fileSize;
    const BOOL known = m.sending || m.sizeKnown;
    WPARAM steps = 0;
    if (known && size > 0) steps = static_cast<WPARAM>(done * kProgressSteps / size);
    if (known && size == 0 && m.result == MODEM_DONE) steps = kProgressSteps;
    SendMessageW(t.hProgress, PBM_SETPOS, steps, 0);
}

// Writes the status line in place of its last state; `final` ends its line. The stamped
// text log gets the final state only (its start is noted there by StartTransfer).
void ShowStatus(HWND hwnd, BOOL final) {
    WCHAR text[kStatusUnits + 96];
    StatusText(text, kStatusUnits + 96);
    if (final) wcscat(text, u"\r");
    CutHistoryBack(T().statusAt);
    AppendHistoryUnlogged(text);
    if (final) LogStampedStatus(text);
    T().shownAt = GetTickCount();
    RECT area;
    GetClientRect(hwnd, &area);
    if (!final) area.top = area.bottom - terminal.lineHeight;
    InvalidateRect(hwnd, &area, TRUE);
}

// Writes what the protocol queued, as much as the line takes now. TRUE when all is out.
BOOL WriteOut() {
    ModemTransfer& m = T().modem;
    if (m.outSent >= m.outCount) return 1;
    m.outSent += SendPortBlock(m.out + m.outSent, m.outCount - m.outSent);
    if (m.outSent < m.outCount) return 0;
    m.waitFrom = GetTickCount();  // an answer is waited for from the end of the write
    return 1;
}

void CloseTransferFile() {
    ModemTransfer& m = T().modem;
    if (m.file != INVALID_HANDLE_VALUE && m.file != nullptr) CloseHandle(m.file);
    m.file = INVALID_HANDLE_VALUE;
}

// The port went or was closed under the transfer: nothing more can be said to the peer.
void LosePort() {
    ModemTransfer& m = T().modem;
    CloseTransferFile();
    if (m.result == MODEM_RUNNING) {
        m.result = MODEM_CANCELLED;
        T().portLost = 1;
    }
    m.outCount = m.outSent = 0;
}

void EndTransfer(HWND hwnd) {
    CloseTransferFile();
    T().on = 0;
    KillTimer(hwnd, ID_TRANSFER_TIMER);
    EnableCommNotification(T().port, nullptr, 0);
    if (T().hProgress != nullptr) DestroyWindow(T().hProgress);
    T().hProgress = nullptr;
    ShowStatus(hwnd, TRUE);
    // The status line ended its line: what comes next starts a new one.
    terminal.column = 0;
}

// Feeds, times and writes until nothing is left to do now or the tick's time is spent.
void RunProtocol() {
    ModemTransfer& m = T().modem;
    const DWORD start = GetTickCount();
    for (;;) {
        if (!WriteOut() || ModemFinished(&m) || terminal.portGone) return;
        const DWORD now = GetTickCount();
        const DWORD staged = StagePortBytes();
        if (staged > 0) {
            terminal.rxIndex += static_cast<int32_t>(
                ModemFeed(&m, terminal.rxBuffer + terminal.rxIndex, staged, now));
        }
        ModemTime(&m, now);
        if (staged == 0 && m.outSent >= m.outCount) return;
        if (GetTickCount() - start >= TRANSFER_TICK_BUDGET_MS) {
            WriteOut();
            return;
        }
    }
}

// `folder` + `name`, or FALSE when it does not fit.
BOOL JoinPath(WCHAR* path, const WCHAR* folder, const WCHAR* name) {
    if (wcslen(folder) + wcslen(name) + 1 > MAX_PATH) return 0;
    wcscpy(path, folder);
    wcscat(path, name);
    return 1;
}

}  // namespace

HANDLE ModemOpenReceived(ModemTransfer* x, const WCHAR* name) {
    WCHAR path[MAX_PATH];
    if (!JoinPath(path, x->folder, name)) return INVALID_HANDLE_VALUE;
    DWORD disposition = CREATE_NEW;
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        WCHAR question[MAX_PATH + 64];
        swprintf(question, MAX_PATH + 64, u"Die Datei %s gibt es schon. Überschreiben?", name);
        if (MessageBoxW(terminal.hMainWnd, question, u"Empfangen", MB_YESNO | MB_ICONWARNING) ==
            IDYES) {
            disposition = CREATE_ALWAYS;
        } else {
            // Not overwritten: the first free name of name.1 to name.99.
            WCHAR other[MAX_PATH];
            for (int i = 1; i <= kOtherNames; ++i) {
                swprintf(other, MAX_PATH, u"%s.%d", name, i);
                if (!JoinPath(path, x->folder, other)) return INVALID_HANDLE_VALUE;
                if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) break;
            }
            wcscpy(x->fileName, other);
        }
    }
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
}

BOOL TransferRuns() { return T().on; }

void StartTransfer(HWND hwnd, WORD command) {
    TransferState& t = T();
    if (t.on) return;
    const BOOL sending = command == ID_SEND_XMODEM || command == ID_SEND_YMODEM;
    const BOOL batch = command == ID_SEND_YMODEM || command == ID_RECEIVE_YMODEM;
    if (terminal.hPort == INVALID_HANDLE_VALUE) {
        AppendHistory(u"\r\nKein Port offen: keine Übertragung.\r");
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    ModemTransfer& m = t.modem;
    memset(&m, 0, sizeof m);
    m.file = INVALID_HANDLE_VALUE;
    m.timeoutMs = t.timeoutMs;
    WCHAR path[MAX_PATH] = {};
    if (sending) {
        m.fileCount = ChooseFilesToSend(hwnd, command, &m);
        if (m.fileCount == 0) return;
    } else if (!ChooseReceivePath(hwnd, command, path)) {
        return;
    }
    // The dialogs served the ticks meanwhile: the port may have gone.
    if (terminal.hPort == INVALID_HANDLE_VALUE || t.on) return;

    if (!sending) {
        // The folder: the chosen path itself when it is one, else the part before the name.
        size_t cut = 0;
        for (size_t i = 0; path[i] != 0; ++i) {
            if (path[i] == u'/') cut = i + 1;
        }
        const BOOL isFolder = GetFileAttributesW(path) == FILE_ATTRIBUTE_DIRECTORY;
        if (isFolder) cut = wcslen(path);
        if (cut + 2 > MAX_PATH) return;
        memcpy(m.folder, path, cut * sizeof(WCHAR));
        m.folder[cut] = 0;
        if (isFolder && (cut == 0 || path[cut - 1] != u'/')) wcscat(m.folder, u"/");
        if (!batch) {
            wcscpy(m.fileName, path + cut);
            m.file = ModemOpenReceived(&m, path + cut);
        }
    }
    t.on = 1;
    t.port = terminal.hPort;
    t.portLost = 0;
    t.startedAt = GetTickCount();
    ModemStart(&m, sending, batch, t.startedAt);
    if (!sending && !batch && m.file == INVALID_HANDLE_VALUE) {
        m.outCount = m.outSent = 0;
        m.result = MODEM_WRITE_ERROR;
    }
    if (!HistoryEndsLine()) AppendHistory(u"\r");
    t.statusAt = HistoryEnd();
    // The transfer's bytes are not text: the stamped text log notes when it began and, at
    // its end, how it ended.
    WCHAR begun[kStatusUnits + 16];
    StatusHead(begun);
    wcscat(begun, u"beginnt\r");
    LogStampedStatus(begun);
    ShowStatus(hwnd, FALSE);
    t.hProgress = nullptr;
    PlaceProgress(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
    SetTimer(hwnd, ID_TRANSFER_TIMER, TRANSFER_PERIOD_MS, nullptr);
}

void CancelFileTransfer() {
    if (T().on) ModemCancel(&T().modem);
}

void TransferTick(HWND hwnd) {
    TransferState& t = T();
    if (!t.on || t.inTick) return;
    t.inTick = 1;
    if (terminal.hPort != t.port || terminal.portGone) {
        LosePort();
    } else {
        RunProtocol();
        if (terminal.portGone) LosePort();
    }
    t.inTick = 0;
    if (ModemFinished(&t.modem)) {
        EndTransfer(hwnd);
        return;
    }
    if (GetTickCount() - t.shownAt >= TRANSFER_STATUS_EVERY_MS) {
        ShowStatus(hwnd, FALSE);
        PlaceProgress(hwnd);
    }
    // The next tick comes as soon as the line brings what the protocol waits for, not a
    // timer period later: at 921600 baud a 1K block is 11 ms on the line, and every
    // millisecond between its end and the next block's start costs 8 % of the line. The
    // loop's wait wakes for each byte that arrives meanwhile, so the notice is asked for
    // only once the rest is within two periods of the line: the timer gathers the bulk of
    // a block. A network port has no notice: its bytes wait for the timer.
    const DWORD awaited = ModemAwaited(&t.modem);
    const DWORD reach = terminal.baudRate / 10 * 2 * TRANSFER_PERIOD_MS / 1000;
    EnableCommNotification(t.port, awaited <= reach || awaited == 1 ? hwnd : nullptr, awaited);
}

void DropTransfer(HWND hwnd) {
    if (!T().on) return;
    ModemCancel(&T().modem);
    WriteOut();
    EndTransfer(hwnd);
}
