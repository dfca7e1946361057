// The wide-string run-time over WCHAR (UTF-16): wcslen, wcscpy, wcscat, swprintf.
#include <climits>
#include <cstdarg>
#include <cstdint>

#include "platform/core/utf8.h"
#include "platform/wince.h"

// Counts units up to the terminator, which must be present.
size_t wcslen(const WCHAR* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// The terminator is copied too, so dst needs room for all of src plus one unit.
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    size_t i = 0;
    do {
        dst[i] = src[i];
    } while (src[i++] != 0);
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    // Appends at dst's terminator, overwriting it.
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

namespace {

// No result beyond this many units can be reported (swprintf returns an int).
const size_t kMostUnits = INT_MAX;

// Output that never passes `count` units (terminator included) and remembers a cut.
struct Sink {
    // At most count - 1 units are ever written here; the last slot is left for the terminator that
    // swprintf adds.
    WCHAR* dst;
    size_t count;
    size_t used = 0;
    bool cut = false;

    void Put(WCHAR c) {
        // With count 0 nothing is written and every unit counts as cut; with count 4, three units
        // fit and the fourth sets cut.
        if (count > 0 && used < count - 1) {
            dst[used++] = c;
        } else {
            cut = true;
        }
    }
    // Padding ends at the first unit that does not fit: whatever follows is cut as well.
    void Repeat(WCHAR c, size_t n) {
        for (size_t i = 0; i < n && !cut; ++i) Put(c);
    }
};

// One '%' conversion's flags and width.
struct Conversion {
    bool left = false;  // '-'
    bool zero = false;  // '0'
    size_t width = 0;   // at most kMostUnits: anything wider cannot fit any buffer either
};

// Reads the width's digits at p, saturating at kMostUnits; returns the first non-digit.
const WCHAR* ReadWidth(const WCHAR* p, size_t& width) {
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        const size_t digit = static_cast<size_t>(*p - u'0');
        // Checked before multiplying: once width * 10 + digit would pass INT_MAX, width sticks at
        // kMostUnits, so a width such as 99999999999 cannot wrap.
        width = width > (kMostUnits - digit) / 10 ? kMostUnits : width * 10 + digit;
    }
    return p;
}

// Writes `body` (with an optional sign) padded to the conversion's width.
void PutField(Sink& out, const Conversion& conversion, WCHAR sign, const WCHAR* body, size_t len) {
    const size_t total = len + (sign != 0 ? 1 : 0);
    // The sign counts toward the width: "%5d" of -42 has a total of 3 and pads 2.
    const size_t pad = conversion.width > total ? conversion.width - total : 0;
    // Space padding goes before the sign, and zero padding goes between sign and digits ("%05d" of
    // -42 gives -0042); '-' overrides '0' and pads after the body.
    if (!conversion.left && !conversion.zero) out.Repeat(u' ', pad);
    if (sign != 0) out.Put(sign);
    if (!conversion.left && conversion.zero) out.Repeat(u'0', pad);
    for (size_t i = 0; i < len; ++i) out.Put(body[i]);
    if (conversion.left) out.Repeat(u' ', pad);
}

void PutNumber(Sink& out, const Conversion& conversion, uint32_t magnitude, bool negative,
               unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    WCHAR buf[16];
    size_t len = 0;
    do {
        // Digits are filled from the end of buf backwards, so they read most significant first; 16
        // slots hold the at most 10 decimal or 8 hex digits of a 32-bit value.
        buf[sizeof buf / sizeof buf[0] - 1 - len] = static_cast<WCHAR>(digits[magnitude % base]);
        magnitude /= base;
        ++len;
    } while (magnitude != 0);
    PutField(out, conversion, negative ? u'-' : 0, buf + (sizeof buf / sizeof buf[0] - len), len);
}

}  // namespace

