// The widgets behind the core's windows: they show the records and hand what the user
// does to the core's entry points (PostKey, ComboChosen, MenuChosen, ScrollAction, ...).
#include "platform/qt/widgets.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/qt/backend.h"
#include "platform/qt/gdi.h"

namespace qtui {

namespace {

// The user's actions on the scroll bar, as the scroll codes the window procedure knows.
struct ScrollCode {
    int sliderAction;
    int code;
};
const ScrollCode kScrollCodes[] = {
    {QAbstractSlider::SliderSingleStepSub, SB_LINEUP},
    {QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
    {QAbstractSlider::SliderPageStepSub, SB_PAGEUP},
    {QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
    {QAbstractSlider::SliderMove, SB_THUMBTRACK},
    {QAbstractSlider::SliderToMinimum, SB_TOP},
    {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
};

// The thumb's size: the lines a page step of the program moves.
const int kScrollPage = 8;

// The selection's highlight, multiplied into the view: white shows this colour, black
// text stays black.
const QColor kHighlight(170, 204, 255);

// The combo box entry "COMn:" names port n; 0 for any other entry.
int PortNumberOf(const QString& entry) {
    if (!entry.startsWith(QLatin1String("COM")) || !entry.endsWith(QLatin1Char(':'))) return 0;
    bool ok = false;
    const int n = entry.mid(3, entry.size() - 4).toInt(&ok);
    return ok && n > 0 && entry[3].isDigit() ? n : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------

TerminalView::TerminalView(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
    // Every pixel is painted by the paint event (erased, or kept for a no-erase update).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void TerminalView::Invalidate(const QRect& rect, bool erase) {
    QRegion area = rect.intersected(this->rect());
    // The command bar covers the view's top, so nothing painted under it shows; updating
    // that part would repaint the bar's menu and boxes at every tick that brings lines.
    for (QObject* child : children()) {
        auto* bar = dynamic_cast<CommandBarWidget*>(child);
        if (bar && bar->isVisible()) area -= bar->geometry();
    }
    if (area.isEmpty()) return;
    invalid_ += area;
    if (erase) erase_ += area;
    // Painted when the loop next hands out posted events, as Qt's own update would be.
    if (!paintPosted_) {
        paintPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(PaintInvalidEvent()));
    }
}

void TerminalView::PaintInvalid() {
    if (painter_ || invalid_.isEmpty() || !isVisible()) return;
    if (!PaintToStore()) repaint(invalid_);
}

bool TerminalView::event(QEvent* event) {
    if (event->type() != PaintInvalidEvent()) return QWidget::event(event);
    paintPosted_ = false;
    if (!painter_ && !invalid_.isEmpty() && isVisible() && !PaintToStore()) update(invalid_);
    return true;
}

QEvent::Type TerminalView::PaintInvalidEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// What the program invalidated is painted straight into the window's backing store and
// sent to the display, without Qt's repaint of the window: that would first wait for the
// display server to answer a round trip, so as not to write the shared image while the
// server may still read what the last paint sent. Here that cannot leave the window wrong:
// every row written is sent again right after, so a server that reads late reads newer
// rows, which the next copy shows once more. Only where the store is an image that stays
// the window's until the next paint (X11, offscreen; not a compositor's buffers that take
// turns), and nothing else of the window lies over the area; otherwise Qt paints it.
bool TerminalView::PaintToStore() {
    static const bool platform = QGuiApplication::platformName() == QLatin1String("xcb") ||
                                 QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!platform || !updatesEnabled()) return false;
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = backingStore();
    if (!handle || !handle->isExposed() || !store) return false;
    const QRegion region = invalid_;
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->isVisible() && region.intersects(widget->geometry())) return false;
    }
    const QPoint at = mapTo(top, QPoint(0, 0));
    if (!Writable(store->paintDevice(), at)) return false;
    // Sent as Qt sends a paint event, so that what watches the view's paints sees it.
    store_ = static_cast<QImage*>(store->paintDevice());
    storeAt_ = at;
    QPaintEvent paint(region);
    QCoreApplication::sendEvent(this, &paint);
    store_ = nullptr;
    store->flush(region.translated(at), handle);
    return true;
}

void TerminalView::ArrangeBars() {
    for (QWidget* bar : findChildren<CommandBarWidget*>(Qt::FindDirectChildrenOnly))
        bar->setGeometry(0, 0, width(), bar->sizeHint().height());
}

// The window procedure paints onto the view's canvas; the painted region is then copied to
// the screen.
void TerminalView::paintEvent(QPaintEvent* event) {
    const QRegion region = event->region();
    canvas_.Fit(size(), devicePixelRatioF());
    // Areas Qt asks for by itself (exposed, resized) are erased as well.
    cleared_ = region - (invalid_ - erase_);
    invalid_ -= region;
    erase_ -= region;
    bool direct = false;  // put together in the store itself
    {
        // Begun only when something is drawn with it: bands are put together from cells.
        QPainter painter;
        painter_ = &painter;
        painted_ = region;
        gathered_.clear();
        // Bands drawn over what they would otherwise blend into cannot be put together later.
        gathering_ = cleared_ == region;
        if (!gathering_) {
            canvas_.Begin(painter, region);
            for (const QRect& r : cleared_) painter.fillRect(r, Qt::white);
        }
        platform::DispatchPaint(hwnd_, &painter);
        // Kept pixels show bands of one font.
        if (gathering_ && !gathered_.empty() && gatheredFont_ != canvasFont_) {
            canvas_.ForgetAll();
            canvasFont_ = gatheredFont_;
        }
        // Painting into the window's store, a view all of new lines is put together there.
        QImage store;
        if (store_) {
            const int scale = static_cast<int>(devicePixelRatioF());
            const qsizetype stride = store_->bytesPerLine();
            store =
                QImage(store_->bits() + storeAt_.y() * scale * stride + storeAt_.x() * scale * 4,
                       width() * scale, height() * scale, stride, QImage::Format_RGB32);
            store.setDevicePixelRatio(scale);
        }
        const bool composed =
            gathering_ &&
            canvas_.Compose(
                painter, region, gathered_,
                [this](QPainter& p, const BandText& band) { PaintBand(p, gatheredFont_, band); },
                [this](QImage& image, const BandText& band, int rowTop, int rowBottom,
                       uint8_t* inked) {
                    return ComposeBandCells(image, gatheredFont_, band, rowTop, rowBottom, inked);
                },
                store_ ? &store : nullptr, &direct);
        if (!composed) {
            if (gathering_) DrawGathered();
            canvas_.Forget(region);
        }
        gathering_ = false;
        gathered_.clear();
        painter_ = nullptr;
    }
    const QRegion highlight = SelectionShown(region);
    QPoint offset;
    QPaintDevice* device = store_ ? store_ : redirected(&offset);
    const QPoint at = store_ ? storeAt_ : -offset;
    // In Qt's own paint the highlight is blended by a painter on the window.
    if (Writable(device, at) && (store_ || highlight.isEmpty())) {
        auto* target = static_cast<QImage*>(device);
        if (!direct) CopyToImage(region, target, at);
        if (highlight.isEmpty()) return;
        QPainter screen(target);
        screen.translate(at);
        screen.setCompositionMode(QPainter::CompositionMode_Multiply);
        for (const QRect& r : highlight) screen.fillRect(r, kHighlight);
        return;
    }
    QPainter screen(this);
    const QImage& image = canvas_.Image();
    const qreal ratio = image.devicePixelRatio();
    for (const QRect& r : region)
        screen.drawImage(r, image, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
    if (highlight.isEmpty()) return;
    screen.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (const QRect& r : highlight) screen.fillRect(r, kHighlight);
}

// Whether the paint can copy the canvas's rows straight into `device`: the window's backing
// store, an image whose pixels are laid out as the canvas's (which are opaque, as the
// store's are) at a whole device pixel ratio; `at` is where the view's top left is in it.
// Otherwise (grab, render, another layout) a painter copies them.
bool TerminalView::Writable(QPaintDevice* device, QPoint at) const {
    if (!device || device->devType() != QInternal::Image) return false;
    const auto* target = static_cast<const QImage*>(device);
    const QImage::Format format = target->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied &&
        format != QImage::Format_ARGB32)
        return false;
    const qreal ratio = devicePixelRatioF();
    if (target->devicePixelRatio() != ratio || ratio != std::floor(ratio)) return false;
    const int scale = static_cast<int>(ratio);
    return target->rect().contains(QRect(at * scale, size() * scale));
}

void TerminalView::CopyToImage(const QRegion& region, QImage* target, QPoint at) {
    const QImage& image = canvas_.Image();
    const int scale = static_cast<int>(image.devicePixelRatio());
    const QPoint origin = at * scale;
    for (const QRect& logical : region) {
        const QRect r = QRect(logical.topLeft() * scale, logical.size() * scale) & image.rect();
        if (r.isEmpty()) continue;
        const size_t bytes = static_cast<size_t>(r.width()) * sizeof(uint32_t);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memcpy(target->scanLine(y + origin.y()) + (r.left() + origin.x()) * 4,
                        image.constScanLine(y) + r.left() * 4, bytes);
        }
    }
}

void TerminalView::Band(HFONT font, const QRect& rect, const QString& text) {
    if (!painter_) return;
    selection_.AddRow(rect, text, font);
    if (gathering_ && (gathered_.empty() || font == gatheredFont_)) {
        gatheredFont_ = font;
        BandText band{rect, text};
        MeasureBand(font, &band);
        gathered_.push_back(band);
        return;
    }
    BeforeOtherDrawing();
    PaintBand(*painter_, font, {rect, text});
}

bool TerminalView::BeforeOtherDrawing() {
    if (!painter_) return false;
    canvas_.Begin(*painter_, painted_);
    if (gathering_) DrawGathered();
    return true;
}

void TerminalView::DrawGathered() {
    canvas_.Begin(*painter_, painted_);
    gathering_ = false;
    for (const QRect& r : cleared_) painter_->fillRect(r, Qt::white);
    for (const BandText& band : gathered_) PaintBand(*painter_, gatheredFont_, band);
    gathered_.clear();
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (TakeClipboardKey(event)) return;
    KeyPress key = TranslateKey(event->key(), event->modifiers(), event->text());
    event->accept();
    if (key.virtualKey == 0 && key.typed.empty()) return;
    platform::PostKey(hwnd_, key.virtualKey, key.alt, key.typed);
    InputPosted();
}

void TerminalView::resizeEvent(QResizeEvent*) {
    ArrangeBars();
    if (size() == reported_) return;
    reported_ = size();
    MSG m{};
    m.hwnd = hwnd_;
    m.message = WM_SIZE;
    m.lParam = MAKELPARAM(static_cast<WORD>(width()), static_cast<WORD>(height()));
    platform::PostInput(m);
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

// ---------------------------------------------------------------------------------------

MainFrame::MainFrame(HWND hwnd)
    : QWidget(nullptr),
      hwnd_(hwnd),
      view_(new TerminalView(hwnd, this)),
      scrollBar_(new QScrollBar(Qt::Vertical, this)) {
    setWindowTitle(ToQt(hwnd->text));
    setWindowIcon(IconOf(hwnd->icon));
    setFocusProxy(view_);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setPageStep(kScrollPage);
    WireScrollBar();
    SyncScrollBar();
}

QSize MainFrame::ViewSize(QSize frame) const {
    // Asked at every paint (GetClientRect); the bar's width is measured again at Arrange.
    if (scrollBarShown_ && barWidth_ < 0) barWidth_ = scrollBar_->sizeHint().width();
    const int bar = scrollBarShown_ ? barWidth_ : 0;
    return QSize(std::max(0, frame.width() - bar), frame.height());
}

void MainFrame::SyncScrollBar() {
    // The program sets the thumb whenever the user scrolled the view (by keys, the bar or
    // the wheel), and when the window was resized: a selection does not outlive either.
    view_->EndSelection();
    QSignalBlocker block(scrollBar_);
    scrollBar_->setRange(hwnd_->scrollMin, hwnd_->scrollMax);
    scrollBar_->setValue(hwnd_->scrollPos);
    // As on the device, a bar whose range is empty is not shown.
    const bool shown = (hwnd_->style & WS_VSCROLL) != 0 && hwnd_->scrollMax > hwnd_->scrollMin;
    if (shown != scrollBarShown_) {
        scrollBarShown_ = shown;
        Arrange();
    }
}

void MainFrame::closeEvent(QCloseEvent* event) {
    event->ignore();  // the core destroys the window, and with it this widget
    platform::CloseRequested(hwnd_);
    InputPosted();
}

void MainFrame::resizeEvent(QResizeEvent*) { Arrange(); }

void MainFrame::Arrange() {
    barWidth_ = -1;
    const QSize viewSize = ViewSize(size());
    view_->setGeometry(0, 0, viewSize.width(), viewSize.height());
    scrollBar_->setGeometry(viewSize.width(), 0, width() - viewSize.width(), height());
    scrollBar_->setVisible(scrollBarShown_);
}

void MainFrame::WireScrollBar() {
    connect(scrollBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        for (const ScrollCode& s : kScrollCodes) {
            if (s.sliderAction != action) continue;
            const int position = scrollBar_->sliderPosition();
            // The program moves the thumb itself (SetScrollPos); only a drag shows the
            // thumb where the mouse has it.
            if (action != QAbstractSlider::SliderMove)
                scrollBar_->setSliderPosition(hwnd_->scrollPos);
            platform::ScrollAction(hwnd_, s.code, s.code == SB_THUMBTRACK ? position : 0);
            InputPosted();
            return;
        }
    });
    connect(scrollBar_, &QAbstractSlider::sliderReleased, this, [this] {
        platform::ScrollAction(hwnd_, SB_THUMBPOSITION, scrollBar_->sliderPosition());
        InputPosted();
    });
}

// ---------------------------------------------------------------------------------------

CommandBarWidget::CommandBarWidget(HWND hwnd, QWidget* view)
    : QWidget(view), hwnd_(hwnd), layout_(new QHBoxLayout(this)) {
    setAutoFillBackground(true);
    layout_->setContentsMargins(2, 1, 2, 1);
    layout_->setSpacing(4);
    Rebuild();
}

void CommandBarWidget::Rebuild() {
    if (hwnd_->menu != shownMenu_) BuildMenuBar();
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    if (menuBar_) layout_->addWidget(menuBar_);
    for (HWND control : hwnd_->barControls) {
        if (auto* widget = static_cast<QWidget*>(control->native)) layout_->addWidget(widget);
    }
    layout_->addStretch(1);
    layout_->activate();
    if (QWidget* view = parentWidget()) setGeometry(0, 0, view->width(), sizeHint().height());
}

void CommandBarWidget::BuildMenuBar() {
    delete menuBar_;
    menuBar_ = nullptr;
    actions_.clear();
    shownMenu_ = hwnd_->menu;
    if (!shownMenu_) return;
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    menuBar_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    const auto& popups = shownMenu_->popups;
    for (size_t p = 0; p < popups.size(); ++p) {
        QMenu* menu = menuBar_->addMenu(ToQt(popups[p].text));
        for (size_t i = 0; i < popups[p].items.size(); ++i) {
            const MenuItemModel& item = popups[p].items[i];
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(ToQt(item.text));
            actions_.push_back({action, p, i});
            const WORD id = item.id;
            connect(action, &QAction::triggered, this, [this, id] {
                platform::MenuChosen(hwnd_, id);
                InputPosted();
                SyncChecks();  // the program sets the mark, not Qt's own toggling
            });
        }
    }
    SyncChecks();
}

void CommandBarWidget::SyncChecks() {
    if (!hwnd_->menu || hwnd_->menu != shownMenu_) return;
    const auto& popups = hwnd_->menu->popups;
    for (const ItemAction& a : actions_) {
        if (a.popup >= popups.size() || a.item >= popups[a.popup].items.size()) continue;
        const bool checked = popups[a.popup].items[a.item].checked;
        a.action->setCheckable(checked);
        a.action->setChecked(checked);
    }
}

// ---------------------------------------------------------------------------------------

ComboWidget::ComboWidget(HWND hwnd, QWidget* bar) : QComboBox(bar), hwnd_(hwnd) {
    // The keyboard stays with the terminal view; the box is used with the mouse.
    setFocusPolicy(Qt::NoFocus);
    if (hwnd->comboWidth > 0) setFixedWidth(hwnd->comboWidth);
    SyncItems();
    connect(this, &QComboBox::activated, this, [this](int index) {
        platform::ComboChosen(hwnd_, index);
        InputPosted();
        // The list was a window of its own: the keyboard goes back to the terminal view.
        if (QWidget* view = parentWidget() ? parentWidget()->parentWidget() : nullptr) {
            view->activateWindow();
            view->setFocus(Qt::PopupFocusReason);
        }
    });
}

void ComboWidget::SyncItems() {
    QSignalBlocker block(this);
    clear();
    for (const std::u16string& item : hwnd_->comboItems) addItem(ToQt(item));
    setCurrentIndex(hwnd_->comboSelection);
}

void ComboWidget::SyncSelection() {
    QSignalBlocker block(this);
    setCurrentIndex(hwnd_->comboSelection);
}

// A device may come or go while the program runs (a USB adapter plugged in): each entry's
// device is looked up as the list opens.
void ComboWidget::showPopup() {
    for (int i = 0; i < count(); ++i) {
        const int port = PortNumberOf(itemText(i));
        const QString device = port > 0 ? QString::fromStdString(DescribePort(port)) : QString();
        setItemData(i, device.isEmpty() ? QVariant() : QVariant(device), Qt::ToolTipRole);
    }
    QComboBox::showPopup();
}

void ComboWidget::wheelEvent(QWheelEvent* event) { event->ignore(); }

// ---------------------------------------------------------------------------------------

DialogWidget::DialogWidget(HWND hwnd, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      hwnd_(hwnd) {
    setWindowTitle(ToQt(hwnd->text));
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    SetRecordSize(platform::IsDefault(hwnd->rect) ? QSize(200, 100) : ToQRect(hwnd->rect).size());
}

void DialogWidget::AddCaptionButton(QPushButton* button) {
    // Qt cannot put a button into the window manager's caption: it gets a row of its own
    // at the bottom, and the window grows by that row.
    const int margin = 6;
    captionButton_ = button;
    rowHeight_ = button->sizeHint().height() + 2 * margin;
    SetRecordSize(QSize(width(), height()));
}

void DialogWidget::SetRecordSize(QSize size) {
    setFixedSize(size.width(), size.height() + rowHeight_);
    if (!captionButton_) return;
    const int margin = 6;
    const QSize hint = captionButton_->sizeHint();
    captionButton_->setGeometry(size.width() - hint.width() - margin, size.height() + margin,
                                hint.width(), hint.height());
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    event->ignore();  // the dialog procedure decides (Cancel); the core then destroys it
    platform::CloseRequested(hwnd_);
    InputPosted();
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    // Keys a control leaves alone (Enter, Escape) go to the dialog's loop, which makes
    // them OK and Cancel.
    KeyPress key = TranslateKey(event->key(), event->modifiers(), event->text());
    event->accept();
    if (key.virtualKey == 0 && key.typed.empty()) return;
    platform::PostKey(hwnd_, key.virtualKey, key.alt, key.typed);
    InputPosted();
}

// ---------------------------------------------------------------------------------------

StaticWidget::StaticWidget(HWND hwnd, QWidget* dialog) : QLabel(dialog) {
    const QRect r = ToQRect(hwnd->rect);
    if ((hwnd->style & SS_TYPEMASK) == SS_ICON) {
        // As on the device, an icon static takes the icon's own size.
        const QIcon icon = IconOf(hwnd->icon);
        const QSize size(32, 32);
        setPixmap(icon.pixmap(size));
        setGeometry(QRect(r.topLeft(), size));
    } else {
        setText(StaticText(hwnd->text, (hwnd->style & SS_NOPREFIX) != 0));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(((hwnd->style & SS_TYPEMASK) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
                     Qt::AlignTop);
        setGeometry(r);
    }
}

ButtonWidget::ButtonWidget(HWND hwnd, QWidget* dialog)
    : QPushButton(StaticText(hwnd->text, false), dialog) {
    setAutoDefault(false);
    if (!(hwnd->exStyle & WS_EX_CAPTIONOKBTN)) setGeometry(ToQRect(hwnd->rect));
    connect(this, &QPushButton::clicked, this, [hwnd] {
        platform::ButtonClicked(hwnd);
        InputPosted();
    });
}

}  // namespace qtui
