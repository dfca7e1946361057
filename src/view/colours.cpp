// The table of colour pairs history units refer to.
#include "view/colours.h"

#include "app/state.h"

WORD InternColours(COLORREF text, COLORREF back) {
    if (text == CLR_INVALID && back == CLR_INVALID) return COLOURS_DEFAULT;
    if (terminal.colourTable == nullptr) {
        // Made on first call; entry 0 holds the view's own pair, so number 0 means default colours
        // and the search below starts at 1.
        terminal.colourTable = static_cast<UnitColours*>(
            LocalAlloc(LMEM_FIXED, COLOUR_TABLE_SIZE * sizeof(UnitColours)));
        if (terminal.colourTable == nullptr) return COLOURS_DEFAULT;
        terminal.colourTable[0] = {CLR_INVALID, CLR_INVALID};
        terminal.colourCount = 1;
    }
    // Newest first: a device keeps using the few pairs it used last.
    for (WORD i = terminal.colourCount; i-- > 1;) {
        const UnitColours& pair = terminal.colourTable[i];
        if (pair.text == text && pair.back == back) return i;
    }
    // Once all 4096 slots are used, a new pair gets 0 and shows in the view's own colours, while
    // pairs already stored still match.
    if (terminal.colourCount >= COLOUR_TABLE_SIZE) return COLOURS_DEFAULT;
    terminal.colourTable[terminal.colourCount] = {text, back};
    return terminal.colourCount++;
}

UnitColours ColoursOf(WORD colours) {
    // A number at or past colourCount was never handed out, so it falls back to the view's own
    // pair.
    if (colours == COLOURS_DEFAULT || terminal.colourTable == nullptr ||
        colours >= terminal.colourCount)
        return {CLR_INVALID, CLR_INVALID};
    return terminal.colourTable[colours];
}