int swprintf(WCHAR* dst, size_t count, const WCHAR* format, ...) {
    // A buffer larger than any reportable result is used only as far as one reaches.
    Sink out{dst, count < kMostUnits + 1 ? count : kMostUnits + 1};
    va_list args;
    va_start(args, format);
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != u'%') {
            out.Put(*p);
            continue;
        }
        const WCHAR* start = p;
        Conversion conversion;
        // Flags may repeat and come in any order. A precision ('.') is not read, so such a
        // conversion falls to the default case.
        for (++p; *p == u'-' || *p == u'0'; ++p)
            (*p == u'-' ? conversion.left : conversion.zero) = true;
        p = ReadWidth(p, conversion.width);
        // 'l' is accepted and means 32 bits, as on the device (LONG and DWORD are 32 bits).
        while (*p == u'l') ++p;
        switch (*p) {
            case u'd':
            case u'i': {
                // Arguments are read as 32 bits whether or not 'l' was given.
                const int32_t v = va_arg(args, int32_t);
                const uint32_t magnitude =
                    v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                PutNumber(out, conversion, magnitude, v < 0, 10, false);
                break;
            }
            case u'u':
                PutNumber(out, conversion, va_arg(args, uint32_t), false, 10, false);
                break;
            case u'x':
                PutNumber(out, conversion, va_arg(args, uint32_t), false, 16, false);
                break;
            case u'X':
                PutNumber(out, conversion, va_arg(args, uint32_t), false, 16, true);
                break;
            case u'c': {
                // A character passed through the variable arguments is promoted to int, so it is
                // read as int and cut to one unit.
                const WCHAR c = static_cast<WCHAR>(va_arg(args, int));
                // Zero padding applies to numbers only; %c and %s always pad with spaces.
                conversion.zero = false;
                PutField(out, conversion, 0, &c, 1);
                break;
            }
            case u's': {
                const WCHAR* s = va_arg(args, const WCHAR*);
                // A null argument is never read; "(null)" is printed in its place.
                if (s == nullptr) s = u"(null)";
                conversion.zero = false;
                PutField(out, conversion, 0, s, wcslen(s));
                break;
            }
            case u'%':
                out.Put(u'%');
                break;
            default:
                // An unknown conversion (or a '%' at the end) is copied as it stands.
                for (const WCHAR* q = start; q != p; ++q) out.Put(*q);
                // A '%' with its flags or width at the very end of the format is copied, and p
                // steps back so that the loop's ++p lands on the terminator and stops.
                if (*p == 0)
                    --p;
                else
                    out.Put(*p);
                break;
        }
    }
    va_end(args);
    // With no room even for the terminator, nothing is written and the result is -1.
    if (count == 0) return -1;
    dst[out.used] = 0;
    // Cut output is still terminated and keeps what fit, but reports -1; otherwise the result is
    // the unit count without the terminator.
    return out.cut ? -1 : static_cast<int>(out.used);
}

namespace platform {

std::optional<std::string> ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate must be followed by a low one. The pair joins into one code point (D83D
        // DE00 gives 0x1F600), and i skips past the low unit.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        // Code points below 0x80 take one byte, below 0x800 two, below 0x10000 three, and joined
        // pairs four.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::u16string> FromUtf8(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the count of continuation bytes; a stray continuation byte
        // (10xxxxxx) or a lead of 0xF8 and up gets -1.
        const int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                         : (lead & 0xF8) == 0xF0 ? 3 : -1;
        // A sequence that needs more bytes than remain is refused.
        if (more < 0 || i + static_cast<size_t>(more) >= text.size()) return std::nullopt;
        // Keeps the lead's payload bits: 5 for two-byte forms, 4 for three-byte forms, 3 for
        // four-byte forms.
        char32_t c = more == 0 ? lead : lead & (0x3Fu >> more);
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3Fu);
        }
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // least[] catches overlong forms: C0 80 decodes to 0, below the two-byte minimum of 0x80,
        // and is refused. Code points above 0x10FFFF and encoded surrogates are refused too.
        if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        if (c >= 0x10000) {
            // Above 0xFFFF the code point is split into a surrogate pair: 0x1F600 gives D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<size_t>(more) + 1;
    }
    return out;
}

}  // namespace platform
