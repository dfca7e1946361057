// The wide-string run-time over WCHAR: wcslen, wcscpy, wcscat and swprintf; UTF-8 and
// UTF-16 at the platform's edges.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/core/utf8.h"
#include "platform/wince.h"

namespace {

// Fill value for every buffer below; a unit still holding it after a call was never written.
constexpr WCHAR kSentinel = 0xBEEF;

TEST(WideString, LengthCopyAndConcatenate) {
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcslen(u"COM1:"), 5u);
    // Ö is one unit and the emoji is a surrogate pair of two, so the six units of "Öffne " plus
    // two make 8.
    EXPECT_EQ(wcslen(u"\u00D6ffne \xD83D\xDE00"), 8u);  // units, not characters

    WCHAR buf[32];
    std::fill(std::begin(buf), std::end(buf), kSentinel);
    // The source is 7 units, so the terminator lands at buf[7] and buf[8] must keep the fill
    // value.
    EXPECT_EQ(wcscpy(buf, u"\nÖffne "), buf);
    EXPECT_EQ(std::u16string(buf), u"\nÖffne ");
    EXPECT_EQ(buf[8], kSentinel) << "wcscpy wrote past the terminator";
    // The five units go in at index 7, which moves the terminator to buf[12] and leaves buf[13]
    // unwritten.
    EXPECT_EQ(wcscat(buf, u"COM1:"), buf);
    EXPECT_EQ(std::u16string(buf), u"\nÖffne COM1:");
    EXPECT_EQ(buf[13], kSentinel) << "wcscat wrote past the terminator";
    wcscat(buf, u"");
    EXPECT_EQ(std::u16string(buf), u"\nÖffne COM1:");
    // Only buf[0] may change: buf[1] still holding the Ö from the earlier copy proves that nothing
    // past the terminator was written.
    wcscpy(buf, u"");
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], u'Ö') << "wcscpy of an empty string wrote more than the terminator";
}

// These entries are DWORDs, so each is cast to int to match %d.
TEST(WideString, SpeedEntriesFormatAsTheComboShowsThem) {
    const DWORD speeds[] = {75,   110,  150,   300,   600,   1200,  1800,  2400,  4800,
                            7200, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    const char16_t* shown[] = {
        u"75 Baud",    u"110 Baud",   u"150 Baud",   u"300 Baud",   u"600 Baud",   u"1200 Baud",
        u"1800 Baud",  u"2400 Baud",  u"4800 Baud",  u"7200 Baud",  u"9600 Baud",  u"14400 Baud",
        u"19200 Baud", u"38400 Baud", u"56000 Baud", u"57600 Baud", u"115200 Baud"};
    for (size_t i = 0; i < std::size(speeds); ++i) {
        SCOPED_TRACE(speeds[i]);
        WCHAR buf[40];
        std::fill(std::begin(buf), std::end(buf), kSentinel);
        // The return value counts the units written without the terminator.
        const int n = swprintf(buf, 40, u"%d Baud", static_cast<int>(speeds[i]));
        EXPECT_EQ(std::u16string(buf), shown[i]);
        EXPECT_EQ(n, static_cast<int>(std::u16string(shown[i]).size()));
        // buf[n] is the terminator, so buf[n + 1] keeping the fill value shows that exactly n + 1
        // units were written.
        EXPECT_EQ(buf[n + 1], kSentinel);
    }
}

TEST(WideString, FormatConversions) {
    struct Row {
        const char* name;
        int result;  // swprintf's return value
        std::u16string text;
        std::u16string expected;
    };
    // Forwards any format and arguments to swprintf with a 64-unit buffer, and returns the count
    // together with the text up to the first terminator.
    auto run = [](auto... args) {
        WCHAR buf[64];
        std::fill(std::begin(buf), std::end(buf), kSentinel);
        const int n = swprintf(buf, 64, args...);
        return std::make_pair(n, std::u16string(buf));
    };
    auto row = [](const char* name, std::pair<int, std::u16string> got, std::u16string want) {
        return Row{name, got.first, got.second, want};
    };
    // Every run(...) executes while the array is built, so a crash inside swprintf shows up here
    // rather than in the loop.
    const Row rows[] = {
        row("plain text", run(u"Port geöffnet.\r"), u"Port geöffnet.\r"),
        row("negative %d", run(u"%d", -42), u"-42"),
        row("most negative %d", run(u"%d", INT32_MIN), u"-2147483648"),
        row("%i", run(u"%i", 7), u"7"),
        row("%u of all bits", run(u"%u", 0xFFFFFFFFu), u"4294967295"),
        row("%x", run(u"%x", 0xBEEFu), u"beef"),
        row("%X", run(u"%X", 0xBEEFu), u"BEEF"),
        row("%02X pads a hex byte", run(u"%02X ", 0x0Au), u"0A "),
        row("%02X of a full byte", run(u"%02X", 0xFCu), u"FC"),
        row("width pads with spaces", run(u"[%5d]", 42), u"[   42]"),
        row("zero pad keeps the sign first", run(u"%05d", -42), u"-0042"),
        row("left-justified", run(u"[%-4d]", 7), u"[7   ]"),
        row("width shorter than the number", run(u"%2d", 12345), u"12345"),
        row("%s", run(u"\n%s", u"COM3:"), u"\nCOM3:"),
        row("%s with width", run(u"[%6s]", u"ab"), u"[    ab]"),
        row("null %s", run(u"%s", static_cast<const WCHAR*>(nullptr)), u"(null)"),
        row("%c", run(u"%c%c", u'Ä', u'x'), u"Äx"),
        row("%%", run(u"100%%"), u"100%"),
        row("%ld is 32 bits", run(u"%ld", static_cast<LONG>(-5)), u"-5"),
        row("unknown conversion copied", run(u"%q!"), u"%q!"),
        row("lone % at the end", run(u"50%"), u"50%"),
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.text, r.expected);
        // Every row fits in 64 units, so the count must equal the full expected length and never
        // be -1.
        EXPECT_EQ(r.result, static_cast<int>(r.expected.size()));
    }
}

