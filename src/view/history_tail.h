// The history's newest units taken back: how a status line (a transfer's progress) is
// updated in place in an append-only history. Kept apart from history.cpp's storage.
#pragma once

#include "platform/wince.h"

// The place just past the history's newest unit, counted from the first unit ever
// appended (the trimming at the front does not move it).
uint64_t HistoryEnd();
// Takes back the units appended since `place` (a HistoryEnd() value): the history ends
// there again, or at its front when that place has been trimmed away. Nothing happens
// for a place past the end. Does not repaint.
void CutHistoryBack(uint64_t place);
// Whether the history is empty or its newest unit ends a line (CR or LF; a soft wrap
// continues its line).
BOOL HistoryEndsLine();
