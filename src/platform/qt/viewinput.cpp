// The terminal view's input: keys, the wheel, the mouse selection, the clipboards and pasting.
#include "platform/qt/widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <cstdlib>

#include "platform/qt/backend.h"

namespace qtui {

void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (TakeClipboardKey(event)) return;
    KeyPress key = TranslateKey(event->key(), event->modifiers(), event->text());
    event->accept();
    if (key.virtualKey == 0 && key.typed.empty()) return;
    platform::PostKey(hwnd_, key.virtualKey, key.alt, key.typed, key.shift, key.control);
    InputPosted();
}

// The view's pixels are the canvas's; the selection is shown over them on the screen only,
// so the canvas keeps showing what the program drew. The bands this paint drew tell where
// the selected text has gone; where it was shown before and is no more is updated. Returns
// the part of this paint's region to highlight.
QRegion TerminalView::SelectionShown(const QRegion& region) {
    selection_.EndPaint();
    const QRegion now = selection_.Highlight();
    const QRegion stale = (highlighted_ ^ now) - region;
    highlighted_ = now;
    if (!stale.isEmpty()) update(stale);
    return now & region;
}

void TerminalView::ShowSelection() { update(highlighted_ ^ selection_.Highlight()); }

void TerminalView::EndSelection() {
    selecting_ = false;
    selection_.Clear();
    ShowSelection();
}

QString TerminalView::PrimaryText() const {
    const QClipboard* clipboard = QApplication::clipboard();
    return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : ownPrimary_;
}

void TerminalView::SetPrimary(const QString& text) {
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
    ownPrimary_ = text;
}

void TerminalView::Copy() {
    if (!selection_.Empty()) QApplication::clipboard()->setText(selection_.Text());
}

void TerminalView::Paste(QClipboard::Mode mode) {
    TypePasted(mode == QClipboard::Selection ? PrimaryText()
                                             : QApplication::clipboard()->text(mode));
}

void TerminalView::TypePasted(const QString& text) {
    // A paste this large is likely a mistake (a file copied whole): typing it at the line's
    // speed would take minutes, so it goes only when the user says so.
    const qsizetype kAskAbove = 1024 * 1024;
    if (text.size() > kAskAbove) {
        const std::u16string question =
            QStringLiteral("The text to paste has %1 characters, more than 1 MiB. Typing it "
                           "to the line takes a while (Escape stops it). Paste it?")
                .arg(text.size())
                .toStdU16String();
        if (MessageBoxW(hwnd_, question.c_str(), u"Paste", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    // The program takes it whole (WM_PASTE) and types it a piece per tick.
    platform::PasteText(hwnd_, text.toStdU16String());
    InputPosted();
}

bool TerminalView::TakeClipboardKey(QKeyEvent* event) {
    switch (ClipboardKeyOf(event->key(), event->modifiers())) {
        case ClipboardKey::None:
            return false;
        case ClipboardKey::Copy:
            Copy();
            break;
        case ClipboardKey::PasteClipboard:
            Paste(QClipboard::Clipboard);
            break;
        case ClipboardKey::PastePrimary:
            Paste(QClipboard::Selection);
            break;
    }
    event->accept();
    return true;
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int lineHeight =
        selection_.RowHeight() > 0 ? selection_.RowHeight() : fontMetrics().height();
    const int lines = wheel_.Take(event->angleDelta(), event->pixelDelta(),
                                  QApplication::wheelScrollLines(), lineHeight);
    // One event queues no more line steps than take the view from one end of its range to
    // the other: a fling of thousands of lines would otherwise hold up the keys behind it.
    // The range counts from 0 when the bar starts above it, since the program's view line
    // goes on to 0 while the thumb rests at the bar's minimum.
    const int64_t most = int64_t{hwnd_->scrollMax} - std::min(hwnd_->scrollMin, 0);
    const int64_t steps = std::min<int64_t>(std::abs(int64_t{lines}), std::max<int64_t>(most, 0));
    for (int64_t i = 0; i < steps; ++i)
        platform::ScrollAction(hwnd_, lines > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    if (steps != 0) InputPosted();
}

// A third press soon after a double-click, where it was, selects the whole band.
bool TerminalView::IsTripleClick(const QMouseEvent* event) const {
    return doubleClicked_ &&
           event->timestamp() - doubleClickTime_ <=
               static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
           (event->position().toPoint() - doubleClickAt_).manhattanLength() <=
               QApplication::startDragDistance();
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::MiddleButton) {
        Paste(QClipboard::Selection);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const bool triple = IsTripleClick(event);
    doubleClicked_ = false;
    TextHit hit;
    if (!selection_.HitAt(event->position().toPoint(), &hit)) return;
    if ((event->modifiers() & Qt::ShiftModifier) && selection_.Active()) {
        selection_.ExtendTo(hit);
    } else {
        selection_.Start(hit, triple ? SelectBy::Row : SelectBy::Unit);
    }
    selecting_ = true;
    ShowSelection();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);  // a second press of another button is a press
        return;
    }
    event->accept();
    TextHit hit;
    if (!selection_.HitAt(event->position().toPoint(), &hit)) return;
    selection_.Start(hit, SelectBy::Word);
    selecting_ = true;
    doubleClicked_ = true;
    doubleClickTime_ = event->timestamp();
    doubleClickAt_ = event->position().toPoint();
    ShowSelection();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    TextHit hit;
    if (!selection_.HitAt(event->position().toPoint(), &hit)) return;
    selection_.ExtendTo(hit);
    ShowSelection();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !selecting_) return;
    selecting_ = false;
    // As in X terminals, what is selected is the primary selection; a click that selects
    // nothing leaves it as it was.
    if (!selection_.Empty()) SetPrimary(selection_.Text());
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy =
        menu->addAction(QStringLiteral("&Copy\tCtrl+Shift+C"), this, [this] { Copy(); });
    copy->setEnabled(!selection_.Empty());
    QAction* paste = menu->addAction(QStringLiteral("&Paste\tCtrl+Shift+V"), this,
                                     [this] { Paste(QClipboard::Clipboard); });
    paste->setEnabled(!QApplication::clipboard()->text().isEmpty());
    // Not exec(): a loop of its own would hold up the program's loop, and the line with it.
    menu->popup(event->globalPos());
}

}  // namespace qtui
