// Painting the history from the bottom edge up to the command bar, and scrolling it.
#include "view/paint.h"

#include "app/state.h"
#include "view/drawline.h"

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
    // At the start nothing moves any more, however many lines are left to skip.
    for (int i = 0; i < lines && p > 0; ++i) {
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

int32_t NewestViewLine() { return kNewestLine; }

LRESULT PaintHistory(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    SelectObject(hdc, terminal.hFont);
    RECT client{};
    GetClientRect(hwnd, &client);
    TEXTMETRICW metrics{};
    GetTextMetricsW(hdc, &metrics);
    terminal.lineHeight = metrics.tmHeight;
    const int32_t height = terminal.lineHeight;

    // Metrics that failed leave a height of 0 (or less): no line can be placed, so nothing
    // is drawn; the next paint with a real height shows the history again.
    if (height > 0) {
        RECT band = {client.left, client.bottom - height, client.right, client.bottom};
        const WCHAR* text = terminal.history;
        // The text ends at its terminator, or at the last unit should the terminator be lost.
        int p = 0;
        while (p < HISTORY_CAPACITY - 1 && text[p] != 0) ++p;
        --p;
        // No history has more lines than units: a view line below 0 (which no key or
        // scroll bar sets) skips to the start however far below it is.
        const int64_t back = static_cast<int64_t>(kNewestLine) - terminal.viewLine;
        p = SkipLines(text, p, back < HISTORY_CAPACITY ? static_cast<int>(back) : HISTORY_CAPACITY);

        for (;;) {
            int start = LineStart(text, p);
            DrawViewLine(hdc, start, p - start + 1, &band, kBandFormat);
            // The next band goes on while its top is at or below the command bar.
            const int64_t nextTop = static_cast<int64_t>(band.top) - height;
            if (nextTop < terminal.commandBarHeight) break;
            band.bottom = band.top;
            band.top = static_cast<LONG>(nextTop);
            p = start - 1;
            if (p > 0 && IsDrawSeparator(text[p])) --p;
        }
    }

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
