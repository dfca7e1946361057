// Painting the history from the bottom up, and scrolling it by keys and the scroll bar.
#pragma once

#include "platform/wince.h"

LRESULT PaintHistory(HWND hwnd);
void ScrollView(HWND hwnd);
LRESULT OnKeyDown(HWND hwnd, WPARAM key, LPARAM flags);
LRESULT OnVScroll(HWND hwnd, WPARAM wParam);
// The view line that shows the newest text (scroll position at the bottom); 199 while the
// history holds 5,000 units.
int32_t NewestViewLine();
