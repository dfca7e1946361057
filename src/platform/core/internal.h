// The platform core's own state and the helpers its source files share. Not for
// backends or the program: they use core.h and wince.h.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/core/handles.h"

// An accelerator table: its entries, copied from the resource or the caller.
struct HACCEL__ {
    std::vector<ACCEL> entries;
};

namespace platform {

using Clock = std::chrono::steady_clock;

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HBRUSH background = nullptr;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT periodMs;
    TIMERPROC proc;
    Clock::time_point due;
};

// A WM_PAINT being dispatched by DispatchPaint: BeginPaint inside it gets this surface.
struct PaintInProgress {
    HWND hwnd;
    void* surface;
};

// Everything the window system remembers between calls. ResetWindowing empties it.
struct CoreState {
    DisplayBackend* backend = nullptr;
    std::vector<WindowClass> classes;
    ATOM nextAtom = 0xC000;
    // Live windows in creation order. A handle is valid exactly while it is in here.
    std::vector<std::unique_ptr<HWND__>> windows;
    // Posted messages (PostMessageW, TranslateMessage, PostQuitMessage) are taken before
    // input from the outside world (PostInput), and both before due timers.
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimerId = 1;
    HWND focus = nullptr;
    // The modifiers of the key message taken last (GetKeyState).
    bool shiftHeld = false;
    bool controlHeld = false;
    bool altHeld = false;
    std::vector<std::unique_ptr<HMENU__>> menus;
    std::vector<std::unique_ptr<HGDIOBJ__>> fonts;
    std::vector<std::unique_ptr<HDC__>> dcs;
    std::vector<PaintInProgress> paints;
    std::vector<HWND> dialogs;  // open modal dialogs, innermost last
    std::vector<std::unique_ptr<HACCEL__>> createdAccelerators;
    // The clipboard (clipboard.cpp): text the user pasted and the program has not yet taken.
    std::u16string pasted;
    HWND pasteTarget = nullptr;   // the window told with WM_PASTE
    bool clipboardOpen = false;
    bool clipboardTaken = false;  // GetClipboardData handed `pasted` out since OpenClipboard
    // EnableCommNotification's request (handles.h): none while noticeWindow is null.
    HANDLE noticePort = nullptr;
    HWND noticeWindow = nullptr;
    DWORD noticeInQueue = 0;
    PortLooker noticeLooker = nullptr;
};

// Objects that outlive ResetWindowing: the stock GDI objects, icons and accelerator
// tables loaded from the resource table (shared and never freed, as on the device), and
// the freed window records held back so a stale handle cannot soon name a new window.
struct LastingState {
    HGDIOBJ__ whiteBrush{HGDIOBJ__::Brush, {}, WHITE_BRUSH, true, nullptr};
    HGDIOBJ__ blackBrush{HGDIOBJ__::Brush, {}, BLACK_BRUSH, true, nullptr};
    HGDIOBJ__ systemFont{HGDIOBJ__::Font, {}, SYSTEM_FONT, true, nullptr};
    std::vector<std::pair<const RESOURCEENTRY*, std::unique_ptr<HICON__>>> icons;
    std::vector<std::pair<const RESOURCEENTRY*, std::unique_ptr<HACCEL__>>> accelerators;
    std::deque<std::unique_ptr<HWND__>> quarantine;
};

extern CoreState coreState;
extern LastingState lastingState;

// The record behind a live window handle, or null for null, freed or unknown handles.
HWND__* LiveWindow(HWND hwnd);
bool IsLiveMenu(HMENU menu);
// Whether the menu's item `id` is greyed (EnableMenuItem); false for an unknown item.
bool IsGrayedItem(HMENU menu, UINT id);

// Stores a new window record, tells the backend, and sends WM_CREATE. Null when
// WM_CREATE returned -1 (the window is destroyed again) or the window went away in it.
HWND AddWindow(std::unique_ptr<HWND__> record);

// Takes the next message without blocking: posted first, then input, then the earliest
// due timer. WM_QUIT always matches the filter.
bool TakeNextMessage(MSG* msg, HWND filter, UINT filterMin, UINT filterMax);
// Blocks (through the backend's Wait) until a message is taken. Returns false without a
// message as soon as `stop` says so; `stop` is checked before every wait.
bool WaitForMessage(MSG* msg, HWND filter, UINT filterMin, UINT filterMax,
                    const std::function<bool()>& stop);
// Removes every queued message and timer of a window that is being freed.
void ForgetWindowMessages(HWND hwnd);
// Appends to a queue with the current time stamp.
void Enqueue(std::deque<MSG>& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A combo box's list (the command bar's and a dialog's): items in the order added, one
// selection or none (CB_ERR); the CB_ messages of CommandBar_InsertComboBox.
LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The procedures of a dialog's BUTTON, EDIT and COMBOBOX controls (controls.cpp).
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A progress bar's procedure (PROGRESS_CLASS): PBM_SETRANGE32, PBM_SETPOS, PBM_GETPOS.
LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Tells the backend what changed about a window, if a backend is installed.
void NotifyBackend(HWND hwnd, Change what);
// Sets a check box's tick (BST_CHECKED or BST_UNCHECKED); the backend is told when it
// changes. Nothing for a dead window.
void SetCheck(HWND box, UINT check);

// Deletes a command bar's menu model.
void FreeMenu(HMENU menu);
// Frees the GDI objects and device contexts (ResetWindowing).
void ResetGdi();

// Milliseconds as the device counts them (since an arbitrary start, wrapping at 2^32).
DWORD TickCount();

}  // namespace platform
