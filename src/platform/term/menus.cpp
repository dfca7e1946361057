// The command bar's row and its menus and box lists.
#include "platform/term/menus.h"

#include <algorithm>

#include "platform/term/text.h"

namespace termui {

namespace {

// F10 is the tenth function key, counted on from F1 (F1 + 9).
constexpr UINT kF10 = VK_F1 + 9;
// Drawn in the cell before a box's closing bracket on the bar.
constexpr wchar_t kDropDown = L'▼';
// Marks a checked menu item in the column after the frame's inner space, and a checked radio item
// gets the dot below instead.
constexpr wchar_t kCheck = L'√';
constexpr wchar_t kRadio = L'•';

// Counts UTF-16 code units, not screen cells, and gives 0 for an empty list.
size_t LongestItem(HWND combo) {
    size_t longest = 0;
    for (const std::u16string& item : combo->comboItems) longest = std::max(longest, item.size());
    return longest;
}

// A box with no selection (-1) or a stale index shows nothing, so at levels 2 and 3 it shrinks to
// "[▼]", three cells.
std::u16string Selection(HWND combo) {
    const int sel = combo->comboSelection;
    if (sel < 0 || sel >= static_cast<int>(combo->comboItems.size())) return {};
    return combo->comboItems[static_cast<size_t>(sel)];
}

// Box widths of the layouts: "[text   ▼]" sized for the longest entry with a space
// before the arrow, without it, or (levels 2 and 3) for the entry shown.
int BoxWidth(HWND combo, int level) {
    // Example: a longest entry of 6 units gives 10 cells: bracket, 6 text, space, arrow, bracket.
    if (level == 0) return static_cast<int>(LongestItem(combo)) + 4;
    if (level == 1) return static_cast<int>(LongestItem(combo)) + 3;
    return static_cast<int>(Selection(combo).size()) + 3;
}

// Titles are laid out first, in popup order, so a title's slot index equals its popup index;
// KeyClosed relies on this.
std::vector<BarSlot> Layout(HWND bar, int level) {
    std::vector<BarSlot> slots;
    // Roomy: " File  Logging  Port  Help  [...] [...]"; then single spaces; then no gaps
    // between the boxes; then each menu by its marked letter alone ("F L P H [...][...]").
    const int pad = level == 0 ? 1 : 0;
    int col = 0;
    if (bar->menu != nullptr) {
        const auto& popups = bar->menu->popups;
        for (size_t p = 0; p < popups.size(); ++p) {
            const Marked title = StripMnemonic(popups[p].text);
            // At level 3 a title with no marked letter keeps its full text width, with no padding.
            const bool letter = level == 3 && title.marked >= 0;
            // Example: "&File" strips to "File", so it takes 6 cells at level 0 and 4 at levels 1
            // and 2.
            const int width = letter ? 1 : static_cast<int>(title.text.size()) + 2 * pad;
            slots.push_back({static_cast<int>(p), nullptr, col, width});
            // Level 0 titles abut because each carries its own padding; other levels leave one
            // blank cell after each title.
            col += width + (level == 0 ? 0 : 1);
        }
        // One more blank cell between the last padded title and the first box, only in the roomy
        // layout.
        if (level == 0) col += 1;
    }
    for (HWND control : bar->barControls) {
        // Destroyed windows and controls that are not combo boxes take no place on the bar.
        if (!platform::IsLiveWindow(control) || control->kind != WindowKind::ComboBox) continue;
        const int width = BoxWidth(control, level);
        slots.push_back({-1, control, col, width});
        col += width + (level < 2 ? 1 : 0);
    }
    return slots;
}

// The first column after the last slot; an empty bar ends at 0.
int End(const std::vector<BarSlot>& slots) {
    return slots.empty() ? 0 : slots.back().col + slots.back().width;
}

// Alt+F10 is not the menu key; it then goes on to the mnemonic test, which it fails unless it
// typed one character.
bool IsMenuKey(const KeyPress& key) { return key.virtualKey == kF10 && !key.alt; }

// Folds only ASCII A-Z, and leaves every other character as it is.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

// Levels are tried in order and the first that fits is returned. Level 3 is returned even when it
// is wider than `width`, and Draw clips it at the screen's edge.
std::vector<BarSlot> LayoutBar(HWND bar, int width) {
    if (bar == nullptr) return {};
    for (int level = 0; level < 3; ++level) {
        std::vector<BarSlot> slots = Layout(bar, level);
        if (End(slots) <= width) return slots;
    }
    return Layout(bar, 3);
}

// Rebuilt from the live window on each call, so a check or item the program changed while the menu
// is open shows at once. It is empty when closed, when the bar or box is destroyed, or when the
// popup index is out of range.
std::vector<MenuBar::Entry> MenuBar::Entries() const {
    std::vector<Entry> entries;
    if (slot_ < 0 || slot_ >= static_cast<int>(slots_.size()) || !platform::IsLiveWindow(bar_))
        return entries;
    const BarSlot& s = slots_[static_cast<size_t>(slot_)];
    if (s.combo != nullptr) {
        if (!platform::IsLiveWindow(s.combo)) return entries;
        for (const std::u16string& item : s.combo->comboItems)
            entries.push_back({item, false, false, false});
    } else if (bar_->menu != nullptr && s.popup < static_cast<int>(bar_->menu->popups.size())) {
        for (const MenuItemModel& item : bar_->menu->popups[static_cast<size_t>(s.popup)].items)
            entries.push_back({item.text, item.separator, item.checked, item.grayed, item.radio});
    }
    return entries;
}

int MenuBar::VisibleEntries() const {
    const int count = static_cast<int>(Entries().size());
    // Below the bar's row, inside the frame.
    return std::max(1, std::min(count, rows_ - 3));
}

// Needs slot_ to be a valid index; only called while open.
RECT MenuBar::PopupRect() const {
    const BarSlot& s = slots_[static_cast<size_t>(slot_)];
    int inner = 0;
    for (const Entry& e : Entries()) {
        const int len = static_cast<int>(StripMnemonic(e.text).text.size());
        // Menus: " √ text "; lists: " text ".
        inner = std::max(inner, s.combo != nullptr ? len + 2 : len + 4);
    }
    // A list is at least as wide as its box, so it lines up under it.
    if (s.combo != nullptr) inner = std::max(inner, s.width - 2);
    const int outer = std::min(inner + 2, std::max(width_, 4));
    // Moved left to end inside the screen. Example: box at col 70, 80 columns, outer 14 gives left
    // 66.
    const int left = std::max(0, std::min(s.col, width_ - outer));
    return RECT{left, 1, left + outer, 1 + VisibleEntries() + 2};
}

void MenuBar::Open(int slot) {
    const int count = static_cast<int>(slots_.size());
    if (count == 0) return;
    // Wraps both ways. Example: Left from slot 0 of 5 gives (-1 % 5 + 5) % 5 = 4.
    slot_ = (slot % count + count) % count;
    const BarSlot& s = slots_[static_cast<size_t>(slot_)];
    first_ = 0;
    entry_ = 0;
    if (s.combo != nullptr) {
        // The program may fill the list afresh (the devices present) before it shows.
        platform::ComboDroppingDown(s.combo);
        if (!platform::IsLiveWindow(s.combo)) return;
        // The list opens on the box's current selection, or on its first entry when it has none.
        Show(std::max(0, s.combo->comboSelection));
    } else {
        const std::vector<Entry> entries = Entries();
        // Starts on the first item that is not a separator. If every item is a separator, entry_
        // runs to the count and Show clamps it.
        while (entry_ < static_cast<int>(entries.size()) &&
               entries[static_cast<size_t>(entry_)].separator)
            ++entry_;
        Show(entry_);
    }
}

// Makes `entry` the highlighted one and scrolls a long list to show it.
void MenuBar::Show(int entry) {
    // An empty list keeps entry_ and first_ as they are.
    const int count = static_cast<int>(Entries().size());
    if (count == 0) return;
    entry_ = std::clamp(entry, 0, count - 1);
    const int visible = VisibleEntries();
    if (entry_ < first_) first_ = entry_;
    // Example: 5 visible, first_ 0, entry 7 gives first_ 3, so entries 3..7 show.
    if (entry_ >= first_ + visible) first_ = entry_ - visible + 1;
    // The view never runs past the end, so a full screen of entries stays shown where the list
    // allows.
    first_ = std::clamp(first_, 0, std::max(0, count - visible));
}

// Up and Down: menus go round and skip separators; lists stop at their ends.
void MenuBar::Move(int step) {
    const std::vector<Entry> entries = Entries();
    const int count = static_cast<int>(entries.size());
    if (count == 0) return;
    const bool list = slots_[static_cast<size_t>(slot_)].combo != nullptr;
    if (list) {
        Show(entry_ + step);
        return;
    }
    int e = entry_;
    for (int tries = 0; tries < count; ++tries) {
        // Only the sign of `step` counts in menus. At most `count` tries are made, so a menu of
        // only separators cannot loop forever.
        e = ((e + (step > 0 ? 1 : -1)) % count + count) % count;
        if (!entries[static_cast<size_t>(e)].separator) break;
    }
    Show(e);
}

MenuResult MenuBar::Choose(int entry) {
    const std::vector<Entry> entries = Entries();
    if (entry < 0 || entry >= static_cast<int>(entries.size()) ||
        entries[static_cast<size_t>(entry)].separator || entries[static_cast<size_t>(entry)].grayed)
        return MenuResult::Changed;
    const BarSlot s = slots_[static_cast<size_t>(slot_)];
    HWND bar = bar_;
    // The slot and bar are copied first, and the menu is closed before the platform is told of the
    // choice.
    Close();
    if (s.combo != nullptr) {
        platform::ComboChosen(s.combo, entry);
    } else {
        const WORD id =
            bar->menu->popups[static_cast<size_t>(s.popup)].items[static_cast<size_t>(entry)].id;
        platform::MenuChosen(bar, id);
    }
    return MenuResult::Chosen;
}

MenuResult MenuBar::KeyClosed(HWND bar, const KeyPress& key, int width, int rows) {
    // A bar with boxes but no menu is never opened from the keyboard.
    if (bar == nullptr || bar->menu == nullptr) return MenuResult::Ignored;
    int slot = -1;
    if (IsMenuKey(key)) {
        slot = 0;
    } else if (key.alt && key.typed.size() == 1) {
        const auto& popups = bar->menu->popups;
        for (size_t p = 0; p < popups.size() && slot < 0; ++p)
            if (MnemonicOf(popups[p].text) == Lower(key.typed[0])) slot = static_cast<int>(p);
    }
    if (slot < 0) return MenuResult::Ignored;
    bar_ = bar;
    width_ = width;
    rows_ = rows;
    // The layout is taken afresh for the current width each time the menus open.
    slots_ = LayoutBar(bar, width);
    Open(slot);
    return MenuResult::Changed;
}

MenuResult MenuBar::KeyOpen(const KeyPress& key) {
    if (!IsOpen()) return MenuResult::Ignored;
    if (!platform::IsLiveWindow(bar_)) {
        Close();
        return MenuResult::Changed;
    }
    const bool list = slots_[static_cast<size_t>(slot_)].combo != nullptr;
    const int count = static_cast<int>(Entries().size());
    switch (key.virtualKey) {
        case VK_ESCAPE:
        case kF10:
            Close();
            return MenuResult::Changed;
        case VK_LEFT:
            Open(slot_ - 1);
            return MenuResult::Changed;
        case VK_RIGHT:
            Open(slot_ + 1);
            return MenuResult::Changed;
        case VK_UP:
            Move(-1);
            return MenuResult::Changed;
        case VK_DOWN:
            Move(1);
            return MenuResult::Changed;
        case VK_HOME:
            if (list)
                Show(0);
            else {
                // Starting from the last entry, one step down wraps to the first entry that is not
                // a separator; End below does the same upwards.
                entry_ = count - 1;
                Move(1);
            }
            return MenuResult::Changed;
        case VK_END:
            if (list)
                Show(count - 1);
            else {
                entry_ = 0;
                Move(-1);
            }
            return MenuResult::Changed;
        case VK_PRIOR:
            // Page keys scroll lists only, but are still used up in menus.
            if (list) Show(entry_ - VisibleEntries());
            return MenuResult::Changed;
        case VK_NEXT:
            if (list) Show(entry_ + VisibleEntries());
            return MenuResult::Changed;
        case VK_RETURN:
            return Choose(entry_);
        default:
            break;
    }
    // Keys that type nothing printable are swallowed without effect while open.
    if (key.typed.size() != 1 || key.typed[0] < 0x20) return MenuResult::Changed;
    const char16_t letter = Lower(key.typed[0]);
    if (key.alt) {
        // Alt with another title's letter goes over to that menu.
        for (size_t s = 0; s < slots_.size(); ++s) {
            const int p = slots_[s].popup;
            // An Alt letter that names no title leaves the open menu as it is.
            if (p >= 0 && MnemonicOf(bar_->menu->popups[static_cast<size_t>(p)].text) == letter) {
                Open(static_cast<int>(s));
                break;
            }
        }
        return MenuResult::Changed;
    }
    const std::vector<Entry> entries = Entries();
    if (!list) {
        // An item's own letter chooses it.
        for (size_t e = 0; e < entries.size(); ++e)
            if (!entries[e].separator && MnemonicOf(entries[e].text) == letter)
                return Choose(static_cast<int>(e));
        return MenuResult::Changed;
    }
    // In a list a letter goes to the next entry that starts with it.
    for (int step = 1; step <= count; ++step) {
        const int e = (entry_ + step) % count;
        const std::u16string& text = entries[static_cast<size_t>(e)].text;
        if (!text.empty() && Lower(text[0]) == letter) {
            Show(e);
            break;
        }
    }
    return MenuResult::Changed;
}

MenuResult MenuBar::Click(HWND bar, int row, int col, int width, int rows) {
    if (bar == nullptr) return MenuResult::Ignored;
    if (IsOpen()) {
        const RECT popup = PopupRect();
        if (Contains(popup, row, col)) {
            // Example: popup top 1, first_ 3, a press on row 4 gives entry 3 + 2 = 5.
            const int entry = first_ + (row - popup.top - 1);
            // Presses on the frame's top or bottom row keep the menu open and choose nothing.
            if (row > popup.top && row < popup.bottom - 1) return Choose(entry);
            return MenuResult::Changed;
        }
    }
    // Kept even when the press turns out to be ignored.
    width_ = width;
    rows_ = rows;
    if (row == 0) {
        const std::vector<BarSlot> slots = LayoutBar(bar, width);
        for (size_t s = 0; s < slots.size(); ++s) {
            if (col < slots[s].col || col >= slots[s].col + slots[s].width) continue;
            // A press on the open slot's own title or box closes it again.
            if (IsOpen() && slot_ == static_cast<int>(s) && bar_ == bar) {
                Close();
            } else {
                bar_ = bar;
                slots_ = slots;
                Open(static_cast<int>(s));
            }
            return MenuResult::Changed;
        }
    }
    if (!IsOpen()) return MenuResult::Ignored;
    Close();  // a press outside the menu only closes it
    return MenuResult::Changed;
}

void MenuBar::Draw(Frame& frame, HWND bar, int width) const {
    // The whole row is reversed first; gaps between slots stay reversed.
    frame.Fill(RECT{0, 0, width, 1}, L' ', kReverse);
    const std::vector<BarSlot> slots = LayoutBar(bar, width);
    const bool open = IsOpen() && bar == bar_;
    for (size_t s = 0; s < slots.size(); ++s) {
        const BarSlot& slot = slots[s];
        // The open slot is drawn plain, standing out from the reversed bar, and only when it
        // belongs to this bar.
        const uint8_t attr = open && slot_ == static_cast<int>(s) ? kPlain : kReverse;
        const int right = std::min(width, slot.col + slot.width);
        frame.Fill(RECT{slot.col, 0, right, 1}, L' ', attr);
        if (slot.combo == nullptr) {
            const Marked title =
                StripMnemonic(bar->menu->popups[static_cast<size_t>(slot.popup)].text);
            if (slot.width == 1 && title.marked >= 0) {
                // The narrowest bar: the menu by its marked letter alone.
                frame.Text(0, slot.col, title.text.substr(static_cast<size_t>(title.marked), 1),
                           attr, 0, 0, right);
                continue;
            }
            // Padded by one only in the roomy layout, where the slot is wider than the title text.
            const int pad = slot.width > static_cast<int>(title.text.size()) ? 1 : 0;
            frame.Text(0, slot.col + pad, title.text, attr, title.marked, 0, right);
        } else {
            frame.Put(0, slot.col, L'[', attr);
            // Text is cut two cells early so the arrow and bracket always show, even when the box
            // is clipped at the screen's edge.
            frame.Text(0, slot.col + 1, Selection(slot.combo), attr, -1, 0, right - 2);
            frame.Put(0, right - 2, kDropDown, attr);
            frame.Put(0, right - 1, L']', attr);
        }
    }
    // Nothing more to draw when closed or when the open menu belongs to another bar.
    if (!open || slot_ >= static_cast<int>(slots_.size())) return;

    const std::vector<Entry> entries = Entries();
    const RECT popup = PopupRect();
    frame.Box(popup, u"");
    const bool list = slots_[static_cast<size_t>(slot_)].combo != nullptr;
    const int visible = VisibleEntries();
    for (int i = 0; i < visible && first_ + i < static_cast<int>(entries.size()); ++i) {
        const int e = first_ + i;
        const Entry& entry = entries[static_cast<size_t>(e)];
        const int row = popup.top + 1 + i;
        if (entry.separator) {
            frame.Separator(popup, row);
            continue;
        }
        const int shade = entry.grayed ? kDim : kPlain;
        // A grayed, highlighted item is both reversed and dim.
        const uint8_t attr = static_cast<uint8_t>((e == entry_ ? kReverse : kPlain) | shade);
        frame.Fill(RECT{popup.left + 1, row, popup.right - 1, row + 1}, L' ', attr);
        if (list) {
            frame.Text(row, popup.left + 2, entry.text, attr, -1, 0, popup.right - 1);
        } else {
            // The mark sits one cell in from the frame, and the text starts two cells after it.
            if (entry.checked) frame.Put(row, popup.left + 2, entry.radio ? kRadio : kCheck, attr);
            const Marked m = StripMnemonic(entry.text);
            frame.Text(row, popup.left + 4, m.text, attr, m.marked, 0, popup.right - 1);
        }
    }
    // A list longer than the screen shows where more entries are.
    if (first_ > 0) frame.Put(popup.top, popup.right - 2, L'▲');
    // The arrows sit on the frame's top and bottom borders, two cells from the right corner.
    if (first_ + visible < static_cast<int>(entries.size()))
        frame.Put(popup.bottom - 1, popup.right - 2, L'▼');
}

}  // namespace termui
