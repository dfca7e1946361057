// Fonts, icons, rectangles and text layout of the core's records, as Qt objects.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QStringList>

#include "platform/core/core.h"

namespace qtui {

// A RECT (right and bottom exclusive) as Qt's rectangle.
inline QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The font a LOGFONTW asks for. A negative height is the character height in pixels; an
// empty face with FIXED_PITCH is DejaVu Sans Mono where installed, else the system's
// fixed font. Null (the system font) is the application's font. Makes a new QFont at
// each call: callers that draw often keep it.
QFont FontOf(HFONT font);
QFont FontOf(const LOGFONTW& font);

// The pictures of an icon resource (the bytes of a .ico file); a null icon for none.
QIcon IconOf(HICON icon);

// A text as Qt holds it.
inline QString ToQt(const std::u16string& text) { return QString::fromStdU16String(text); }
QString ToQt(const WCHAR* text);  // null gives an empty text

// A save dialog's filter, "Name\0*.a;*.b\0...\0", as Qt's name filters "Name (*.a *.b)";
// "*.*" matches every file, as on the device. A pattern list already in the name is
// replaced by the real one. Null or empty gives no filters.
QStringList NameFilters(const WCHAR* filter);

// A control's text with the dialog manager's '&' rules: "&&" shows one '&', a single
// '&' marks the next character and is not shown. Unchanged with SS_NOPREFIX.
QString StaticText(const std::u16string& text, bool noPrefix);

}  // namespace qtui
