// kavlon-term's input dispatch: keys, clicks, the wheel, the scroll bar, resizes, the end.
#include <utility>

#include "platform/term/backend.h"
#include "platform/term/dialogs.h"
#include "platform/term/keys.h"
#include "platform/term/scrollbar.h"

namespace termui {

namespace {

// Notches of the mouse wheel move the view as many lines as the scroll bar's arrows do.
const int kWheelLines = 3;

}  // namespace

HWND TermBackend::KeyTarget() const {
    HWND focus = platform::FocusWindow();
    if (focus != nullptr && platform::IsLiveWindow(focus)) return focus;
    return platform::MainWindow();
}

void TermBackend::TakeInput() {
    for (const Input& in : terminal_.Read()) {
        switch (in.kind) {
            case Input::Key:
                OnKey(in.key);
                break;
            case Input::Click:
                OnClick(in.row, in.col);
                break;
            case Input::WheelUp:
            case Input::WheelDown:
                if (HWND main = platform::MainWindow(); main != nullptr && TopLayer() == nullptr &&
                                                        platform::ActiveDialog() == nullptr) {
                    const int code = in.kind == Input::WheelUp ? SB_LINEUP : SB_LINEDOWN;
                    for (int i = 0; i < kWheelLines; ++i) platform::ScrollAction(main, code, 0);
                    posted_ = true;
                }
                break;
            case Input::Resized:
                OnResize();
                break;
            case Input::EndWanted:
                OnEndWanted(false);
                break;
            case Input::Gone:
                OnEndWanted(true);
                break;
            case Input::Paste:
                OnPaste(in.text);
                break;
            case Input::PasteTooLong:
                OnPasteTooLong();
                break;
        }
    }
}

const TermBackend::Layer* TermBackend::TopLayer() const {
    // A box that is done is on its way out: what comes after it is for what lies below.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
        if (it->box == nullptr || !it->box->Done()) return &*it;
    return nullptr;
}

void TermBackend::OnKey(const KeyPress& key) {
    // Our own boxes take every key while they are on top.
    const Layer* top = TopLayer();
    if (top != nullptr && top->box != nullptr) {
        top->box->Key(key);
        dirty_ = true;
        return;
    }
    // A dialog's loop makes Enter and Escape its OK and Cancel, Tab and Shift+Tab move
    // among its fields, and the other keys go to the field with the focus.
    if (HWND dialog = platform::ActiveDialog()) {
        platform::PostKey(dialog, key.virtualKey, key.alt, key.typed, key.shift, key.control);
        posted_ = true;
        return;
    }
    MenuResult result =
        menu_.IsOpen() ? menu_.KeyOpen(key) : menu_.KeyClosed(Bar(), key, ViewCols(), Rows());
    if (result != MenuResult::Ignored) {
        dirty_ = true;
        if (result == MenuResult::Chosen) posted_ = true;
        return;
    }
    if (HWND target = KeyTarget()) {
        platform::PostKey(target, key.virtualKey, key.alt, key.typed, key.shift, key.control);
        posted_ = true;
    }
}

void TermBackend::OnClick(int row, int col) {
    if (const Layer* top = TopLayer()) {
        if (top->box != nullptr) {
            top->box->Click(row, col);
            dirty_ = true;
        } else if (HWND control = ControlAt(top->dialog, DialogOuter(top->dialog), row, col)) {
            // A click on a button presses it; on a field it puts the focus there.
            if (control->kind == WindowKind::Button) {
                platform::ButtonClicked(control);
                posted_ = true;
            } else {
                platform::FocusTaken(control);
                dirty_ = true;
            }
        }
        return;
    }
    if (platform::ActiveDialog() != nullptr) return;
    if (col == Cols() - 1 && !menu_.IsOpen()) {
        OnScrollBarClick(row);
        return;
    }
    const MenuResult result = menu_.Click(Bar(), row, col, ViewCols(), Rows());
    if (result != MenuResult::Ignored) dirty_ = true;
    if (result == MenuResult::Chosen) posted_ = true;
}

// A paste goes to the main window whole, which types it a piece per tick (WM_PASTE). Over a
// box or dialog it is typed there key by key, as the terminal sent it before it marked pastes.
void TermBackend::OnPaste(const std::u16string& text) {
    if (TopLayer() != nullptr || platform::ActiveDialog() != nullptr) {
        for (size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            OnKey(CharacterKey(c, false));
        }
        return;
    }
    menu_.Close();
    dirty_ = true;
    if (HWND main = platform::MainWindow()) {
        platform::PasteText(main, text);
        posted_ = true;
    }
}

// The window asks before typing more than 1 MiB; the terminal's reader keeps no more than
// that of a paste (kPasteLimit), so here such a paste is refused, and the user is told.
void TermBackend::OnPasteTooLong() {
    MessageBoxView box(
        u"The text to paste is more than 1 MiB. kavlon-term does not type so "
        u"much to the line: nothing of it was sent.",
        u"Paste", MB_ICONWARNING);
    RunBox(box, platform::MainWindow());
}

// As on the device: the arrows move a line, the track above or below the thumb a page.
void TermBackend::OnScrollBarClick(int row) {
    HWND main = platform::MainWindow();
    if (main == nullptr || !HasScrollBar(main)) return;
    const int thumb = ThumbRow(main, Rows());
    int code;
    if (row == 0) {
        code = SB_LINEUP;
    } else if (row == Rows() - 1) {
        code = SB_LINEDOWN;
    } else if (row < thumb) {
        code = SB_PAGEUP;
    } else if (row > thumb) {
        code = SB_PAGEDOWN;
    } else {
        return;
    }
    platform::ScrollAction(main, code, 0);
    posted_ = true;
}

void TermBackend::OnResize() {
    menu_.Close();
    view_.Resize(Rows(), ViewCols());
    invalid_ = erase_ = View();
    dirty_ = true;
    HWND main = platform::MainWindow();
    if (main == nullptr || !main->visible) return;
    if (main == sized_ && sizedWidth_ == ViewCols() && sizedHeight_ == Rows()) return;
    sized_ = main;
    sizedWidth_ = ViewCols();
    sizedHeight_ = Rows();
    MSG m{};
    m.hwnd = main;
    m.message = WM_SIZE;
    m.lParam = MAKELPARAM(static_cast<WORD>(sizedWidth_), static_cast<WORD>(sizedHeight_));
    platform::PostInput(m);
    posted_ = true;
}

void TermBackend::CloseOnReadable(int fd, std::function<void()> take) {
    takeClosing_ = std::move(take);
    terminal_.WatchClosing(fd);
}

// The program ends as when its window is closed: WM_CLOSE, then WM_DESTROY releases the
// port and writes the log's pending bytes. Boxes of ours end (cancelled) first, so that
// the program's loop can take the close.
void TermBackend::OnEndWanted(bool hungUp) {
    ending_ = true;
    for (Layer& layer : layers_)
        if (layer.box != nullptr) layer.box->Cancel();
    posted_ = true;
    if (!hungUp) {
        if (takeClosing_) takeClosing_();
        return;
    }
    HWND main = platform::MainWindow();
    if (closePosted_ || main == nullptr) return;
    closePosted_ = true;
    platform::CloseRequested(main);
}

}  // namespace termui
