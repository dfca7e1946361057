// Start-up, the window procedure and its input handlers.
#pragma once

#include "platform/wince.h"

BOOL InitInstance(HINSTANCE hInstance, int showCommand);
// The start values of the state record, in the order InitInstance sets them first.
void SetStartValues(HINSTANCE hInstance);
ATOM RegisterMainClass(HINSTANCE hInstance);
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT OnChar(HWND hwnd, WCHAR ch);
LRESULT OnCommand(HWND hwnd, WORD id, WORD code);
