// The serial port: opening with the speed, framing, flow and modem lines in force,
// closing, sending, and handing out received bytes one at a time through the staging buffer.
#include "port/port.h"

#include "app/app.h"
#include "app/state.h"
#include "line/settings.h"
#include "ui/commandbar.h"
#include "ui/resource_ids.h"
#include "view/history.h"
#include "view/stamps.h"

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

// Puts the settings in force on a port just opened. A network port may not have them yet:
// its far end answers later (SetCommState says ERROR_IO_PENDING), and a later tick asks again.
enum Applied { APPLY_FAILED, APPLY_DONE, APPLY_PENDING };
static Applied ApplySettings(HANDLE port) {
    if (port == INVALID_HANDLE_VALUE) return APPLY_FAILED;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return APPLY_FAILED;
    ApplyLineSettings(&dcb);
    if (SetCommState(port, &dcb)) return APPLY_DONE;
    return GetLastError() == ERROR_IO_PENDING ? APPLY_PENDING : APPLY_FAILED;
}

// Notes a device found gone by the call on the port that just failed.
static void NoteIfGone() {
    if (GetLastError() == ERROR_DEV_NOT_EXIST) terminal.portGone = 1;
}

static HANDLE CreatePortHandle() {
    return CreateFileW(terminal.portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

static BOOL StartsWith(LPCWSTR text, LPCWSTR start) {
    size_t i = 0;
    while (start[i] != 0 && text[i] == start[i]) ++i;
    return start[i] == 0;
}

BOOL IsNetworkPort(LPCWSTR name) {
    return StartsWith(name, u"rfc2217://") || StartsWith(name, u"tcp://");
}

// The network port portName stands for (itself, or the one a COMn: resolves to) into
// `target`; FALSE when it stands for none.
static BOOL NetworkTarget(WCHAR* target) {
    WCHAR found[PORT_NAME_UNITS + 1];
    if (IsNetworkPort(terminal.portName)) {
        wcscpy(target, terminal.portName);
        return 1;
    }
    if (!QueryDosDeviceW(terminal.portName, found, PORT_NAME_UNITS + 1) || !IsNetworkPort(found))
        return 0;
    wcscpy(target, found);
    return 1;
}

// "\nÖffne " and portName; a COMn: that stands for a network port names it too.
static void AppendOpening() {
    AppendHistory(u"\nÖffne ");
    AppendHistory(terminal.portName);
    WCHAR target[PORT_NAME_UNITS];
    if (IsNetworkPort(terminal.portName) || !NetworkTarget(target)) return;
    AppendHistory(u" = ");
    AppendHistory(target);
}

// The end of OpenPort's "Öffne" line for the port whose settings were applied (`applied`)
// or not (the port, if any, is closed here): the settings and "Port geöffnet.", or
// " ...Fehler!".
static BOOL EndOpen(HANDLE port, BOOL applied) {
    terminal.hOpening = INVALID_HANDLE_VALUE;
    terminal.openQuiet = 0;
    if (!applied && port != INVALID_HANDLE_VALUE) CloseHandle(port);
    terminal.hPort = applied ? port : INVALID_HANDLE_VALUE;
    if (terminal.hPort == INVALID_HANDLE_VALUE) {
        AppendHistory(u" ...Fehler!\r");
        SetLocalEcho(1);
        ShowLineMarks();
        return 0;
    }
    // A raw TCP port carries bytes only: no framing reaches the far end's line.
    WCHAR framing[4];
    FramingText(framing);
    WCHAR target[PORT_NAME_UNITS];
    const BOOL raw = NetworkTarget(target) && StartsWith(target, u"tcp://");
    AppendHistory(u" ");
    AppendHistory(raw ? u"raw" : framing);
    AppendHistory(u"\rPort geöffnet.\r");

    // Typing never holds a tick: a write gives up after a few ms with what the line took.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = TYPE_WRITE_TIMEOUT_MS;
    SetCommTimeouts(terminal.hPort, &timeouts);

    terminal.portArrivalTimes = 0;  // a new handle keeps none until a refill asks
    memset(terminal.rxBuffer, 0, sizeof terminal.rxBuffer);
    terminal.rxIndex = 0;
    terminal.rxCount = 0;
    SetLocalEcho(0);
    ShowLineMarks();
    return 1;
}

// OpenPort after its "Öffne" line, for the handle the open gave. A port whose far end has
// not answered yet is left to FinishPortOpen; it counts as not failed (1).
static BOOL SettleOpenedPort(HANDLE port) {
    terminal.portWatch = 0;
    terminal.portGone = 0;
    const Applied applied = ApplySettings(port);
    if (applied == APPLY_PENDING) {
        terminal.hOpening = port;
        terminal.openQuiet = 0;
        return 1;
    }
    terminal.openAtStart = 0;
    return EndOpen(port, applied == APPLY_DONE);
}

BOOL OpenPort() {
    AppendOpening();
    return SettleOpenedPort(CreatePortHandle());
}

void ShowOpenFailure() {
    terminal.openAtStart = 0;
    // At start-up hMainWnd is still empty, so the box has no owner.
    MessageBoxW(terminal.hMainWnd, u"Kann COM Port nicht öffnen", u"COM Port Fehler",
                MB_ICONWARNING);
}

void FinishPortOpen() {
    const HANDLE port = terminal.hOpening;
    if (port == INVALID_HANDLE_VALUE) return;
    const Applied applied = ApplySettings(port);
    if (applied == APPLY_PENDING) return;
    if (terminal.openQuiet) {
        // The watch's attempt: a server still away is watched for further; one that is
        // back is opened with OpenPort's texts, or refuses the settings and is reported.
        const BOOL refused = applied == APPLY_FAILED && GetLastError() == ERROR_INVALID_PARAMETER;
        if (applied == APPLY_FAILED && !refused) {
            CloseHandle(port);
            terminal.hOpening = INVALID_HANDLE_VALUE;
            terminal.openQuiet = 0;
            return;
        }
        terminal.portWatch = 0;
        AppendOpening();
        EndOpen(port, applied == APPLY_DONE);
        InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
        return;
    }
    const BOOL atStart = terminal.openAtStart;
    const BOOL echo = terminal.localEcho;
    terminal.openAtStart = 0;
    const BOOL opened = EndOpen(port, applied == APPLY_DONE);
    InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
    if (!opened && atStart) {
        // As at start-up: the box, and local echo as the kept switches left it.
        SetLocalEcho(echo);
        ShowOpenFailure();
    }
}

BOOL ClosePort() {
    terminal.portGone = 0;
    terminal.openAtStart = 0;
    if (terminal.hOpening != INVALID_HANDLE_VALUE) {
        // An open still under way is given up.
        CloseHandle(terminal.hOpening);
        terminal.hOpening = INVALID_HANDLE_VALUE;
        terminal.openQuiet = 0;
    }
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

// Time stamps: the open port keeps the arrival times of its blocks while stamps are
// wanted, and only then (a slow line then wakes the serial layer's reader for each block).
static void FollowArrivalTimes(BOOL wanted) {
    terminal.portArrivalTimes = wanted;
    SetCommArrivalTimes(terminal.hPort, wanted);
}

// A refill while stamps are wanted: one arrival block at most, each byte given its time.
static DWORD RefillStamped(DWORD want) {
    SYSTEMTIME arrived;
    DWORD got = 0;
    if (!ReadCommBlock(terminal.hPort, terminal.rxBuffer, want, &got, &arrived)) {
        NoteIfGone();
        return 0;
    }
    if (got > want) got = want;
    const DWORD ms = MsOfDay(&arrived);
    for (DWORD i = 0; i < got; ++i) terminal.rxArrived[i] = ms;
    return got;
}

DWORD PortByteArrival() {
    const int32_t i = terminal.rxIndex - 1;
    // Bytes staged before stamps were wanted have no time: they are taken as arriving now.
    if (!terminal.rxTimed || i < 0 || i >= RX_BUFFER_SIZE) return NowMsOfDay();
    return terminal.rxArrived[i];
}

WORD ReadPortByte() {
    if (terminal.rxIndex < terminal.rxCount && terminal.rxIndex < RX_BUFFER_SIZE)
        return terminal.rxBuffer[terminal.rxIndex++];
    // Closed: the counters stay, so bytes echoed later are still handed out in order.
    if (terminal.hPort == INVALID_HANDLE_VALUE) return NO_BYTE;

    // Asked before the queue: the times are kept from this tick on, for what comes next.
    const BOOL stamped = StampsWanted();
    if (stamped != terminal.portArrivalTimes) FollowArrivalTimes(stamped);
    terminal.rxCount = 0;
    terminal.rxIndex = 0;
    DWORD waiting = QueryInputQueue();
    if (waiting == 0) return NO_BYTE;
    // Never ask for more than the driver reported waiting.
    DWORD want = waiting < RX_REFILL_MAX + 1 ? waiting : RX_REFILL_MAX;
    DWORD got = 0;
    terminal.rxTimed = stamped;
    if (stamped) {
        got = RefillStamped(want);
    } else if (!ReadFile(terminal.hPort, terminal.rxBuffer, want, &got, nullptr)) {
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
    // Echoed bytes count as arrived when they were typed (staged bytes without a time of
    // their own as arriving now).
    if (StampsWanted()) {
        const DWORD now = NowMsOfDay();
        for (int32_t i = terminal.rxIndex; !terminal.rxTimed && i < terminal.rxCount; ++i)
            terminal.rxArrived[i] = now;
        terminal.rxTimed = 1;
        terminal.rxArrived[terminal.rxCount] = now;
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
    terminal.watchRetryAt = 0;
    return 1;
}

void WatchGonePort(HWND hwnd) {
    FinishPortOpen();
    // The watch's own attempt at a network port is under way: FinishPortOpen ends it.
    if (!terminal.portWatch || terminal.hOpening != INVALID_HANDLE_VALUE) return;
    if (++terminal.watchTicks % WATCH_EVERY_TICKS != 0) return;
    if (terminal.watchTicks < terminal.watchRetryAt) return;
    if (GetFileAttributesW(terminal.portName) == INVALID_FILE_ATTRIBUTES) {
        terminal.deviceBackAt = 0;  // (still or again) away: its grace starts at its return
        return;
    }
    if (terminal.deviceBackAt == 0) terminal.deviceBackAt = terminal.watchTicks;
    const HANDLE port = CreatePortHandle();
    const BOOL inGrace = terminal.watchTicks - terminal.deviceBackAt < WATCH_GRACE_TICKS;
    if (port == INVALID_HANDLE_VALUE && inGrace) return;
    const Applied applied = ApplySettings(port);
    if (applied == APPLY_PENDING) {
        // A network port: whether its server is back is known only once connected. The
        // attempt ends quietly if not (FinishPortOpen), and the next comes a second later.
        terminal.hOpening = port;
        terminal.openQuiet = 1;
        terminal.watchRetryAt = terminal.watchTicks + WATCH_NETWORK_TICKS;
        return;
    }
    terminal.portWatch = 0;
    terminal.portGone = 0;
    AppendOpening();
    EndOpen(port, applied == APPLY_DONE);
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
