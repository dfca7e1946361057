// Painting the history from the bottom edge up to the command bar, and scrolling it.
#include "view/paint.h"

#include "app/state.h"

namespace {

const int32_t kNewestLine = 199;
// DT_NOPREFIX: a '&' received from the line is shown as it came, not taken as a mnemonic
// mark that hides itself and underlines the next character. With a rectangle one line high
// over the erased client area, each line is a band of the display backend interface
// (platform/core/backend.h), whose pixels a display may keep and move between paints.
const UINT kBandFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

// Control units and the soft line break end a drawn line.
bool IsDrawSeparator(WCHAR unit) { return unit < 0x20 || unit == WRAP_MARK; }
// Scrolling back counts only hard line ends: a wrapped line is skipped as one.
bool IsSkipSeparator(WCHAR unit) { return unit < 0x20; }

// Moves p back over `lines` lines, never below 0; an empty history keeps p at -1.
int SkipLines(const WCHAR* text, int p, int lines) {
    for (int i = 0; i < lines; ++i) {
        if (p > 0 && !IsSkipSeparator(text[p])) {
            while (p > 0 && !IsSkipSeparator(text[p])) --p;
        }
        if (p > 0) --p;
    }
    return p;
}

// Start of the drawn line that ends at p; the line is empty (starts at p + 1) when p is
// before the text or on a separator.
int LineStart(const WCHAR* text, int p) {
    if (p < 0 || IsDrawSeparator(text[p])) return p + 1;
    int s = p;
    while (s > 0 && !IsDrawSeparator(text[s - 1])) --s;
    return s;
}

void Clamp(int32_t& value, int32_t low, int32_t high) {
    if (value < low) value = low;
    if (value > high) value = high;
}

}  // namespace

LRESULT PaintHistory(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    SelectObject(hdc, terminal.hFont);
    RECT client{};
    GetClientRect(hwnd, &client);
    TEXTMETRICW metrics{};
    GetTextMetricsW(hdc, &metrics);
    terminal.lineHeight = metrics.tmHeight;

    RECT band = {client.left, client.bottom - terminal.lineHeight, client.right, client.bottom};
    const WCHAR* text = terminal.history;
    int p = static_cast<int>(wcslen(text)) - 1;
    p = SkipLines(text, p, kNewestLine - terminal.viewLine);

    do {
        int start = LineStart(text, p);
        DrawTextW(hdc, text + start, p - start + 1, &band, kBandFormat);
        band.bottom = band.top;
        band.top -= terminal.lineHeight;
        p = start - 1;
        if (p > 0 && IsDrawSeparator(text[p])) --p;
    } while (band.top >= terminal.commandBarHeight);

    EndPaint(hwnd, &ps);
    return 0;
}

void ScrollView(HWND hwnd) {
    SetScrollPos(hwnd, SB_VERT, terminal.viewLine, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
    SetFocus(hwnd);
}

LRESULT OnKeyDown(HWND hwnd, WPARAM key, LPARAM flags) {
    const int32_t step = (static_cast<UINT_PTR>(flags) & KF_ALTDOWN_BIT) ? 10 : 1;
    // clang-format off
    switch (key) {
    case VK_END:  terminal.viewLine = kNewestLine; break;
    case VK_HOME: terminal.viewLine = 0; break;
    case VK_UP:   terminal.viewLine -= step; Clamp(terminal.viewLine, 0, kNewestLine); break;
    case VK_DOWN: terminal.viewLine += step; Clamp(terminal.viewLine, 0, kNewestLine); break;
    default:      return 0;  // every other key is consumed without a repaint
    }
    // clang-format on
    ScrollView(hwnd);
    return 0;
}

LRESULT OnVScroll(HWND hwnd, WPARAM wParam) {
    // clang-format off
    switch (LOWORD(wParam)) {
    case SB_LINEUP:   terminal.viewLine -= 1; break;
    case SB_LINEDOWN: terminal.viewLine += 1; break;
    case SB_PAGEUP:   terminal.viewLine -= 8; break;
    case SB_PAGEDOWN: terminal.viewLine += 8; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        terminal.viewLine = static_cast<int16_t>(HIWORD(wParam));
        break;
    default: break;
    }
    // clang-format on
    Clamp(terminal.viewLine, 0, kNewestLine);
    ScrollView(hwnd);
    return 0;
}
