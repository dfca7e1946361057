// The text-terminal display backend: windows as cells, painting through WM_PAINT into the
// view's cells, the command bar's menus, modal boxes, and waiting on the terminal.
#include "platform/term/backend.h"

#include <algorithm>

#include "platform/term/dialogs.h"
#include "platform/term/scrollbar.h"
#include "platform/term/text.h"

namespace termui {

namespace {

constexpr wchar_t kArrowUp = L'▲';
constexpr wchar_t kArrowDown = L'▼';
constexpr wchar_t kTrack = L'░';
constexpr wchar_t kThumb = L'█';

}  // namespace

// The view's cells are sized to the terminal at once. Paint resizes them again, and invalidates
// and erases the whole view, only when the terminal's rows or the view's columns no longer match.
TermBackend::TermBackend(Terminal& terminal) : terminal_(terminal) {
    view_.Resize(Rows(), ViewCols());
}

int TermBackend::Rows() const { return terminal_.Rows(); }
int TermBackend::Cols() const { return terminal_.Cols(); }

// Compose draws the menu only over this bar: the first visible command bar among the main window's
// children. It is null when there is no main window or none is shown.
HWND TermBackend::Bar() const {
    HWND main = platform::MainWindow();
    if (main == nullptr) return nullptr;
    for (HWND child : platform::ChildWindows(main))
        if (child->kind == WindowKind::CommandBar && child->visible) return child;
    return nullptr;
}

// A dialog given a place by a Position change stays there. Otherwise it is centred in the view and
// clamped at the top left: with a view 80 cells wide, a dialog 40 wide starts at column 20, and
// one 100 wide starts at column 0 instead of -10.
RECT TermBackend::DialogOuter(HWND dialog) const {
    const CellSize size = DialogSize(dialog);
    auto it = dialogs_.find(dialog);
    if (it != dialogs_.end() && it->second.placed)
        return RECT{it->second.left, it->second.top, it->second.left + size.width,
                    it->second.top + size.height};
    const RECT view = View();
    const int left = std::max(0, (view.right - size.width) / 2);
    const int top = std::max(0, (view.bottom - size.height) / 2);
    return RECT{left, top, left + size.width, top + size.height};
}

// ---------------------------------------------------------------------------------------
// Windows

void TermBackend::WindowCreated(HWND hwnd) {
    // A new dialog gets an unplaced entry, so DialogOuter centres it until it is positioned.
    // Progress bars are listed for DrawProgressBars. dirty_ makes the next Refresh compose the
    // screen again.
    if (hwnd->kind == WindowKind::Dialog) dialogs_[hwnd] = DialogPlace{};
    if (hwnd->kind == WindowKind::Progress) progressBars_.push_back(hwnd);
    if (hwnd->kind == WindowKind::TopLevel && hwnd->visible) OnResize();
    dirty_ = true;
}

// Every reference kept to the window is dropped here, so nothing draws or waits on it after it is
// gone. The menu is closed when its bar or a combo box goes, since it may be open on one of them.
void TermBackend::WindowDestroyed(HWND hwnd) {
    dialogs_.erase(hwnd);
    std::erase(progressBars_, hwnd);
    std::erase_if(layers_, [hwnd](const Layer& l) { return l.dialog == hwnd; });
    if (hwnd->kind == WindowKind::CommandBar || hwnd->kind == WindowKind::ComboBox) menu_.Close();
    if (hwnd == sized_) sized_ = nullptr;
    dirty_ = true;
}

void TermBackend::WindowChanged(HWND hwnd, platform::Change what) {
    dirty_ = true;
    // Showing a dialog again moves its layer to the end of layers_, and Compose draws the layers
    // in that order, so the dialog shown last is on top. The command bar's menu closes under it.
    if (what == platform::Change::Shown) {
        if (hwnd->kind == WindowKind::TopLevel && hwnd->visible) OnResize();
        if (hwnd->kind == WindowKind::Dialog) {
            std::erase_if(layers_, [hwnd](const Layer& l) { return l.dialog == hwnd; });
            if (hwnd->visible) {
                menu_.Close();
                layers_.push_back(Layer{hwnd, nullptr});
            }
        }
    } else if (what == platform::Change::Position && hwnd->kind == WindowKind::Dialog) {
        // Positions of dialogs are counted from the main window's client area, in cells.
        dialogs_[hwnd] = DialogPlace{true, hwnd->rect.left, hwnd->rect.top};
    }
}

// A dialog's client area is its outer rectangle less one cell on each side, never below zero: a 40
// by 10 dialog has a 38 by 8 client area.
RECT TermBackend::ClientRect(HWND hwnd) {
    const RECT r = WindowRect(hwnd);
    switch (hwnd->kind) {
        case WindowKind::TopLevel:
            return View();
        case WindowKind::Dialog:
            return RECT{0, 0, std::max(0, r.right - r.left - 2), std::max(0, r.bottom - r.top - 2)};
        default:
            return RECT{0, 0, r.right - r.left, r.bottom - r.top};
    }
}

// Controls of a dialog are placed inside the dialog's outer rectangle. A command bar's combo box
// takes the slot LayoutBar gives it in row 0. A window with no place here gets an empty rectangle.
RECT TermBackend::WindowRect(HWND hwnd) {
    switch (hwnd->kind) {
        case WindowKind::TopLevel:
            return RECT{0, 0, Cols(), Rows()};
        case WindowKind::CommandBar:
            return RECT{0, 0, ViewCols(), 1};
        case WindowKind::ComboBox:
            if (hwnd->parent != nullptr && hwnd->parent->kind == WindowKind::Dialog)
                return ControlRect(hwnd, DialogOuter(hwnd->parent));
            for (const BarSlot& slot : LayoutBar(hwnd->parent, ViewCols()))
                if (slot.combo == hwnd) return RECT{slot.col, 0, slot.col + slot.width, 1};
            return RECT{0, 0, 0, 0};
        case WindowKind::Dialog:
            return DialogOuter(hwnd);
        case WindowKind::Static:
        case WindowKind::Button:
        case WindowKind::Edit:
            if (hwnd->parent != nullptr && hwnd->parent->kind == WindowKind::Dialog)
                return ControlRect(hwnd, DialogOuter(hwnd->parent));
            return RECT{0, 0, 0, 0};
        case WindowKind::Progress:
            return hwnd->rect;  // cells of the view, which starts at the screen's corner
    }
    return RECT{0, 0, 0, 0};
}

int TermBackend::CommandBarHeight(HWND) { return 1; }

// Only the top-level window's invalid area is kept, clipped to the view, as one rectangle that
// grows to cover each new one. Other windows are drawn from their records at each Compose, so
// marking the screen dirty is enough for them.
void TermBackend::Invalidate(HWND hwnd, const RECT& rect, bool erase) {
    dirty_ = true;
    if (hwnd->kind != WindowKind::TopLevel) return;  // the rest is drawn from the records
    const RECT area = Intersect(rect, View());
    if (IsEmpty(area)) return;
    invalid_ = Union(invalid_, area);
    if (erase) erase_ = Union(erase_, area);
}

void TermBackend::Update(HWND hwnd) {
    if (hwnd->kind == WindowKind::TopLevel) Paint();
}

// The field with the focus is drawn in reverse.
void TermBackend::Focus(HWND) { dirty_ = true; }

// ---------------------------------------------------------------------------------------
// Painting

void TermBackend::TextMetrics(HDC, HFONT font, TEXTMETRICW* metrics) {
    *metrics = TEXTMETRICW{};
    // Every character is one cell, one row high and one column wide. Only the weight and the
    // character set come from the font, and only from one that is not a stock font.
    metrics->tmHeight = 1;
    metrics->tmAscent = 1;
    metrics->tmDescent = 0;
    metrics->tmAveCharWidth = 1;
    metrics->tmMaxCharWidth = 1;
    metrics->tmWeight = font != nullptr && !font->isStock && font->font.lfWeight != 0
                            ? font->font.lfWeight
                            : FW_NORMAL;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFF;
    metrics->tmDefaultChar = u'?';
    metrics->tmBreakChar = 0x20;
    metrics->tmPitchAndFamily = 0;  // the low bit clear: every cell is as wide as the next
    metrics->tmCharSet = font != nullptr && !font->isStock ? font->font.lfCharSet : ANSI_CHARSET;
}

void TermBackend::DrawText(HDC hdc, HFONT, const WCHAR* text, int count, const RECT& rect,
                           UINT format) {
    // Text is drawn only while Paint dispatches WM_PAINT, and only into the view's own cells. It
    // is clipped to its rectangle, the area being painted and the view.
    if (!painting_ || hdc->native != &view_ || text == nullptr || count <= 0) return;
    const RECT clip = Intersect(Intersect(rect, paintClip_), View());
    if (IsEmpty(clip)) return;
    const std::u16string_view units(text, static_cast<size_t>(count));
    // With DT_NOPREFIX the text is kept as it is and no character is marked (-1). Otherwise
    // StripMnemonic removes the prefix sign and gives the index of the character to mark.
    const Marked shown =
        (format & DT_NOPREFIX) ? Marked{std::u16string(units), -1} : StripMnemonic(units);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // DT_CENTER centres each line in the rectangle: a 6-character line in a 20-cell rectangle
    // starts 7 cells in.
    auto left = [&](const std::u16string& line) {
        return (format & DT_CENTER) ? rect.left + (width - static_cast<int>(line.size())) / 2
                                    : static_cast<int>(rect.left);
    };
    // The view's own colours (black text, no back filled, or white) are the terminal's own.
    const COLORREF textColour = hdc->textColour == RGB(0, 0, 0) ? CLR_INVALID : hdc->textColour;
    const COLORREF backColour =
        hdc->backMode == OPAQUE && hdc->backColour != RGB(255, 255, 255) ? hdc->backColour
                                                                           : CLR_INVALID;
    auto put = [&](int row, const std::u16string& line, int marked) {
        if (row >= clip.top && row < clip.bottom)
            view_.Text(row, left(line), line, kPlain, marked, clip.left, clip.right, textColour,
                       backColour);
    };
    if (format & DT_SINGLELINE) {
        // DT_VCENTER puts the single line in the middle row, rect.top + (height - 1) / 2: the
        // third row of a 5-row rectangle.
        put((format & DT_VCENTER) ? rect.top + (height - 1) / 2 : rect.top, shown.text,
            shown.marked);
        return;
    }
    // Several lines, broken between words to the rectangle's width.
    int row = rect.top;
    // Wrapped lines take one row each from the rectangle's top; put drops rows outside the clip.
    for (const std::u16string& line : WrapText(shown.text, width)) put(row++, line, -1);
}

// painting_ keeps a paint started from within a paint from running. invalid_ is emptied before the
// dispatch, so anything invalidated while painting is kept for the next paint. The erased part is
// filled first, then dirty_ lets Refresh show the result.
void TermBackend::Paint() {
    HWND main = platform::MainWindow();
    if (painting_ || main == nullptr || !main->visible) return;
    if (view_.Rows() != Rows() || view_.Cols() != ViewCols()) {
        view_.Resize(Rows(), ViewCols());
        invalid_ = erase_ = View();
    }
    if (IsEmpty(invalid_)) return;
    paintClip_ = invalid_;
    invalid_ = RECT{};
    if (!IsEmpty(erase_)) view_.Fill(erase_);
    erase_ = RECT{};
    painting_ = true;
    platform::DispatchPaint(main, &view_);
    painting_ = false;
    dirty_ = true;
}

// The scroll bar takes the last column: arrows in the first and last rows, track between them, and
// the thumb only when ThumbRow gives a row.
void TermBackend::DrawScrollBar(Frame& screen, HWND main) const {
    const int col = Cols() - 1, rows = Rows();
    if (col < 0 || !HasScrollBar(main)) return;
    screen.Put(0, col, kArrowUp);
    screen.Put(rows - 1, col, kArrowDown);
    for (int row = 1; row < rows - 1; ++row) screen.Put(row, col, kTrack);
    const int thumb = ThumbRow(main, rows);
    if (thumb >= 0) screen.Put(thumb, col, kThumb);
}

// A progress bar is a row of cells: the part done solid, the rest shaded.
void TermBackend::DrawProgressBars(Frame& screen) const {
    for (HWND bar : progressBars_) {
        if (!bar->visible || platform::IsDefault(bar->rect)) continue;
        const RECT r = Intersect(bar->rect, View());
        const int width = r.right - r.left;
        const int span = bar->progressHigh - bar->progressLow;
        // Cells done are width times the progress over the span, computed in 64 bits. For example,
        // width 20, range 0..100 and position 45 give 9 solid cells. An empty or reversed range
        // shows none done.
        const int done = span > 0 ? static_cast<int>(static_cast<int64_t>(width) *
                                                     (bar->progressPos - bar->progressLow) / span)
                                  : 0;
        for (int col = 0; col < width; ++col)
            screen.Put(r.top, r.left + col, col < done ? L'█' : L'░');
    }
}

// The main window's view, progress bars, scroll bar and menu are drawn first, then each layer over
// it in order. The cursor is reset for each layer, so only the topmost layer's cursor survives.
void TermBackend::Compose(Frame& screen, int* cursorRow, int* cursorCol) {
    if (screen.Rows() != Rows() || screen.Cols() != Cols()) screen.Resize(Rows(), Cols());
    screen.Fill(RECT{0, 0, Cols(), Rows()});
    HWND main = platform::MainWindow();
    if (main != nullptr && main->visible) {
        screen.CopyFrom(view_);
        DrawProgressBars(screen);
        DrawScrollBar(screen, main);
        if (HWND bar = Bar()) menu_.Draw(screen, bar, ViewCols());
    }
    for (const Layer& layer : layers_) {
        *cursorRow = *cursorCol = -1;
        if (layer.dialog != nullptr)
            DrawDialog(screen, layer.dialog, DialogOuter(layer.dialog), cursorRow, cursorCol);
        if (layer.box != nullptr) layer.box->Draw(screen, View(), cursorRow, cursorCol);
    }
}

// Any pending paint goes into the view first. The screen is composed and sent to the terminal only
// when something marked it dirty.
void TermBackend::Refresh() {
    Paint();
    if (!dirty_) return;
    dirty_ = false;
    int cursorRow = -1, cursorCol = -1;
    Compose(screen_, &cursorRow, &cursorCol);
    terminal_.Show(screen_, cursorRow, cursorCol);
}

// ---------------------------------------------------------------------------------------
// Modal boxes and waiting

void TermBackend::RunBox(ModalBox& box, HWND owner) {
    // The box is drawn as the top layer until it is done. It is cancelled when the backend is
    // ending or when its owner or the main window is destroyed. That check is made again after
    // ServePending, which may destroy them.
    menu_.Close();
    layers_.push_back(Layer{nullptr, &box});
    dirty_ = true;
    // The owner counts only if it was alive when the box opened; a dead or null owner never
    // cancels the box.
    const bool owned = owner != nullptr && platform::IsLiveWindow(owner);
    HWND main = platform::MainWindow();
    auto ownerGone = [&] {
        return (owned && !platform::IsLiveWindow(owner)) ||
               (main != nullptr && !platform::IsLiveWindow(main));
    };
    while (!box.Done()) {
        if (ending_ || ownerGone()) {
            box.Cancel();
            break;
        }
        platform::ServePending();
        if (ownerGone()) {
            box.Cancel();
            break;
        }
        TakeInput();
        if (box.Done()) break;
        Refresh();
        // The wait ends at input or at the next timer, so timers keep firing while the box is
        // open.
        terminal_.Wait(platform::NextTimerDueMs(), -1);
        TakeInput();
    }
    std::erase_if(layers_, [&box](const Layer& l) { return l.box == &box; });
    dirty_ = true;
}

int TermBackend::MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    MessageBoxView box(text, caption, type);
    RunBox(box, owner);
    return box.Answer();
}

bool TermBackend::SaveFileName(const OPENFILENAMEW& ofn, std::u16string* path) {
    SaveDialogView box(ofn);
    RunBox(box, ofn.hwndOwner);
    if (!box.Accepted()) return false;
    *path = box.Path();
    return true;
}

bool TermBackend::OpenFileName(const OPENFILENAMEW& ofn, std::u16string* path) {
    // The same view as the save box, with its flag set; the path is written only when the user
    // accepts.
    SaveDialogView box(ofn, true);
    RunBox(box, ofn.hwndOwner);
    if (!box.Accepted()) return false;
    *path = box.Path();
    return true;
}

void TermBackend::Wait(int64_t timeoutMs, int port) {
    // If taking input already posted something, Wait returns without blocking so the caller
    // handles it first. Otherwise the screen is brought up to date before sleeping on the terminal
    // and the port.
    posted_ = false;
    TakeInput();
    if (posted_) return;
    Refresh();
    terminal_.Wait(timeoutMs, port);
    TakeInput();
}

void TermBackend::PollEvents() {
    // Takes whatever input is ready and updates the screen, without waiting.
    TakeInput();
    Refresh();
}

}  // namespace termui