TEST(WideString, TruncatesToCountAndSaysSo) {
    struct Row {
        const char* name;
        size_t count;
        int result;
        std::u16string text;  // what the buffer holds (always terminated when count > 0)
    };
    // The count includes the terminator: "19200 Baud" is 10 units, so a count of 11 returns 10,
    // while a count of 10 keeps 9 units plus the terminator and returns -1.
    const Row rows[] = {
        {"fits exactly", 11, 10, u"19200 Baud"},
        {"one unit short", 10, -1, u"19200 Bau"},
        {"room for the terminator only", 1, -1, u""},
        {"cut inside the number", 4, -1, u"192"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WCHAR buf[16];
        std::fill(std::begin(buf), std::end(buf), kSentinel);
        EXPECT_EQ(swprintf(buf, r.count, u"%d Baud", 19200), r.result);
        EXPECT_EQ(std::u16string(buf), r.text);
        // ASSERT stops at the first overrun so that one bad row does not flood the output.
        for (size_t i = r.count; i < std::size(buf); ++i)
            ASSERT_EQ(buf[i], kSentinel) << "wrote beyond count at " << i;
    }

    WCHAR untouched[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    // With a count of 0 there is no room even for a terminator, so the call only reports -1.
    EXPECT_EQ(swprintf(untouched, 0, u"x"), -1);
    EXPECT_EQ(untouched[0], kSentinel) << "count 0 must write nothing";
}

// A width wider than any buffer (10^12 as digits, or more digits than any counter holds)
// pads only as far as the buffer reaches and reports the cut at once; nothing is written
// past count. There is no precision: its digits are copied as text.
TEST(WideString, AHugeWidthFillsTheBufferAndEnds) {
    struct Row {
        const char* name;
        const char16_t* format;
        int result;
        std::u16string text;
    };
    // Fifteen units is a count of 16 minus the terminator.
    const std::u16string spaces(15, u' ');
    // In the precision rows the 42 is never printed: "%.1000000000000d" is 16 units, so only 15
    // fit and the call returns -1. "%.1000000000d" is 13 units, fits, and returns 13.
    const Row rows[] = {
        {"width 10^12", u"%1000000000000d", -1, spaces},
        {"width 10^12, left-justified", u"%-1000000000000d", -1, u"42" + std::u16string(13, u' ')},
        {"width 10^12, zero-padded", u"%01000000000000d", -1, std::u16string(15, u'0')},
        {"width 10^12 before text", u"%1000000000000dx", -1, spaces},
        {"width of 30 digits", u"%999999999999999999999999999999d", -1, spaces},
        {"width of 20 digits, past 2^64", u"%18446744073709551617d", -1, spaces},
        {"precision 10^12 is copied, as far as it fits", u"%.1000000000000d", -1,
         u"%.1000000000000"},
        {"precision 10^9 is copied whole", u"%.1000000000d", 13, u"%.1000000000d"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WCHAR buf[32];
        std::fill(std::begin(buf), std::end(buf), kSentinel);
        // The count is 16 while the buffer holds 32 units, so the upper half catches any write
        // past count.
        EXPECT_EQ(swprintf(buf, 16, r.format, 42), r.result);
        EXPECT_EQ(std::u16string(buf), r.text);
        for (size_t i = 16; i < std::size(buf); ++i)
            ASSERT_EQ(buf[i], kSentinel) << "wrote beyond count at " << i;
    }
    // The same width with %s and %c, and into a buffer of one unit.
    WCHAR buf[8];
    std::fill(std::begin(buf), std::end(buf), kSentinel);
    // A count of 4 leaves room for three spaces of padding, so the "ab" is never reached.
    EXPECT_EQ(swprintf(buf, 4, u"%1000000000000s", u"ab"), -1);
    EXPECT_EQ(std::u16string(buf), u"   ");
    // Left-justified, the q comes first and the padding fills the remaining two units.
    EXPECT_EQ(swprintf(buf, 4, u"%-1000000000000c", u'q'), -1);
    EXPECT_EQ(std::u16string(buf), u"q  ");
    // A count of 1 leaves only buf[0] for the terminator. buf[4] was outside the count of every
    // call on this buffer, so it must still hold the fill value.
    EXPECT_EQ(swprintf(buf, 1, u"%1000000000000d", 7), -1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[4], kSentinel);
}

// The one UTF-8 reader of the platform (file names, kept settings, the command line,
// kavlon-term's folders): well-formed UTF-8 only, anything else refused whole, never
// repaired into a different name.
TEST(Utf8, FromUtf8TakesWellFormedUtf8AndRefusesTheRest) {
    struct Row {
        const char* name;
        std::string in;
        std::optional<std::u16string> out;
    };
    // Four-byte sequences come out as surrogate pairs, so U+10FFFF becomes DBFF DFFF. Every
    // refused row maps to std::nullopt, never to a partial string.
    const Row rows[] = {
        {"empty", "", u""},
        {"ASCII and a NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two, three and four bytes", "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80",
         u"\u00F6\u20AC\xD83D\xDE00"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"a stray continuation byte", "a\x80", std::nullopt},
        {"a lead byte at the end", "a\xC3", std::nullopt},
        {"a sequence cut short", "\xE2\x82", std::nullopt},
        {"a lead byte before ASCII", "\xE2" "a", std::nullopt},
        {"overlong slash (C0 AF)", "\xC0\xAF", std::nullopt},
        {"overlong in three bytes", "\xE0\x80\xAF", std::nullopt},
        {"overlong in four bytes", "\xF0\x80\x80\xAF", std::nullopt},
        {"a surrogate (ED A0 80)", "\xED\xA0\x80", std::nullopt},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"F5 and FF", "\xF5\x80\x80\x80\xFF", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Comparing optionals means that a refusal must be nullopt, and an accepted input must
        // also match unit for unit, embedded NUL included.
        EXPECT_EQ(platform::FromUtf8(r.in), r.out);
        // The round trip is only checked for accepted input, because a refused input has no UTF-16
        // form to encode back.
        if (r.out) {
            EXPECT_EQ(platform::ToUtf8(*r.out), r.in) << "round trip";
        }
    }
}

}  // namespace
