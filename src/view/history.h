// The display history: one zero-terminated UTF-16 text of at most 4,999 units.
#pragma once

#include "platform/wince.h"

// Appends a zero-terminated text; when the history would reach 5,000 units the oldest
// units make room. Does not repaint.
void AppendHistory(const WCHAR* text);
