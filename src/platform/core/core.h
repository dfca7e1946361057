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
    ComboBox,    // CommandBar_InsertComboBox, or a COMBOBOX control of a dialog (its
                 // parent is then the dialog, and its rect is set as a control's)
    Dialog,      // DialogBoxIndirectParamW: created hidden; shown (Change::Shown) after
                 // WM_INITDIALOG, just before its modal loop starts
    Static,      // a STATIC control of a dialog (text or SS_ICON)
    Button,      // a BUTTON control of a dialog; the caption's OK button (WS_EX_CAPTIONOKBTN
                 // in the dialog's exStyle) is a Button with id IDOK, text "OK", exStyle
                 // WS_EX_CAPTIONOKBTN and an empty rect: the backend puts it in the caption.
                 // BS_AUTOCHECKBOX in its style (IsCheckBox): a check box, its tick in `check`
    Edit,        // an EDIT control of a dialog: one line, its contents in `text`
    Progress,    // a progress bar (CreateWindowExW with PROGRESS_CLASS): a child of any
                 // window, at its rect in the parent's client area
};

struct MenuItemModel {
    WORD id;             // 0 for popups and separators
    std::u16string text; // with its '&' mnemonic marks; empty for separators
    bool separator;
    bool checked;
    bool grayed = false;  // EnableMenuItem(MF_GRAYED): shown dimmed, not choosable
    bool radio = false;   // MFT_RADIOCHECK: a check shows as a radio mark (a dot)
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
    int id = 0;           // control identifier (combo boxes, dialog controls, command bar);
                          // 0xFFFF for dialog controls without one
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    bool visible = false;
    bool destroyed = false;  // DestroyWindow has begun (WM_DESTROY may be running)
    // Requested position and size: left = x, top = y, right = x + width, bottom =
    // y + height. Where x or width was CW_USEDEFAULT all four are CW_USEDEFAULT (the
    // backend chooses). Dialogs and their controls: pixels from DialogUnitsToPixels,
    // controls relative to the dialog's client area. SetWindowPos stores here too.
    RECT rect{};
    HICON icon = nullptr; // class icon (top level), or the icon of an SS_ICON static

    // Vertical scroll bar (WS_VSCROLL windows).
    int scrollMin = 0, scrollMax = 100, scrollPos = 0;
    int scrollTrackPos = 0;  // where a drag has the thumb (GetScrollInfo's SIF_TRACKPOS)

    // Combo box.
    std::vector<std::u16string> comboItems;
    int comboSelection = CB_ERR;
    int comboWidth = 0;   // pixels, as CommandBar_InsertComboBox was given

    // Progress bar: its range and position (Change::Progress).
    int progressLow = 0, progressHigh = 100, progressPos = 0;

    // Edit: the most units the user may enter (EM_LIMITTEXT); 0 for no limit.
    size_t editLimit = 0;

    // Check box (a BS_AUTOCHECKBOX button): BST_CHECKED or BST_UNCHECKED (Change::Check).
    UINT check = BST_UNCHECKED;

    // Command bar: its menu (owned) and its combo boxes in the order they were inserted.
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
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF backColour = RGB(255, 255, 255);
    int backMode = TRANSPARENT;
};

struct HGDIOBJ__ {
    enum Kind { Font, Brush } kind;
    LOGFONTW font;   // Font
    int stock;       // Brush: the stock object number; -1 for none
    bool isStock;
    void* native;    // the backend's cache (a QFont, say)
};

