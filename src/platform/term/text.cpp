// Text helpers of the text-terminal backend: the safe cell mapping, UTF conversions, mnemonic
// marks and word wrapping.
#include "platform/term/text.h"

#include <wchar.h>
#include <wctype.h>

namespace termui {

// Units that pass neither test below, and any unit above U+00FF, are shown only once the locale
// calls them printable and one cell wide.
wchar_t ShownUnit(char16_t unit) {
    if ((unit >= 0x20 && unit <= 0x7E) || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<wchar_t>(unit);
    // A unit below 0x100 that gets here is a control (C0, U+007F or C1), so the locale is never
    // asked about it.
    if (unit < 0x100 || (unit >= 0xD800 && unit <= 0xDFFF)) return kPlaceholder;
    const auto c = static_cast<wchar_t>(unit);
    return iswprint(static_cast<wint_t>(c)) && wcwidth(c) == 1 ? c : kPlaceholder;
}

std::u16string FromCodePoint(char32_t c) {
    if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
    // Values past U+10FFFF become one U+FFFD rather than a pair that could not be decoded.
    if (c > 0x10FFFF) return std::u16string(1, u'\uFFFD');
    c -= 0x10000;
    // For example, U+1F600 leaves 0xF600 here, which gives 0xD83D and 0xDE00.
    return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

Marked StripMnemonic(std::u16string_view text) {
    Marked out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A trailing '&' has no unit after it, so it is kept as text.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            // Only the first single '&' marks a unit, and "&&" adds a plain '&': "&A&&b" gives
            // "A&b" with index 0 marked.
            if (text[i] != u'&' && out.marked < 0) out.marked = static_cast<int>(out.text.size());
        }
        out.text += text[i];
    }
    return out;
}

char16_t MnemonicOf(std::u16string_view text) {
    const Marked m = StripMnemonic(text);
    if (m.marked < 0) return 0;
    char16_t c = m.text[static_cast<size_t>(m.marked)];
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

std::vector<std::u16string> WrapText(std::u16string_view text, int width) {
    std::vector<std::u16string> lines;
    if (width <= 0) return lines;
    const auto w = static_cast<size_t>(width);
    size_t start = 0;
    // The `<=` test makes an empty text one empty line, and lets a trailing break add a last empty
    // line.
    while (start <= text.size()) {
        size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view para = text.substr(start, end - start);
        // Words, at single spaces; a line is filled while the next word fits.
        std::u16string line;
        size_t p = 0;
        bool any = false;
        while (p < para.size()) {
            size_t q = para.find(u' ', p);
            if (q == std::u16string_view::npos) q = para.size();
            std::u16string_view word = para.substr(p, q - p);
            const size_t need = line.empty() ? word.size() : line.size() + 1 + word.size();
            if (need <= w) {
                // An empty word, which two spaces in a row make, still adds its space: "a  b"
                // keeps both spaces when it fits.
                if (!line.empty() || (any && word.empty())) line += u' ';
                line += word;
            } else {
                if (!line.empty()) lines.push_back(line);
                line.clear();
                // With width 3, "abcdefg" gives the lines "abc" and "def", and "g" starts the next
                // line.
                while (word.size() > w) {
                    lines.emplace_back(word.substr(0, w));
                    word.remove_prefix(w);
                }
                line = word;
            }
            any = true;
            p = q + 1;
        }
        // The last line of each paragraph is kept even when empty, so blank lines survive.
        lines.push_back(line);
        if (end >= text.size()) break;
        // CR LF is one break.
        start =
            end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
    }
    return lines;
}

}  // namespace termui
