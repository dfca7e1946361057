// The command bar: its menu model (from a menu resource, with check marks) and its combo
// boxes, whose contents and selection live here and are mirrored by the backend.
#include <algorithm>

#include "platform/core/internal.h"

namespace platform {

namespace {

// Forwards to NotifyBackend, which does nothing while no backend is attached, so menu and combo
// changes still land in the model without a display.
void Notify(HWND hwnd, Change what) { NotifyBackend(hwnd, what); }

// A command bar handles no message of its own; everything goes to the default procedure.
LRESULT CommandBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The live record of `bar` only when it is a command bar. A freed handle or another kind of window
// gives null, so each CommandBar_ call below refuses a wrong handle with one check.
HWND__* LiveBar(HWND bar) {
    HWND__* b = LiveWindow(bar);
    return b != nullptr && b->kind == WindowKind::CommandBar ? b : nullptr;
}

// Builds the menu model from a menu resource. Each popup's items follow it up to the item
// marked MF_END; the popup marked MF_END is the last. False for a malformed record.
bool BuildMenu(const MENUDATA& data, HMENU__* menu) {
    // Example: records [File (popup), Open, Exit|MF_END, Edit (popup|MF_END), Copy|MF_END] give
    // two popups, File with Open and Exit, and Edit with Copy. The outer loop stops after Edit
    // because the popup itself carries MF_END. A popup whose items never carry MF_END takes every
    // remaining record.
    int i = 0;
    while (i < data.count) {
        const MENUITEMDATA& popup = data.items[i++];
        // A top-level record that is not a popup, such as an item left over after an early MF_END,
        // makes the whole resource malformed.
        if ((popup.flags & MF_POPUP) == 0) return false;
        MenuPopupModel model;
        model.text = popup.text != nullptr ? popup.text : u"";
        bool lastItem = false;
        while (!lastItem && i < data.count) {
            const MENUITEMDATA& item = data.items[i++];
            if ((item.flags & MF_POPUP) != 0) return false;  // no nested popups
            // A separator keeps neither id nor text. It stores id 0, which FindItem never looks
            // up, so CheckMenuItem and EnableMenuItem cannot reach it.
            bool separator = (item.flags & MF_SEPARATOR) != 0;
            // The fields in order are id, text, separator, checked, grayed and radio. MF_DISABLED
            // alone counts as grayed, as in EnableMenuItem.
            model.items.push_back({separator ? WORD(0) : item.id,
                                   separator || item.text == nullptr ? u"" : item.text, separator,
                                   (item.flags & MF_CHECKED) != 0,
                                   (item.flags & (MF_GRAYED | MF_DISABLED)) != 0,
                                   (item.flags & MFT_RADIOCHECK) != 0});
            lastItem = (item.flags & MF_END) != 0;
        }
        menu->popups.push_back(std::move(model));
        if ((popup.flags & MF_END) != 0) break;
    }
    // A resource with no records yields no popup and is refused. On any false return the caller
    // discards the half-built menu.
    return !menu->popups.empty();
}

// Searches every popup for the first non-separator item with `id`. A duplicate id always resolves
// to its first occurrence, so later duplicates are never checked or greyed by id.
MenuItemModel* FindItem(HMENU menu, UINT id) {
    if (!IsLiveMenu(menu) || id == 0) return nullptr;
    for (MenuPopupModel& popup : menu->popups) {
        for (MenuItemModel& item : popup.items) {
            if (!item.separator && item.id == id) return &item;
        }
    }
    return nullptr;
}

// A linear scan for the window whose record holds this menu, which for a menu bar is the command
// bar. Null when none holds it; a changed mark is then kept in the model but shown nowhere.
HWND MenuOwner(HMENU menu) {
    for (const std::unique_ptr<HWND__>& w : coreState.windows) {
        if (w->menu == menu) return w.get();
    }
    return nullptr;
}

// WPARAM is unsigned, so an index of -1 wraps to the largest value and fails this test like any
// other index past the end.
bool ValidIndex(const HWND__& combo, WPARAM index) { return index < combo.comboItems.size(); }

}  // namespace

// False for an unknown id or a dead menu, as well as for an enabled item.
bool IsGrayedItem(HMENU menu, UINT id) {
    const MenuItemModel* item = FindItem(menu, id);
    return item != nullptr && item->grayed;
}

// Serves the command bar's combo boxes; DialogComboProc passes every message except keys and
// WM_CLOSE here.
LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* c = LiveWindow(hwnd);
    if (c == nullptr) return CB_ERR;
    switch (message) {
        case CB_ADDSTRING: {
            auto text = reinterpret_cast<LPCWSTR>(lParam);
            if (text == nullptr) return CB_ERR;
            // Appended at the end whatever the style says; this code never sorts the list.
            c->comboItems.emplace_back(text);
            Notify(hwnd, Change::ComboItems);
            // The new entry's index: the first string added gets 0.
            return static_cast<LRESULT>(c->comboItems.size() - 1);
        }
        case CB_GETCOUNT:
            return static_cast<LRESULT>(c->comboItems.size());
        case CB_GETCURSEL:
            // CB_ERR while nothing is selected, including after CB_RESETCONTENT.
            return c->comboSelection;
        case CB_SETCURSEL:
            // An index outside the list (-1 among them) clears the selection: CB_ERR.
            c->comboSelection = ValidIndex(*c, wParam) ? static_cast<int>(wParam) : CB_ERR;
            // The backend is told even when the selection did not change.
            Notify(hwnd, Change::ComboSelection);
            return c->comboSelection;
        case CB_GETLBTEXTLEN:
            if (!ValidIndex(*c, wParam)) return CB_ERR;
            // The length in units, without the terminator.
            return static_cast<LRESULT>(c->comboItems[wParam].size());
        case CB_GETLBTEXT: {
            // The buffer must hold the entry and its terminator; nothing is written on CB_ERR.
            auto buffer = reinterpret_cast<WCHAR*>(lParam);
            if (!ValidIndex(*c, wParam) || buffer == nullptr) return CB_ERR;
            const std::u16string& item = c->comboItems[wParam];
            std::copy(item.begin(), item.end(), buffer);
            buffer[item.size()] = 0;
            return static_cast<LRESULT>(item.size());
        }
        case CB_RESETCONTENT:
            c->comboItems.clear();
            // The selection is cleared with the items, but only ComboItems is reported, so the
            // backend has to reread the selection itself.
            c->comboSelection = CB_ERR;
            Notify(hwnd, Change::ComboItems);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A handle counts only while coreState.menus owns its record. A freed menu's dangling pointer is
// therefore compared, never dereferenced.
bool IsLiveMenu(HMENU menu) {
    if (menu == nullptr) return false;
    return std::any_of(coreState.menus.begin(), coreState.menus.end(),
                       [&](const std::unique_ptr<HMENU__>& m) { return m.get() == menu; });
}

// Destroys the record through its unique_ptr. A handle not in the list is ignored.
void FreeMenu(HMENU menu) {
    std::erase_if(coreState.menus,
                  [&](const std::unique_ptr<HMENU__>& m) { return m.get() == menu; });
}

}  // namespace platform

using platform::coreState;
using platform::LiveWindow;

// Nothing needs registering; the controls are built into the core.
void InitCommonControls() {}

// Refuses a dead parent with ERROR_INVALID_HANDLE. The CW_USEDEFAULT rectangle leaves the bar's
// place and size to the backend (IsDefault).
HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id) {
    if (LiveWindow(parent) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto record = std::make_unique<HWND__>();
    record->kind = WindowKind::CommandBar;
    record->className = u"CommandBar";
    record->style = WS_CHILD | WS_VISIBLE;
    record->parent = parent;
    record->id = id;
    record->proc = platform::CommandBarProc;
    record->instance = instance;
    record->visible = true;
    record->rect = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    return platform::AddWindow(std::move(record));
}

BOOL CommandBar_InsertMenubar(HWND bar, HINSTANCE instance, WORD menuId, WORD button) {
    (void)button;  // the menu bar always leads the bar
    HWND__* b = platform::LiveBar(bar);
    if (b == nullptr) return FALSE;
    // A missing resource gives null data and FALSE, with the bar left as it was.
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(menuId), RT_MENU);
    auto data = static_cast<const MENUDATA*>(LoadResource(instance, found));
    if (data == nullptr) return FALSE;
    auto menu = std::make_unique<HMENU__>();
    // The new menu is built in full before the old one is freed, so a malformed resource keeps the
    // bar's current menu in place.
    if (!platform::BuildMenu(*data, menu.get())) return FALSE;
    if (b->menu != nullptr) platform::FreeMenu(b->menu);
    b->menu = menu.get();
    // coreState.menus owns the model; the bar keeps only the raw handle, which IsLiveMenu checks.
    coreState.menus.push_back(std::move(menu));
    platform::Notify(bar, platform::Change::CommandBar);
    return TRUE;
}

