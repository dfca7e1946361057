// The colours of received text: pairs of text and back colour that history units refer
// to by a small number, so a unit carries 16 bits of colour beside it, not 64.
#pragma once

#include "platform/wince.h"

// The view's own colours (black on white): every unit that has no colours of its own.
#define COLOURS_DEFAULT 0
// Pairs the table holds, the view's own included. Once it is full, a new pair is shown in
// the view's own colours: a device would have to use more than 4,095 different pairs.
#define COLOUR_TABLE_SIZE 4096

// CLR_INVALID stands for the view's own colour (its text or its back).
struct UnitColours {
    COLORREF text;
    COLORREF back;
};

// The number of a pair, made when it is new. Both colours CLR_INVALID: COLOURS_DEFAULT.
WORD InternColours(COLORREF text, COLORREF back);
// The pair of a number; the view's own for COLOURS_DEFAULT or a number not handed out.
UnitColours ColoursOf(WORD colours);
