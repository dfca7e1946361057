// The display history: appends texts to one zero-terminated UTF-16 text that slides
// through its block, dropping the oldest units when it would fill up.
#include "view/history.h"

#include "app/state.h"
#include "view/colours.h"
#include "view/paint.h"
#include "view/stamps.h"

// Status texts of the other parts (the pump appends through AppendHistoryColoured and
// stamps its lines itself).
void AppendHistory(const WCHAR* text) {
    // With time stamps or the stamped text log on, each line a status text begins is stamped.
    if (StampsWanted()) {
        AppendStampedStatus(text, TRUE);
        return;
    }
    AppendHistoryColoured(text, COLOURS_DEFAULT);
}

void AppendHistoryUnlogged(const WCHAR* text) {
    if (StampsWanted()) {
        AppendStampedStatus(text, FALSE);
        return;
    }
    AppendHistoryColoured(text, COLOURS_DEFAULT);
}

namespace {

// Hard line ends (the scroll skip's separators) among `count` units.
uint32_t CountLineEnds(const WCHAR* units, size_t count) {
    uint32_t ends = 0;
    for (size_t i = 0; i < count; ++i) ends += units[i] < 0x20;
    return ends;
}

// A record cleared to zeros gets its home block (an empty history of HISTORY_CAPACITY).
void SetUpHistory() {
    if (terminal.history != nullptr) return;
    terminal.historyBlock = terminal.historyHome;
    terminal.history = terminal.historyHome;
    terminal.historyCapacity = HISTORY_CAPACITY;
    terminal.historyLength = 0;
    terminal.historyLines = 0;
    terminal.history[0] = 0;
    LocalFree(terminal.historyColourBlock);
    terminal.historyColourBlock = nullptr;
    terminal.historyColours = nullptr;
}

size_t WindowStart() { return static_cast<size_t>(terminal.history - terminal.historyBlock); }

// Drops the `count` oldest units (at most the whole text) by moving the window's start.
void DropOldest(size_t count) {
    if (count > terminal.historyLength) count = terminal.historyLength;
    const uint32_t ends = CountLineEnds(terminal.history, count);
    terminal.historyLines -= ends;
    terminal.historyLinesDropped += ends;
    terminal.history += count;
    if (terminal.historyColours != nullptr) terminal.historyColours += count;
    terminal.historyLength -= static_cast<uint32_t>(count);
    terminal.historyDropped += count;
}

// Makes room for `count` more units and the terminator after the text: when they would
// pass the block's end the text (and its colours) goes back to the block's front, which
// happens once for every quarter of the capacity appended.
void MakeRoom(size_t count) {
    const size_t blockUnits = HistoryBlockUnits(terminal.historyCapacity);
    const size_t start = WindowStart();
    if (start + terminal.historyLength + count + 1 <= blockUnits) return;
    memmove(terminal.historyBlock, terminal.history, terminal.historyLength * sizeof(WCHAR));
    terminal.history = terminal.historyBlock;
    if (terminal.historyColours != nullptr) {
        memmove(terminal.historyColourBlock, terminal.historyColours,
                terminal.historyLength * sizeof(WORD));
        terminal.historyColours = terminal.historyColourBlock;
    }
}

// Gives the units from `at` to the text's end the colour pair `colours`; the colours of
// the others moved with their units.
void ColourUnits(size_t at, WORD colours) {
    if (terminal.historyColours == nullptr) {
        if (colours == COLOURS_DEFAULT) return;
        const size_t blockUnits = HistoryBlockUnits(terminal.historyCapacity);
        terminal.historyColourBlock =
            static_cast<WORD*>(LocalAlloc(LMEM_ZEROINIT, blockUnits * sizeof(WORD)));
        if (terminal.historyColourBlock == nullptr) return;
        terminal.historyColours = terminal.historyColourBlock + WindowStart();
    }
    for (size_t i = at; i < terminal.historyLength; ++i) terminal.historyColours[i] = colours;
}

// Past the first size the view keeps its place among the lines while lines come and go:
// a view at the newest line follows it, one scrolled back keeps showing the same line.
void KeepViewPlace(int32_t newestBefore, uint32_t linesBefore, uint32_t linesDropped) {
    const int32_t newest = NewestViewLine();
    if (terminal.viewLine >= newestBefore) {
        terminal.viewLine = newest;
        return;
    }
    // The line shown at the bottom, counted from the oldest line.
    const int64_t shown = static_cast<int64_t>(linesBefore) - newestBefore + terminal.viewLine;
    int64_t place = shown - linesDropped + newest - terminal.historyLines;
    if (place < 0) place = 0;
    if (place > newest) place = newest;
    terminal.viewLine = static_cast<int32_t>(place);
}

}  // namespace

