// The display history: one zero-terminated UTF-16 text of at most 4,999 units.
#pragma once

#include "platform/wince.h"

// Appends a zero-terminated text; when the history would reach 5,000 units the oldest
// units make room, exactly as many as the text is long. A text of 5,000 units or more
// replaces the history with its last 4,999 units. Does not repaint.
void AppendHistory(const WCHAR* text);
// The same, the units taking the colour pair `colours` (view/colours.h); AppendHistory
// gives them the view's own colours.
void AppendHistoryColoured(const WCHAR* text, WORD colours);
// The colour pair of the history unit at `index` (terminal.history[index]).
WORD HistoryColours(int32_t index);
