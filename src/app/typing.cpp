// Typing to the port: one typed unit as its byte, and what waits for the line (a paste,
// keys typed behind it), typed a bounded piece per tick so that neither the receive pump
// nor a close ever waits for a far end that does not read.
#include "app/app.h"
#include "app/state.h"
#include "port/port.h"
#include "view/pump.h"

namespace {

const WCHAR kLineFeed = 10;
const WCHAR kCarriageReturn = 13;
// The port's character set is Latin-1: one byte per unit up to here.
const WCHAR kLastByteUnit = 0xFF;

DWORD WaitingUnits() { return terminal.typeAheadCount - terminal.typeAheadSent; }

// Copies `count` pasted or typed units to `to`; a paste's line ends become one CR each.
// Returns the units written.
size_t CopyTyped(WCHAR* to, const WCHAR* from, size_t count, BOOL pasted) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        WCHAR unit = from[i];
        if (pasted && unit == kCarriageReturn && i + 1 < count && from[i + 1] == kLineFeed) ++i;
        if (pasted && unit == kLineFeed) unit = kCarriageReturn;
        to[n++] = unit;
    }
    return n;
}

}  // namespace

BOOL TypeUnit(HWND hwnd, WCHAR ch) {
    // Nothing the line could carry: not sent, and not echoed as if it had been.
    if (ch == kLineFeed || ch > kLastByteUnit) return 1;
    const BYTE b = static_cast<BYTE>(ch);
    if (!SendTypedByte(b)) return 0;
    // A send that found the device gone: what the serial layer still held is shown and
    // the loss reported now, as the next tick would.
    if (terminal.portGone) PumpReceivedData(hwnd);
    if (terminal.localEcho) EchoPortByte(b);
    return 1;
}

BOOL TypingWaits() { return WaitingUnits() > 0; }

BOOL QueueTyping(const WCHAR* units, size_t count, BOOL pasted) {
    const size_t waiting = WaitingUnits();
    // The block is a DWORD count of units: a text that would not fit is not taken.
    if (count > 0xFFFFFFFFu / sizeof(WCHAR) - waiting) return 0;
    WCHAR* block = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (waiting + count) * sizeof(WCHAR)));
    if (block == nullptr) return 0;
    // Only what still waits moves over: the block never holds what was typed already.
    if (waiting > 0) memcpy(block, terminal.typeAhead + terminal.typeAheadSent, waiting * sizeof(WCHAR));
    const size_t added = CopyTyped(block + waiting, units, count, pasted);
    LocalFree(terminal.typeAhead);
    terminal.typeAhead = block;
    terminal.typeAheadCount = static_cast<DWORD>(waiting + added);
    terminal.typeAheadSent = 0;
    return 1;
}

void DropTypeAhead() {
    LocalFree(terminal.typeAhead);
    terminal.typeAhead = nullptr;
    terminal.typeAheadCount = 0;
    terminal.typeAheadSent = 0;
}

LRESULT OnPaste(HWND hwnd) {
    if (!OpenClipboard(hwnd)) return 0;
    const WCHAR* text = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT));
    BOOL queued = 1;
    if (text != nullptr) queued = QueueTyping(text, wcslen(text), TRUE);
    CloseClipboard();
    if (!queued) {
        MessageBoxW(hwnd, u"Zu wenig Speicher zum Einfügen", u"Einfügen", MB_ICONWARNING);
    }
    return 0;
}

void FeedTyping(HWND hwnd) {
    for (int i = 0; i < TYPE_TICK_UNITS && TypingWaits(); ++i) {
        if (!TypeUnit(hwnd, terminal.typeAhead[terminal.typeAheadSent])) return;
        // A write that found the device gone has ended the paste (ClosePortIfGone).
        if (terminal.typeAhead == nullptr) return;
        ++terminal.typeAheadSent;
    }
    if (!TypingWaits()) DropTypeAhead();
}