size_t HistoryBlockUnits(uint32_t capacity) { return capacity + capacity / 4 + 1; }

uint32_t HistoryCapacity() {
    return terminal.historyCapacity != 0 ? terminal.historyCapacity : HISTORY_CAPACITY;
}

void ClearHistory() {
    SetUpHistory();
    terminal.historyDropped += terminal.historyLength;
    terminal.historyLinesDropped += terminal.historyLines;
    terminal.history = terminal.historyBlock;
    if (terminal.historyColours != nullptr) terminal.historyColours = terminal.historyColourBlock;
    terminal.historyLength = 0;
    terminal.historyLines = 0;
    terminal.history[0] = 0;
}

WORD HistoryColours(int32_t index) {
    if (terminal.historyColours == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= terminal.historyLength)
        return COLOURS_DEFAULT;
    return terminal.historyColours[index];
}

void AppendHistoryColoured(const WCHAR* text, WORD colours) {
    SetUpHistory();
    const size_t capacity = terminal.historyCapacity;
    size_t count = wcslen(text);
    const bool following = capacity != HISTORY_CAPACITY;
    const int32_t newestBefore = following ? NewestViewLine() : 0;
    const uint32_t linesBefore = terminal.historyLines;

    // No caller passes a text this long; keep the part that fits, its newest units.
    if (count >= capacity) {
        const size_t keep = capacity - 1;
        DropOldest(terminal.historyLength);
        terminal.historyDropped += count - keep;
        text += count - keep;
        count = keep;
    } else if (terminal.historyLength + count >= capacity) {
        // Drop exactly the `count` oldest units; a line cut in two simply loses its start.
        DropOldest(count);
    }
    const uint32_t linesDropped = linesBefore - terminal.historyLines;

    MakeRoom(count);
    const size_t at = terminal.historyLength;
    memcpy(terminal.history + at, text, count * sizeof(WCHAR));
    terminal.history[at + count] = 0;
    terminal.historyLength += static_cast<uint32_t>(count);
    terminal.historyLines += CountLineEnds(text, count);
    ColourUnits(at, colours);
    if (following) KeepViewPlace(newestBefore, linesBefore, linesDropped);
}

BOOL SetHistoryCapacity(uint32_t units) {
    if (units < HISTORY_CAPACITY || units > HISTORY_CAPACITY_MAX) return FALSE;
    SetUpHistory();
    if (units == terminal.historyCapacity) return TRUE;
    const size_t blockUnits = HistoryBlockUnits(units);
    WCHAR* block = units == HISTORY_CAPACITY
                       ? terminal.historyHome
                       : static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, blockUnits * sizeof(WCHAR)));
    if (block == nullptr) return FALSE;
    WORD* colourBlock = nullptr;
    if (terminal.historyColours != nullptr) {
        colourBlock = static_cast<WORD*>(LocalAlloc(LMEM_ZEROINIT, blockUnits * sizeof(WORD)));
        if (colourBlock == nullptr) {
            if (block != terminal.historyHome) LocalFree(block);
            return FALSE;
        }
    }

    // The newest units that fit; the home block can be the one the text is in.
    const int32_t newestBefore = NewestViewLine();
    const uint32_t linesBefore = terminal.historyLines;
    if (terminal.historyLength > units - 1) DropOldest(terminal.historyLength - (units - 1));
    const uint32_t linesDropped = linesBefore - terminal.historyLines;
    memmove(block, terminal.history, terminal.historyLength * sizeof(WCHAR));
    block[terminal.historyLength] = 0;
    if (colourBlock != nullptr)
        memcpy(colourBlock, terminal.historyColours, terminal.historyLength * sizeof(WORD));
    if (terminal.historyBlock != terminal.historyHome) LocalFree(terminal.historyBlock);
    LocalFree(terminal.historyColourBlock);
    terminal.historyBlock = block;
    terminal.history = block;
    terminal.historyColourBlock = colourBlock;
    terminal.historyColours = colourBlock;
    terminal.historyCapacity = units;
    KeepViewPlace(newestBefore, linesBefore, linesDropped);
    return TRUE;
}
