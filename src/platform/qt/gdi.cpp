// Fonts, icons and texts of the core's records, as Qt objects.
#include "platform/qt/gdi.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QImageReader>
#include <QPixmap>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>

namespace qtui {

namespace {

const char kPreferredFixedFamily[] = "DejaVu Sans Mono";

QString FixedFamily() {
    if (QFontDatabase::hasFamily(QString::fromLatin1(kPreferredFixedFamily)))
        return QString::fromLatin1(kPreferredFixedFamily);
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QFont MakeFont(const LOGFONTW& lf) {
    QFont font = QApplication::font();
    QString face = QString::fromUtf16(
        lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, 0) - lf.lfFaceName);
    const bool fixed = (lf.lfPitchAndFamily & 0x03) == FIXED_PITCH;
    if (!face.isEmpty()) {
        font.setFamily(face);
    } else if (fixed) {
        font.setFamily(FixedFamily());
    }
    if (fixed) {
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    // Negative: the character height; positive: the cell height, taken as the pixel size.
    if (lf.lfHeight != 0) font.setPixelSize(std::max(1, std::abs(static_cast<int>(lf.lfHeight))));
    if (lf.lfWeight > 0)
        font.setWeight(
            static_cast<QFont::Weight>(std::clamp(static_cast<int>(lf.lfWeight), 100, 900)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

}  // namespace

QFont FontOf(const LOGFONTW& font) { return MakeFont(font); }

QFont FontOf(HFONT font) {
    // Null handles, non-font objects and stock fonts all give the application's font.
    if (!font || font->kind != HGDIOBJ__::Font || font->isStock) return QApplication::font();
    return MakeFont(font->font);
}

QIcon IconOf(HICON icon) {
    // A null handle, missing data or missing bytes all give a null QIcon.
    if (!icon || !icon->data || !icon->data->bytes) return {};
    const ICONDATA& data = *icon->data;
    QByteArray bytes(reinterpret_cast<const char*>(data.bytes), static_cast<qsizetype>(data.size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon result;
    // A reader that reports no image count still makes one read attempt.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        // A failed jump at the first image still reads from the buffer's start; a failed jump at
        // any later image ends the loop.
        if (!reader.jumpToImage(i) && i > 0) break;
        QImage image = reader.read();
        if (!image.isNull()) result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

QString ToQt(const WCHAR* text) { return text ? QString::fromUtf16(text) : QString(); }

QStringList NameFilters(const WCHAR* filter) {
    QStringList filters;
    if (!filter) return filters;
    const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const WCHAR* p = filter;
    while (*p) {
        QString name = QString::fromUtf16(p);
        // Steps past the name and its null, so p lands on the pattern list. With
        // "Text\0*.txt\0\0", name is "Text", patterns "*.txt", and p then rests on the final null,
        // ending the loop.
        p += name.size() + 1;
        QString patterns = QString::fromUtf16(p);
        // An empty pattern list means p already stands on the filter's closing null, so it is not
        // stepped over.
        if (!patterns.isEmpty()) p += patterns.size() + 1;
        QStringList list = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : list) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        // A name with no patterns matches every file.
        if (list.isEmpty()) list << QStringLiteral("*");
        // "Text (*.txt)" loses its own "(*.txt)" before the parsed list is appended, so the list
        // is not shown twice.
        name.remove(trailingPatterns);
        filters << name.trimmed() + QStringLiteral(" (") + list.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

QString StaticText(const std::u16string& text, bool noPrefix) {
    if (noPrefix) return ToQt(text);
    QString shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // With "&&", one '&' is added here; the step below then lands on the second '&', which
            // is not added again. With "&F", only 'F' is shown, and a trailing '&' shows nothing.
            if (i + 1 < text.size() && text[i + 1] == u'&') shown += QLatin1Char('&');
            ++i;
            if (i < text.size() && text[i] != u'&') shown += QChar(text[i]);
            continue;
        }
        shown += QChar(text[i]);
    }
    return shown;
}

}  // namespace qtui
