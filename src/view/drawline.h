// Drawing one history line: in the view's own colours as one band, or in runs of the
// colours its units carry, with the text Find found highlighted.
#pragma once

#include "app/state.h"
#include "platform/wince.h"

// What Find found is drawn in these colours, whatever the units' own.
#define FOUND_TEXT_COLOUR RGB(255, 255, 255)
#define FOUND_BACK_COLOUR RGB(0, 0, 160)

// Draws the `count` history units from terminal.history[start] in `band` with `format`.
// A line whose units all have the view's colours and hold nothing found is one DrawTextW
// of the whole line, the hdc's colours untouched. Otherwise each run of units of equal
// colours is drawn from the x the units before it take (GetTextExtentPoint32W) to the
// band's right edge, with its text colour and, where its back colour is not the view's,
// that colour filled behind it (OPAQUE); the hdc is left black on white, TRANSPARENT.
void DrawHistoryLine(HDC hdc, int32_t start, int32_t count, const RECT& band, UINT format);

// The same, where the painter calls it: without a colour table or a found range (every
// switch off) the line is one DrawTextW, at no cost beyond two tests.
inline void DrawViewLine(HDC hdc, int32_t start, int32_t count, RECT* band, UINT format) {
    if (terminal.historyColours == nullptr && terminal.foundUnits == 0) {
        DrawTextW(hdc, terminal.history + start, count, band, format);
        return;
    }
    DrawHistoryLine(hdc, start, count, *band, format);
}
