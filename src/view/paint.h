// Painting the history from the bottom up, and scrolling it by keys and the scroll bar.
#pragma once

#include "platform/wince.h"

LRESULT PaintHistory(HWND hwnd);
void ScrollView(HWND hwnd);
LRESULT OnKeyDown(HWND hwnd, WPARAM key, LPARAM flags);
LRESULT OnVScroll(HWND hwnd, WPARAM wParam);
