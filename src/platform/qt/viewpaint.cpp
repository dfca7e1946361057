// The terminal view's painting: invalidation, WM_PAINT onto the canvas, the copy to the screen.
#include "platform/qt/widgets.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/qt/backend.h"

namespace qtui {

namespace {

// The selection's highlight, multiplied into the view: white shows this colour, black
// text stays black.
const QColor kHighlight(170, 204, 255);

}  // namespace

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

void TerminalView::Band(HFONT font, BandText band) {
    if (!painter_) return;
    selection_.AddRow(band.rect, band.text, font);
    if (gathering_ && !band.Coloured() && (gathered_.empty() || font == gatheredFont_)) {
        gatheredFont_ = font;
        MeasureBand(font, &band);
        gathered_.push_back(std::move(band));
        return;
    }
    // Drawn at once: the paint ends without putting its bands together, and forgets what
    // the kept pixels showed in its region.
    BeforeOtherDrawing();
    PaintBand(*painter_, font, band);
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

void TerminalView::resizeEvent(QResizeEvent*) {
    ArrangeBars();
    if (size() == reported_) return;
    reported_ = size();
    EndSelection();  // the text moves to new places
    MSG m{};
    m.hwnd = hwnd_;
    m.message = WM_SIZE;
    m.lParam = MAKELPARAM(static_cast<WORD>(width()), static_cast<WORD>(height()));
    platform::PostInput(m);
    InputPosted();
}

}  // namespace qtui
