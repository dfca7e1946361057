// What the user did, handed in by a backend (or a test) and queued as input messages.
#include <algorithm>

#include "platform/core/internal.h"

namespace platform {

namespace {

void QueueInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Enqueue(coreState.input, hwnd, message, wParam, lParam);
}

}  // namespace

void PostKey(HWND hwnd, UINT virtualKey, bool alt, const std::u16string& typed, bool shift,
             bool control) {
    if (LiveWindow(hwnd) == nullptr) return;
    MSG m{};
    m.shift = shift ? TRUE : FALSE;
    m.control = control ? TRUE : FALSE;
    m.hwnd = hwnd;
    m.message = WM_KEYDOWN;
    m.wParam = virtualKey;
    m.lParam = static_cast<LPARAM>(1u | (alt ? KF_ALTDOWN_BIT : 0u));  // repeat count 1
    // One key press types at most two units (a surrogate pair).
    for (size_t i = 0; i < typed.size() && i < 2; ++i) m.typed[i] = typed[i];
    PostInput(m);
}

void ComboChosen(HWND combo, int index) {
    HWND__* c = LiveWindow(combo);
    if (c == nullptr || c->kind != WindowKind::ComboBox || index < 0 ||
        index >= static_cast<int>(c->comboItems.size())) {
        return;
    }
    c->comboSelection = index;
    if (coreState.backend != nullptr)
        coreState.backend->WindowChanged(combo, Change::ComboSelection);
    HWND__* parent = LiveWindow(c->parent);
    if (parent != nullptr && parent->kind == WindowKind::Dialog) {
        const WORD id = static_cast<WORD>(c->id);
        QueueInput(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
        QueueInput(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK),
                   reinterpret_cast<LPARAM>(combo));
        return;
    }
    HWND__* bar = parent;
    if (bar == nullptr || LiveWindow(bar->parent) == nullptr) return;
    QueueInput(bar->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c->id), CBN_SELENDOK),
               reinterpret_cast<LPARAM>(combo));
}

void ComboDroppingDown(HWND combo) {
    HWND__* c = LiveWindow(combo);
    if (c == nullptr || c->kind != WindowKind::ComboBox) return;
    HWND__* parent = LiveWindow(c->parent);
    if (parent == nullptr) return;
    // A dialog's combo box tells its dialog; a command bar's tells the bar's owner.
    HWND target = parent->kind == WindowKind::Dialog ? parent : LiveWindow(parent->parent);
    if (target == nullptr) return;
    SendMessageW(target, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c->id), CBN_DROPDOWN),
                 reinterpret_cast<LPARAM>(combo));
}

bool EditTextChanged(HWND edit, const std::u16string& text) {
    if (!EditAccepts(edit, text)) return false;
    HWND__* e = LiveWindow(edit);
    e->text = text;
    if (LiveWindow(e->parent) != nullptr)
        QueueInput(e->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(e->id), EN_CHANGE),
                   reinterpret_cast<LPARAM>(edit));
    return true;
}

void FocusTaken(HWND hwnd) {
    if (LiveWindow(hwnd) != nullptr) coreState.focus = hwnd;
}

void MenuChosen(HWND bar, WORD id) {
    HWND__* b = LiveWindow(bar);
    if (b == nullptr || LiveWindow(b->parent) == nullptr) return;
    if (IsGrayedItem(b->menu, id)) return;
    QueueInput(b->parent, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void ScrollAction(HWND hwnd, int code, int position) {
    HWND__* w = LiveWindow(hwnd);
    if (w == nullptr) return;
    // The message carries 16 bits of the position; the bar keeps all of it.
    if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) w->scrollTrackPos = position;
    QueueInput(hwnd, WM_VSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position)),
               0);
}

void CloseRequested(HWND hwnd) {
    if (LiveWindow(hwnd) == nullptr) return;
    QueueInput(hwnd, WM_CLOSE, 0, 0);
    // Ahead of what the user did before: ending the program does not wait for it.
    std::rotate(coreState.input.begin(), coreState.input.end() - 1, coreState.input.end());
}

void PasteText(HWND hwnd, const std::u16string& text) {
    if (text.empty() || LiveWindow(hwnd) == nullptr) return;
    const bool told = !coreState.pasted.empty() && coreState.pasteTarget == hwnd;
    if (coreState.pasteTarget != hwnd) coreState.pasted.clear();
    // A NUL types nothing, and would end the zero-terminated text the program takes.
    for (char16_t unit : text)
        if (unit != 0) coreState.pasted.push_back(unit);
    if (coreState.pasted.empty()) return;
    coreState.pasteTarget = hwnd;
    if (!told) QueueInput(hwnd, WM_PASTE, 0, 0);
}

void ButtonClicked(HWND button) {
    HWND__* b = LiveWindow(button);
    if (b == nullptr || b->kind != WindowKind::Button || LiveWindow(b->parent) == nullptr) return;
    if (IsCheckBox(button)) SetCheck(button, b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    QueueInput(b->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(b->id), 0),
               reinterpret_cast<LPARAM>(button));
}

}  // namespace platform
