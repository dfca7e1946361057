// The headless display backend: runs the program without a screen, records what it
// draws and invalidates, and lets a test steer input, timers, paints and dialogs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/wince.h"

namespace headless {

struct DrawCall {
    std::u16string text;  // the units passed to DrawTextW (count of them)
    RECT band;
    UINT format;
    // The hdc's colours when it was drawn (SetTextColor, SetBkColor, SetBkMode).
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF backColour = RGB(255, 255, 255);
    int backMode = TRANSPARENT;
};

struct Invalidation {
    HWND hwnd;
    RECT rect;
    bool erase;
};

// What the core told the backend about a window, in order: created, changed (what), or
// about to be freed.
struct BackendEvent {
    enum Kind { Created, Changed, Destroyed } kind;
    HWND hwnd;
    platform::Change change;  // Changed only
};

struct MessageBoxCall {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT style;
};

// Installs the headless backend and resets every setting and record below to its
// default: client area 640 x 240, tmHeight 12, command bar height 26, no idle hook, no
// scripted dialog answers, message boxes answered with IDOK. Also resets the core: all
// windows, classes, timers, queued messages and GDI objects of an earlier test are
// dropped, and its file and device handles closed. Call at the start of each test.
void Install();

void SetClientSize(int width, int height);
void SetTextHeight(int tmHeight);
void SetCommandBarHeight(int height);

// Every InvalidateRect since the last Clear, in order.
const std::vector<Invalidation>& Invalidations();
void ClearInvalidations();

// Every WindowCreated / WindowChanged / WindowDestroyed since the last Clear (or Install).
// The handles are for comparison only: a destroyed window's record is gone.
const std::vector<BackendEvent>& BackendEvents();
void ClearBackendEvents();

// Sends WM_PAINT to hwnd now and returns the DrawTextW calls it made, in order.
std::vector<DrawCall> Paint(HWND hwnd);

// Every MessageBoxW call, in order.
const std::vector<MessageBoxCall>& MessageBoxes();
// Answers for the next MessageBoxW calls, in order (IDYES, IDNO, ...). With no answer
// queued a box answers IDOK, as a box with one button does.
void ScriptMessageBox(int answer);

// Answers for the next GetSaveFileNameW calls, in order: a path, or nullopt for cancel.
// With no answer queued the dialog is cancelled.
void ScriptSaveDialog(std::optional<std::u16string> path);
// The record each GetSaveFileNameW call was given (copied at the call).
const std::vector<OPENFILENAMEW>& SaveDialogCalls();
// The same for GetOpenFileNameW: answers in order (nullopt or none queued: cancelled; the
// headless open dialog does not check that the file exists), and the records it was given.
void ScriptOpenDialog(std::optional<std::u16string> path);
const std::vector<OPENFILENAMEW>& OpenDialogCalls();

// Called whenever the message loop (GetMessageW, or a modal dialog's loop) would block.
// The hook can post input, feed the far end of a pty, fire timers, paint, or end the
// run (for example by posting WM_CLOSE). Without a hook the loop sleeps until the next
// timer is due, in real time; with neither a hook nor a timer nothing could ever arrive,
// so the test program stops (abort, with a message on stderr) instead of hanging.
void SetIdleHook(std::function<void()> hook);

// Makes every timer due now: the next GetMessageW returns their WM_TIMER.
void FireTimers();

// Posts a key press as the keyboard would: WM_KEYDOWN with the virtual key, bit 29 set
// when alt, the UTF-16 text it types (empty for keys that type nothing), Shift and Control.
void PostKey(HWND hwnd, UINT virtualKey, bool alt, std::u16string typed, bool shift = false,
             bool control = false);

// The modal dialog open at the moment (DialogBoxIndirectParamW), or null.
HWND OpenDialog();

// The user at a dialog's controls, as a display with its own widgets hands it in (the
// messages are queued as input; the dialog's loop serves them). Each is false, and does
// nothing, when the dialog has no such control (or no such entry).
// Replaces the text of edit control `id` (false too when the edit refuses the text:
// ES_NUMBER, EM_LIMITTEXT).
bool TypeText(HWND dlg, int id, const std::u16string& text);
// Chooses entry `index`, or the entry reading `entry`, in combo box `id`.
bool ChooseEntry(HWND dlg, int id, int index);
bool ChooseText(HWND dlg, int id, const std::u16string& entry);
// Presses button `id` (IDOK, IDCANCEL, ...); a check box is clicked: it turns over.
bool PressButton(HWND dlg, int id);
// Clicks check box `id` when its tick is not `ticked`, as a user who wants it so does;
// nothing when it is so already. False when the dialog has no such check box.
bool TickBox(HWND dlg, int id, bool ticked);
// The text a control holds now (an edit's contents, a static's text); empty when none.
std::u16string ControlText(HWND dlg, int id);

// Live GDI objects created with CreateFontIndirectW and not yet deleted.
int LiveFonts();

}  // namespace headless
