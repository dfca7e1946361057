// The display history: one zero-terminated UTF-16 text, of at most its capacity less one
// units, that the painter, find and copy read directly as terminal.history.
#pragma once

#include "platform/wince.h"

// The sizes the history may be given, in units including the terminator: the smallest is
// the one a first start has, the largest 16 Mi units (32 MiB of text, as much again for
// colours once a coloured unit arrives).
#define HISTORY_CAPACITY_MAX 16777216u

// Appends a zero-terminated text; when the history would reach its capacity the oldest
// units make room, exactly as many as the text is long. A text of the capacity or more
// replaces the history with its last capacity - 1 units. Does not repaint.
void AppendHistory(const WCHAR* text);
// The same for a text that is rewritten in place (a transfer's progress, see
// history_tail.h): it is shown, stamped when time stamps are on, but not written to the
// stamped text log, which would keep every state of it.
void AppendHistoryUnlogged(const WCHAR* text);
// The same, the units taking the colour pair `colours` (view/colours.h); AppendHistory
// gives them the view's own colours.
void AppendHistoryColoured(const WCHAR* text, WORD colours);
// The colour pair of the history unit at `index` (terminal.history[index]); the view's
// own colours outside the text.
WORD HistoryColours(int32_t index);

// Empties the history (its size stays). A record cleared to zeros has no history block
// yet: this (or the first append) gives it the home block of HISTORY_CAPACITY units.
void ClearHistory();
// The history's size in units, terminator included (HISTORY_CAPACITY until it is set).
uint32_t HistoryCapacity();
// Gives the history room for `units` units (terminator included, HISTORY_CAPACITY to
// HISTORY_CAPACITY_MAX), keeping the newest units of the text that fit. FALSE, and the
// history untouched, when `units` is out of range or the memory cannot be had.
BOOL SetHistoryCapacity(uint32_t units);
// Units the history's storage takes in memory (the text's block; the colours' block is as
// large once it exists): the capacity and a quarter more, the room the text slides in.
size_t HistoryBlockUnits(uint32_t capacity);
