// Glyph cells: each glyph of the band font rendered once per sub-pixel offset onto white, its
// ink box kept, and bands put together from those boxes row by row.
//
// Why copying is exact. Text is black ink; the raster engine blends a glyph into a pixel as
// dst * (255 - coverage) / 255 per channel, rounded. On white that is 255 - coverage, which
// is what the cell holds, so where a pixel gets ink from one glyph only the cell's pixel is
// the drawn pixel, and where glyphs overlap (neighbours in a line, a descender over the
// accent of the line below) blending the cell's pixel into what is there the same way, in
// drawing order, gives the drawn pixel too. Check() confirms it on sample bands for each
// font and ratio; where the platform blends text otherwise the bands are drawn.
#include "platform/qt/glyphcells.h"

#include <QPainter>
#include <QPointF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace qtui {

namespace {

const uint32_t kWhite = 0xFFFFFFFFu;

// A pixel of ink blended into `under` as the raster engine blends black text: per channel
// under * cell / 255, rounded as the engine rounds.
inline uint32_t Blend(uint32_t under, uint32_t cell) {
    if (cell == kWhite) return under;
    if (under == kWhite) return cell;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t t = ((under >> shift) & 0xFFu) * ((cell >> shift) & 0xFFu);
        out |= ((t + (t >> 8) + 0x80u) >> 8) << shift;
    }
    return out;
}

}  // namespace

bool BandGlyphRun(const QRawFont& font, const QString& text, qreal left, QGlyphRun* run) {
    const int count = static_cast<int>(text.size());
    if (!font.isValid()) return false;
    run->setRawFont(font);
    if (count == 0) return true;
    QList<quint32> glyphs(count);
    int found = count;
    if (!font.glyphIndexesForChars(text.constData(), count, glyphs.data(), &found) ||
        found != count || glyphs.contains(0u))
        return false;
    QList<QPointF> positions = font.advancesForGlyphIndexes(glyphs);
    qreal x = left;
    for (QPointF& p : positions) {
        const qreal step = p.x();
        p = QPointF(x, 0);
        x += step;
    }
    run->setGlyphIndexes(glyphs);
    run->setPositions(positions);
    return true;
}

void GlyphCells::Use(const QFont& font, const QRawFont& raw, qreal pixelRatio, int bandHeight,
                     qreal baseline) {
    if (raw == font_ && pixelRatio == ratio_ && bandHeight == bandHeight_ && baseline == baseline_)
        return;
    Clear();
    qfont_ = font;
    font_ = raw;
    ratio_ = pixelRatio;
    const int whole = qRound(pixelRatio);
    scale_ = whole >= 1 && std::abs(pixelRatio - whole) < 1e-9 ? whole : 0;
    bandHeight_ = bandHeight;
    baseline_ = baseline;
}

void GlyphCells::UseFont(const QFont& font, const QRawFont& raw) {
    if (raw == font_) return;
    Clear();
    qfont_ = font;
    font_ = raw;
}

bool GlyphCells::Run(const QString& text, qreal left, QGlyphRun* run) {
    if (!font_.isValid()) return false;
    run->setRawFont(font_);
    const qsizetype count = text.size();
    QList<quint32> glyphs(count);
    QList<QPointF> positions(count);
    qreal x = left;
    for (qsizetype i = 0; i < count; ++i) {
        const Unit& u = UnitOf(text[i].unicode());
        if (!u.shown) return false;
        glyphs[i] = u.glyph;
        positions[i] = QPointF(x, 0);
        x += u.advance;
    }
    run->setGlyphIndexes(glyphs);
    run->setPositions(positions);
    return true;
}

void GlyphCells::Clear() {
    qfont_ = QFont();
    font_ = QRawFont();
    ratio_ = 0;
    scale_ = 0;
    bandHeight_ = 0;
    baseline_ = 0;
    checked_ = 0;
    std::fill(std::begin(latin_), std::end(latin_), Unit{});
    units_.clear();
    latinCells_.assign(256 * 64, kUnknown);
    otherCells_.clear();
    cells_.clear();
    variants_.clear();
    pixels_.clear();
    minRow_ = maxRow_ = 0;
    scratch_ = QImage();
}

