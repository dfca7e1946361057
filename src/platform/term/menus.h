// The command bar on the terminal's top row: the menu titles with their mnemonic letters,
// then the combo boxes showing their selection; and the menu or box list the user opened
// from it, by keyboard (F10, Alt+letter, arrows, Enter, Escape) or mouse.
#pragma once

#include <vector>

#include "platform/core/core.h"
#include "platform/term/frame.h"
#include "platform/term/terminal.h"

namespace termui {

// One place on the bar's row: a menu title (`popup` its index) or a combo box.
struct BarSlot {
    int popup = -1;
    HWND combo = nullptr;
    int col = 0;
    int width = 0;
};

// The bar laid out in `width` cells: the titles, then the boxes in the order they were
// inserted. Where the roomy layout does not fit, gaps and box widths shrink; where even
// that does not fit (40 columns), each menu shows its marked letter alone.
std::vector<BarSlot> LayoutBar(HWND bar, int width);

// What a key or click did to the menus.
enum class MenuResult {
    Ignored,  // not the menus' business
    Changed,  // the menus look different now
    Chosen,   // an item or entry was chosen: a message is queued for the program
};

class MenuBar {
public:
    bool IsOpen() const { return slot_ >= 0; }
    HWND Bar() const { return bar_; }
    void Close() { slot_ = -1; }

    // A key with no menu open: F10 opens the first menu, Alt with a title's mnemonic that
    // menu. `width` is the bar's width in cells, `rows` the screen's height.
    MenuResult KeyClosed(HWND bar, const KeyPress& key, int width, int rows);
    // A key while a menu or list is open: every key is used.
    MenuResult KeyOpen(const KeyPress& key);
    // A press of the first mouse button: on a title or box it opens it; while open, on an
    // item it chooses it and elsewhere it closes the menu.
    MenuResult Click(HWND bar, int row, int col, int width, int rows);

    // Draws the bar's row and the open menu or list into the frame.
    void Draw(Frame& frame, HWND bar, int width) const;

private:
    struct Entry {
        std::u16string text;  // as shown (menus: with its '&' marks)
        bool separator = false;
        bool checked = false;
        bool grayed = false;  // shown dim; choosing it does nothing
        bool radio = false;   // its check shows as a dot (one of a group)
    };
    std::vector<Entry> Entries() const;
    RECT PopupRect() const;  // the open menu's or list's frame
    int VisibleEntries() const;
    void Open(int slot);
    void Move(int step);
    void Show(int entry);
    MenuResult Choose(int entry);

    HWND bar_ = nullptr;
    std::vector<BarSlot> slots_;
    int width_ = 0;
    int rows_ = 0;
    int slot_ = -1;  // the open slot, -1 when closed
    int entry_ = 0;  // the highlighted entry
    int first_ = 0;  // the first entry shown when a long list scrolls
};

}  // namespace termui
