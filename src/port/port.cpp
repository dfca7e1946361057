// The serial port: opening with the speed, framing, flow and modem lines in force,
// closing, sending, and handing out received bytes one at a time through the staging buffer.
#include "port/port.h"

#include "app/app.h"
#include "app/state.h"
#include "line/settings.h"
#include "ui/commandbar.h"
#include "ui/resource_ids.h"
#include "view/history.h"

// Switches local echo and its check mark in the menu.
static void SetLocalEcho(BOOL on) {
    terminal.localEcho = on;
    CheckMenuItem(terminal.hMenu, ID_LOCAL_ECHO, on ? MF_CHECKED : MF_UNCHECKED);
}

// Applies the line settings in force to what the driver reported; the other fields stay.
static void ApplyLineSettings(DCB* dcb) {
    dcb->BaudRate = terminal.baudRate;
    dcb->ByteSize = static_cast<BYTE>(terminal.byteSize);
    dcb->Parity = static_cast<BYTE>(terminal.parity);
    dcb->fParity = terminal.parity != NOPARITY;
    dcb->StopBits = static_cast<BYTE>(terminal.stopBits);
    const bool rtsCts = terminal.flow == FLOW_RTSCTS;
    const bool xonXoff = terminal.flow == FLOW_XONXOFF;
    dcb->fOutxCtsFlow = rtsCts;
    // Under RTS/CTS the driver drives RTS; otherwise it is the user's line.
    dcb->fRtsControl = rtsCts          ? RTS_CONTROL_HANDSHAKE
                       : terminal.rtsOn ? RTS_CONTROL_ENABLE
                                        : RTS_CONTROL_DISABLE;
    dcb->fOutX = xonXoff;
    dcb->fInX = xonXoff;
    if (xonXoff) {
        dcb->XonChar = 0x11;
        dcb->XoffChar = 0x13;
    }
    dcb->fOutxDsrFlow = 0;
    dcb->fDtrControl = terminal.dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb->fDsrSensitivity = 0;
    dcb->fAbortOnError = 0;
}

// Puts the settings in force on a port just opened. A device that refuses them (a speed
// it cannot make, a framing it does not carry) is closed again: the open has failed.
static HANDLE ApplyOrClose(HANDLE port) {
    if (port == INVALID_HANDLE_VALUE) return port;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    BOOL applied = GetCommState(port, &dcb);
    if (applied) {
        ApplyLineSettings(&dcb);
        applied = SetCommState(port, &dcb);
    }
    if (applied) return port;
    CloseHandle(port);
    return INVALID_HANDLE_VALUE;
}

// Notes a device found gone by the call on the port that just failed.
static void NoteIfGone() {
    if (GetLastError() == ERROR_DEV_NOT_EXIST) terminal.portGone = 1;
}

