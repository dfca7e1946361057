// Start-up, the window procedure and its input handlers.
#pragma once

#include "platform/wince.h"

BOOL InitInstance(HINSTANCE hInstance, int showCommand);
ATOM RegisterMainClass(HINSTANCE hInstance);
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT OnChar(HWND hwnd, WCHAR ch);
LRESULT OnCommand(HWND hwnd, WORD id, WORD code);
