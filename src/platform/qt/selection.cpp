// The shown text and the mouse selection over it.
#include "platform/qt/selection.h"

#include <QFontMetricsF>
#include <QtMath>
#include <algorithm>

#include "platform/qt/gdi.h"

namespace qtui {

namespace {

// What a double-click takes together: a run of spaces, or a run of word units (letters,
// digits and the marks found inside paths, numbers and addresses); any other unit stands
// alone.
enum class UnitClass { Space, Word, Other };

UnitClass ClassOf(QChar c) {
    if (c.isSpace()) return UnitClass::Space;
    if (c.isLetterOrNumber() || QStringView(u"-#%+./:@_~").contains(c)) return UnitClass::Word;
    return UnitClass::Other;
}

bool IsPairStart(const QString& text, qsizetype i) {
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

}  // namespace

bool Before(TextSpot a, TextSpot b) { return a.row > b.row || (a.row == b.row && a.unit < b.unit); }

void ViewSelection::AddRow(const QRect& rect, const QString& text, HFONT font) {
    // A line drawn in runs of colour is one row: its runs come left to right on one band.
    if (!pending_.empty()) {
        Row& last = pending_.back();
        if (last.rect.top() == rect.top() && last.rect.height() == rect.height() &&
            last.rect.left() < rect.left() && last.font == font) {
            last.text += text;
            return;
        }
    }
    pending_.push_back({rect, text, font});
}

void ViewSelection::EndPaint() {
    if (pending_.empty()) return;
    // The program draws from the bottom up; the order is made sure of all the same.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Row& a, const Row& b) { return a.rect.top() > b.rect.top(); });
    if (active_) Follow(pending_);
    rows_.swap(pending_);
    pending_.clear();
}

int ViewSelection::LinesMovedUp(const std::vector<Row>& now) const {
    for (size_t k = 0; k < rows_.size() && k < now.size(); ++k) {
        bool same = true;
        for (size_t i = 0; same && i + k < now.size() && i < rows_.size(); ++i) {
            const Row& was = rows_[i];
            const Row& is = now[i + k];
            // The bottom band is the line that grows as characters arrive.
            same = was.rect.height() == is.rect.height() &&
                   (i == 0 ? is.text.startsWith(was.text) : is.text == was.text);
        }
        if (same) return static_cast<int>(k);
    }
    return -1;
}

void ViewSelection::Follow(const std::vector<Row>& now) {
    const int moved = LinesMovedUp(now);
    if (moved < 0 || start_.row + moved >= static_cast<int>(now.size())) {
        active_ = false;
        return;
    }
    // The anchor lies within the selection, so it is still shown too.
    for (TextSpot* spot : {&start_, &end_, &anchor_.from, &anchor_.to}) spot->row += moved;
}

std::vector<qreal> ViewSelection::Edges(const Row& row) {
    const QFontMetricsF metrics(FontOf(row.font));
    const qsizetype length = row.text.size();
    std::vector<qreal> edges(static_cast<size_t>(length) + 1);
    qreal x = row.rect.left();
    for (qsizetype i = 0; i < length;) {
        const qsizetype n = IsPairStart(row.text, i) ? 2 : 1;
        // No boundary between the halves of a pair: the second half's is the first's.
        for (qsizetype j = i; j < i + n; ++j) edges[static_cast<size_t>(j)] = x;
        x += metrics.horizontalAdvance(row.text.mid(i, n));
        i += n;
    }
    edges[static_cast<size_t>(length)] = x;
    return edges;
}

bool ViewSelection::HitAt(QPoint point, TextHit* hit) const {
    if (rows_.empty()) return false;
    int row = 0;
    while (row + 1 < static_cast<int>(rows_.size()) &&
           point.y() < rows_[static_cast<size_t>(row)].rect.top())
        ++row;
    const Row& r = rows_[static_cast<size_t>(row)];
    const int length = static_cast<int>(r.text.size());
    hit->row = row;
    if (point.y() < r.rect.top()) {  // over the top band
        hit->boundary = hit->unit = 0;
        return true;
    }
    if (point.y() > r.rect.bottom() && row == 0) {  // under the bottom band
        hit->boundary = hit->unit = length;
        return true;
    }
    const std::vector<qreal> edges = Edges(r);
    const qreal x = point.x() + 0.5;  // the middle of the pixel
    int nearest = 0;
    for (int i = 1; i <= length; ++i) {
        if (std::abs(edges[static_cast<size_t>(i)] - x) <
            std::abs(edges[static_cast<size_t>(nearest)] - x))
            nearest = i;
    }
    int under = 0;
    while (under < length && edges[static_cast<size_t>(under) + 1] <= x) ++under;
    // The second half of a pair is under the point with its first.
    if (under > 0 && under < length && IsPairStart(r.text, under - 1)) --under;
    hit->boundary = nearest;
    hit->unit = under;
    return true;
}

int ViewSelection::RowHeight() const { return rows_.empty() ? 0 : rows_.front().rect.height(); }

ViewSelection::Range ViewSelection::RangeOf(const TextHit& hit, SelectBy by) const {
    const QString& text = rows_[static_cast<size_t>(hit.row)].text;
    const int length = static_cast<int>(text.size());
    switch (by) {
        case SelectBy::Unit:
            return {{hit.row, hit.boundary}, {hit.row, hit.boundary}};
        case SelectBy::Row:
            return {{hit.row, 0}, {hit.row, length}};
        case SelectBy::Word:
            break;
    }
    if (hit.unit >= length) return {{hit.row, length}, {hit.row, length}};
    int from = hit.unit;
    int to = from + (IsPairStart(text, from) ? 2 : 1);
    const UnitClass c = ClassOf(text[from]);
    if (c != UnitClass::Other) {
        while (from > 0 && ClassOf(text[from - 1]) == c) --from;
        while (to < length && ClassOf(text[to]) == c) ++to;
    }
    return {{hit.row, from}, {hit.row, to}};
}

void ViewSelection::Start(const TextHit& hit, SelectBy by) {
    if (hit.row < 0 || hit.row >= static_cast<int>(rows_.size())) return;
    active_ = true;
    by_ = by;
    anchor_ = RangeOf(hit, by);
    start_ = anchor_.from;
    end_ = anchor_.to;
}

void ViewSelection::ExtendTo(const TextHit& hit) {
    if (!active_ || hit.row < 0 || hit.row >= static_cast<int>(rows_.size())) return;
    const Range reach = RangeOf(hit, by_);
    start_ = Before(reach.from, anchor_.from) ? reach.from : anchor_.from;
    end_ = Before(anchor_.to, reach.to) ? reach.to : anchor_.to;
}

QString ViewSelection::Text() const {
    QString text;
    if (Empty()) return text;
    for (int row = start_.row; row >= end_.row; --row) {
        const QString& shown = rows_[static_cast<size_t>(row)].text;
        const qsizetype from = row == start_.row ? start_.unit : 0;
        const qsizetype to = row == end_.row ? end_.unit : shown.size();
        text += shown.mid(from, std::max<qsizetype>(0, to - from));
        if (row != end_.row) text += QLatin1Char('\n');
    }
    return text;
}

QRegion ViewSelection::Highlight() const {
    QRegion area;
    if (Empty()) return area;
    for (int row = start_.row; row >= end_.row; --row) {
        const Row& r = rows_[static_cast<size_t>(row)];
        qreal left = r.rect.left();
        qreal right = r.rect.left() + r.rect.width();
        if (row == start_.row || row == end_.row) {
            const std::vector<qreal> edges = Edges(r);
            const auto edge = [&](int unit) {
                return edges[static_cast<size_t>(
                    std::clamp(unit, 0, static_cast<int>(edges.size()) - 1))];
            };
            if (row == start_.row) left = edge(start_.unit);
            if (row == end_.row) right = edge(end_.unit);
        }
        const int x0 = qFloor(left), x1 = qCeil(right);
        if (x1 > x0) area += QRect(x0, r.rect.top(), x1 - x0, r.rect.height());
    }
    return area;
}

}  // namespace qtui
