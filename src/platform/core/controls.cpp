// Dialog controls: the procedures of button, edit and combo-box controls, window texts, and the
// calls that reach a dialog's controls by identifier. The model lives here, so every
// display shows the same texts and selections and refuses the same input.
#include <algorithm>

#include "platform/core/internal.h"

namespace platform {

// The single path from the model to the display. Without a backend it does nothing, so the core
// runs with none attached.
void NotifyBackend(HWND hwnd, Change what) {
    if (coreState.backend != nullptr) coreState.backend->WindowChanged(hwnd, what);
}

LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* w = LiveWindow(hwnd);
    if (w == nullptr) return 0;
    const int before = w->progressPos;
    switch (message) {
        case PBM_SETRANGE32: {
            // The old range packed into one value, low in the low word and high in the high word,
            // each cut to 16 bits. Example: 0..100 gives 0x00640000.
            const LRESULT previous = static_cast<LRESULT>(
                (static_cast<uint32_t>(w->progressLow) & 0xFFFFu) |
                ((static_cast<uint32_t>(w->progressHigh) & 0xFFFFu) << 16));
            w->progressLow = static_cast<int>(wParam);
            // The high end is raised to the low end, so the range never inverts. Example: wParam
            // 50 and lParam 10 give 50..50.
            w->progressHigh = std::max(w->progressLow, static_cast<int>(lParam));
            w->progressPos = std::clamp(w->progressPos, w->progressLow, w->progressHigh);
            NotifyBackend(hwnd, Change::Progress);
            return previous;
        }
        case PBM_SETPOS:
            // Clamped into the range, and reported only when the position moved. The previous
            // position is returned.
            w->progressPos = std::clamp(static_cast<int>(wParam), w->progressLow, w->progressHigh);
            if (w->progressPos != before) NotifyBackend(hwnd, Change::Progress);
            return before;
        case PBM_GETPOS:
            return before;
        default:
            return 0;
    }
}

namespace {

// Tells the control's dialog what the user did, at once, as the device's controls do.
void SendNotification(HWND control, WORD code) {
    // Dropped when the control or its dialog is gone. Otherwise WM_COMMAND is sent synchronously,
    // with the id in the low word and the code in the high word.
    HWND__* c = LiveWindow(control);
    if (c == nullptr || LiveWindow(c->parent) == nullptr) return;
    SendMessageW(c->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c->id), code),
                 reinterpret_cast<LPARAM>(control));
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The edit's text after one typed unit, or false when the unit changes nothing.
bool Typed(const std::u16string& text, char16_t unit, std::u16string* next) {
    *next = text;
    // Backspace on empty text changes nothing, and the caller then sends no EN_CHANGE.
    if (unit == VK_BACK) {
        if (next->empty()) return false;
        next->pop_back();
        // A pair goes as one character.
        if (!next->empty() && IsLowSurrogate(text.back()) && IsHighSurrogate(next->back()))
            next->pop_back();
        return true;
    }
    if (unit < 0x20 || unit == 0x7F) return false;  // one line: no control characters
    next->push_back(unit);
    return true;
}

// The selection Up, Down, Home and End move to in a list of `count`; -1 for other keys.
int MovedSelection(WPARAM key, int selection, int count) {
    if (count <= 0) return -1;
    switch (key) {
        case VK_UP:
            // With no selection (-1), Up and Down both land on the first entry. Down on the last
            // entry stays there, and the caller then ignores it as no change.
            return selection <= 0 ? 0 : selection - 1;
        case VK_DOWN:
            return selection < 0 ? 0 : std::min(selection + 1, count - 1);
        case VK_HOME:
            return 0;
        case VK_END:
            return count - 1;
        default:
            return -1;
    }
}

}  // namespace

