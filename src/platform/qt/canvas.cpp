// The terminal view's kept pixels: which band texts they show, and how a new paint reuses
// them.
#include "platform/qt/canvas.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace qtui {

namespace {

bool Covers(const QRegion& region, const QRect& rect) { return (QRegion(rect) - region).isEmpty(); }

}  // namespace

void BandCanvas::Fit(QSize size, qreal pixelRatio) {
    if (!image_.isNull() && image_.deviceIndependentSize().toSize() == size &&
        image_.devicePixelRatio() == pixelRatio)
        return;
    const QSize rows = (QSizeF(size) * pixelRatio).toSize();
    buffer_ = QImage(rows.width(), 2 * rows.height(), QImage::Format_RGB32);
    buffer_.setDevicePixelRatio(pixelRatio);
    buffer_.fill(Qt::white);
    ratio_ = pixelRatio;
    Window(0);
    slots_.clear();
}

void BandCanvas::Begin(QPainter& painter, const QRegion& clip) {
    if (painter.isActive()) return;
    painter.begin(&buffer_);
    painter.setTransform(QTransform::fromTranslate(0, top_ / ratio_));
    painter.setClipRegion(clip);
}

// The image shows the buffer's rows from `top` on: a view of the buffer's memory.
void BandCanvas::Window(int top) {
    top_ = top;
    const int rows = buffer_.height() / 2;
    image_ = QImage(buffer_.bits() + top * buffer_.bytesPerLine(), buffer_.width(), rows,
                    buffer_.bytesPerLine(), QImage::Format_RGB32);
    image_.setDevicePixelRatio(ratio_);
}

void BandCanvas::Forget(const QRegion& area) {
    for (Slot& slot : slots_) {
        if (area.intersects(slot.rect)) slot.known = false;
    }
}

bool BandCanvas::SameAs(const Slot& slot, const QString& below, const QString& self,
                        const QString& above) const {
    return slot.known && slot.self == self && slot.below == below && slot.above == above;
}

int BandCanvas::LinesMovedUp(const std::vector<BandText>& bands, int* found) const {
    const int count = static_cast<int>(bands.size());
    std::vector<size_t> now(count), was(count);
    std::vector<bool> known(count);
    for (int i = 0; i < count; ++i) {
        now[i] = qHash(bands[i].text);
        known[i] = slots_[i].known;
        if (known[i]) was[i] = qHash(slots_[i].self);
    }
    int best = 0, bestMatches = -1;
    for (int moved = 0; moved < count; ++moved) {
        int matches = 0;
        for (int i = moved; i < count; ++i) {
            if (known[i - moved] && was[i - moved] == now[i]) ++matches;
        }
        if (matches > bestMatches) {
            best = moved;
            bestMatches = matches;
        }
    }
    *found = bestMatches;
    return best;
}

// How many rows of the image `y` pixels of the view are, or -1 when not a whole number (a
// ratio of 1.5 and an odd line height): lines move as pixels only in whole rows.
int BandCanvas::DeviceRows(int y) const {
    const qreal rows = y * image_.devicePixelRatio();
    const int whole = qRound(rows);
    return std::abs(rows - whole) < 1e-6 ? whole : -1;
}

// The whole view moves up: the image becomes a window further down the buffer, and only
// when the buffer's end is reached are the rows copied back to its start. The painter
// follows the window. A window starts on a row of the buffer that is a whole number of view
// pixels down, so that the painter's shift is too; at other ratios the rows are copied.
void BandCanvas::MovePixelsUp(QPainter& painter, int dy) {
    const int rows = image_.height();
    const int moved = DeviceRows(dy);
    const int next = top_ + moved;
    if (next + rows <= buffer_.height() && ratio_ == std::floor(ratio_)) {
        Window(next);
    } else {
        const qsizetype stride = buffer_.bytesPerLine();
        uchar* bits = buffer_.bits();
        std::memmove(bits, bits + next * stride, static_cast<size_t>(rows - moved) * stride);
        Window(0);
    }
    if (painter.isActive()) painter.setTransform(QTransform::fromTranslate(0, top_ / ratio_));
}

