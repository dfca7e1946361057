// The terminal view's pixels, kept from paint to paint, so that a paint which only moved
// the history's lines up is a scroll of pixels and a few new lines, not a full redraw.
#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace qtui {

// One band as the window procedure drew it: a line of text in its rectangle, and whether
// its glyphs reach over the rectangle's top or bottom edge into the next band.
struct BandText {
    QRect rect;
    QString text;
    bool reachesUp = true;
    bool reachesDown = true;
    // The hdc's colours: the text's, and with `opaque` the back colour filled behind the
    // text's cells (SetTextColor, SetBkColor, SetBkMode).
    QRgb textColour = 0xFF000000u;
    QRgb backColour = 0xFFFFFFFFu;
    bool opaque = false;
    // Drawn otherwise than black glyphs on what lies under them: such a band is never kept
    // nor put together from cells (TerminalView::Band).
    bool Coloured() const { return textColour != 0xFF000000u || opaque; }
};

class BandCanvas {
public:
    using DrawBand = std::function<void(QPainter&, const BandText&)>;
    // Puts a band's glyphs into the image rows [rowTop, rowBottom) over what they show,
    // exactly as DrawBand clipped to those rows would; `inked` flags the rows no longer
    // white (ComposeBandCells). False when the band is to be drawn instead.
    using PutBand = std::function<bool(QImage&, const BandText&, int rowTop, int rowBottom,
                                       uint8_t* inked)>;

    // The view's pixels: read them, or put pixels in; paint on them with a painter begun by
    // Begin (after Fit), which Compose keeps in step when it moves the pixels.
    QImage& Image() { return image_; }
    // Begins the painter on the view's pixels, clipped to `clip`, unless it is active.
    void Begin(QPainter& painter, const QRegion& clip);
    // Gives the canvas the view's size; pixels of a new size are white and unknown.
    void Fit(QSize size, qreal pixelRatio);
    // Something other than bands was drawn over `area`: what it shows is no longer known.
    void Forget(const QRegion& area);
    void ForgetAll() { slots_.clear(); }

    // Makes `region` of the canvas show `bands` (bottom-up, as drawn) over white, exactly as
    // clearing the region and drawing every band into it would. Pixels already showing the
    // same are kept: when the whole column is to be painted, lines that only moved up are
    // moved as pixels. Rows the region covers across are put together from `put` where it
    // can, the rest drawn with `painter` (begun here if it is not yet, and left clipped to
    // the region). False, with nothing drawn, unless the bands form one column across the
    // canvas, of equal adjoining bands reaching its bottom edge. When none of the bands'
    // lines is among the kept pixels and the region is the whole view, the view is put
    // together in `target` (an image of the view's size and ratio, where the paint is to go)
    // instead of the canvas, which then keeps nothing; `wentDirect` tells which.
    bool Compose(QPainter& painter, const QRegion& region, const std::vector<BandText>& bands,
                 const DrawBand& draw, const PutBand& put = {}, QImage* target = nullptr,
                 bool* wentDirect = nullptr);

private:
    // A band's pixels depend on its own text and on those of its neighbours that reach
    // into it ('Ö' at 12 px reaches up, '_' may reach down); the band below is drawn first.
    // The gap over the top band is a slot with no text of its own.
    struct Slot {
        QRect rect;
        QString below, self, above;
        bool known = false;
    };

    bool SameAs(const Slot& slot, const QString& below, const QString& self,
                const QString& above) const;
    // How many bands the lines moved up since the last paint, 0 if none fits better.
    // `found`: how many of the bands show the line they showed before, moved so.
    int LinesMovedUp(const std::vector<BandText>& bands, int* found) const;
    int DeviceRows(int y) const;
    void Window(int top);
    void MovePixelsUp(QPainter& painter, int dy);

    // Twice the view's rows, so that moving the lines up is mostly moving the window.
    QImage buffer_;
    int top_ = 0;  // the buffer row the view's top row is
    qreal ratio_ = 1;
    QImage image_;  // the window: the view's rows of the buffer
    std::vector<Slot> slots_;  // bottom-up, the gap last; empty: nothing known
    std::vector<uint8_t> inked_;  // of the rows being put together
};

}  // namespace qtui
