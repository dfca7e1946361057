// View > Scroll-back...: the history's size, chosen in a dialog and kept between runs.
#pragma once

#include "platform/wince.h"

// Gives the history room for `units` units (HISTORY_CAPACITY to HISTORY_CAPACITY_MAX),
// keeping its newest text. 1 when the history has that size now; 0 when the memory could
// not be had: the history keeps its size and says so at its end.
BOOL ApplyScrollBack(DWORD units);
// Whether a kept or entered size is one the history can take.
BOOL ScrollBackFits(DWORD units);

// View > Scroll-back...: dialog 108 asks for the size in units, the size in force shown.
// OK checks it (digits only, 5000 to 16777216; otherwise the note says so and the dialog
// stays open), applies it (ApplyScrollBack; memory short keeps the dialog open too) and
// keeps it (KEEP_SCROLLBACK); returns 1 then. Cancel changes nothing: 0.
BOOL AskScrollBack(HWND hwnd);
BOOL ScrollBackDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
