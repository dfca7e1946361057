// The cell grid and its drawing helpers.
#include "platform/term/frame.h"

#include <algorithm>

#include "platform/term/text.h"

namespace termui {

void Frame::Resize(int rows, int cols) {
    rows_ = std::max(0, rows);
    cols_ = std::max(0, cols);
    cells_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(cols_), Cell{});
}

void Frame::Put(int row, int col, wchar_t ch, uint8_t attr) {
    if (Inside(row, col)) cells_[Index(row, col)] = Cell{ch, attr};
}

void Frame::Fill(const RECT& area, wchar_t ch, uint8_t attr) {
    // The area is clipped to the frame first, so a rectangle partly or wholly off-screen fills
    // only the cells it overlaps, or none. The cells get the terminal's own colours.
    const RECT r = Intersect(area, RECT{0, 0, cols_, rows_});
    for (LONG row = r.top; row < r.bottom; ++row)
        for (LONG col = r.left; col < r.right; ++col) cells_[Index(row, col)] = Cell{ch, attr};
}

int Frame::Text(int row, int col, std::u16string_view text, uint8_t attr, int marked, int clipLeft,
                int clipRight, COLORREF textColour, COLORREF backColour) {
    // Each UTF-16 unit takes one cell. `col` advances even for clipped units, so the returned
    // column is where the whole text ends: from column 5 with three units it returns 8, however
    // much was cut.
    for (size_t i = 0; i < text.size(); ++i, ++col) {
        if (col < clipLeft || col >= clipRight || !Inside(row, col)) continue;
        const uint8_t a =
            static_cast<int>(i) == marked ? static_cast<uint8_t>(attr | kUnderline) : attr;
        cells_[Index(row, col)] = Cell{ShownUnit(text[i]), a, textColour, backColour};
    }
    return col;
}

void Frame::Box(const RECT& outer, std::u16string_view title, uint8_t attr) {
    // A frame needs at least two rows and two columns for its corners; anything smaller draws
    // nothing.
    if (outer.right - outer.left < 2 || outer.bottom - outer.top < 2) return;
    Fill(RECT{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1}, L' ', attr);
    const int right = outer.right - 1, bottom = outer.bottom - 1;
    for (int col = outer.left + 1; col < right; ++col) {
        Put(outer.top, col, L'─', attr);
        Put(bottom, col, L'─', attr);
    }
    for (int row = outer.top + 1; row < bottom; ++row) {
        Put(row, outer.left, L'│', attr);
        Put(row, right, L'│', attr);
    }
    Put(outer.top, outer.left, L'┌', attr);
    Put(outer.top, right, L'┐', attr);
    Put(bottom, outer.left, L'└', attr);
    Put(bottom, right, L'┘', attr);
    // The title goes in only when the top line has room for a space, one unit and a space.
    // Example: left 0 and right 11 give room 8, so at most 7 units are written at columns 2..8,
    // with spaces at 1 and 9.
    if (!title.empty() && right - outer.left > 4) {
        const int room = right - outer.left - 3;
        std::u16string_view shown = title.substr(0, std::min<size_t>(title.size(), room - 1));
        Put(outer.top, outer.left + 1, L' ', attr);
        const int end = Text(outer.top, outer.left + 2, shown, static_cast<uint8_t>(attr | kBold));
        Put(outer.top, end, L' ', attr);
    }
}

void Frame::Separator(const RECT& outer, int row, uint8_t attr) {
    for (int col = outer.left + 1; col < outer.right - 1; ++col) Put(row, col, L'─', attr);
    // The tees are written after the line so they replace its ends on the box's sides.
    Put(row, outer.left, L'├', attr);
    Put(row, outer.right - 1, L'┤', attr);
}

void Frame::CopyFrom(const Frame& from) {
    // Only the overlap of the two grids is copied, row by row. Cells of this frame outside it keep
    // what they had.
    const int rows = std::min(rows_, from.rows_), cols = std::min(cols_, from.cols_);
    for (int row = 0; row < rows; ++row)
        std::copy_n(from.cells_.begin() + static_cast<ptrdiff_t>(from.Index(row, 0)), cols,
                    cells_.begin() + static_cast<ptrdiff_t>(Index(row, 0)));
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Disjoint rectangles give a zero-size rectangle rather than a negative one, so loops over the
    // result simply do not run.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

RECT Union(const RECT& a, const RECT& b) {
    // An empty rectangle adds nothing, so its position never widens the union.
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Contains(const RECT& r, int row, int col) {
    return col >= r.left && col < r.right && row >= r.top && row < r.bottom;
}

}  // namespace termui
