// Finding a text in the history: the Find dialog (resource 107), and going on to the older
// or the newer match (F3, Shift+F3). What was found is kept in the record as absolute
// places (foundStart, foundUnits), so trimming the history's front does not move it; the
// painter highlights it.
#pragma once

#include "platform/wince.h"

// Searches terminal.history for `text` and returns the index of the first unit of the
// match, -1 when there is none. With `older` the match is the newest one that starts
// before index `from`; else the oldest one that starts at `from` or after it (`from` may
// lie outside the history). Letters match whatever their case (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic capitals and small letters); a line the pump wrapped is
// one line (its WRAP_MARK units are passed over, so "abc" matches "ab" WRAP_MARK "c"); a č
// or Č in `text` matches the c or C followed by U+030C that the history holds for it. An
// empty text matches nothing. *units is set to how many history units the match spans
// (wrap marks inside it counted).
int32_t FindInHistory(LPCWSTR text, int32_t from, BOOL older, DWORD* units);

// One step of a search for `text` (kept in terminal.findText): the next older (or newer)
// match after the one found last for the same text, or, when there is none such, the
// newest match above the bottom of the view (the oldest below it). A match found becomes
// the found range and its line is scrolled to the view's bottom; 1 then. 0 when there is
// no such match: the view and the found range stay.
BOOL FindStep(HWND hwnd, LPCWSTR text, BOOL older);

// The commands: ID_FIND opens the Find dialog; ID_FIND_OLDER and ID_FIND_NEWER go on with
// the text searched last (a message box says when there is no more match), or open the
// dialog when nothing was searched yet.
void OnFindCommand(HWND hwnd, WORD id);

// Dialog 107. Enter and Older go to the older match, Shift+Enter and Newer to the newer
// one; the dialog stays open and its note says "Nicht gefunden." when there is none.
// Escape and Close end it.
BOOL FindDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
