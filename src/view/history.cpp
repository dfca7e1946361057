// The display history: appends texts to the one zero-terminated UTF-16 buffer, dropping
// the oldest units when it would fill up.
#include "view/history.h"

#include "app/state.h"

// True when one of the four 16-bit units in `word` is zero.
static inline bool HasZeroUnit(uint64_t word) {
    return ((word - 0x0001000100010001ull) & ~word & 0x8000800080008000ull) != 0;
}

// Length of the history text; stops at the last unit even if the terminator were lost.
// Looks at 32 units per step (eight 64-bit words, tested together) and finds the exact
// unit only in the block that holds a zero; every read stays inside the buffer.
static size_t HistoryLength() {
    const WCHAR* history = terminal.history;
    const size_t last = HISTORY_CAPACITY - 1;
    const size_t block = 32;
    size_t length = 0;
    for (; length + block <= last; length += block) {
        uint64_t words[8];
        memcpy(words, history + length, sizeof words);
        uint64_t zeros = 0;
        for (uint64_t word : words)
            zeros |= (word - 0x0001000100010001ull) & ~word & 0x8000800080008000ull;
        if (zeros) break;
    }
    for (; length + 4 <= last; length += 4) {
        uint64_t word;
        memcpy(&word, history + length, sizeof word);
        if (HasZeroUnit(word)) break;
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
    }

    memcpy(history + length, text, count * sizeof(WCHAR));
    history[length + count] = 0;
}
