// The About box.
#pragma once

#include "platform/wince.h"

void ShowAboutBox(HWND hwnd);
BOOL AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