HMENU CommandBar_GetMenu(HWND bar, WORD button) {
    (void)button;
    HWND__* b = platform::LiveBar(bar);
    return b != nullptr ? b->menu : nullptr;
}

HWND CommandBar_InsertComboBox(HWND bar, HINSTANCE instance, int width, UINT style, WORD id,
                               WORD button) {
    (void)button;  // combo boxes follow the menu bar in the order they are inserted
    HWND__* b = platform::LiveBar(bar);
    // A width of zero or less creates nothing.
    if (b == nullptr || width <= 0) return nullptr;
    auto record = std::make_unique<HWND__>();
    record->kind = WindowKind::ComboBox;
    record->className = u"COMBOBOX";
    record->style = style | WS_CHILD | WS_VISIBLE;
    record->parent = bar;
    record->id = id;
    record->proc = platform::ComboProc;
    record->instance = instance;
    record->visible = true;
    record->rect = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    record->comboWidth = width;
    // The handle is taken before the record is moved into AddWindow, which takes ownership of it.
    HWND combo = record.get();
    b->barControls.push_back(combo);
    if (platform::AddWindow(std::move(record)) == nullptr) return nullptr;
    if (LiveWindow(bar) != nullptr) platform::Notify(bar, platform::Change::CommandBar);
    return combo;
}

