// Dialogs built from a template (the About box) as framed boxes of cells. The template's
// dialog units are laid out as a character cell measures them: a dialog unit is a quarter
// of a character's width and an eighth of its height, so 4 x 8 units make a cell.
#pragma once

#include "platform/core/core.h"
#include "platform/term/frame.h"

namespace termui {

// The dialog's size in cells: its inside from the template, and the frame line around it.
struct CellSize {
    int width = 0;
    int height = 0;
};
CellSize DialogSize(HWND dialog);

// A control's rectangle on the screen, for its dialog's frame at `outer`. The caption's OK
// button sits at the right of the frame's top line.
RECT ControlRect(HWND control, const RECT& outer);

// Draws the frame with the caption, the static texts (wrapped, centred where the control
// says so), the buttons ("[ OK ]", the default one "< OK >"), the check boxes ("[x] Text",
// unticked "[ ] Text"), the edit fields (their text
// underlined to the field's end, the end shown when it is wider) and the drop-down lists
// ("[Even    v]"); the control with the focus is shown in reverse. *cursorRow and
// *cursorCol get the place after a focused field's text (-1 when no field has the focus).
void DrawDialog(Frame& frame, HWND dialog, const RECT& outer, int* cursorRow, int* cursorCol);

// The dialog's button, check box, field or list at the cell, or null.
HWND ControlAt(HWND dialog, const RECT& outer, int row, int col);

}  // namespace termui
