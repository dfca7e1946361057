// Painting the history from the bottom edge up to the command bar, and scrolling it.
#include "view/paint.h"

#include "app/state.h"
#include "view/history.h"
#include "view/drawline.h"

namespace {

// The newest view line while the history has its first size: the bar runs from 5 to 200.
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

// Moves p back over `lines` lines, never below 0; an empty history keeps p at -1. Lands
// one unit before the lines-th hard line end counted back from p (an end at unit 0 is never
// passed), or on 0 when there are not that many.
int SkipBack(const WCHAR* text, int p, int64_t lines) {
    // At the start nothing moves any more, however many lines are left to skip.
    for (int64_t i = 0; i < lines && p > 0; ++i) {
        if (p > 0 && !IsSkipSeparator(text[p])) {
            while (p > 0 && !IsSkipSeparator(text[p])) --p;
        }
        if (p > 0) --p;
    }
    return p;
}

// Place of the nth hard line end after unit `from` (up to `last`), or before it (down to
// unit 1); -1 should the text hold fewer than n.
int EndAfter(const WCHAR* text, int from, int last, int64_t n) {
    for (int q = from + 1; q <= last; ++q)
        if (IsSkipSeparator(text[q]) && --n == 0) return q;
    return -1;
}
int EndBefore(const WCHAR* text, int from, int64_t n) {
    for (int q = from - 1; q >= 1; --q)
        if (IsSkipSeparator(text[q]) && --n == 0) return q;
    return -1;
}

// The line end where the last skip of a larger history landed, as the kth of the ends
// from unit 1 on, and its index; false when it is no longer in the text.
bool Anchor(const WCHAR* text, int last, int64_t* k, int* at) {
    const TerminalState& t = terminal;
    if (t.paintAnchorEnd == 0 || t.paintAnchorPlace < t.historyDropped + 1 ||
        t.paintAnchorPlace > t.historyDropped + static_cast<uint64_t>(last))
        return false;
    *at = static_cast<int>(t.paintAnchorPlace - t.historyDropped);
    *k = static_cast<int64_t>(t.paintAnchorEnd - t.historyLinesDropped) - IsSkipSeparator(text[0]);
    return IsSkipSeparator(text[*at]) && *k >= 1;
}

// The skip from the text's last unit, landing one unit before the kth hard line end from
// unit 1 on (k = ends - lines + 1). The history keeps its count of line ends, so the end
// is found by walking from whichever is nearer: the text's end, its start, or (in a larger
// history) where the last paint's skip landed, so that a view far back in a long history
// costs only the lines it moved since.
int SkipLines(const WCHAR* text, int last, int64_t lines) {
    if (last <= 0 || lines <= 0) return last;
    // The hard line ends a skip can land before: those from unit 1 to the last.
    const int64_t ends = static_cast<int64_t>(terminal.historyLines) - IsSkipSeparator(text[0]);
    if (lines > ends) return 0;
    const int64_t k = ends - lines + 1;
    if (HistoryCapacity() == HISTORY_CAPACITY) {
        if (lines <= k) return SkipBack(text, last, lines);
        const int q = EndAfter(text, 0, last, k);
        return q > 0 ? q - 1 : 0;
    }
    int q = -1;
    int64_t anchorK = 0;
    int anchorAt = 0;
    const bool anchored = Anchor(text, last, &anchorK, &anchorAt);
    const int64_t fromAnchor = anchored ? (k > anchorK ? k - anchorK : anchorK - k) : INT64_MAX;
    if (fromAnchor < lines && fromAnchor < k) {
        q = k == anchorK  ? anchorAt
            : k > anchorK ? EndAfter(text, anchorAt, last, k - anchorK)
                          : EndBefore(text, anchorAt, anchorK - k);
    } else if (lines <= k) {
        q = SkipBack(text, last, lines) + 1;
    }
    if (q < 1 || !IsSkipSeparator(text[q])) q = EndAfter(text, 0, last, k);
    if (q < 1) return 0;
    terminal.paintAnchorEnd = terminal.historyLinesDropped + IsSkipSeparator(text[0]) + k;
    terminal.paintAnchorPlace = terminal.historyDropped + static_cast<uint64_t>(q);
    return q - 1;
}

// Start of the drawn line that ends at p; the line is empty (starts at p + 1) when p is
// before the text or on a separator.
int LineStart(const WCHAR* text, int p) {
    if (p < 0 || IsDrawSeparator(text[p])) return p + 1;
    int s = p;
    while (s > 0 && !IsDrawSeparator(text[s - 1])) --s;
    return s;
}

// The thumb's position: the message's high word, read as a signed 16-bit number. A bar
// longer than 32,767 lines cannot carry its position there: the bar's own 32-bit track
// position is taken instead, when it agrees with the high word's 16 bits.
int32_t ThumbPosition(HWND hwnd, WPARAM wParam) {
    const int32_t carried = static_cast<int16_t>(HIWORD(wParam));
    if (NewestViewLine() <= 0x7FFF) return carried;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS;
    if (!GetScrollInfo(hwnd, SB_VERT, &info)) return carried;
    return static_cast<WORD>(info.nTrackPos) == HIWORD(wParam) ? info.nTrackPos : carried;
}

void Clamp(int32_t& value, int32_t low, int32_t high) {
    if (value < low) value = low;
    if (value > high) value = high;
}

}  // namespace