static HANDLE CreatePortHandle() {
    return CreateFileW(terminal.portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

// OpenPort after its "Öffne" line, for the handle the open gave.
static BOOL SettleOpenedPort(HANDLE port) {
    terminal.portWatch = 0;
    terminal.portGone = 0;
    terminal.hPort = ApplyOrClose(port);
    if (terminal.hPort == INVALID_HANDLE_VALUE) {
        AppendHistory(u" ...Fehler!\r");
        SetLocalEcho(1);
        ShowLineMarks();
        return 0;
    }
    WCHAR framing[4];
    FramingText(framing);
    AppendHistory(u" ");
    AppendHistory(framing);
    AppendHistory(u"\rPort geöffnet.\r");

    // Typing never holds a tick: a write gives up after a few ms with what the line took.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = TYPE_WRITE_TIMEOUT_MS;
    SetCommTimeouts(terminal.hPort, &timeouts);

    memset(terminal.rxBuffer, 0, sizeof terminal.rxBuffer);
    terminal.rxIndex = 0;
    terminal.rxCount = 0;
    SetLocalEcho(0);
    ShowLineMarks();
    return 1;
}

BOOL OpenPort() {
    AppendHistory(u"\nÖffne ");
    AppendHistory(terminal.portName);
    return SettleOpenedPort(CreatePortHandle());
}

BOOL ClosePort() {
    terminal.portGone = 0;
    if (terminal.hPort == INVALID_HANDLE_VALUE) return 1;
    HANDLE port = terminal.hPort;
    terminal.hPort = INVALID_HANDLE_VALUE;
    // A UART may keep the break state after the close; the timer finds it ended.
    if (terminal.breakOn) EscapeCommFunction(port, CLRBREAK);
    terminal.breakOn = 0;
    return CloseHandle(port);
}

// Switches a modem line of the record and sets it on the open port.
static void ToggleLine(BOOL TerminalState::*field, DWORD raise, DWORD lower, DWORD keep) {
    BOOL& on = terminal.*field;
    on = !on;
    if (terminal.hPort != INVALID_HANDLE_VALUE &&
        !EscapeCommFunction(terminal.hPort, on ? raise : lower))
        NoteIfGone();
    KeepSettings(keep);
    ShowLineMarks();
}

void ToggleDtr() { ToggleLine(&TerminalState::dtrOn, SETDTR, CLRDTR, KEEP_DTR); }

void ToggleRts() {
    if (terminal.flow == FLOW_RTSCTS) return;
    ToggleLine(&TerminalState::rtsOn, SETRTS, CLRRTS, KEEP_RTS);
}

void SendBreak(HWND hwnd) {
    if (terminal.hPort == INVALID_HANDLE_VALUE || terminal.breakOn) return;
    if (!EscapeCommFunction(terminal.hPort, SETBREAK)) {
        NoteIfGone();
        return;
    }
    terminal.breakOn = 1;
    SetTimer(hwnd, ID_BREAK_TIMER, BREAK_MS, nullptr);
}

void EndBreak(HWND hwnd) {
    KillTimer(hwnd, ID_BREAK_TIMER);
    if (!terminal.breakOn) return;
    terminal.breakOn = 0;
    if (!EscapeCommFunction(terminal.hPort, CLRBREAK)) NoteIfGone();
}

BOOL SendTypedByte(BYTE b) {
    if (terminal.hPort == INVALID_HANDLE_VALUE || b == 0) return 1;
    DWORD written = 0;
    if (!WriteFile(terminal.hPort, &b, 1, &written, nullptr)) {
        NoteIfGone();
        return 1;
    }
    return written == 1;
}

DWORD QueryInputQueue() {
    terminal.commErrors = 0;
    if (terminal.hPort == INVALID_HANDLE_VALUE) return 0;
    if (!ClearCommError(terminal.hPort, &terminal.commErrors, &terminal.comStat)) {
        NoteIfGone();
        return 0;
    }
    // The call has cleared the errors: this tick reads nothing, the next one reads normally.
    if (terminal.commErrors != 0) return 0;
    return terminal.comStat.cbInQue;
}

WORD ReadPortByte() {
    if (terminal.rxIndex < terminal.rxCount && terminal.rxIndex < RX_BUFFER_SIZE)
        return terminal.rxBuffer[terminal.rxIndex++];
    // Closed: the counters stay, so bytes echoed later are still handed out in order.
    if (terminal.hPort == INVALID_HANDLE_VALUE) return NO_BYTE;

    terminal.rxCount = 0;
    terminal.rxIndex = 0;
    DWORD waiting = QueryInputQueue();
    if (waiting == 0) return NO_BYTE;
    // Never ask for more than the driver reported waiting.
    DWORD want = waiting < RX_REFILL_MAX + 1 ? waiting : RX_REFILL_MAX;
    DWORD got = 0;
    if (!ReadFile(terminal.hPort, terminal.rxBuffer, want, &got, nullptr)) {
        NoteIfGone();
        return NO_BYTE;
    }
    if (got > want) got = want;
    terminal.rxCount = static_cast<int32_t>(got);
    if (got == 0) return NO_BYTE;
    terminal.rxIndex = 1;
    return terminal.rxBuffer[0];
}

void EchoPortByte(BYTE b) {
    if (terminal.rxIndex >= terminal.rxCount) {
        // Everything staged has been shown: start again at the front.
        terminal.rxIndex = 0;
        terminal.rxCount = 0;
    } else if (terminal.rxCount >= RX_BUFFER_SIZE) {
        // Full of bytes not yet shown: this one is not echoed.
        return;
    }
    terminal.rxBuffer[terminal.rxCount++] = b;
}

BOOL ClosePortIfGone() {
    if (!terminal.portGone) return 0;
    ClosePort();
    // What waits to be typed (a paste) was meant for the device that went: typed to the
    // closed port it would only be echoed, or nothing.
    DropTypeAhead();
    AppendHistory(u"\nVerbindung zu ");
    AppendHistory(terminal.portName);
    AppendHistory(u" getrennt!\r");
    terminal.portWatch = 1;
    terminal.watchTicks = 0;
    terminal.deviceBackAt = 0;
    return 1;
}

void WatchGonePort(HWND hwnd) {
    if (!terminal.portWatch) return;
    if (++terminal.watchTicks % WATCH_EVERY_TICKS != 0) return;
    if (GetFileAttributesW(terminal.portName) == INVALID_FILE_ATTRIBUTES) {
        terminal.deviceBackAt = 0;  // (still or again) away: its grace starts at its return
        return;
    }
    if (terminal.deviceBackAt == 0) terminal.deviceBackAt = terminal.watchTicks;
    const HANDLE port = CreatePortHandle();
    const BOOL inGrace = terminal.watchTicks - terminal.deviceBackAt < WATCH_GRACE_TICKS;
    if (port == INVALID_HANDLE_VALUE && inGrace) return;
    AppendHistory(u"\nÖffne ");
    AppendHistory(terminal.portName);
    SettleOpenedPort(port);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// ---- The port as a file transfer uses it: bytes in blocks, not one at a time. ----------

DWORD StagePortBytes() {
    if (terminal.rxIndex < terminal.rxCount) return terminal.rxCount - terminal.rxIndex;
    if (ReadPortByte() == NO_BYTE) return 0;
    --terminal.rxIndex;  // handed back: the caller takes it with the rest
    return terminal.rxCount - terminal.rxIndex;
}

DWORD SendPortBlock(const BYTE* bytes, DWORD count) {
    if (terminal.hPort == INVALID_HANDLE_VALUE || count == 0) return 0;
    DWORD written = 0;
    if (!WriteFile(terminal.hPort, bytes, count, &written, nullptr)) NoteIfGone();
    return written < count ? written : count;
}