namespace platform {

// Hands the core the program's resource table (the start-up code does this before
// WinMain). The table is not copied and must outlive its use; icons and accelerator
// tables loaded from it stay shared, as on the device. Until a table is registered every
// resource look-up fails as for an absent resource.
void RegisterResources(const RESOURCEENTRY* table, int count);

// Installs the display backend. Tests install the headless one; main() the Qt one.
void SetBackend(DisplayBackend* backend);
DisplayBackend* Backend();

// Drops every window, class, timer, queued message, menu and GDI object (not files or
// devices). For tests, between runs of the program.
void ResetWindowing();
// ResetWindowing, and every file and device handle closed: a fresh start, for tests
// between runs of the program.
void ResetPlatform();

// Posts a message from the outside world (a key press, a user's choice), to be taken by
// GetMessageW in order (after the messages the program posted itself). Dropped when
// msg.hwnd names a dead window. msg.time 0 is filled in.
void PostInput(const MSG& msg);

// A key press: WM_KEYDOWN with the virtual key, bit 29 when Alt is held, the text typed
// and whether Shift and Control were held (MSG's `shift` and `control`).
void PostKey(HWND hwnd, UINT virtualKey, bool alt, const std::u16string& typed, bool shift = false,
             bool control = false);
// The user chose entry `index` in a combo box: selection set, then WM_COMMAND
// (id, CBN_SELENDOK) posted to the command bar's owner; for a dialog's combo box
// (id, CBN_SELCHANGE) and (id, CBN_SELENDOK) posted to the dialog.
void ComboChosen(HWND combo, int index);
// A combo box's list is about to open: WM_COMMAND (id, CBN_DROPDOWN) sent at once to the
// command bar's owner (to the dialog, for a dialog's combo box), which may fill the box
// afresh. A backend calls this before it shows the list, and shows the box's entries as
// they are afterwards.
void ComboDroppingDown(HWND combo);
// The user changed the text of an edit control in a line editor of the display's own: the
// record takes `text` and WM_COMMAND (id, EN_CHANGE) is posted to its dialog. False, and
// nothing changed, when the edit refuses it (ES_NUMBER and a unit that is not a digit, or
// more units than its EM_LIMITTEXT): the display then shows the record's text again.
bool EditTextChanged(HWND edit, const std::u16string& text);
// The display moved the keyboard focus to hwnd itself (a control the user clicked or
// tabbed to in a widget of its own): GetFocus says so from now on; the backend is not told
// back. Nothing happens for a dead window.
void FocusTaken(HWND hwnd);
// Whether the edit takes `text` from the user (ES_NUMBER, EM_LIMITTEXT).
bool EditAccepts(HWND edit, const std::u16string& text);
// The user chose a menu item: WM_COMMAND (id, 0) posted to the command bar's owner;
// nothing for a greyed item (a backend that lets one be chosen does no harm).
void MenuChosen(HWND bar, WORD id);
// The user used the scroll bar: WM_VSCROLL (code, position) posted.
void ScrollAction(HWND hwnd, int code, int position);
// The user closed a window (its close button): WM_CLOSE posted ahead of all queued input,
// so a close is never kept waiting by keys, clicks or pastes; DefWindowProcW destroys.
// On a dialog it means Cancel: the dialog procedure gets WM_COMMAND IDCANCEL.
void CloseRequested(HWND hwnd);
// The user pasted `text` into hwnd: the text joins what the clipboard holds for the program
// (see GetClipboardData) and, when it held nothing, WM_PASTE is posted to hwnd as input.
// U+0000 units are left out (typing one sends nothing); nothing happens for a text of
// nothing else, an empty one or a dead window.
void PasteText(HWND hwnd, const std::u16string& text);
// The user pressed a dialog's button (the caption's OK button included): WM_COMMAND
// (id, BN_CLICKED = 0) with lParam = the button posted to its dialog. A check box is ticked
// or unticked first (Change::Check): a display whose own widget ticked itself already
// shows the record's tick again.
void ButtonClicked(HWND button);
// Whether the window is a dialog's check box (a BUTTON with BS_AUTOCHECKBOX).
bool IsCheckBox(HWND hwnd);

// Sends WM_PAINT to hwnd with a paint surface; BeginPaint inside it returns an HDC whose
// `native` is `surface`.
void DispatchPaint(HWND hwnd, void* surface);

// Serves what is due without blocking: the messages queued at the call are translated
// and dispatched, then each due timer once. A WM_QUIT stays queued (and stops the
// serving) for the loop that is waiting for it.
// A backend calls it while a system modal dialog (message box, save dialog) runs.
void ServePending();

// Takes the next message without blocking, as GetMessageW would (posted messages, then
// input, then one due timer). False when nothing is ready. For loops run by tests.
bool TakeMessage(MSG* msg);

// Milliseconds until the next timer is due (0 if one is due now), or -1 when none runs.
int64_t NextTimerDueMs();
// Makes every timer due now.
void MakeTimersDue();

// The window that has the keyboard focus (SetFocus), or null.
HWND FocusWindow();
// The top-level window, if one exists (the main window).
HWND MainWindow();
// True while the handle names a window that has not been freed.
bool IsLiveWindow(HWND hwnd);
// The live windows whose parent (for a dialog: owner) is `parent`, in creation order.
std::vector<HWND> ChildWindows(HWND parent);
// The innermost modal dialog open at the moment (DialogBoxIndirectParamW), or null.
HWND ActiveDialog();
// Dialog-unit to pixel conversion for dialog templates: 4 horizontal units are 6 pixels
// and 8 vertical units are 12 pixels (1.5 pixels a unit both ways, rounded to the
// nearest pixel, halves away from zero); a dialog has no frame of its own, so the
// template's size is the window's size. The About box's 125 x 55 units are 188 x 83.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy);

// The path GetSaveFileNameW stores for a path the user confirmed in the save dialog: a name
// without an extension gets lpstrDefExt. False when the result cannot be stored (empty, a
// zero unit, or not fitting lpstrFile's nMaxFile units with its terminator): a save dialog
// refuses such a path and stays open.
bool CompleteSavePath(const OPENFILENAMEW& ofn, std::u16string* path);
// Whether GetOpenFileNameW can store a path the user chose in the open dialog: not empty,
// no zero unit, fitting lpstrFile's nMaxFile units with its terminator. An open dialog
// refuses another and stays open.
bool FitsOpenPath(const OPENFILENAMEW& ofn, const std::u16string& path);

// An accelerator table from the caller's entries (copied), for tests and tools that need
// a table the resources do not hold. Dropped by ResetWindowing.
HACCEL CreateAccelerators(const ACCEL* entries, int count);

// Live fonts (CreateFontIndirectW minus DeleteObject).
int LiveFontCount();

}  // namespace platform
