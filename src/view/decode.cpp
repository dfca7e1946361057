// The receive pump's text display with the reading switches on: line ends on LF, UTF-8,
// and escape sequences read for their colours.
#include "view/decode.h"

#include "app/state.h"
#include "view/colours.h"

namespace {

const BYTE kBell = 0x07;
const BYTE kLineFeed = 0x0A;
const BYTE kCarriageReturn = 0x0D;
const BYTE kCancel = 0x18;
const BYTE kSubstitute = 0x1A;
const BYTE kEscape = 0x1B;
const WCHAR kReplacement = 0xFFFD;
// A number in an SGR sequence is read up to here; more digits change nothing.
const DWORD kLargestParameter = 99999;

// The 16 colours as they show on the view's white: the dark ones deep enough to read
// (yellow as a dark yellow, "white" as a mid grey), the bright ones lighter but still
// readable; the 8 of 30..37 and 40..47, then the bright 8 of 90..97, 100..107 and bold.
const COLORREF kSixteen[16] = {
    RGB(0, 0, 0),       RGB(170, 0, 0),     RGB(0, 128, 0),     RGB(140, 100, 0),
    RGB(0, 0, 170),     RGB(150, 0, 150),   RGB(0, 120, 130),   RGB(110, 110, 110),
    RGB(80, 80, 80),    RGB(225, 30, 30),   RGB(0, 170, 0),     RGB(185, 145, 0),
    RGB(40, 80, 240),   RGB(200, 0, 200),   RGB(0, 160, 175),   RGB(150, 150, 150),
};

// The second of CR LF or LF CR joins the line end the first made; CR CR and LF LF are two.
void EndLine(PumpStaging* s, BYTE b) {
    if (terminal.lineEndByte != 0 && terminal.lineEndByte != b) {
        terminal.lineEndByte = 0;
        return;
    }
    StageLineEnd(s);
    terminal.lineEndByte = b;
}

void Show(PumpStaging* s, const WCHAR* units, int count) {
    terminal.lineEndByte = 0;
    StageCharacter(s, units, count);
}

void ShowReplacement(PumpStaging* s) { Show(s, &kReplacement, 1); }

// A control byte, received or decoded: CR (and LF when switched on) ends a line, every
// other one is dropped without breaking a CR LF pair.
void Control(PumpStaging* s, DWORD c) {
    if (c == kCarriageReturn || (c == kLineFeed && terminal.newLineOnLf)) {
        EndLine(s, static_cast<BYTE>(c));
    }
}

// A byte shown as itself (ASCII, or Latin-1 with UTF-8 off): the Input Filter's rule.
void ShowByte(PumpStaging* s, BYTE b, int threshold) {
    if (b < 0x20) {
        Control(s, b);
        return;
    }
    const WCHAR unit = b > threshold ? u'.' : static_cast<WCHAR>(b);
    Show(s, &unit, 1);
}

// A character decoded from two to four bytes (U+0080..U+10FFFF, no surrogate).
void ShowDecoded(PumpStaging* s, DWORD c) {
    WCHAR units[2];
    if (c < 0xA0) return;  // C1 controls: dropped as control bytes are
    if (c == WRAP_MARK) {
        units[0] = u'c';
        units[1] = 0x030C;  // combining caron: the same letter, never a wrap mark
        Show(s, units, 2);
        return;
    }
    if (c > 0xFFFF) {
        c -= 0x10000;
        units[0] = static_cast<WCHAR>(0xD800 + (c >> 10));
        units[1] = static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
        Show(s, units, 2);
        return;
    }
    units[0] = static_cast<WCHAR>(c);
    Show(s, units, 1);
}

// A byte that starts a character of two to four bytes: the bits it carries and the range
// the next byte must lie in, which keeps out overlong forms (E0, F0), surrogates (ED) and
// code points above U+10FFFF (F4). FALSE for a byte that cannot start one.
BOOL StartSequence(BYTE b) {
    BYTE need = 0, lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
    } else {
        return 0;
    }
    terminal.utf8Need = need;
    terminal.utf8Lower = lower;
    terminal.utf8Upper = upper;
    terminal.utf8Code = b & (0x3Fu >> need);
    return 1;
}

