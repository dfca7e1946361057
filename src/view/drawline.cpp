// One history line drawn in its colours.
#include "view/drawline.h"

#include "app/state.h"
#include "view/colours.h"
#include "view/history.h"

namespace {

// The colours a unit falls back to when ColoursOf gives CLR_INVALID, and the state the hdc is left
// in after a coloured line.
const COLORREF kViewText = RGB(0, 0, 0);
const COLORREF kViewBack = RGB(255, 255, 255);

// The colours a unit is drawn in; found units stand out whatever their own colours.
UnitColours DrawnColours(int32_t index, uint64_t foundFrom, uint64_t foundTo) {
    // An absolute place, which trimming does not move, so it compares with foundStart: with
    // historyDropped 1000 and index 5 it is 1005.
    const uint64_t place = terminal.historyDropped + static_cast<uint64_t>(index);
    if (place >= foundFrom && place < foundTo) return {FOUND_TEXT_COLOUR, FOUND_BACK_COLOUR};
    const UnitColours own = ColoursOf(HistoryColours(index));
    return {own.text == CLR_INVALID ? kViewText : own.text,
            own.back == CLR_INVALID ? kViewBack : own.back};
}

bool Same(const UnitColours& a, const UnitColours& b) {
    return a.text == b.text && a.back == b.back;
}

}  // namespace

void DrawHistoryLine(HDC hdc, int32_t start, int32_t count, const RECT& band, UINT format) {
    const WCHAR* text = terminal.history + start;
    // The view's own colours throughout, nothing found: the line as one band.
    const uint64_t foundFrom = terminal.foundStart;
    // With nothing found foundTo is 0, so the found range is empty and no place falls in it.
    const uint64_t foundTo = terminal.foundUnits ? foundFrom + terminal.foundUnits : 0;
    const uint64_t first = terminal.historyDropped + static_cast<uint64_t>(start);
    // The line holds something found only where the ranges overlap: first 100 and count 10 against
    // found 105..108 is not plain.
    bool plain = foundTo <= first || foundFrom >= first + static_cast<uint64_t>(count);
    for (int32_t i = 0; plain && terminal.historyColours != nullptr && i < count; ++i)
        plain = terminal.historyColours[start + i] == COLOURS_DEFAULT;
    if (plain) {
        DrawTextW(hdc, text, count, const_cast<RECT*>(&band), format);
        return;
    }

    for (int32_t from = 0; from < count;) {
        const UnitColours colours = DrawnColours(start + from, foundFrom, foundTo);
        int32_t to = from + 1;
        while (to < count && Same(DrawnColours(start + to, foundFrom, foundTo), colours)) ++to;
        SIZE before{};
        // The run's x is the width of the units before it, measured from the line's start.
        if (from > 0) GetTextExtentPoint32W(hdc, text, from, &before);
        RECT run = band;
        run.left = band.left + before.cx;
        SetTextColor(hdc, colours.text);
        SetBkColor(hdc, colours.back);
        // A back colour equal to the view's white is drawn TRANSPARENT, so the erased band shows
        // through.
        SetBkMode(hdc, colours.back == kViewBack ? TRANSPARENT : OPAQUE);
        if (run.left < run.right) DrawTextW(hdc, text + from, to - from, &run, format);
        from = to;
    }
    // A plain line later draws with the hdc's colours untouched, so they go back to black on
    // white.
    SetTextColor(hdc, kViewText);
    SetBkColor(hdc, kViewBack);
    SetBkMode(hdc, TRANSPARENT);
}
