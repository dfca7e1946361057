// Template dialogs laid out in cells, drawn, and hit by the mouse.
#include "platform/term/dialogs.h"

#include <algorithm>

#include "platform/term/text.h"

namespace termui {

namespace {

// Dialog units to cells, to the nearest cell (halves up).
int ColumnOf(int units) { return (units + 2) / 4; }
int RowOf(int units) { return (units + 4) / 8; }

bool IsCaptionButton(HWND control) {
    return control->kind == WindowKind::Button && (control->exStyle & WS_EX_CAPTIONOKBTN) != 0;
}

// The control's place inside the frame, in cells from the inside's top-left. Controls are
// made in the template's order, so a control's place among its dialog's children is its
// item; a control the template does not describe falls back on its pixel rectangle (1.5
// pixels a unit).
RECT InsideRect(HWND control) {
    HWND dialog = control->parent;
    const DLGTEMPLATEDATA* templ = dialog != nullptr ? dialog->dialogTemplate : nullptr;
    if (templ != nullptr && templ->items != nullptr) {
        const std::vector<HWND> children = platform::ChildWindows(dialog);
        const auto it = std::find(children.begin(), children.end(), control);
        const auto index = it - children.begin();
        if (it != children.end() && index < templ->count) {
            const DLGITEMDATA& item = templ->items[index];
            return RECT{ColumnOf(item.x), RowOf(item.y), ColumnOf(item.x + item.cx),
                        RowOf(item.y + item.cy)};
        }
    }
    const RECT& px = control->rect;
    return RECT{(px.left + 3) / 6, (px.top + 6) / 12, (px.right + 3) / 6, (px.bottom + 6) / 12};
}

void DrawStatic(Frame& frame, HWND control, const RECT& r) {
    if ((control->style & 0x0F) == SS_ICON) return;  // pictures are not shown in cells
    const bool noPrefix = (control->style & SS_NOPREFIX) != 0;
    const Marked text = noPrefix ? Marked{control->text, -1} : StripMnemonic(control->text);
    const int width = r.right - r.left;
    const std::vector<std::u16string> lines = WrapText(text.text, width);
    const bool centre = (control->style & 0x0F) == SS_CENTER;
    for (size_t i = 0; i < lines.size() && r.top + static_cast<int>(i) < r.bottom; ++i) {
        const int len = static_cast<int>(lines[i].size());
        const int left = centre ? r.left + std::max(0, (width - len) / 2) : r.left;
        frame.Text(r.top + static_cast<int>(i), left, lines[i], kPlain, -1, r.left, r.right);
    }
}

bool HasFocus(HWND control) { return platform::FocusWindow() == control; }

void DrawButton(Frame& frame, HWND control, const RECT& r) {
    const Marked text = StripMnemonic(control->text);
    const int row = r.top + std::max(0, (r.bottom - r.top - 1) / 2);
    const bool isDefault = (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    const uint8_t attr = HasFocus(control) ? kBold | kReverse : kBold;
    // The text in the middle of the button.
    const int room = static_cast<int>(r.right - r.left) - 2;
    const int left = r.left + 1 + std::max(0, (room - static_cast<int>(text.text.size())) / 2);
    frame.Put(row, r.left, isDefault ? L'<' : L'[');
    frame.Text(row, left, text.text, attr, text.marked, r.left + 1, r.right - 1);
    frame.Put(row, r.right - 1, isDefault ? L'>' : L']');
}

// A check box: "[x] Text" ticked, "[ ] Text" not; the box and text in reverse while it has
// the focus.
void DrawCheckBox(Frame& frame, HWND control, const RECT& r) {
    const Marked text = StripMnemonic(control->text);
    const uint8_t attr = HasFocus(control) ? kReverse : kPlain;
    const std::u16string box = control->check == BST_CHECKED ? u"[x]" : u"[ ]";
    frame.Text(r.top, r.left, box, attr, -1, r.left, r.right);
    frame.Text(r.top, r.left + 4, text.text, attr, text.marked, r.left, r.right);
}

// An edit field: its text underlined to the field's end (reverse while it has the focus);
// a text wider than the field shows its end, where typing goes.
void DrawEdit(Frame& frame, HWND control, const RECT& r, int* cursorRow, int* cursorCol) {
    const int width = std::max(0, static_cast<int>(r.right - r.left) - 1);  // room for the cursor
    std::u16string_view text = control->text;
    if (static_cast<int>(text.size()) > width)
        text.remove_prefix(text.size() - static_cast<size_t>(width));
    const uint8_t attr = HasFocus(control) ? kReverse : kUnderline;
    frame.Fill(RECT{r.left, r.top, r.right, r.top + 1}, L' ', attr);
    frame.Text(r.top, r.left, text, attr, -1, r.left, r.right);
    if (HasFocus(control)) {
        *cursorRow = r.top;
        *cursorCol = r.left + static_cast<int>(text.size());
    }
}

// A drop-down list: its selection between brackets, "v" at the right (reverse with focus).
void DrawList(Frame& frame, HWND control, const RECT& r) {
    const int sel = control->comboSelection;
    const std::u16string shown = sel >= 0 && sel < static_cast<int>(control->comboItems.size())
                                     ? control->comboItems[sel]
                                     : u"";
    const uint8_t attr = HasFocus(control) ? kReverse : kPlain;
    frame.Put(r.top, r.left, L'[');
    frame.Fill(RECT{r.left + 1, r.top, r.right - 2, r.top + 1}, L' ', attr);
    frame.Text(r.top, r.left + 1, shown, attr, -1, r.left + 1, r.right - 2);
    frame.Put(r.top, r.right - 2, L'v');
    frame.Put(r.top, r.right - 1, L']');
}

}  // namespace

CellSize DialogSize(HWND dialog) {
    const DLGTEMPLATEDATA* templ = dialog->dialogTemplate;
    if (templ != nullptr) return {ColumnOf(templ->cx) + 2, RowOf(templ->cy) + 2};
    const RECT& px = dialog->rect;
    return {(px.right - px.left + 3) / 6 + 2, (px.bottom - px.top + 6) / 12 + 2};
}

RECT ControlRect(HWND control, const RECT& outer) {
    if (IsCaptionButton(control)) {
        const int width = static_cast<int>(StripMnemonic(control->text).text.size()) + 2;
        return RECT{outer.right - 2 - width, outer.top, outer.right - 2, outer.top + 1};
    }
    const RECT inside = InsideRect(control);
    return RECT{outer.left + 1 + inside.left, outer.top + 1 + inside.top,
                outer.left + 1 + inside.right, outer.top + 1 + inside.bottom};
}

void DrawDialog(Frame& frame, HWND dialog, const RECT& outer, int* cursorRow, int* cursorCol) {
    // The caption leaves room for a caption button.
    std::u16string caption = dialog->text;
    const int room = std::max(0, static_cast<int>(outer.right - outer.left) - 12);
    if (static_cast<int>(caption.size()) > room) caption.resize(static_cast<size_t>(room));
    frame.Box(outer, caption);
    const RECT inside{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
    for (HWND control : platform::ChildWindows(dialog)) {
        if (!control->visible) continue;
        const RECT r = ControlRect(control, outer);
        if (IsCaptionButton(control)) {
            DrawButton(frame, control, r);
            continue;
        }
        const RECT clipped = Intersect(r, inside);
        if (IsEmpty(clipped)) continue;
        if (control->kind == WindowKind::Static) DrawStatic(frame, control, clipped);
        if (platform::IsCheckBox(control)) {
            DrawCheckBox(frame, control, clipped);
        } else if (control->kind == WindowKind::Button) {
            DrawButton(frame, control, clipped);
        }
        if (control->kind == WindowKind::Edit)
            DrawEdit(frame, control, clipped, cursorRow, cursorCol);
        if (control->kind == WindowKind::ComboBox) DrawList(frame, control, clipped);
    }
}

HWND ControlAt(HWND dialog, const RECT& outer, int row, int col) {
    for (HWND control : platform::ChildWindows(dialog)) {
        if (control->kind == WindowKind::Static || !control->visible) continue;
        RECT r = ControlRect(control, outer);
        if (control->kind == WindowKind::ComboBox) r.bottom = r.top + 1;  // the closed list's row
        if (Contains(r, row, col)) return control;
    }
    return nullptr;
}

}  // namespace termui
