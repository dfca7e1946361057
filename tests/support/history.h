// The program's display history as a test reads and sets it.
#pragma once

#include <cstring>
#include <string>

#include "app/state.h"
#include "view/history.h"

inline std::u16string History() { return std::u16string(terminal.history); }

// Puts `text` into the history as it stands (no trimming, no line handling), the history
// cleared first; at most the capacity less one unit, so nothing is trimmed.
inline void SetHistory(const std::u16string& text) {
    ClearHistory();
    AppendHistory(text.substr(0, HistoryCapacity() - 1).c_str());
}