// A control character the font lacks (a C1 unit) is laid out as the font's "missing" glyph
// when no other font has it: text layout then draws that glyph at its advance, as cells do.
const GlyphCells::Unit& GlyphCells::UnitOf(char16_t unit) {
    Unit& u = unit < 256 ? latin_[unit] : units_[unit];
    if (u.known) return u;
    u.known = true;
    const QChar c(unit);
    // A combining mark (the caron of c U+030C) goes on the character before it, where text
    // layout puts it: a line holding one is laid out as text.
    if (c.isSurrogate() || c.isMark()) return u;
    quint32 glyph = 0;
    int found = 1;
    if (!font_.glyphIndexesForChars(&c, 1, &glyph, &found) || found != 1) return u;
    if (glyph == 0) {
        if (c.category() != QChar::Other_Control) return u;
        QTextLayout layout(QString(c), qfont_);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || !(runs[0].rawFont() == font_) || runs[0].glyphIndexes().size() != 1)
            return u;
        glyph = runs[0].glyphIndexes()[0];
    }
    u.shown = true;
    u.glyph = glyph;
    u.advance = font_.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0).x();
    return u;
}

int32_t GlyphCells::CellOf(char16_t unit, const Unit& u, int fraction) {
    int32_t* slot;
    if (unit < 256) {
        slot = &latinCells_[static_cast<size_t>(unit) * 64 + static_cast<size_t>(fraction)];
    } else {
        auto [it, added] =
            otherCells_.try_emplace(static_cast<uint32_t>(unit) << 6 | fraction, kUnknown);
        slot = &it->second;
    }
    if (*slot == kUnknown) *slot = Render(unit, u, fraction);
    return *slot;
}

