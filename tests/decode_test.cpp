// The reading switches (New Line on LF, UTF-8, ANSI Colours) on a real pseudo-terminal:
// what the pump makes of a byte stream, unit for unit and colour for colour, wherever a
// tick happens to end inside it.
#include <string>
#include <vector>

#include "pty.h"
#include "spine_fixture.h"
#include "view/colours.h"
#include "view/decode.h"
#include "view/history.h"
#include "view/pump.h"

namespace {

// The unit the view puts in its history where a line wraps; the expected histories below show
// where it falls, for example after "bc" once 80 columns of 'a' are full.
const char16_t kWrap = static_cast<char16_t>(WRAP_MARK);
// U+FFFD, the replacement character; the rows expect one for each byte of a malformed UTF-8
// sequence, such as three for the overlong "\xe0\x80\xaf".
const char16_t kBad = u'\uFFFD';
// Stands for "the view's own colour" in either half of a pair, so a unit written with no SGR in
// force expects {kNone, kNone}.
const COLORREF kNone = CLR_INVALID;

// Copies byte by byte, so a string built with an explicit length keeps an embedded NUL, as the row
// "A\r\0\nB" needs.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

// Equality and printing for UnitColours let EXPECT_EQ compare whole vectors of pairs and show a
// mismatch as hex colour values.
bool operator==(const UnitColours& a, const UnitColours& b) { return a.text == b.text && a.back == b.back; }
std::ostream& operator<<(std::ostream& os, const UnitColours& c) {
    return os << "{" << std::hex << c.text << "," << c.back << std::dec << "}";
}

class DecodeTest : public SpineTest {
protected:
    // Every test needs the port open, so that PumpReceivedData reads what the pseudo-terminal's
    // far end sends.
    void SetUp() override {
        SpineTest::SetUp();
        ASSERT_TRUE(pty_.ok());
        ASSERT_EQ(OpenPort(), 1);
    }
    // The far end sends the bytes and one tick takes them (none is sent when empty).
    void Tick(const std::vector<uint8_t>& bytes) {
        // A split at 0 or at the stream's end leaves one slice empty; the pump still runs a tick
        // on it, but nothing is sent.
        if (!bytes.empty()) {
            ASSERT_TRUE(pty_.Send(bytes));
            // Waiting until every byte is queued makes this one tick take the whole slice;
            // otherwise the bytes could arrive over later ticks and the split under test would not
            // be the one made.
            ASSERT_TRUE(pty_.WaitQueued(bytes.size()));
        }
        PumpReceivedData(hwnd);
    }
    // A fresh view and decoder with the switches given.
    static void Start(BOOL newLineOnLf, BOOL utf8, BOOL ansiColours) {
        // The rows share one fixture, so all decoder state is reset here; a half-read UTF-8 or
        // escape sequence, or a colour left by the last row, would otherwise run into the next.
        SetHistory(u"");
        terminal.column = 0;
        terminal.lineEndByte = 0;
        terminal.utf8Need = 0;
        terminal.escState = ESC_NONE;
        terminal.sgrText = terminal.sgrBack = 0;
        terminal.sgrBold = terminal.sgrReverse = 0;
        terminal.rxColours = COLOURS_DEFAULT;
        terminal.newLineOnLf = newLineOnLf;
        terminal.utf8 = utf8;
        terminal.ansiColours = ansiColours;
    }
    static std::vector<UnitColours> HistoryPairs() {
        std::vector<UnitColours> pairs;
        // Walks the history up to its terminating 0 unit and turns each index's stored colours
        // into a text/back pair.
        for (int32_t i = 0; terminal.history[i] != 0; ++i) pairs.push_back(ColoursOf(HistoryColours(i)));
        return pairs;
    }

