// A grid of character cells: the view the program paints into, and the whole screen as it
// is put together (view, command bar, scroll bar, menus, dialogs) before curses sends the
// cells that changed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/wince.h"

namespace termui {

// Cell attributes; the terminal's own colours are kept.
enum Attr : uint8_t {
    kPlain = 0,
    kReverse = 1,
    kUnderline = 2,
    kBold = 4,
    kDim = 8,  // a greyed menu item
};

// Colours of a cell, as the program chose them (COLORREF); CLR_INVALID keeps the terminal's
// own. The terminal shows the nearest colour it has (Terminal::Show).
struct Cell {
    wchar_t ch = L' ';
    uint8_t attr = kPlain;
    COLORREF text = CLR_INVALID;
    COLORREF back = CLR_INVALID;
    bool operator==(const Cell&) const = default;
};

class Frame {
public:
    void Resize(int rows, int cols);
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    const Cell& At(int row, int col) const { return cells_[Index(row, col)]; }

    // Every write is clipped to the frame (and to `clip` where one is given).
    void Put(int row, int col, wchar_t ch, uint8_t attr = kPlain);
    // Fills a rectangle (left, top inclusive; right, bottom exclusive).
    void Fill(const RECT& area, wchar_t ch = L' ', uint8_t attr = kPlain);
    // Writes units from `col` on, each shown as ShownUnit gives it, inside [clipLeft,
    // clipRight); `marked` (an index into `text`, or -1) is underlined; the cells take the
    // colours given (Cell). Returns the column after the text.
    int Text(int row, int col, std::u16string_view text, uint8_t attr = kPlain, int marked = -1,
             int clipLeft = 0, int clipRight = 1 << 30, COLORREF textColour = CLR_INVALID,
             COLORREF backColour = CLR_INVALID);
    // A frame line around `outer` with its inside cleared; `title` sits in the top line.
    void Box(const RECT& outer, std::u16string_view title, uint8_t attr = kPlain);
    // A line across a box at `row`, joined to its sides.
    void Separator(const RECT& outer, int row, uint8_t attr = kPlain);
    // Copies `from` (its top-left at 0, 0) into this frame, clipped.
    void CopyFrom(const Frame& from);

private:
    size_t Index(int row, int col) const {
        return static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col);
    }
    bool Inside(int row, int col) const {
        return row >= 0 && row < rows_ && col >= 0 && col < cols_;
    }

    int rows_ = 0;
    int cols_ = 0;
    std::vector<Cell> cells_;
};

// Rectangle helpers (cells; right and bottom exclusive).
RECT Intersect(const RECT& a, const RECT& b);
RECT Union(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);
bool Contains(const RECT& r, int row, int col);

}  // namespace termui