void EndEscape() { terminal.escState = ESC_NONE; }

void StartEscape() {
    terminal.escState = ESC_START;
    terminal.escLength = 1;
    terminal.escParams = 0;
}

COLORREF SgrColour(DWORD sgr, BOOL bright) {
    if (sgr & SGR_INDEX) {
        int n = static_cast<int>(sgr & 0xFF);
        if (bright && n < 8) n += 8;
        return PaletteColour(n);
    }
    if (sgr & SGR_RGB) return sgr & 0xFFFFFF;
    return CLR_INVALID;
}

// The colour of 38 or 48 from the numbers after it: 5;n or 2;r;g;b, and in the colon
// form also 2:id:r:g:b. 0 for a form not understood.
DWORD ExtendedColour(const DWORD* v, int count, BOOL colonForm) {
    if (count >= 2 && v[0] == 5 && v[1] <= 255) return SGR_INDEX | v[1];
    if (count >= 4 && v[0] == 2) {
        const DWORD* rgb = colonForm && count >= 5 ? v + 2 : v + 1;
        if (rgb[0] <= 255 && rgb[1] <= 255 && rgb[2] <= 255) {
            return SGR_RGB | RGB(rgb[0], rgb[1], rgb[2]);
        }
    }
    return 0;
}

// How many numbers 38 or 48 takes in the semicolon form: 5;n or 2;r;g;b.
int ExtendedLength(const DWORD* v, int count) {
    if (count >= 1 && v[0] == 5) return count >= 2 ? 2 : count;
    if (count >= 1 && v[0] == 2) return count >= 4 ? 4 : count;
    return 0;
}

void ApplySgrNumber(DWORD v) {
    if (v == 0) {
        terminal.sgrText = 0;
        terminal.sgrBack = 0;
        terminal.sgrBold = 0;
        terminal.sgrReverse = 0;
    } else if (v == 1) {
        terminal.sgrBold = 1;
    } else if (v == 22) {
        terminal.sgrBold = 0;
    } else if (v == 7) {
        terminal.sgrReverse = 1;
    } else if (v == 27) {
        terminal.sgrReverse = 0;
    } else if (v >= 30 && v <= 37) {
        terminal.sgrText = SGR_INDEX | (v - 30);
    } else if (v == 39) {
        terminal.sgrText = 0;
    } else if (v >= 40 && v <= 47) {
        terminal.sgrBack = SGR_INDEX | (v - 40);
    } else if (v == 49) {
        terminal.sgrBack = 0;
    } else if (v >= 90 && v <= 97) {
        terminal.sgrText = SGR_INDEX | (v - 90 + 8);
    } else if (v >= 100 && v <= 107) {
        terminal.sgrBack = SGR_INDEX | (v - 100 + 8);
    }
    // Every other number (italic, underline, blink, fonts ...) is ignored.
}

// ESC [ ... m: the numbers, separated by ';' (and ':' inside one attribute), applied in
// order; the colour pair of what follows is made of the result.
void ApplySgr(PumpStaging* s) {
    DWORD v[ESC_MAX_BYTES];
    BOOL colon[ESC_MAX_BYTES];
    int n = 1;
    v[0] = 0;
    colon[0] = 0;
    for (int i = 0; i < terminal.escParams; ++i) {
        const BYTE c = terminal.escBytes[i];
        if (c >= '0' && c <= '9') {
            v[n - 1] = v[n - 1] * 10 + (c - '0');
            if (v[n - 1] > kLargestParameter) v[n - 1] = kLargestParameter;
        } else if (c == ';' || c == ':') {
            v[n] = 0;
            colon[n] = c == ':';
            ++n;
        } else {
            return;  // a private marker or an intermediate byte: not an SGR of ours
        }
    }
    for (int i = 0; i < n;) {
        int end = i + 1;
        while (end < n && colon[end]) ++end;
        if (v[i] == 38 || v[i] == 48) {
            DWORD colour;
            if (end > i + 1) {
                colour = ExtendedColour(v + i + 1, end - i - 1, TRUE);
            } else {
                const int taken = ExtendedLength(v + end, n - end);
                colour = ExtendedColour(v + end, taken, FALSE);
                end += taken;
            }
            if (colour != 0) (v[i] == 38 ? terminal.sgrText : terminal.sgrBack) = colour;
        } else {
            ApplySgrNumber(v[i]);
        }
        i = end;
    }
    COLORREF text = SgrColour(terminal.sgrText, terminal.sgrBold);
    COLORREF back = SgrColour(terminal.sgrBack, 0);
    if (terminal.sgrReverse) {
        const COLORREF swapped = text;
        text = back == CLR_INVALID ? RGB(255, 255, 255) : back;
        back = swapped == CLR_INVALID ? RGB(0, 0, 0) : swapped;
    }
    terminal.rxColours = InternColours(text, back);
    StageColours(s, terminal.rxColours);
}

