// File transfers by XMODEM and YMODEM from the Transfer menu: the file or folder chosen,
// the protocol (transfer/modem.h) driven from the timer ticks, a status line in the
// history, Escape and Cancel Transfer.
//
// While a transfer runs, every tick gives the received bytes to the protocol instead of
// the receive pump: they are neither shown nor captured as text. The protocol takes only
// its own bytes; what the line brings after its end stays staged and is shown by the pump
// from the next tick on. A tick spends at most TRANSFER_TICK_BUDGET_MS in the transfer;
// ID_TRANSFER_TIMER ticks every TRANSFER_PERIOD_MS while it runs, so a block and its
// answer need not wait for the 36 ms tick; and after each tick a port notice
// (EnableCommNotification, WM_COMMNOTIFY) asks for the next one as soon as the line has
// brought what the protocol waits for (an answer; the rest of a block), so a block is
// answered, and the next block sent, within the tick its last byte arrives.
//
// While it runs, a progress bar (PROGRESS_CLASS, per mille of the bytes; empty while the
// size is unknown, as in an XMODEM receive) lies over the view's second line from the
// bottom, just above the status line: in kavlon-term a row of cells.
//
// The file dialogs: the platform's save dialog chooses the file to send (with
// OFN_FILEMUSTEXIST) and, for a receive, the file to write (XMODEM) or any name in the
// folder to receive into (YMODEM). One file per YMODEM send, as the dialog gives one.
#pragma once

#include "platform/wince.h"
#include "transfer/modem.h"

#define TRANSFER_TICK_BUDGET_MS 4u
#define TRANSFER_PERIOD_MS 1u
// The status line is written again at most this often.
#define TRANSFER_STATUS_EVERY_MS 250u

struct TransferState {
    ModemTransfer modem;
    BOOL on;
    // A tick is inside the transfer: a message box it opened (a received file that exists)
    // serves the timers, whose ticks must not enter it again.
    BOOL inTick;
    HANDLE port;        // the port it runs on; once the port is another (closed, reopened) it ends
    BOOL portLost;      // it ended so
    DWORD timeoutMs;    // the protocol's waits (MODEM_TIMEOUT_MS; tests shorten it)
    DWORD startedAt;
    DWORD shownAt;      // when the status line was last written
    uint64_t statusAt;  // where the status line begins in the history (HistoryEnd)
    HWND hProgress;     // the progress bar over the line above the status line
};

// Whether a transfer runs.
BOOL TransferRuns();
// ID_SEND_XMODEM, ID_SEND_YMODEM, ID_RECEIVE_XMODEM, ID_RECEIVE_YMODEM: asks for the file
// or folder and starts the transfer. Nothing while one runs; with the port closed the
// history says so and nothing starts.
void StartTransfer(HWND hwnd, WORD command);
// Escape or Cancel Transfer: the protocol's cancel; the next tick ends the transfer.
void CancelFileTransfer();
// One tick of a running transfer (every WM_TIMER and WM_COMMNOTIFY while one runs).
void TransferTick(HWND hwnd);
// The port is about to close (a reopen, the window closing): a running transfer is
// cancelled at once (its CANs written as far as the line takes them now), its file closed
// and its status line ended.
void DropTransfer(HWND hwnd);
