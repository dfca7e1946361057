// The display history: appends texts to the one zero-terminated UTF-16 buffer, dropping
// the oldest units when it would fill up.
#include "view/history.h"

#include "app/state.h"

// Eight units side by side, for the compiler's vector instructions.
typedef uint16_t Units8 __attribute__((vector_size(16)));

// Length of the history text; stops at the last unit even if the terminator were lost.
// Looks at 32 units per step (four groups of eight compared with zero together) and finds
// the exact unit only in the block that holds a zero; every read stays inside the buffer.
static size_t HistoryLength() {
    const WCHAR* history = terminal.history;
    const size_t last = HISTORY_CAPACITY - 1;
    const size_t block = 32;
    size_t length = 0;
    for (; length + block <= last; length += block) {
        Units8 groups[4];
        memcpy(groups, history + length, sizeof groups);
        const Units8 zero = {};
        Units8 zeros = (groups[0] == zero) | (groups[1] == zero) | (groups[2] == zero) |
                       (groups[3] == zero);
        uint64_t halves[2];
        memcpy(halves, &zeros, sizeof halves);
        if (halves[0] | halves[1]) break;
    }
    while (length < last && history[length] != 0) ++length;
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
        const bool terminated = history[length] == 0;
        memmove(history, history + count, (HISTORY_CAPACITY - count) * sizeof(WCHAR));
        history[HISTORY_CAPACITY - count] = 0;
        // The text and its terminator moved down by `count`. A history shorter than the
        // text (or one without its terminator) is scanned again: what now stands at the
        // front is whatever the buffer held past the text.
        length = terminated && length >= count ? length - count : HistoryLength();
        // That scan can run up to the zero just set at unit 5,000 - count, when everything
        // before it had no zero (a buffer that had lost its terminator): the text then
        // takes that last unit's place, so its terminator still lands on unit 4,999.
        if (length + count > HISTORY_CAPACITY - 1) length = HISTORY_CAPACITY - 1 - count;
    }

    memcpy(history + length, text, count * sizeof(WCHAR));
    history[length + count] = 0;
}
