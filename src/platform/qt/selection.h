// The terminal view's text as its last paint showed it, band by band, and the part of it the
// user selected with the mouse, the way X terminals select.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <vector>

#include "platform/core/core.h"

namespace qtui {

// A place between two units of the shown text: a band counted from the bottom one (0)
// upwards, and a unit boundary in that band's text (0 to its length).
struct TextSpot {
    int row = 0;
    int unit = 0;
};
// True when `a` comes before `b` in reading order (on a higher band, or further left).
bool Before(TextSpot a, TextSpot b);

// Where a point of the view falls in the shown text.
struct TextHit {
    int row = 0;
    int boundary = 0;  // the unit boundary nearest the point
    int unit = 0;      // the unit under the point; the text's length past its end
};

// How a selection grows as the mouse is dragged: by units (a press), by words (a
// double-click) or by whole bands (a triple-click).
enum class SelectBy { Unit, Word, Row };

class ViewSelection {
public:
    // The paint under way drew a band; a band right of the one before on the same row (a
    // run of a line in several colours) joins it.
    void AddRow(const QRect& rect, const QString& text, HFONT font);
    // The paint is through: its bands are what the view shows now (a paint that drew no
    // band leaves the last ones). A selection stays on its text while new lines push it up
    // by whole bands, and ends when its text is no longer shown as it was.
    void EndPaint();

    // Where `point` falls: the band under it (the nearest one above or below the bands,
    // at the text's start above them and at its end below them). False when nothing is
    // shown.
    bool HitAt(QPoint point, TextHit* hit) const;
    // Height of the bands, 0 before the first paint that drew one.
    int RowHeight() const;

    // A selection starts at the hit: empty for a press, the word under it for a
    // double-click, its band for a triple-click.
    void Start(const TextHit& hit, SelectBy by);
    // The selection covers what lies between where it started and the hit (by the same
    // steps). Nothing without a selection.
    void ExtendTo(const TextHit& hit);
    void Clear() { active_ = false; }
    // A selection was started (it may be empty).
    bool Active() const { return active_; }
    bool Empty() const { return !active_ || !Before(start_, end_); }

    // The selected units as drawn: the bands' parts joined by a line end, one per band.
    QString Text() const;
    // Where the selection shows, in view pixels: its units, and up to the band's right
    // edge where it goes on into the next band.
    QRegion Highlight() const;

private:
    struct Row {
        QRect rect;
        QString text;
        HFONT font;
    };
    struct Range {
        TextSpot from, to;
    };

    // The x of each unit boundary of a band, as the band's font advances it.
    static std::vector<qreal> Edges(const Row& row);
    Range RangeOf(const TextHit& hit, SelectBy by) const;
    // How many bands the shown text moved up from `rows_` to `now`, or -1 when it did not
    // move as a whole.
    int LinesMovedUp(const std::vector<Row>& now) const;
    void Follow(const std::vector<Row>& now);

    std::vector<Row> rows_;     // bottom band first
    std::vector<Row> pending_;  // of the paint under way
    bool active_ = false;
    SelectBy by_ = SelectBy::Unit;
    Range anchor_;  // what the press selected
    TextSpot start_, end_;
};

}  // namespace qtui