// One byte inside an escape sequence. FALSE when the byte does not belong to it: the
// sequence has ended and the byte is read as text (a control byte, a byte above 0x7E, or
// one past ESC_MAX_BYTES).
BOOL ReadEscape(PumpStaging* s, BYTE b) {
    if (b == kCancel || b == kSubstitute) {
        EndEscape();
        return 1;
    }
    if (terminal.escLength >= ESC_MAX_BYTES) {
        EndEscape();
        return 0;
    }
    ++terminal.escLength;
    switch (terminal.escState) {
        case ESC_STRING:
            if (b == kBell) EndEscape();
            if (b == kEscape) terminal.escState = ESC_STRING_ESC;
            return 1;
        case ESC_STRING_ESC:
            if (b == '\\') {
                EndEscape();
                return 1;
            }
            // The ESC began a new sequence; this byte is its second.
            terminal.escState = ESC_START;
            terminal.escLength = 1;
            return ReadEscape(s, b);
        default:
            break;
    }
    if (b == kEscape) {
        StartEscape();
        return 1;
    }
    if (b < 0x20 || b > 0x7E) {
        EndEscape();
        return 0;
    }
    switch (terminal.escState) {
        case ESC_START:
            if (b == '[') {
                terminal.escState = ESC_CSI;
            } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
                terminal.escState = ESC_STRING;
            } else if (b <= 0x2F) {
                terminal.escState = ESC_INTER;
            } else {
                EndEscape();
            }
            return 1;
        case ESC_INTER:
            if (b > 0x2F) EndEscape();
            return 1;
        default:  // ESC_CSI
            if (b <= 0x3F) {
                terminal.escBytes[terminal.escParams++] = b;
                return 1;
            }
            EndEscape();
            if (b == 'm') ApplySgr(s);
            return 1;
    }
}

}  // namespace

COLORREF PaletteColour(int n) {
    if (n < 16) return kSixteen[n];
    if (n < 232) {
        static const BYTE levels[6] = {0, 95, 135, 175, 215, 255};
        n -= 16;
        return RGB(levels[n / 36], levels[n / 6 % 6], levels[n % 6]);
    }
    const int grey = 8 + 10 * (n - 232);
    return RGB(grey, grey, grey);
}

void DecodeByte(PumpStaging* s, BYTE b, int threshold) {
    if (terminal.utf8 && terminal.utf8Need > 0) {
        if (b >= terminal.utf8Lower && b <= terminal.utf8Upper) {
            terminal.utf8Code = (terminal.utf8Code << 6) | (b & 0x3Fu);
            terminal.utf8Lower = 0x80;
            terminal.utf8Upper = 0xBF;
            if (--terminal.utf8Need == 0) ShowDecoded(s, terminal.utf8Code);
            return;
        }
        // The sequence is broken: one replacement for it, and this byte starts afresh.
        terminal.utf8Need = 0;
        ShowReplacement(s);
    }
    if (terminal.ansiColours) {
        if (terminal.escState != ESC_NONE && ReadEscape(s, b)) return;
        if (b == kEscape) {
            StartEscape();
            return;
        }
    }
    if (!terminal.utf8 || b < 0x80) {
        ShowByte(s, b, threshold);
        return;
    }
    if (!StartSequence(b)) ShowReplacement(s);
}