int32_t NewestViewLine() {
    if (HistoryCapacity() == HISTORY_CAPACITY) return kNewestLine;
    // A larger history reaches every line: view line 0 shows its oldest.
    const uint32_t lines = terminal.historyLines;
    return lines > static_cast<uint32_t>(kNewestLine) ? static_cast<int32_t>(lines) : kNewestLine;
}

// The scroll bar's range follows the lines the view can reach: 5 to 200 with the first
// size, as the command bar set it (positions below 5 show as 5); 0 to the newest view line
// with a larger one, the bar's position the view line.
static void SyncScrollRange(HWND hwnd) {
    if (terminal.hCommandBar == nullptr) return;
    const int32_t newest = NewestViewLine();
    const bool first = HistoryCapacity() == HISTORY_CAPACITY;
    const int low = first ? 5 : 0;
    const int high = first ? newest + 1 : newest;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE;
    if (GetScrollInfo(hwnd, SB_VERT, &info) && info.nMin == low && info.nMax == high) return;
    SetScrollRange(hwnd, SB_VERT, low, high, FALSE);
    SetScrollPos(hwnd, SB_VERT, terminal.viewLine, TRUE);
}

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
        const WCHAR* text = terminal.history != nullptr ? terminal.history : u"";
        // The text's last unit, from the length the history keeps.
        int p = static_cast<int>(terminal.history != nullptr ? terminal.historyLength : 0) - 1;
        // A view line below 0 (which no key or scroll bar sets) skips to the start however
        // far below it is.
        const int64_t back = static_cast<int64_t>(NewestViewLine()) - terminal.viewLine;
        p = SkipLines(text, p, back);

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
    SyncScrollRange(hwnd);
    return 0;
}

void ScrollView(HWND hwnd) {
    SetScrollPos(hwnd, SB_VERT, terminal.viewLine, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
    SetFocus(hwnd);
}

LRESULT OnKeyDown(HWND hwnd, WPARAM key, LPARAM flags) {
    const int32_t newest = NewestViewLine();
    const int32_t step = (static_cast<UINT_PTR>(flags) & KF_ALTDOWN_BIT) ? 10 : 1;
    // clang-format off
    switch (key) {
    case VK_END:  terminal.viewLine = newest; break;
    case VK_HOME: terminal.viewLine = 0; break;
    case VK_UP:   terminal.viewLine -= step; Clamp(terminal.viewLine, 0, newest); break;
    case VK_DOWN: terminal.viewLine += step; Clamp(terminal.viewLine, 0, newest); break;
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
    case SB_THUMBTRACK:    terminal.viewLine = ThumbPosition(hwnd, wParam); break;
    default: break;
    }
    // clang-format on
    Clamp(terminal.viewLine, 0, NewestViewLine());
    ScrollView(hwnd);
    return 0;
}
