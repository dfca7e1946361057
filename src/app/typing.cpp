// Typing to the port: one typed unit as its byte, and what waits for the line (a paste,
// keys typed behind it), typed a bounded piece per tick so that neither the receive pump
// nor a close ever waits for a far end that does not read.
#include "app/app.h"
#include "app/state.h"
#include "line/settings.h"
#include "port/port.h"
#include "send/send.h"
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

// The bytes of a unit as the line carries it, `bytes` room for 4; their count. Latin-1:
// the unit's byte. UTF-8: the character's bytes; a high surrogate waits in the record for
// its low one (0 bytes now), and a surrogate without its partner goes as U+FFFD.
int EncodeTyped(WCHAR ch, BYTE* bytes) {
    if (!terminal.utf8) {
        bytes[0] = static_cast<BYTE>(ch);
        return 1;
    }
    DWORD c = ch;
    const WCHAR high = terminal.typedHighSurrogate;
    if (ch >= 0xD800 && ch <= 0xDBFF) {
        // A high surrogate after a high one: the first had no partner.
        if (high != 0) {
            terminal.typedHighSurrogate = 0;
            c = 0xFFFD;
        } else {
            terminal.typedHighSurrogate = ch;
            return 0;
        }
    } else if (ch >= 0xDC00 && ch <= 0xDFFF) {
        c = high != 0 ? 0x10000 + ((high - 0xD800u) << 10) + (ch - 0xDC00u) : 0xFFFD;
    } else if (high != 0) {
        // The high surrogate had no partner: a U+FFFD is typed for it before this unit.
        c = 0xFFFD;
    }
    int n;
    if (c < 0x80) {
        bytes[0] = static_cast<BYTE>(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<BYTE>(0xC0 | (c >> 6));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<BYTE>(0xE0 | (c >> 12));
        n = 3;
    } else {
        bytes[0] = static_cast<BYTE>(0xF0 | (c >> 18));
        n = 4;
    }
    for (int i = 1; i < n; ++i) {
        bytes[i] = static_cast<BYTE>(0x80 | ((c >> (6 * (n - 1 - i))) & 0x3F));
    }
    return n;
}

// Types one byte: written, then echoed. FALSE when the line did not take it.
BOOL TypeByte(HWND hwnd, BYTE b) {
    if (!SendTypedByte(b)) return 0;
    // A send that found the device gone: what the serial layer still held is shown and
    // the loss reported now, as the next tick would.
    if (terminal.portGone) PumpReceivedData(hwnd);
    if (terminal.localEcho) EchoPortByte(b);
    return 1;
}

// A line end (Enter, a pasted line end) as Enter sends it: CR, LF or CR LF. When the line
// takes a CR LF's CR but not its LF, lineEndHalfSent remembers it, so the unit's retry
// sends the LF alone: nothing doubled.
BOOL TypeLineEnd(HWND hwnd) {
    if (terminal.enterSends == ENTER_CRLF && !terminal.lineEndHalfSent) {
        if (!TypeByte(hwnd, static_cast<BYTE>(kCarriageReturn))) return 0;
        terminal.lineEndHalfSent = 1;
    }
    const WCHAR last = terminal.enterSends == ENTER_CR ? kCarriageReturn : kLineFeed;
    if (!TypeByte(hwnd, static_cast<BYTE>(last))) return 0;
    terminal.lineEndHalfSent = 0;
    return 1;
}

}  // namespace

BOOL TypeUnit(HWND hwnd, WCHAR ch) {
    if (ch == kCarriageReturn) return TypeLineEnd(hwnd);
    // Nothing the line could carry: not sent, and not echoed as if it had been.
    if (ch == kLineFeed || (ch > kLastByteUnit && !terminal.utf8)) return 1;
    BYTE bytes[4];
    const WCHAR highBefore = terminal.typedHighSurrogate;
    const int count = EncodeTyped(ch, bytes);
    // A high surrogate that had no partner went out as U+FFFD: this unit is typed after it.
    const BOOL again = highBefore != 0 && count > 0 && (ch < 0xDC00 || ch > 0xDFFF);
    // A line that took part of the bytes before it stopped: the rest goes now.
    for (int i = terminal.typedBytesSent; i < count; ++i) {
        if (!TypeByte(hwnd, bytes[i])) {
            terminal.typedBytesSent = static_cast<BYTE>(i);
            terminal.typedHighSurrogate = highBefore;
            return 0;
        }
        terminal.typedBytesSent = static_cast<BYTE>(i + 1);
    }
    terminal.typedBytesSent = 0;
    if (again) {
        terminal.typedHighSurrogate = 0;
        return TypeUnit(hwnd, ch);
    }
    if (ch >= 0xDC00 && ch <= 0xDFFF) terminal.typedHighSurrogate = 0;
    return 1;
}

BOOL TypingWaits() { return WaitingUnits() > 0; }

BOOL QueueTyping(const WCHAR* units, size_t count, BOOL pasted) {
    const size_t waiting = WaitingUnits();
    // The block is a DWORD count of units: a text that would not fit is not taken.
    if (count > 0xFFFFFFFFu / (2 * sizeof(WCHAR)) - waiting) return 0;
    if (terminal.typeAheadCount + count > terminal.typeAheadCapacity) {
        // A new block twice what it must hold, so that keys arriving one at a time behind
        // a paste the line holds up (a terminal without bracketed paste types a paste as
        // keys) cost a copy now and then, not a copy of everything waiting at every key.
        // Only what still waits moves over.
        const size_t capacity = 2 * (waiting + count);
        WCHAR* block = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, capacity * sizeof(WCHAR)));
        if (block == nullptr) return 0;
        if (waiting > 0) {
            memcpy(block, terminal.typeAhead + terminal.typeAheadSent, waiting * sizeof(WCHAR));
        }
        LocalFree(terminal.typeAhead);
        terminal.typeAhead = block;
        terminal.typeAheadCount = static_cast<DWORD>(waiting);
        terminal.typeAheadSent = 0;
        terminal.typeAheadCapacity = static_cast<DWORD>(capacity);
    }
    const size_t added =
        CopyTyped(terminal.typeAhead + terminal.typeAheadCount, units, count, pasted);
    terminal.typeAheadCount += static_cast<DWORD>(added);
    return 1;
}

void DropTypeAhead() {
    terminal.lineEndHalfSent = 0;  // the rest of a CR LF goes with the rest
    LocalFree(terminal.typeAhead);
    terminal.typeAhead = nullptr;
    terminal.typeAheadCount = 0;
    terminal.typeAheadSent = 0;
    terminal.typeAheadCapacity = 0;
    terminal.typedBytesSent = 0;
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
    // Keys wait behind a transfer; paced typing waits for its time (the pacing timer).
    if (terminal.transfer != TRANSFER_NONE || !PaceDue()) return;
    for (int i = 0; i < TYPE_TICK_UNITS && TypingWaits(); ++i) {
        const WCHAR unit = terminal.typeAhead[terminal.typeAheadSent];
        if (!TypeUnit(hwnd, unit)) return;
        // A write that found the device gone has ended the paste (ClosePortIfGone).
        if (terminal.typeAhead == nullptr) return;
        ++terminal.typeAheadSent;
        if (TypingWaits() && PaceAfter(hwnd, unit == kCarriageReturn)) return;
    }
    if (!TypingWaits()) DropTypeAhead();
}