// Draws the glyph alone on white, its pen `fraction` 64ths of a view pixel into a pixel,
// with two bands' room on each side, and keeps the box of its ink. The raster engine places
// glyphs at a few sub-pixel offsets only, so most fractions draw an image another fraction
// drew already: its pixels are kept once.
int32_t GlyphCells::Render(char16_t unit, const Unit& u, int fraction) {
    const int h = bandHeight_;
    const int margin = 2 * h;
    const QSize size(2 * margin + static_cast<int>(std::ceil(u.advance)), 3 * h);
    if (scratch_.deviceIndependentSize().toSize() != size) {
        scratch_ = QImage(size * scale_, QImage::Format_RGB32);
        scratch_.setDevicePixelRatio(scale_);
    }
    scratch_.fill(Qt::white);
    {
        QGlyphRun run;
        run.setRawFont(font_);
        run.setGlyphIndexes({u.glyph});
        run.setPositions({QPointF(margin + fraction / 64.0, 0)});
        QPainter painter(&scratch_);
        painter.setPen(Qt::black);
        painter.drawGlyphRun(QPointF(0, h + baseline_), run);
    }
    const int w = scratch_.width(), rows = scratch_.height();
    int left = w, right = -1, top = rows, bottom = -1;
    for (int y = 0; y < rows; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(scratch_.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (line[x] == kWhite) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    Cell cell;
    if (right >= 0) {
        // Ink at the scratch's edge may go on beyond it: such a glyph is drawn.
        if (left == 0 || top == 0 || right == w - 1 || bottom == rows - 1) return kNone;
        cell.left = static_cast<int16_t>(left - margin * scale_);
        cell.top = static_cast<int16_t>(top - h * scale_);
        cell.width = static_cast<int16_t>(right + 1 - left);
        cell.height = static_cast<int16_t>(bottom + 1 - top);
        cell.offset = static_cast<uint32_t>(pixels_.size());
        for (int y = top; y <= bottom; ++y) {
            const auto* line = reinterpret_cast<const uint32_t*>(scratch_.constScanLine(y));
            pixels_.insert(pixels_.end(), line + left, line + right + 1);
        }
        const size_t count = static_cast<size_t>(cell.width) * static_cast<size_t>(cell.height);
        for (const int32_t other : variants_[unit]) {
            const Cell& o = cells_[static_cast<size_t>(other)];
            if (o.left == cell.left && o.top == cell.top && o.width == cell.width &&
                o.height == cell.height &&
                std::equal(pixels_.begin() + o.offset, pixels_.begin() + o.offset + count,
                           pixels_.begin() + cell.offset)) {
                pixels_.resize(cell.offset);
                cell.offset = o.offset;
                break;
            }
        }
        if (cells_.empty() || cell.top < minRow_) minRow_ = cell.top;
        if (cells_.empty() || cell.top + cell.height > maxRow_) maxRow_ = cell.top + cell.height;
    }
    cells_.push_back(cell);
    const auto index = static_cast<int32_t>(cells_.size() - 1);
    variants_[unit].push_back(index);
    return index;
}

// The cell of each character and the device column its pen position falls in. A band's
// positions are whole 64ths of a view pixel (whole pixels plus advances of the font's
// fixed-point metrics), so the cell drawn at the same 64ths is the same glyph image.
bool GlyphCells::Place(const QString& text, int left) {
    placed_.clear();
    qreal x = left;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const Unit& u = UnitOf(unit);
        if (!u.shown) return false;
        const qint64 fixed = qRound64(x * 64);
        const int32_t cell = CellOf(unit, u, static_cast<int>(fixed & 63));
        if (cell < 0) return false;
        placed_.push_back({cell, static_cast<int32_t>((fixed >> 6) * scale_)});
        x += u.advance;
    }
    return true;
}

void GlyphCells::Put(uchar* bits, qsizetype stride, int width, int bandRow, int rowTop,
                     int rowBottom, uint8_t* inked) {
    const int from = std::max(rowTop, bandRow + minRow_);
    const int to = std::min(rowBottom, bandRow + maxRow_);
    if (from >= to) return;
    // Per row, how far right this band's ink reaches so far. In a row that was white, what
    // lies right of it is still white and takes a cell's pixels as they are; left of it,
    // glyphs overlap and blend. A row inked before this band blends throughout.
    marks_.assign(static_cast<size_t>(to - from), 0);
    for (const Placed& p : placed_) {
        const Cell& c = cells_[static_cast<size_t>(p.cell)];
        const int cellTop = bandRow + c.top, cellLeft = p.column + c.left;
        const int y0 = std::max(from, cellTop), y1 = std::min(to, cellTop + c.height);
        const int x0 = std::max(0, cellLeft), x1 = std::min(width, cellLeft + c.width);
        if (y0 >= y1 || x0 >= x1) continue;
        const uint32_t* src =
            pixels_.data() + c.offset + (y0 - cellTop) * c.width + (x0 - cellLeft);
        uchar* row = bits + y0 * stride;
        for (int y = y0; y < y1; ++y, src += c.width, row += stride) {
            auto* line = reinterpret_cast<uint32_t*>(row) + x0;
            int& mark = marks_[static_cast<size_t>(y - from)];
            const int split = (inked[y - rowTop] ? x1 : std::clamp(mark, x0, x1)) - x0;
            const int n = x1 - x0;
            for (int x = 0; x < split; ++x) line[x] = Blend(line[x], src[x]);
            for (int x = split; x < n; ++x) line[x] = src[x];
            mark = std::max(mark, x1);
        }
    }
    for (int y = from; y < to; ++y) {
        if (marks_[static_cast<size_t>(y - from)] > 0) inked[y - rowTop] = 1;
    }
}

bool GlyphCells::Compose(QImage& image, const QString& text, int left, int top, int rowTop,
                         int rowBottom, uint8_t* inked) {
    if (!Usable() || !Place(text, left)) return false;
    Put(image.bits(), image.bytesPerLine(), image.width(), top * scale_, rowTop, rowBottom, inked);
    return true;
}

bool GlyphCells::Usable() {
    if (checked_ == 0) checked_ = Check() ? 1 : -1;
    return checked_ > 0;
}

// Three bands drawn one over the other as the program draws them (the bottom one first),
// and the same put together from cells. The texts hold every printable ASCII character and
// accented capitals, shifted against each other so that descenders and underscores come
// over accents, and neighbours in a line overlap at every sub-pixel offset.
bool GlyphCells::Check() {
    if (scale_ == 0 || !font_.isValid() || bandHeight_ <= 0) return false;
    QString sample;
    for (char16_t c = 0x21; c < 0x7F; ++c) sample += QChar(c);
    sample += QStringLiteral("\u00C0\u00C1\u00C2\u00C4\u00C5\u00C9\u00D1\u00D6\u00DC_gjpqy");
    const int n = static_cast<int>(sample.size());
    const QString texts[3] = {sample, sample.right(n - 3) + sample.left(3),
                              sample.right(n - 7) + sample.left(7)};
    const int h = bandHeight_;
    const QSize size((n + 4) * h, 5 * h);  // what reaches beyond is cut off both ways
    QImage drawn(size * scale_, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(scale_);
    drawn.fill(Qt::white);
    QImage put = drawn;
    put.detach();
    {
        QPainter painter(&drawn);
        painter.setPen(Qt::black);
        for (int b = 0; b < 3; ++b) {
            QGlyphRun run;
            if (!BandGlyphRun(font_, texts[b], h, &run)) return false;
            painter.drawGlyphRun(QPointF(0, (3 - b) * h + baseline_), run);
        }
    }
    std::vector<uint8_t> inked(static_cast<size_t>(put.height()), 0);
    for (int b = 0; b < 3; ++b) {
        if (!Place(texts[b], h)) return false;
        Put(put.bits(), put.bytesPerLine(), put.width(), (3 - b) * h * scale_, 0, put.height(),
            inked.data());
    }
    return drawn == put;
}

}  // namespace qtui