BOOL CommandBar_AddAdornments(HWND bar, DWORD flags, DWORD reserved) {
    (void)flags;  // the bar offers a close button whatever the flags say
    (void)reserved;
    HWND__* b = platform::LiveBar(bar);
    if (b == nullptr) return FALSE;
    b->adornments = true;
    platform::Notify(bar, platform::Change::CommandBar);
    return TRUE;
}

// Any nonzero `show` counts as shown. The backend is told even when visibility did not change.
BOOL CommandBar_Show(HWND bar, BOOL show) {
    HWND__* b = platform::LiveBar(bar);
    if (b == nullptr) return FALSE;
    b->visible = show != FALSE;
    platform::Notify(bar, platform::Change::Shown);
    return TRUE;
}

// 0 for a dead bar or while no backend is attached, since only the backend knows the height.
int CommandBar_Height(HWND bar) {
    if (platform::LiveBar(bar) == nullptr || coreState.backend == nullptr) return 0;
    return coreState.backend->CommandBarHeight(bar);
}

// Returns the previous state as MF_CHECKED or MF_UNCHECKED, or -1 for an unknown item. Only the
// MF_CHECKED bit of `check` is read, and the owner is notified only on a real change.
BOOL CheckMenuItem(HMENU menu, UINT id, UINT check) {
    MenuItemModel* item = platform::FindItem(menu, id);
    if (item == nullptr) return static_cast<BOOL>(-1);
    BOOL previous = item->checked ? MF_CHECKED : MF_UNCHECKED;
    bool checked = (check & MF_CHECKED) != 0;
    if (checked != item->checked) {
        item->checked = checked;
        HWND owner = platform::MenuOwner(menu);
        if (owner != nullptr) platform::Notify(owner, platform::Change::MenuChecks);
    }
    return previous;
}

// Same pattern as CheckMenuItem: MF_GRAYED or MF_DISABLED greys the item, anything else enables
// it, and the previous state is returned.
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    MenuItemModel* item = platform::FindItem(menu, id);
    if (item == nullptr) return static_cast<BOOL>(-1);
    const BOOL previous = item->grayed ? MF_GRAYED : MF_ENABLED;
    const bool grayed = (enable & (MF_GRAYED | MF_DISABLED)) != 0;
    if (grayed != item->grayed) {
        item->grayed = grayed;
        HWND owner = platform::MenuOwner(menu);
        if (owner != nullptr) platform::Notify(owner, platform::Change::MenuChecks);
    }
    return previous;
}

// Example: first 10, last 12, check 11. Items 10 and 12 in any popup are unchecked, and 11 is
// checked and marked radio. The radio mark is never cleared on the others. FALSE when 11 is
// outside the range or not found.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    (void)flags;  // by command only
    if (check < first || check > last || platform::FindItem(menu, check) == nullptr) return FALSE;
    bool changed = false;
    for (MenuPopupModel& popup : menu->popups) {
        for (MenuItemModel& item : popup.items) {
            if (item.separator || item.id < first || item.id > last) continue;
            const bool checked = item.id == check;
            // An item that was already checked but not yet radio also counts as a change, since
            // its mark looks different.
            changed = changed || checked != item.checked || (checked && !item.radio);
            item.checked = checked;
            if (checked) item.radio = true;
        }
    }
    HWND owner = platform::MenuOwner(menu);
    if (changed && owner != nullptr) platform::Notify(owner, platform::Change::MenuChecks);
    return TRUE;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    (void)flags;  // by command only
    const MenuItemModel* item = platform::FindItem(menu, id);
    // All bits set (-1) for an unknown item or dead menu.
    if (item == nullptr) return 0xFFFFFFFFu;
    return (item->checked ? MF_CHECKED : MF_UNCHECKED) | (item->grayed ? MF_GRAYED : MF_ENABLED);
}
