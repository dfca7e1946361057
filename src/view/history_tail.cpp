// The history's newest units taken back (see history_tail.h).
#include "view/history_tail.h"

#include "app/state.h"

uint64_t HistoryEnd() { return terminal.historyDropped + terminal.historyLength; }

void CutHistoryBack(uint64_t place) {
    const uint64_t end = terminal.historyDropped + terminal.historyLength;
    if (place >= end) return;
    const uint32_t keep =
        place > terminal.historyDropped ? static_cast<uint32_t>(place - terminal.historyDropped) : 0;
    // The line ends taken back leave the count the scroll range is made from.
    for (uint32_t i = keep; i < terminal.historyLength; ++i)
        if (terminal.history[i] < 0x20) --terminal.historyLines;
    terminal.historyLength = keep;
    terminal.history[keep] = 0;
    // What comes next is stamped if it begins a line again.
    terminal.stampLineStart = HistoryEndsLine();
    // The painter's last landing place may lie in what went, or count lines that went.
    terminal.paintAnchorEnd = 0;
    terminal.paintAnchorPlace = 0;
}

BOOL HistoryEndsLine() {
    const uint32_t length = terminal.historyLength;
    return length == 0 || terminal.history[length - 1] == 0x0D ||
           terminal.history[length - 1] == 0x0A;
}