    Pty pty_{1};
};

// Each stream split at every byte boundary into two ticks gives the same units in the
// same colours. `colours` names each unit's pair: '.' the view's own, a digit an entry of
// `pairs`.
TEST_F(DecodeTest, EveryStreamShowsTheSameWhereverATickEnds) {
    const COLORREF red = PaletteColour(1), brightRed = PaletteColour(9);
    struct Row {
        const char* name;
        BOOL lf, utf8, ansi;
        std::string in;
        std::u16string shown;
        // One character per shown unit; at() throws if the string is shorter than the shown text.
        std::string colours = "";  // empty: every unit in the view's own colours
        std::vector<UnitColours> pairs = {};
    };
    // "\x1b[" plus 62 of these digits makes the 64 bytes a sequence may hold, so 70 − 62 = 8
    // digits, then "mA", come out as text: u"11111111mA".
    const std::string digits70(70, '1');
    const std::u16string a81(81, u'a');
    const Row rows[] = {
        // New Line on LF.
        {"LF ends a line", 1, 0, 0, "A\nB", u"A\rB"},
        {"CR LF is one line end", 1, 0, 0, "A\r\nB", u"A\rB"},
        {"LF CR is one line end", 1, 0, 0, "A\n\rB", u"A\rB"},
        {"CR CR is two", 1, 0, 0, "A\r\rB", u"A\r\rB"},
        {"LF LF is two", 1, 0, 0, "A\n\nB", u"A\r\rB"},
        {"LF CR LF is two", 1, 0, 0, "\n\r\nB", u"\r\rB"},
        {"a dropped control byte keeps CR LF one", 1, 0, 0, std::string("A\r\0\nB", 5), u"A\rB"},
        {"switch off: LF is dropped as ever", 0, 1, 0, "A\nB\r\nC", u"AB\rC"},
        {"Latin-1 stays with only LF on", 1, 0, 0, "\xe4\x1b\x7f", u"\u00E4\u007F"},
        // UTF-8.
        {"one byte", 0, 1, 0, "a~", u"a~"},
        {"two bytes", 0, 1, 0, "\xc3\xa4", u"\u00E4"},
        {"three bytes", 0, 1, 0, "\xe2\x82\xac", u"\u20AC"},
        {"four bytes: two surrogate units", 0, 1, 0, "\xf0\x9f\x98\x80!", u"\U0001F600!"},
        {"the last code point", 0, 1, 0, "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"overlong two bytes", 0, 1, 0, "\xc0\xaf" "a", {kBad, kBad, u'a'}},
        {"overlong three bytes", 0, 1, 0, "\xe0\x80\xaf" "a", {kBad, kBad, kBad, u'a'}},
        {"overlong four bytes", 0, 1, 0, "\xf0\x8f\xbf\xbf", {kBad, kBad, kBad, kBad}},
        {"a surrogate", 0, 1, 0, "\xed\xa0\x80" "a", {kBad, kBad, kBad, u'a'}},
        {"above U+10FFFF", 0, 1, 0, "\xf4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
        {"a byte that starts nothing", 0, 1, 0, "\xf5\xff\x80" "a", {kBad, kBad, kBad, u'a'}},
        {"an invalid continuation is read again", 0, 1, 0, "\xc3(\xe2\x82" "A", {kBad, u'(', kBad, u'A'}},
        {"a cut off sequence before a line end", 0, 1, 0, "\xf0\x9f\x98\rx", {kBad, u'\r', u'x'}},
        {"a sequence cut off by a new one", 0, 1, 0, "\xe2\xc3\xa4", {kBad, u'\u00E4'}},
        {"truncated at the end waits", 0, 1, 0, "x\xe2\x82", u"x"},
        {"U+010D is decomposed, never a wrap", 0, 1, 0, "\xc4\x8d", u"c\u030C"},
        {"C1 controls are dropped", 0, 1, 0, "a\xc2\x85\xc2\x9b" "b", u"ab"},
        {"0x7F keeps the filter's rule", 0, 1, 0, "\x7f", u"\u007F"},
        {"a character outside the BMP takes one column", 0, 1, 0, std::string(81, 'a') + "\xf0\x9f\x98\x80" "b",
         a81 + u"\U0001F600" + kWrap + u"b"},
        // ANSI Colours.
        {"erase and cursor moves are read", 0, 0, 1, "a\x1b[2J\x1b[1;1Hb\x1b[K", u"ab"},
        {"a cursor query", 0, 0, 1, "$ \x1b[6n", u"$ "},
        {"a private mode", 0, 0, 1, "\x1b[?2004h$", u"$"},
        {"OSC ends with BEL", 0, 0, 1, "\x1b]0;title\x07ok", u"ok"},
        {"OSC ends with ESC backslash", 0, 0, 1, "\x1b]0;title\x1b\\ok", u"ok"},
        {"DCS ends with ESC backslash", 0, 0, 1, "\x1bPq#0\x1b\\x", u"x"},
        {"two- and three-byte sequences", 0, 0, 1, "\x1b" "7a\x1b(Bb\x1b=c", u"abc"},
        {"CAN ends a sequence", 0, 0, 1, "\x1b[3\x18x", u"x"},
        {"a control byte ends a sequence and counts", 0, 0, 1, "\x1b[3\rx", u"\rx"},
        {"sequences take no column", 0, 0, 1, std::string(80, 'a') + "\x1b[1mbc",
         std::u16string(80, u'a') + u"bc" + kWrap},
        {"SGR 31, then 0", 0, 0, 1, "\x1b[31mA\x1b[0mB", u"AB", "0.", {{red, kNone}}},
        {"an empty SGR resets", 0, 0, 1, "\x1b[31mA\x1b[mB", u"AB", "0.", {{red, kNone}}},
        {"bright 91 and 103", 0, 0, 1, "\x1b[91;103mA", u"A", "0", {{brightRed, PaletteColour(11)}}},
        {"bold is bright, 22 ends it", 0, 0, 1, "\x1b[1;31mA\x1b[22mB", u"AB", "01",
         {{brightRed, kNone}, {red, kNone}}},
        {"back 42, then 39 and 49", 0, 0, 1, "\x1b[31;42mA\x1b[39mB\x1b[49mC", u"ABC", "01.",
         {{red, PaletteColour(2)}, {kNone, PaletteColour(2)}}},
        {"256 colours: cube, grey, the 16", 0, 0, 1, "\x1b[38;5;196mA\x1b[48;5;232mB\x1b[38;5;4mC", u"ABC", "012",
         {{RGB(255, 0, 0), kNone}, {RGB(255, 0, 0), RGB(8, 8, 8)}, {PaletteColour(4), RGB(8, 8, 8)}}},
        {"24-bit colours", 0, 0, 1, "\x1b[38;2;1;2;3mA\x1b[48;2;4;5;6mB", u"AB", "01",
         {{RGB(1, 2, 3), kNone}, {RGB(1, 2, 3), RGB(4, 5, 6)}}},
        {"colon forms", 0, 0, 1, "\x1b[38:2::10:20:30mA\x1b[38:5:21mB\x1b[48:2:7:8:9mC", u"ABC", "012",
         {{RGB(10, 20, 30), kNone}, {RGB(0, 0, 255), kNone}, {RGB(0, 0, 255), RGB(7, 8, 9)}}},
        {"reverse and 27", 0, 0, 1, "\x1b[7mA\x1b[27mB", u"AB", "0.", {{RGB(255, 255, 255), RGB(0, 0, 0)}}},
        {"unknown numbers are ignored", 0, 0, 1, "\x1b[4;31;5;99mA", u"A", "0", {{red, kNone}}},
        {"a log line", 0, 0, 1, "\x1b[0;32mI (31) boot\x1b[0m\r\n", u"I (31) boot\r", "00000000000.",
         {{PaletteColour(2), kNone}}},
        {"over 64 bytes: the rest is text", 0, 0, 1, "\x1b[" + digits70 + "mA", u"11111111mA"},
        {"switch off: ESC dropped, the rest shown", 0, 1, 0, "\x1b[31mA", u"[31mA"},
        // All three.
        {"a broken character before ESC", 1, 1, 1, "\xe2\x1b[31m\xc3\xa4\n", {kBad, u'\u00E4', u'\r'}, ".00",
         {{red, kNone}}},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> in = Bytes(row.in);
        std::vector<UnitColours> expected;
        for (size_t i = 0; i < row.shown.size(); ++i) {
            // A digit indexes `pairs`, so '0' picks pairs[0] and '1' picks pairs[1].
            const char code = row.colours.empty() ? '.' : row.colours.at(i);
            expected.push_back(code == '.' ? UnitColours{kNone, kNone} : row.pairs.at(code - '0'));
        }
        // Every cut is tried, including none at either end. For example, the three bytes of
        // "\xe2\x82\xac" give four runs, so a sequence held over between ticks must decode exactly
        // as it does in one piece.
        for (size_t split = 0; split <= in.size(); ++split) {
            SCOPED_TRACE(std::string(row.name) + ", first tick " + std::to_string(split) + " bytes");
            // Start runs before each split so that every run begins from the same empty state with
            // the row's switches.
            Start(row.lf, row.utf8, row.ansi);
            Tick(std::vector<uint8_t>(in.begin(), in.begin() + split));
            Tick(std::vector<uint8_t>(in.begin() + split, in.end()));
            EXPECT_EQ(History(), row.shown);
            EXPECT_EQ(HistoryPairs(), expected);
        }
    }
}

// A stream that never ends its sequence (a run of parameters, an OSC without its end)
// holds nothing back for ever: after 64 bytes what follows is text again.
TEST_F(DecodeTest, AnEndlessSequenceEndsAfter64Bytes) {
    struct Row {
        const char* name;
        std::string opening;
    };
    const Row rows[] = {
        {"CSI parameters", "\x1b[1"},
        {"OSC string", "\x1b]0;"},
        {"intermediates", "\x1b "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only ANSI Colours is on, so the bytes are read neither as UTF-8 nor with LF as a line
        // end.
        Start(0, 0, 1);
        // Repeating the opening's last byte keeps the decoder in the same state: a digit for CSI
        // parameters, ';' inside the OSC string, and a space for intermediates.
        const char filler = row.opening.back();
        // Pads the stream to exactly 64 bytes. For example, "\x1b[1" is 3 bytes, so 61 more '1's
        // are added; all 64 are still swallowed, and the next byte is text.
        std::string stream = row.opening + std::string(64 - row.opening.size(), filler);
        Tick(Bytes(stream));
        EXPECT_EQ(History(), u"");
        // The 'z' comes in a tick of its own, which shows the limit also holds across a tick
        // boundary.
        Tick(Bytes("z"));
        EXPECT_EQ(History(), u"z");
    }
}
