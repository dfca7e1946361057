// The platform core's own interface for display backends and tests: the records behind
// window handles, and the entry points through which a backend hands in what the user did.
// The program never includes this; it sees only wince.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/wince.h"

// What a window handle points at. Kinds tell a backend what to build natively.
enum class WindowKind {
    TopLevel,    // a window of a registered class without WS_CHILD (the main window)
    CommandBar,  // CommandBar_Create
    ComboBox,    // CommandBar_InsertComboBox
    Dialog,      // DialogBoxIndirectParamW
    Static,      // a STATIC control of a dialog (text or SS_ICON)
    Button,      // a BUTTON control of a dialog
};

struct MenuItemModel {
    WORD id;             // 0 for popups and separators
    std::u16string text; // with its '&' mnemonic marks; empty for separators
    bool separator;
    bool checked;
};
struct MenuPopupModel {
    std::u16string text;
    std::vector<MenuItemModel> items;
};

struct HMENU__ {
    std::vector<MenuPopupModel> popups;
};

struct HWND__ {
    WindowKind kind;
    std::u16string className;
    std::u16string text;  // caption or control text
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    int id = 0;           // control identifier (combo boxes, dialog controls, command bar)
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    bool visible = false;
    bool destroyed = false;
    RECT rect{};          // requested position and size; CW_USEDEFAULT where not given
    HICON icon = nullptr; // class icon (top level), or the icon of an SS_ICON static

    // Vertical scroll bar (WS_VSCROLL windows).
    int scrollMin = 0, scrollMax = 100, scrollPos = 0;

    // Combo box.
    std::vector<std::u16string> comboItems;
    int comboSelection = CB_ERR;
    int comboWidth = 0;

    // Command bar: its menu (owned) and its controls in button order.
    HMENU menu = nullptr;
    std::vector<HWND> barControls;
    bool adornments = false;

    // Dialog.
    DLGPROC dlgProc = nullptr;
    LPCDLGTEMPLATEW dialogTemplate = nullptr;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;

    void* native = nullptr;  // the backend's widget
};

struct HICON__ {
    const ICONDATA* data;
};

struct HDC__ {
    HWND hwnd;
    HFONT font;      // selected font; null = system font
    void* native;    // the backend's paint surface
};

struct HGDIOBJ__ {
    enum Kind { Font, Brush } kind;
    LOGFONTW font;   // Font
    int stock;       // Brush: the stock object number; -1 for none
    bool isStock;
    void* native;    // the backend's cache (a QFont, say)
};

namespace platform {

// Installs the display backend. Tests install the headless one; main() the Qt one.
void SetBackend(DisplayBackend* backend);
DisplayBackend* Backend();

// Drops every window, class, timer, queued message, menu and GDI object (not files or
// devices). For tests, between runs of the program.
void ResetWindowing();

// Posts a message from the outside world (a key press, a user's choice), to be taken by
// GetMessageW in order.
void PostInput(const MSG& msg);

// A key press: WM_KEYDOWN with the virtual key, bit 29 when Alt is held, and the text typed.
void PostKey(HWND hwnd, UINT virtualKey, bool alt, const std::u16string& typed);
// The user chose entry `index` in a combo box: selection set, then WM_COMMAND
// (id, CBN_SELENDOK) posted to the command bar's owner.
void ComboChosen(HWND combo, int index);
// The user chose a menu item: WM_COMMAND (id, 0) posted to the command bar's owner.
void MenuChosen(HWND bar, WORD id);
// The user used the scroll bar: WM_VSCROLL (code, position) posted.
void ScrollAction(HWND hwnd, int code, int position);
// The user closed a window (its close button): WM_CLOSE posted; DefWindowProcW destroys.
void CloseRequested(HWND hwnd);

// Sends WM_PAINT to hwnd with a paint surface; BeginPaint inside it returns an HDC whose
// `native` is `surface`.
void DispatchPaint(HWND hwnd, void* surface);

// Serves what is due without blocking: posted messages and due timers are dispatched.
// A backend calls it while a system modal dialog (message box, save dialog) runs.
void ServePending();

// Milliseconds until the next timer is due (0 if one is due now), or -1 when none runs.
int64_t NextTimerDueMs();
// Makes every timer due now.
void MakeTimersDue();

// The window that has the keyboard focus (SetFocus), or null.
HWND FocusWindow();
// The top-level window, if one exists (the main window).
HWND MainWindow();
// Dialog-unit to pixel conversion for dialog templates.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy);

// Live fonts (CreateFontIndirectW minus DeleteObject).
int LiveFontCount();

}  // namespace platform
