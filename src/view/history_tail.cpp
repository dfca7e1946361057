// The history's newest units taken back (see history_tail.h).
#include "view/history_tail.h"

#include "app/state.h"

uint64_t HistoryEnd() { return terminal.historyDropped + wcslen(terminal.history); }

void CutHistoryBack(uint64_t place) {
    const size_t length = wcslen(terminal.history);
    if (place > terminal.historyDropped + length) return;
    const size_t keep = place > terminal.historyDropped ? place - terminal.historyDropped : 0;
    memset(terminal.history + keep, 0, (length - keep) * sizeof(WCHAR));
}

BOOL HistoryEndsLine() {
    const size_t length = wcslen(terminal.history);
    return length == 0 || terminal.history[length - 1] == 0x0D;
}
