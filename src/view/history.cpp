// The display history: appends texts to the one zero-terminated UTF-16 buffer, dropping
// the oldest units when it would fill up.
#include "view/history.h"

#include "app/state.h"
#include "view/colours.h"
#include "view/stamps.h"

// Status texts of the other parts (the pump appends through AppendHistoryColoured and
// stamps its lines itself).
void AppendHistory(const WCHAR* text) {
    // With time stamps or the stamped text log on, each line a status text begins is stamped.
    if (StampsWanted()) {
        AppendStampedStatus(text);
        return;
    }
    AppendHistoryColoured(text, COLOURS_DEFAULT);
}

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

// Gives the units from `at` to the terminator the colour pair `colours`; the colours of
// the others moved as the units did (ShiftColours).
static void ColourUnits(size_t at, WORD colours) {
    if (terminal.historyColours == nullptr) {
        if (colours == COLOURS_DEFAULT) return;
        terminal.historyColours =
            static_cast<WORD*>(LocalAlloc(LMEM_ZEROINIT, HISTORY_CAPACITY * sizeof(WORD)));
        if (terminal.historyColours == nullptr) return;
    }
    for (size_t i = at; i < HISTORY_CAPACITY - 1 && terminal.history[i] != 0; ++i)
        terminal.historyColours[i] = colours;
}

// The colours follow their units when the oldest `count` units are dropped.
static void ShiftColours(size_t count) {
    if (terminal.historyColours == nullptr) return;
    memmove(terminal.historyColours, terminal.historyColours + count,
            (HISTORY_CAPACITY - count) * sizeof(WORD));
}

WORD HistoryColours(int32_t index) {
    if (terminal.historyColours == nullptr || index < 0 || index >= HISTORY_CAPACITY)
        return COLOURS_DEFAULT;
    return terminal.historyColours[index];
}

void AppendHistoryColoured(const WCHAR* text, WORD colours) {
    WCHAR* history = terminal.history;
    size_t length = HistoryLength();
    size_t count = wcslen(text);

    // No caller passes a text this long; keep the part that fits, its newest units.
    if (count >= HISTORY_CAPACITY) {
        const size_t keep = HISTORY_CAPACITY - 1;
        memmove(history, text + (count - keep), keep * sizeof(WCHAR));
        terminal.historyDropped += length + count - keep;
        history[keep] = 0;
        ColourUnits(0, colours);
        return;
    }

    // Drop exactly the `count` oldest units; a line cut in two simply loses its start.
    if (length + count >= HISTORY_CAPACITY) {
        const bool terminated = history[length] == 0;
        memmove(history, history + count, (HISTORY_CAPACITY - count) * sizeof(WCHAR));
        ShiftColours(count);
        terminal.historyDropped += count;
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
    ColourUnits(length, colours);
}