bool EditAccepts(HWND edit, const std::u16string& text) {
    HWND__* e = LiveWindow(edit);
    if (e == nullptr || e->kind != WindowKind::Edit) return false;
    // An editLimit of 0 means no limit. The whole candidate text is checked, not just the added
    // unit.
    if (e->editLimit != 0 && text.size() > e->editLimit) return false;
    for (char16_t unit : text) {
        if (unit < 0x20 || unit == 0x7F) return false;
        if ((e->style & ES_NUMBER) != 0 && (unit < u'0' || unit > u'9')) return false;
    }
    return true;
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* e = LiveWindow(hwnd);
    if (e == nullptr) return 0;
    switch (message) {
        case WM_CHAR: {
            std::u16string next;
            if (!Typed(e->text, static_cast<char16_t>(wParam), &next)) return 0;
            // Taking away is always allowed; adding must keep to ES_NUMBER and the limit.
            if (wParam != VK_BACK && !EditAccepts(hwnd, next)) return 0;
            e->text = std::move(next);
            NotifyBackend(hwnd, Change::Text);
            // The backend mirrors the new text before the dialog hears of it, so a handler reading
            // the text sees it as shown.
            SendNotification(hwnd, EN_CHANGE);
            return 0;
        }
        case EM_LIMITTEXT:
            // The new limit applies to later typing only; text already longer than it is kept.
            e->editLimit = wParam;
            return 0;
        case WM_CLOSE:
            return 0;  // a control's close is not the user's to ask for
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Only BS_AUTOCHECKBOX buttons hold a tick; every other button style reports unchecked.
bool IsCheckBox(HWND hwnd) {
    HWND__* b = LiveWindow(hwnd);
    return b != nullptr && b->kind == WindowKind::Button &&
           (b->style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
}

void SetCheck(HWND box, UINT check) {
    HWND__* b = LiveWindow(box);
    // Setting the same state again sends nothing to the backend.
    if (b == nullptr || b->check == check) return;
    b->check = check;
    NotifyBackend(box, Change::Check);
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* b = LiveWindow(hwnd);
    if (b == nullptr) return 0;
    switch (message) {
        case BM_GETCHECK:
            return IsCheckBox(hwnd) ? b->check : BST_UNCHECKED;
        case BM_SETCHECK:
            if (IsCheckBox(hwnd))
                SetCheck(hwnd, wParam != BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED);
            return 0;
        case WM_CLOSE:
            return 0;  // a control's close is not the user's to ask for
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Adds keyboard movement to ComboProc and swallows WM_CLOSE.
LRESULT DialogComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* c = LiveWindow(hwnd);
    if (c == nullptr) return CB_ERR;
    if (message == WM_CLOSE) return 0;
    if (message != WM_KEYDOWN) return ComboProc(hwnd, message, wParam, lParam);
    const int moved =
        MovedSelection(wParam, c->comboSelection, static_cast<int>(c->comboItems.size()));
    // A key that moves nowhere sends no notification. A real move sends CBN_SELCHANGE, then
    // CBN_SELENDOK.
    if (moved < 0 || moved == c->comboSelection) return 0;
    c->comboSelection = moved;
    NotifyBackend(hwnd, Change::ComboSelection);
    SendNotification(hwnd, CBN_SELCHANGE);
    SendNotification(hwnd, CBN_SELENDOK);
    return 0;
}

}  // namespace platform

using platform::LiveWindow;

// The first child with this id, or null for a dead dialog or no match.
HWND GetDlgItem(HWND dlg, int id) {
    if (LiveWindow(dlg) == nullptr) return nullptr;
    for (HWND child : platform::ChildWindows(dlg)) {
        if (child->id == id) return child;
    }
    return nullptr;
}

LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dlg, id);
    // 0 when no control has this id, which cannot be told apart from a message that returns 0.
    return control != nullptr ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND button = GetDlgItem(dlg, id);
    if (button == nullptr || button->kind != WindowKind::Button) return FALSE;
    // Goes through BM_SETCHECK, so a button that is not a check box ignores it, yet TRUE is still
    // returned.
    SendMessageW(button, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND button = GetDlgItem(dlg, id);
    if (button == nullptr || button->kind != WindowKind::Button) return BST_UNCHECKED;
    return static_cast<UINT>(SendMessageW(button, BM_GETCHECK, 0, 0));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    HWND__* w = LiveWindow(hwnd);
    // A null text is refused rather than taken as empty.
    if (w == nullptr || text == nullptr) return FALSE;
    w->text = text;
    platform::NotifyBackend(hwnd, platform::Change::Text);
    return TRUE;
}

BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
    return SetWindowTextW(GetDlgItem(dlg, id), text);
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
    HWND__* w = LiveWindow(hwnd);
    if (w == nullptr || text == nullptr || maxCount <= 0) return 0;
    // Truncates to maxCount - 1 units and always terminates. Example: text "COM12" with maxCount 4
    // copies "COM" and returns 3.
    const size_t n = std::min(w->text.size(), static_cast<size_t>(maxCount - 1));
    std::copy(w->text.begin(), w->text.begin() + static_cast<ptrdiff_t>(n), text);
    text[n] = 0;
    return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hwnd) {
    HWND__* w = LiveWindow(hwnd);
    // 0 for a dead window as well as for empty text.
    return w != nullptr ? static_cast<int>(w->text.size()) : 0;
}

UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR text, int maxCount) {
    return static_cast<UINT>(GetWindowTextW(GetDlgItem(dlg, id), text, maxCount));
}
