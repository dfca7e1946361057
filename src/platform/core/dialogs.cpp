// Dialogs: the message box and save dialog of the backend, and modal dialogs built from a
// template and run by a loop of our own that keeps serving the program's queue and timers.
#include <algorithm>
#include <string_view>

#include "platform/core/internal.h"

namespace platform {

namespace {

// 1.5 pixels a dialog unit, rounded to the nearest pixel, halves away from zero.
LONG DluToPixels(int units) {
    int t = units * 3;
    return t >= 0 ? (t + 1) / 2 : -((-t + 1) / 2);
}

bool IsDialogOrControl(HWND hwnd, HWND dialog) {
    return hwnd == dialog || (LiveWindow(hwnd) != nullptr && LiveWindow(hwnd)->parent == dialog);
}

// Messages to a dialog go to its dialog procedure. What it leaves unhandled gets the
// default: closing the dialog means Cancel.
LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* d = LiveWindow(hwnd);
    DLGPROC proc = d != nullptr ? d->dlgProc : nullptr;
    BOOL handled = proc != nullptr ? proc(hwnd, message, wParam, lParam) : FALSE;
    if (handled == FALSE && message == WM_CLOSE) {
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    }
    return handled;
}

LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A control's close is not the user's to ask for; everything else has no effect.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool IsPushButton(const HWND__* w) {
    return w != nullptr && w->kind == WindowKind::Button &&
           (w->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON;
}

// The dialog's controls that Tab visits, in the template's order.
std::vector<HWND> TabStops(HWND dialog) {
    std::vector<HWND> stops;
    for (HWND c : ChildWindows(dialog)) {
        if (c->visible && (c->style & WS_TABSTOP) != 0 && c->kind != WindowKind::Static)
            stops.push_back(c);
    }
    return stops;
}

void MoveFocus(HWND dialog, bool back) {
    const std::vector<HWND> stops = TabStops(dialog);
    if (stops.empty()) return;
    const auto at = std::find(stops.begin(), stops.end(), GetFocus());
    const size_t n = stops.size();
    size_t next;
    if (at == stops.end()) {
        next = back ? n - 1 : 0;
    } else {
        const auto i = static_cast<size_t>(at - stops.begin());
        next = back ? (i + n - 1) % n : (i + 1) % n;
    }
    SetFocus(stops[next]);
}

void Press(HWND dialog, WORD id, HWND button) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Space on a check box: the tick turns over before the dialog hears of the click.
void ClickCheckBox(HWND dialog, HWND box) {
    SetCheck(box, box->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    Press(dialog, static_cast<WORD>(box->id), box);
}

// The dialog manager's keys: Enter presses the focused push button or OK, Escape Cancel,
// Tab and Shift+Tab move the focus, Space presses the focused button or turns the focused
// check box over; the other keys of a key press made on the dialog itself go to the
// control with the focus. True when the key was used up.
bool DialogKey(HWND dialog, const MSG& m) {
    if (m.message != WM_KEYDOWN || !IsDialogOrControl(m.hwnd, dialog)) return false;
    HWND focus = GetFocus();
    HWND__* f = focus != dialog && IsDialogOrControl(focus, dialog) ? LiveWindow(focus) : nullptr;
    switch (m.wParam) {
        case VK_RETURN:
            if (IsPushButton(f)) {
                Press(dialog, static_cast<WORD>(f->id), focus);
            } else {
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            }
            return true;
        case VK_ESCAPE:
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return true;
        case VK_TAB:
            MoveFocus(dialog, m.shift != FALSE);
            return true;
        case VK_SPACE:
            if (IsCheckBox(focus) && f != nullptr) {
                ClickCheckBox(dialog, focus);
                return true;
            }
            if (!IsPushButton(f)) break;
            Press(dialog, static_cast<WORD>(f->id), focus);
            return true;
        default:
            break;
    }
    if (f == nullptr || m.hwnd != dialog) return false;
    MSG toControl = m;
    toControl.hwnd = focus;
    TranslateMessage(&toControl);
    DispatchMessageW(&toControl);
    return true;
}

bool SameClass(LPCWSTR a, std::u16string_view b) {
    if (a == nullptr) return false;
    std::u16string_view s(a);
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    return s.size() == b.size() &&
           std::equal(s.begin(), s.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

std::unique_ptr<HWND__> ControlRecord(HWND dialog, HINSTANCE instance, WindowKind kind,
                                      std::u16string className, DWORD style, int id) {
    auto record = std::make_unique<HWND__>();
    record->kind = kind;
    record->className = std::move(className);
    record->style = style | WS_CHILD | WS_VISIBLE;
    record->parent = dialog;
    record->id = id;
    record->proc = ControlProc;
    record->instance = instance;
    record->visible = true;
    return record;
}

// Builds the dialog's controls. False when the template names a control the layer lacks.
bool AddControls(HWND dialog, HINSTANCE instance, const DLGTEMPLATEDATA& templ) {
    for (int i = 0; i < templ.count; ++i) {
        const DLGITEMDATA& item = templ.items[i];
        WindowKind kind;
        WNDPROC proc = ControlProc;
        if (SameClass(item.className, u"STATIC")) {
            kind = WindowKind::Static;
        } else if (SameClass(item.className, u"BUTTON")) {
            kind = WindowKind::Button;
            proc = ButtonProc;
        } else if (SameClass(item.className, u"EDIT")) {
            kind = WindowKind::Edit;
            proc = EditProc;
        } else if (SameClass(item.className, u"COMBOBOX")) {
            kind = WindowKind::ComboBox;
            proc = DialogComboProc;
        } else {
            return false;
        }
        auto record = ControlRecord(dialog, instance, kind, std::u16string(item.className),
                                    item.style, item.id);
        record->proc = proc;
        record->text = item.text != nullptr ? item.text : u"";
        record->rect = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        if (kind == WindowKind::ComboBox) {
            record->text.clear();  // a drop-down list shows its selection, not a text
            record->comboWidth = static_cast<int>(record->rect.right - record->rect.left);
        }
        if (kind == WindowKind::Static && (item.style & SS_TYPEMASK) == SS_ICON) {
            record->icon = LoadIconW(instance, MAKEINTRESOURCEW(item.iconId));
        }
        if (AddWindow(std::move(record)) == nullptr) return false;
    }
    if ((templ.exStyle & WS_EX_CAPTIONOKBTN) != 0) {
        auto ok = ControlRecord(dialog, instance, WindowKind::Button, u"BUTTON", 0, IDOK);
        ok->text = u"OK";
        ok->exStyle = WS_EX_CAPTIONOKBTN;
        if (AddWindow(std::move(ok)) == nullptr) return false;
    }
    return true;
}

HWND CreateDialogWindow(HINSTANCE instance, const DLGTEMPLATEDATA& templ, HWND owner,
                        DLGPROC proc) {
    auto record = std::make_unique<HWND__>();
    record->kind = WindowKind::Dialog;
    record->className = u"DIALOG";
    record->text = templ.caption != nullptr ? templ.caption : u"";
    record->style = templ.style;
    record->exStyle = templ.exStyle;
    record->parent = owner;
    record->proc = DialogWndProc;
    record->instance = instance;
    record->visible = false;
    record->rect = DialogUnitsToPixels(templ.x, templ.y, templ.cx, templ.cy);
    record->dlgProc = proc;
    record->dialogTemplate = &templ;
    HWND dialog = AddWindow(std::move(record));
    if (dialog == nullptr) return nullptr;
    if (!AddControls(dialog, instance, templ)) {
        DestroyWindow(dialog);
        return nullptr;
    }
    return dialog;
}

// The dialog's own loop: serves every message as GetMessageW would (the owner's timers
// and posted messages too) until EndDialog, the dialog's end, or WM_QUIT.
INT_PTR RunDialog(HWND dialog) {
    auto over = [dialog] {
        HWND__* d = LiveWindow(dialog);
        return d == nullptr || d->dialogEnded;
    };
    MSG m;
    while (WaitForMessage(&m, nullptr, 0, 0, over)) {
        if (m.message == WM_QUIT) {
            // Leave the quit for the program's loop, and end the dialog as cancelled.
            PostQuitMessage(static_cast<int>(m.wParam));
            return IDCANCEL;
        }
        if (DialogKey(dialog, m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    HWND__* d = LiveWindow(dialog);
    return d != nullptr && d->dialogEnded ? d->dialogResult : IDCANCEL;
}

}  // namespace

RECT DialogUnitsToPixels(short x, short y, short cx, short cy) {
    LONG left = DluToPixels(x);
    LONG top = DluToPixels(y);
    return {left, top, left + DluToPixels(cx), top + DluToPixels(cy)};
}

HWND ActiveDialog() { return coreState.dialogs.empty() ? nullptr : coreState.dialogs.back(); }

bool CompleteSavePath(const OPENFILENAMEW& ofn, std::u16string* path) {
    if (path->empty() || path->find(u'\0') != std::u16string::npos) return false;
    size_t nameStart = path->find_last_of(u'/');
    nameStart = nameStart == std::u16string::npos ? 0 : nameStart + 1;
    const size_t dot = path->find_last_of(u'.');
    const bool hasExtension = dot != std::u16string::npos && dot >= nameStart;
    // A name typed without an extension gets the default one, the same in every backend.
    if (!hasExtension && ofn.lpstrDefExt != nullptr && ofn.lpstrDefExt[0] != 0 &&
        nameStart < path->size()) {
        *path += u'.';
        *path += ofn.lpstrDefExt;
    }
    // A path that does not fit is refused whole, never cut.
    return path->size() + 1 <= ofn.nMaxFile && path->size() <= 0xFFFF;
}

bool FitsOpenPath(const OPENFILENAMEW& ofn, const std::u16string& path) {
    if (path.empty() || path.find(u'\0') != std::u16string::npos) return false;
    return path.size() + 1 <= ofn.nMaxFile && path.size() <= 0xFFFF;
}

}  // namespace platform

using platform::coreState;
using platform::LiveWindow;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if ((owner != nullptr && LiveWindow(owner) == nullptr) || coreState.backend == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return coreState.backend->MessageBox(owner, text != nullptr ? text : u"",
                                         caption != nullptr ? caption : u"", type);
}

namespace {

// Stores a confirmed path in the record as both file dialogs do.
void StoreChosenPath(OPENFILENAMEW* ofn, const std::u16string& path) {
    size_t nameStart = path.find_last_of(u'/');
    nameStart = nameStart == std::u16string::npos ? 0 : nameStart + 1;
    const size_t dot = path.find_last_of(u'.');
    const bool hasExtension = dot != std::u16string::npos && dot >= nameStart;
    std::copy(path.begin(), path.end(), ofn->lpstrFile);
    ofn->lpstrFile[path.size()] = 0;
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    ofn->nFileExtension = static_cast<WORD>(hasExtension ? dot + 1 : path.size());
    size_t nameLength = path.size() - nameStart;
    if (ofn->lpstrFileTitle != nullptr && nameLength + 1 <= ofn->nMaxFileTitle) {
        std::copy(path.begin() + static_cast<ptrdiff_t>(nameStart), path.end(),
                  ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[nameLength] = 0;
    }
}

bool UsableRecord(const OPENFILENAMEW* ofn) {
    return ofn != nullptr && ofn->lpstrFile != nullptr && ofn->nMaxFile != 0 &&
           coreState.backend != nullptr;
}

}  // namespace

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) {
    if (!UsableRecord(ofn)) return FALSE;
    std::u16string path;
    if (!coreState.backend->SaveFileName(*ofn, &path) ||
        !platform::CompleteSavePath(*ofn, &path)) {
        return FALSE;
    }
    StoreChosenPath(ofn, path);
    return TRUE;
}

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) {
    if (!UsableRecord(ofn)) return FALSE;
    std::u16string path;
    if (!coreState.backend->OpenFileName(*ofn, &path) || !platform::FitsOpenPath(*ofn, path))
        return FALSE;
    StoreChosenPath(ofn, path);
    return TRUE;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW templ, HWND owner, DLGPROC proc,
                                LPARAM param) {
    if (templ == nullptr || proc == nullptr || (templ->count > 0 && templ->items == nullptr) ||
        (owner != nullptr && LiveWindow(owner) == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    HWND dialog = platform::CreateDialogWindow(instance, *templ, owner, proc);
    if (dialog == nullptr) return -1;
    HWND focusBefore = GetFocus();
    coreState.dialogs.push_back(dialog);
    SendMessageW(dialog, WM_INITDIALOG, 0, param);
    if (HWND__* d = LiveWindow(dialog); d != nullptr && !d->dialogEnded) {
        d->visible = true;
        if (coreState.backend != nullptr) {
            coreState.backend->WindowChanged(dialog, platform::Change::Shown);
        }
        // The focus goes where WM_INITDIALOG put it, else to the first tab stop.
        HWND focus = GetFocus();
        if (focus == nullptr || LiveWindow(focus) == nullptr ||
            LiveWindow(focus)->parent != dialog) {
            const std::vector<HWND> stops = platform::TabStops(dialog);
            SetFocus(stops.empty() ? dialog : stops.front());
        }
    }
    INT_PTR result = platform::RunDialog(dialog);
    if (LiveWindow(dialog) != nullptr) DestroyWindow(dialog);
    std::erase(coreState.dialogs, dialog);
    if (LiveWindow(focusBefore) != nullptr) SetFocus(focusBefore);
    return result;
}

BOOL EndDialog(HWND dlg, INT_PTR result) {
    HWND__* d = LiveWindow(dlg);
    if (d == nullptr || d->kind != WindowKind::Dialog) return FALSE;
    d->dialogEnded = true;
    d->dialogResult = result;
    return TRUE;
}
