// The Qt backend's drawing: the program's fonts and their metrics, the band font, and
// text drawn beside the terminal view's canvas and glyph cells.
#include "platform/qt/backend.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/qt/current.h"
#include "platform/qt/gdi.h"
#include "platform/qt/widgets.h"

namespace qtui {

namespace {

// A COLORREF (0x00BBGGRR) as Qt's opaque colour.
QRgb ColourOf(COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

QtBackend::FontEntry* QtBackend::Entry(HFONT font) {
    if (!font || font->kind != HGDIOBJ__::Font || font->isStock) return nullptr;
    std::string key(reinterpret_cast<const char*>(&font->font), sizeof font->font);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, FontEntry{FontOf(font->font), {}, false}).first;
    return &it->second;
}

QFont QtBackend::Font(HFONT font) {
    const FontEntry* entry = Entry(font);
    return entry ? entry->font : FontOf(font);
}

// Every paint asks for the metrics: a font made by the program measures once.
void QtBackend::TextMetrics(HDC hdc, HFONT font, TEXTMETRICW* metrics) {
    (void)hdc;
    FontEntry* entry = Entry(font);
    if (entry && entry->measured) {
        *metrics = entry->metrics;
        return;
    }
    MeasureFont(entry ? entry->font : FontOf(font), font, metrics);
    if (entry) {
        entry->metrics = *metrics;
        entry->measured = true;
    }
}

void QtBackend::MeasureFont(const QFont& f, HFONT font, TEXTMETRICW* metrics) {
    const QFontMetrics m(f);
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = m.height();
    metrics->tmAscent = m.ascent();
    metrics->tmDescent = m.descent();
    metrics->tmInternalLeading = std::max(0, m.height() - QFontInfo(f).pixelSize());
    metrics->tmExternalLeading = std::max(0, m.leading());
    metrics->tmAveCharWidth = m.averageCharWidth();
    metrics->tmMaxCharWidth = m.maxWidth();
    metrics->tmWeight = f.weight();
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFFFC;
    metrics->tmDefaultChar = u'?';
    metrics->tmBreakChar = 0x20;
    metrics->tmItalic = f.italic() ? 1 : 0;
    metrics->tmUnderlined = f.underline() ? 1 : 0;
    metrics->tmStruckOut = f.strikeOut() ? 1 : 0;
    // As on the device, the low bit set means a variable pitch.
    metrics->tmPitchAndFamily = QFontInfo(f).fixedPitch() ? 0 : 1;
    metrics->tmCharSet = font && !font->isStock ? font->font.lfCharSet : ANSI_CHARSET;
}

// A band is not clipped to its rectangle: a glyph reaching above the line's ascent (the
// dots of 'Ö' at 12 pixels) is drawn whole; the paint's clip still bounds every pixel.
// A band that cannot reach the clip is not drawn at all.
//
// A terminal line needs no shaping: each character is its font's glyph, one after the other
// at the glyph's advance. Drawn that way a line costs a table lookup per character, where
// laying it out as text took about five times its drawing. A control character the font
// lacks is its "missing" glyph, as text layout shows it; a line holding another character
// the font lacks is laid out as text, for the fallback font, and kept for the next paint.
void QtBackend::DrawBand(QPainter& painter, HFONT font, const BandText& band) {
    const QRect& r = band.rect;
    if (band.text.isEmpty()) return;
    if (painter.hasClipping() &&
        !painter.clipBoundingRect().intersects(r.adjusted(0, -r.height(), 0, r.height())))
        return;
    UseBandFont(font);
    const qreal baseline = r.top() + BandBaseline(r.height());
    const QColor ink = QColor::fromRgb(band.textColour);
    QGlyphRun run;
    cells_.UseFont(bandQFont_, bandRawFont_);
    if (cells_.Run(band.text, r.left(), &run)) {
        if (band.opaque) FillBehind(painter, band);
        painter.setPen(ink);
        painter.drawGlyphRun(QPointF(0, baseline), run);
        return;
    }
    if (bandTexts_.size() > 4096) bandTexts_.clear();
    auto it = bandTexts_.find(band.text);
    if (it == bandTexts_.end()) {
        QStaticText laidOut(band.text);
        laidOut.setTextFormat(Qt::PlainText);
        it = bandTexts_.insert(band.text, laidOut);
    }
    if (band.opaque) FillBehind(painter, band);
    painter.setFont(bandQFont_);
    painter.setPen(ink);
    painter.drawStaticText(QPointF(r.left(), baseline - bandAscent_), *it);
}

// How far a band's text advances: glyph by glyph as DrawBand places it, or laid out as text
// where it is drawn so (UseBandFont first).
qreal QtBackend::BandAdvance(const QString& text) {
    QGlyphRun run;
    cells_.UseFont(bandQFont_, bandRawFont_);
    if (!cells_.Run(text, 0, &run)) return QFontMetricsF(bandQFont_).horizontalAdvance(text);
    qreal width = 0;
    for (const QPointF& a : bandRawFont_.advancesForGlyphIndexes(run.glyphIndexes())) width += a.x();
    return width;
}

// OPAQUE: the back colour fills the text's cells, the band's height, from its left edge to
// where the text's advance ends (rounded up to the pixel, so that runs side by side meet).
void QtBackend::FillBehind(QPainter& painter, const BandText& band) {
    const QRect& r = band.rect;
    painter.fillRect(QRectF(r.left(), r.top(), std::ceil(BandAdvance(band.text)), r.height()),
                     QColor::fromRgb(band.backColour));
}

// The text is centred in the band by its line height.
qreal QtBackend::BandBaseline(int bandHeight) const {
    return (bandHeight - bandTextHeight_) / 2 + bandAscent_;
}

bool QtBackend::ComposeBand(QImage& image, HFONT font, const BandText& band, int rowTop,
                            int rowBottom, uint8_t* inked) {
    if (!glyphCells_) return false;
    if (band.text.isEmpty()) return true;
    UseBandFont(font);
    const int h = band.rect.height();
    cells_.Use(bandQFont_, bandRawFont_, image.devicePixelRatio(), h, BandBaseline(h));
    return cells_.Compose(image, band.text, band.rect.left(), band.rect.top(), rowTop, rowBottom,
                          inked);
}

void QtBackend::UseBandFont(HFONT font) {
    if (font == bandFont_ && bandLineHeight_ > 0) return;
    bandTexts_.clear();
    cells_.Clear();
    reach_.clear();
    bandFont_ = font;
    bandQFont_ = Font(font);
    bandRawFont_ = QRawFont::fromFont(bandQFont_);
    bandLineHeight_ = QFontMetrics(bandQFont_).height();  // what TextMetrics gives
    bandTextHeight_ = QFontMetricsF(bandQFont_).height();
    bandAscent_ = QFontMetricsF(bandQFont_).ascent();
}

void QtBackend::FontDeleted(HFONT font) {
    if (font == bandFont_) {
        bandFont_ = nullptr;
        bandLineHeight_ = 0;
        cells_.Clear();
    }
    // A font made later may come at the same address: no view keeps bands of this one.
    for (auto& [hwnd, widget] : widgets_) {
        if (auto* frame = dynamic_cast<MainFrame*>(widget.data())) frame->View()->ForgetPixels();
    }
}

// The width of the units as a band draws them: the runs of one line in several colours
// stand where the glyphs of the line drawn whole would.
int QtBackend::TextWidth(HDC hdc, HFONT font, const WCHAR* text, int count) {
    (void)hdc;
    if (!text || count <= 0) return 0;
    UseBandFont(font);
    return qRound(BandAdvance(QString::fromUtf16(text, count)));
}

// What a band is: the format, and a rectangle one line of the font high (core/backend.h).
bool QtBackend::IsBand(HFONT font, const RECT& rect, UINT format) {
    if (!platform::IsBandFormat(format) || rect.right <= rect.left) return false;
    UseBandFont(font);
    return rect.bottom - rect.top == bandLineHeight_;
}

namespace {
const uint8_t kMeasured = 1, kReachesUp = 2, kReachesDown = 4;
}  // namespace

// A glyph's ink, placed as DrawBand places the text, measured once per character. Within a
// pixel of the edge counts as reaching over it: hinting and smoothing may take that pixel.
void QtBackend::Measure(HFONT font, BandText* band) {
    UseBandFont(font);
    const int h = band->rect.height();
    if (reach_.empty() || h != reachHeight_) {
        reach_.assign(0x10000, 0);
        reachHeight_ = h;
    }
    const qreal baseline = BandBaseline(h);
    uint8_t all = 0;
    for (QChar c : band->text) {
        uint8_t& r = reach_[c.unicode()];
        if (r == 0) {
            r = kMeasured;
            // A character the font lacks is drawn from a fallback font: taken to reach both.
            const bool own = !c.isSurrogate() && bandRawFont_.supportsCharacter(c);
            const QRectF ink = QFontMetricsF(bandQFont_).boundingRect(c);
            if (!own || baseline + ink.top() < 1) r |= kReachesUp;
            if (!own || baseline + ink.bottom() > h - 1) r |= kReachesDown;
        }
        all |= r;
    }
    band->reachesUp = (all & kReachesUp) != 0;
    band->reachesDown = (all & kReachesDown) != 0;
}

void PaintBand(QPainter& painter, HFONT font, const BandText& band) {
    if (g_backend) g_backend->DrawBand(painter, font, band);
}

void MeasureBand(HFONT font, BandText* band) {
    if (g_backend) g_backend->Measure(font, band);
}

bool ComposeBandCells(QImage& image, HFONT font, const BandText& band, int rowTop,
                      int rowBottom, uint8_t* inked) {
    return g_backend && g_backend->ComposeBand(image, font, band, rowTop, rowBottom, inked);
}

void UseGlyphCells(bool on) {
    if (g_backend) g_backend->glyphCells_ = on;
}

void QtBackend::DrawText(HDC hdc, HFONT font, const WCHAR* text, int count, const RECT& rect,
                         UINT format) {
    auto* painter = static_cast<QPainter*>(hdc->native);
    if (!painter || !text) return;
    auto* view = dynamic_cast<TerminalView*>(ClientWidget(hdc->hwnd));
    if (view && IsBand(font, rect, format)) {
        BandText band{ToQRect(rect), QString::fromUtf16(text, std::max(count, 0))};
        band.textColour = ColourOf(hdc->textColour);
        band.backColour = ColourOf(hdc->backColour);
        band.opaque = hdc->backMode == OPAQUE;
        view->Band(font, std::move(band));
        return;
    }
    if (count <= 0) return;
    if (view) view->BeforeOtherDrawing();
    int flags = (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine | ((format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop);
    } else {
        flags |= Qt::TextWordWrap | Qt::AlignTop;
    }
    // Without DT_NOPREFIX the device underlines the character after a single '&'.
    if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
    const QRect r = ToQRect(rect);
    painter->save();
    painter->setFont(Font(font));
    painter->setPen(QColor(ColourOf(hdc->textColour)));
    painter->setClipRect(r, Qt::IntersectClip);
    if (hdc->backMode == OPAQUE) {
        const QRect used = painter->boundingRect(r, flags, QString::fromUtf16(text, count));
        painter->fillRect(used & r, QColor(ColourOf(hdc->backColour)));
    }
    painter->drawText(r, flags, QString::fromUtf16(text, count));
    painter->restore();
}

}  // namespace qtui
