// The program's display history as a test reads and sets it.
#pragma once

#include <cstring>
#include <string>

#include "app/state.h"

inline std::u16string History() { return std::u16string(terminal.history); }

// Puts `text` into the history as it stands (no trimming, no line handling), the rest of
// the history cleared; at most HISTORY_CAPACITY - 1 units, so it stays terminated.
inline void SetHistory(const std::u16string& text) {
    std::memset(terminal.history, 0, sizeof terminal.history);
    text.copy(terminal.history, HISTORY_CAPACITY - 1);
}
