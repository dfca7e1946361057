// The About box, and the placing every dialog of the program shares.
#pragma once

#include "platform/wince.h"

void ShowAboutBox(HWND hwnd);
BOOL AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
// Centres a dialog over its parent's client area (at its left or top edge when larger).
void CentreOverParent(HWND hDlg);