bool BandCanvas::Compose(QPainter& painter, const QRegion& region,
                         const std::vector<BandText>& bands, const DrawBand& draw,
                         const PutBand& put, QImage* target, bool* wentDirect) {
    const int count = static_cast<int>(bands.size());
    const QSize size = image_.deviceIndependentSize().toSize();
    if (count == 0) return false;
    const int h = bands[0].rect.height();
    for (int i = 0; i < count; ++i) {
        const QRect& r = bands[i].rect;
        const int bottom = i == 0 ? size.height() : bands[i - 1].rect.top();
        if (h <= 0 || r.left() != 0 || r.width() != size.width() || r.height() != h ||
            r.top() + h != bottom)
            return false;
    }
    const int top = bands[count - 1].rect.top();
    if (top < 0) return false;
    const QRect gap(0, 0, size.width(), top);
    const QRect column(0, top, size.width(), count * h);

    if (static_cast<int>(slots_.size()) != count + 1 || slots_[0].rect != bands[0].rect ||
        slots_[count].rect != gap) {
        slots_.assign(count + 1, Slot{});
        for (int i = 0; i < count; ++i) slots_[i].rect = bands[i].rect;
        slots_[count].rect = gap;
    }

    // Lines that moved up move as pixels, when the whole column is being painted anyway and
    // every band starts on a row of the image of its own.
    bool direct = false;
    if (Covers(region, column) && DeviceRows(top) >= 0 && DeviceRows(h) >= 0) {
        int matches = 0;
        const int moved = LinesMovedUp(bands, &matches);
        // No line is anywhere in the kept pixels (every line is new, as when a tick brings
        // more lines than the view holds): the view is put together in `target` itself, and
        // the canvas keeps nothing. The target holds other pixels outside the region, so the
        // gap over the top band must be in it whole, or not at all (under the command bar).
        direct = target && put && matches == 0 && (Covers(region, gap) || !region.intersects(gap));
        if (direct) {
            for (Slot& slot : slots_) slot.known = false;
        } else if (moved > 0) {
            MovePixelsUp(painter, moved * h);
            if (painter.isActive()) painter.setClipRegion(region);
            for (int i = count - 1; i >= 0; --i) {
                const QRect rect = slots_[i].rect;
                slots_[i] = i >= moved ? slots_[i - moved] : Slot{};
                slots_[i].rect = rect;
            }
            slots_[count].known = false;  // the gap moved with the rest
        }
    }

    // What each slot is to show: its band, and the neighbours whose glyphs reach into it.
    const QString none;
    auto below = [&](int s) -> const QString& {
        return s > 0 && bands[s - 1].reachesUp ? bands[s - 1].text : none;
    };
    auto self = [&](int s) -> const QString& { return s < count ? bands[s].text : none; };
    auto above = [&](int s) -> const QString& {
        return s + 1 < count && bands[s + 1].reachesDown ? bands[s + 1].text : none;
    };
    auto stale = [&](int s) {
        return region.intersects(slots_[s].rect) && !SameAs(slots_[s], below(s), self(s), above(s));
    };

    QImage& image = direct ? *target : image_;
    QPainter targetPainter;
    // A band the cells cannot show is drawn with this, clipped to `clip`.
    auto drawing = [&](const QRegion& clip) -> QPainter& {
        if (!direct) {
            Begin(painter, region);
            painter.setClipRegion(clip);
            return painter;
        }
        if (!targetPainter.isActive()) targetPainter.begin(target);
        targetPainter.setClipRegion(clip);
        return targetPainter;
    };
    // Put together directly: every band, and the gap where the region holds it, in one run.
    const int directLast = region.intersects(gap) ? count : count - 1;
    for (int s = 0; s <= count; ++s) {
        if (direct ? s > directLast : !stale(s)) continue;
        int last = direct ? directLast : s;
        while (last + 1 <= count && stale(last + 1)) ++last;
        // Slots s..last are cleared and drawn again with every band that reaches them, in
        // the window procedure's order, clipped to them.
        const QRect run(0, slots_[last].rect.top(), size.width(),
                        slots_[s].rect.bottom() + 1 - slots_[last].rect.top());
        const QRegion clip = region & run;
        const int rowTop = DeviceRows(run.top());
        const int rowBottom = DeviceRows(run.top() + run.height());
        if (put && Covers(region, run) && rowTop >= 0 && rowBottom >= 0) {
            // Whole rows: white, and the bands' glyphs put in from cells, in the same order;
            // a band the cells cannot show is drawn there, and its rows count as inked.
            const size_t bytes = static_cast<size_t>(image.width()) * 4;
            for (int y = rowTop; y < rowBottom; ++y) std::memset(image.scanLine(y), 0xFF, bytes);
            inked_.assign(static_cast<size_t>(rowBottom - rowTop), 0);
            auto band = [&](const BandText& b) {
                if (put(image, b, rowTop, rowBottom, inked_.data())) return;
                draw(drawing(clip), b);
                std::fill(inked_.begin(), inked_.end(), 1);
            };
            if (s > 0 && bands[s - 1].reachesUp) band(bands[s - 1]);
            for (int i = s; i <= std::min(count - 1, last); ++i) band(bands[i]);
            if (last + 1 < count && bands[last + 1].reachesDown) band(bands[last + 1]);
        } else {
            QPainter& p = drawing(clip);
            p.fillRect(run, Qt::white);
            if (s > 0 && bands[s - 1].reachesUp) draw(p, bands[s - 1]);
            for (int i = s; i <= std::min(count - 1, last); ++i) draw(p, bands[i]);
            if (last + 1 < count && bands[last + 1].reachesDown) draw(p, bands[last + 1]);
        }
        for (int r = s; r <= last && !direct; ++r) {
            Slot& slot = slots_[r];
            slot.below = below(r);
            slot.self = self(r);
            slot.above = above(r);
            slot.known = Covers(region, slot.rect);
        }
        s = last;
    }
    if (painter.isActive()) painter.setClipRegion(region);
    if (wentDirect) *wentDirect = direct;
    return true;
}

}  // namespace qtui
