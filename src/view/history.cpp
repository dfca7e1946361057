// The display history: appends texts to the one zero-terminated UTF-16 buffer, dropping
// the oldest units when it would fill up.
#include "view/history.h"

#include "app/state.h"

// Length of the history text; stops at the last unit even if the terminator were lost.
static size_t HistoryLength() {
    size_t length = 0;
    while (length < HISTORY_CAPACITY - 1 && terminal.history[length] != 0) ++length;
    return length;
}

void AppendHistory(const WCHAR* text) {
    WCHAR* history = terminal.history;
    size_t length = HistoryLength();
    size_t count = wcslen(text);

    // No caller passes a text this long; keep the part that fits, its newest units.
    if (count >= HISTORY_CAPACITY) {
        const size_t keep = HISTORY_CAPACITY - 1;
        memmove(history, text + (count - keep), keep * sizeof(WCHAR));
        history[keep] = 0;
        return;
    }

    // Drop exactly the `count` oldest units; a line cut in two simply loses its start.
    if (length + count >= HISTORY_CAPACITY) {
        memmove(history, history + count, (HISTORY_CAPACITY - count) * sizeof(WCHAR));
        history[HISTORY_CAPACITY - count] = 0;
        length = HistoryLength();
    }

    memcpy(history + length, text, count * sizeof(WCHAR));
    history[length + count] = 0;
}
