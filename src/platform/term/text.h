// How the text-terminal backend shows UTF-16 text: one cell per unit, and a placeholder for
// every unit a terminal could take as something other than a character.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/utf8.h"

namespace termui {

// Shown for a unit that is never written to the terminal as itself.
inline constexpr wchar_t kPlaceholder = L'\uFFFD';

// The character a cell shows for a UTF-16 unit: U+0020-U+007E and U+00A0-U+00FF as
// themselves, and above U+00FF a printable character one cell wide (iswprint, wcwidth 1
// in the UTF-8 locale Terminal::Open sets: Cyrillic, Greek, box drawing) as itself; every
// other unit as kPlaceholder: C0 controls, U+007F, the C1 range U+0080-U+009F (which a
// terminal reads as control sequences), format characters and combining marks (no width:
// U+0063 U+030C shows c and the placeholder), wide characters (CJK: two cells, where the
// view gives each unit one), and each half of a surrogate pair (a character beyond the
// Basic Multilingual Plane is two placeholder cells, as it is two units). A unit from the
// serial line can so never drive the user's terminal, nor shift the cells after it.
wchar_t ShownUnit(char16_t unit);

using platform::FromUtf8;  // UTF-8 to UTF-16; nullopt for a malformed sequence
using platform::ToUtf8;    // UTF-16 to UTF-8; nullopt for a lone surrogate
// One character read from the keyboard (a code point) as UTF-16: one unit or a pair.
std::u16string FromCodePoint(char32_t c);

// A text with mnemonic marks: "&File" shows "File" with the F marked; "&&" shows one '&'.
struct Marked {
    std::u16string text;
    int marked = -1;  // the index of the marked unit in `text`, or -1
};
Marked StripMnemonic(std::u16string_view text);
// The marked letter of a text, lower-cased (ASCII), or 0.
char16_t MnemonicOf(std::u16string_view text);

// Breaks a text into lines of at most `width` units: at line breaks (CR, LF, CR LF), and
// between words where a line would be too long; a word longer than a line is cut.
std::vector<std::u16string> WrapText(std::u16string_view text, int width);

}  // namespace termui
