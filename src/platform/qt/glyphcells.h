// The band font's glyphs, each rendered once on white and then copied into the view's
// canvas, where drawing a band blends every glyph into the pixels under it at each paint.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qtui {

// A band's text as glyphs of the band font: each character the font's own glyph (a terminal
// line needs no shaping), at the advance of the one before, from x = left. False when the
// font lacks a character (the band is then laid out as text, for a fallback font).
bool BandGlyphRun(const QRawFont& font, const QString& text, qreal left, QGlyphRun* run);

class GlyphCells {
public:
    // Takes up the font the bands are drawn in (and its glyph table), the canvas's device
    // pixel ratio, the bands' height and how far below a band's top its baseline lies (view
    // pixels). The cells are kept while these stay the same.
    void Use(const QFont& font, const QRawFont& raw, qreal pixelRatio, int bandHeight,
             qreal baseline);
    // Takes up the font alone, for Run; the cells are kept while it stays the same.
    void UseFont(const QFont& font, const QRawFont& raw);
    void Clear();

    // A band's text as the glyphs Compose puts together, for drawing it: BandGlyphRun, but
    // a control character the font lacks is the glyph text layout shows for it (the font's
    // own "missing" glyph), so that such a line keeps its columns and shows every other
    // character as lines without one do. False when the band holds another character the
    // font lacks (it is laid out as text then, for a fallback font).
    bool Run(const QString& text, qreal left, QGlyphRun* run);

    // Puts a band's glyphs (its text from x = left, its top at `top`, in view pixels) into
    // the image's rows [rowTop, rowBottom) over what they show, pixel for pixel as drawing
    // the band with QPainter::drawGlyphRun at each character's advance and clipped to those
    // rows does; a control character the font lacks shows as text layout draws it, the
    // font's own "missing" glyph. `inked` holds a flag per row of the range: clear while the
    // row is white, set here where ink is put. False, with nothing changed, when the band
    // holds another character the font lacks (it comes from a fallback font), or the cells
    // cannot show what drawing shows (Usable).
    bool Compose(QImage& image, const QString& text, int left, int top, int rowTop,
                 int rowBottom, uint8_t* inked);

    // Whether cells show exactly what drawing shows: the ratio makes whole pixels of view
    // pixels, and sample bands put together from cells match the same bands drawn (checked
    // once per font and ratio). Where text is blended in another way than dark ink over its
    // background (gamma-corrected or coloured text), they do not, and bands are drawn.
    bool Usable();

    size_t CellCount() const { return cells_.size(); }
    size_t PixelCount() const { return pixels_.size(); }

private:
    // A glyph at one sub-pixel offset: the box of its ink, in device pixels from the pixel its
    // pen position falls in and from the band's top row, and the box's pixels as drawn on
    // white. A glyph without ink has an empty box.
    struct Cell {
        int16_t left = 0, top = 0, width = 0, height = 0;
        uint32_t offset = 0;  // in pixels_
    };
    // A UTF-16 unit of the band text: whether the font shows it, and its glyph and advance.
    struct Unit {
        bool known = false;
        bool shown = false;
        quint32 glyph = 0;
        qreal advance = 0;
    };
    struct Placed {
        int32_t cell;
        int32_t column;  // the device column the pen position falls in
    };
    static constexpr int32_t kUnknown = -1, kNone = -2;

    const Unit& UnitOf(char16_t unit);
    int32_t CellOf(char16_t unit, const Unit& u, int fraction);
    int32_t Render(char16_t unit, const Unit& u, int fraction);
    bool Place(const QString& text, int left);
    void Put(uchar* bits, qsizetype stride, int width, int bandRow, int rowTop, int rowBottom,
             uint8_t* inked);
    bool Check();

    QFont qfont_;
    QRawFont font_;
    qreal ratio_ = 0;
    int scale_ = 0;  // ratio_ when whole, else 0
    int bandHeight_ = 0;
    qreal baseline_ = 0;
    int checked_ = 0;  // 0 not yet, 1 usable, -1 not
    Unit latin_[256];
    std::unordered_map<char16_t, Unit> units_;  // beyond Latin-1
    // Cell index by unit and the pen's position within its pixel in 64ths: Latin-1 in a table,
    // the rest by key (unit << 6 | fraction).
    std::vector<int32_t> latinCells_;
    std::unordered_map<uint32_t, int32_t> otherCells_;
    std::vector<Cell> cells_;
    std::unordered_map<char16_t, std::vector<int32_t>> variants_;  // the cells of each unit
    std::vector<uint32_t> pixels_;
    int minRow_ = 0, maxRow_ = 0;  // the rows any cell reaches, from a band's top
    QImage scratch_;
    std::vector<Placed> placed_;
    std::vector<int> marks_;
};

}  // namespace qtui
