// Sending bytes that are not typed (a text file, Send Hex's bytes) a piece per tick,
// pacing, and what Enter sends.
#include "app/app.h"
#include "app/state.h"
#include "line/settings.h"
#include "send/send.h"
#include "ui/resource_ids.h"
#include "view/history.h"

namespace {

const BYTE kCr = 13;
const BYTE kLf = 10;

// Appends "N" (a byte count) to the history.
void AppendCount(uint64_t n) {
    WCHAR text[24];
    size_t at = sizeof text / sizeof text[0] - 1;
    text[at] = 0;
    do {
        text[--at] = static_cast<WCHAR>(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    AppendHistory(text + at);
}

// Ends Send Hex or Send Text File: the file closed, the buffer emptied, the line free.
void EndSending() {
    if (terminal.hSendFile != INVALID_HANDLE_VALUE) CloseHandle(terminal.hSendFile);
    terminal.hSendFile = INVALID_HANDLE_VALUE;
    terminal.sendCount = 0;
    terminal.sendSent = 0;
    terminal.transfer = TRANSFER_NONE;
}

// Ends it with a history line: `before` then the bytes the line took, then `after`.
void EndSendingSaying(LPCWSTR before, LPCWSTR after) {
    AppendHistory(before);
    AppendCount(terminal.sendWritten);
    AppendHistory(after);
    EndSending();
    InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
}

// Puts Enter's line end at `to` (1 or 2 bytes); returns how many.
DWORD PutLineEnd(BYTE* to) {
    if (terminal.enterSends == ENTER_LF) {
        to[0] = kLf;
        return 1;
    }
    to[0] = kCr;
    if (terminal.enterSends != ENTER_CRLF) return 1;
    to[1] = kLf;
    return 2;
}

// Copies a piece read from the file to `to`, each line end (CR LF, LF, CR) as Enter's; a
// CR at the end of a piece whose LF starts the next is one line end. Returns the bytes put.
DWORD ConvertLineEnds(const BYTE* from, DWORD count, BYTE* to) {
    DWORD n = 0;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE b = from[i];
        const BOOL afterCr = terminal.sendCrPending;
        terminal.sendCrPending = b == kCr;
        if (b == kLf && afterCr) continue;  // the LF of a CR LF already sent
        if (b == kCr || b == kLf) {
            n += PutLineEnd(to + n);
        } else {
            to[n++] = b;
        }
    }
    return n;
}

// Keeps at least two bytes ready while the file has more, so that a CR's next byte is
// known when a paced run decides whether it is a line end. FALSE when the read failed.
BOOL FillSendBuffer() {
    const DWORD left = terminal.sendCount - terminal.sendSent;
    if (left >= 2 || terminal.hSendFile == INVALID_HANDLE_VALUE || terminal.sendFileAtEnd)
        return 1;
    memmove(terminal.sendBuffer, terminal.sendBuffer + terminal.sendSent, left);
    terminal.sendSent = 0;
    terminal.sendCount = left;
    BYTE piece[SEND_PIECE];
    DWORD got = 0;
    if (!ReadFile(terminal.hSendFile, piece, SEND_PIECE, &got, nullptr)) return 0;
    if (got == 0) terminal.sendFileAtEnd = 1;
    if (terminal.sendLineEnds) {
        terminal.sendCount += ConvertLineEnds(piece, got, terminal.sendBuffer + left);
    } else {
        memcpy(terminal.sendBuffer + left, piece, got);
        terminal.sendCount += got;
    }
    return 1;
}

// Whether the byte at `i` ends a line: an LF, or a CR not followed by an LF.
BOOL EndsLine(DWORD i) {
    const BYTE b = terminal.sendBuffer[i];
    if (b == kLf) return 1;
    return b == kCr && (i + 1 >= terminal.sendCount || terminal.sendBuffer[i + 1] != kLf);
}

// The bytes from sendSent to the next point where pacing waits: one character (a CR LF
// whole) with a character delay, up to the next line end with only a line delay, all that
// is ready when unpaced. *lineEnd: the run ends a line.
DWORD NextRun(BOOL* lineEnd) {
    *lineEnd = 0;
    const DWORD start = terminal.sendSent;
    if (terminal.charDelayMs == 0 && terminal.lineDelayMs == 0)
        return terminal.sendCount - start;
    for (DWORD i = start; i < terminal.sendCount; ++i) {
        if (EndsLine(i)) {
            *lineEnd = 1;
            return i + 1 - start;
        }
        if (terminal.charDelayMs > 0 && terminal.sendBuffer[i] != kCr) return i + 1 - start;
    }
    return terminal.sendCount - start;
}

// Writes a run; FALSE when the port is closed or gone, or the write failed.
BOOL WriteRun(DWORD run, DWORD* written) {
    *written = 0;
    if (terminal.hPort == INVALID_HANDLE_VALUE) return 0;
    if (WriteFile(terminal.hPort, terminal.sendBuffer + terminal.sendSent, run, written, nullptr))
        return 1;
    // The pump reports a gone device at the next tick, as it does for typing.
    if (GetLastError() == ERROR_DEV_NOT_EXIST) terminal.portGone = 1;
    return 0;
}

}  // namespace

void ChooseEnterSends(WORD id) {
    terminal.enterSends = static_cast<DWORD>(id - ID_ENTER_CR);
    terminal.lineEndHalfSent = 0;
    CheckMenuRadioItem(terminal.hMenu, ID_ENTER_CR, ID_ENTER_CRLF, id, MF_BYCOMMAND);
    KeepSettings(KEEP_ENTER_SENDS);
}

BOOL PaceDue() {
    if (terminal.charDelayMs == 0 && terminal.lineDelayMs == 0) return 1;
    return static_cast<int32_t>(GetTickCount() - terminal.pacedAt) >= 0;
}

BOOL PaceAfter(HWND hwnd, BOOL lineEnd) {
    const DWORD delay = lineEnd ? terminal.lineDelayMs : terminal.charDelayMs;
    if (delay == 0) return 0;
    terminal.pacedAt = GetTickCount() + delay;
    SetTimer(hwnd, ID_PACING_TIMER, delay, nullptr);
    return 1;
}

void OnPacingTimer(HWND hwnd) {
    FeedTyping(hwnd);
    FeedSending(hwnd);
    if (!TypingWaits() && !SendingRuns()) KillTimer(hwnd, ID_PACING_TIMER);
}

BOOL SendingRuns() {
    return terminal.transfer == TRANSFER_TEXT_FILE || terminal.transfer == TRANSFER_HEX;
}

void FeedSending(HWND hwnd) {
    if (!SendingRuns() || !PaceDue()) return;
    for (DWORD given = 0; given < SEND_TICK_PIECES * SEND_PIECE;) {
        if (!FillSendBuffer()) {
            EndSendingSaying(u"\nLesefehler: Senden abgebrochen nach ", u" Bytes.\r");
            return;
        }
        if (terminal.sendSent >= terminal.sendCount) {
            EndSendingSaying(terminal.transfer == TRANSFER_HEX ? u"\nGesendet: "
                                                                : u"\nDatei gesendet: ",
                             u" Bytes.\r");
            return;
        }
        BOOL lineEnd = 0;
        const DWORD run = NextRun(&lineEnd);
        DWORD written = 0;
        const BOOL ok = WriteRun(run, &written);
        terminal.sendSent += written;
        terminal.sendWritten += written;
        given += written;
        if (!ok) {
            EndSendingSaying(u"\nSenden abgebrochen nach ", u" Bytes.\r");
            return;
        }
        if (written < run) return;  // the line takes no more now: the rest at the next tick
        if (PaceAfter(hwnd, lineEnd)) return;
    }
}

void CancelTransfer(HWND) {
    switch (terminal.transfer) {
        case TRANSFER_TEXT_FILE:
        case TRANSFER_HEX:
            EndSendingSaying(u"\nSenden abgebrochen nach ", u" Bytes.\r");
            break;
        default:
            // None runs. An XMODEM or YMODEM transfer is not this room's: CancelFileTransfer
            // (transfer/transfer.h) ends it with the protocol's cancel.
            break;
    }
}

void SayTransferRuns(HWND hwnd) {
    MessageBoxW(hwnd, u"Eine Übertragung läuft noch (Escape bricht sie ab).", u"Übertragung",
                MB_ICONWARNING);
}

// Starts sending what sendBuffer holds (Send Hex) or the open file (Send Text File).
void StartSending(HWND hwnd, DWORD transfer) {
    terminal.transfer = transfer;
    terminal.sendWritten = 0;
    terminal.sendCrPending = 0;
    terminal.pacedAt = GetTickCount();
    FeedSending(hwnd);
}
