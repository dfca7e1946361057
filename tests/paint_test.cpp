// Painting the history from the bottom up, and scrolling it with keys and the scroll bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

const int kClientWidth = 320;
const int kClientHeight = 100;
const std::u16string kWrap(1, static_cast<char16_t>(WRAP_MARK));
const std::u16string kStartTexts = u"\nÖffne COM1: 8N1\rPort geöffnet.\r";

// Client area 100 px high, text 12 px, command bar 26 px: six bands fit, the top one
// from 28 to 40.
void SmallWindow() {
    headless::SetClientSize(kClientWidth, kClientHeight);
    headless::SetTextHeight(12);
    headless::SetCommandBarHeight(26);
}

TEST(Paint, BandsFromTheBottomUp) {
    struct Row {
        const char* name;
        std::u16string history;
        int viewLine;
        std::vector<std::u16string> bands;  // from the bottom; all bands above are blank
    };
    const std::u16string threeLines = u"first\rsecond\rthird";
    const std::u16string wrapped = u"L1\rAAAAA" + kWrap + u"BBB\rL3";
    const Row rows[] = {
        {"three lines, newest", threeLines, 199, {u"third", u"second", u"first"}},
        {"three lines, one back", threeLines, 198, {u"second", u"first"}},
        {"three lines, two back", threeLines, 197, {u"first"}},
        {"skip past the start keeps the first unit", threeLines, 196, {u"f"}},
        {"skip all the way back", threeLines, 0, {u"f"}},
        {"cr lf makes one empty line", u"abc\r\ndef", 199, {u"def", u"", u"abc"}},
        {"start-up status texts", kStartTexts, 199, {u"", u"Port geöffnet.", u"Öffne COM1: 8N1"}},
        {"wrapped line drawn in parts", wrapped, 199, {u"L3", u"BBB", u"AAAAA", u"L1"}},
        {"one back skips the last line only", wrapped, 198, {u"BBB", u"AAAAA", u"L1"}},
        {"two back skips the wrapped line as one", wrapped, 197, {u"L1"}},
        {"separator first: nothing before it is read", u"\rx", 199, {u"x"}},
        {"more lines than bands: the newest six",
         u"1\r2\r3\r4\r5\r6\r7\r8",
         199,
         {u"8", u"7", u"6", u"5", u"4", u"3"}},
        {"empty history", u"", 199, {}},
        {"empty history scrolled back", u"", 0, {}},
    };
    Program program(Com1::Pty, SmallWindow);
    ASSERT_TRUE(program.started());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetHistory(row.history);
        terminal.viewLine = row.viewLine;
        EXPECT_EQ(program.Bands(), row.bands);
    }
}

// Drawing goes on while the next band's top is at or below the command bar's height, and
// the bottom band is drawn whatever the height.
TEST(Paint, StopsAtTheCommandBar) {
    struct Row {
        const char* name;
        int commandBarHeight;
        size_t bands;
        LONG topmost;  // top of the highest band drawn
    };
    const Row rows[] = {
        {"top band ends exactly on the bar", 28, 6, 28},
        {"one pixel more drops it", 29, 5, 40},
        {"the usual bar", 26, 6, 28},
        {"no bar: the band at the very top", 0, 8, 4},
        {"bar covering everything still draws the bottom band", 100, 1, 88},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Program program(Com1::Pty, [&] {
            SmallWindow();
            headless::SetCommandBarHeight(row.commandBarHeight);
        });
        ASSERT_EQ(terminal.commandBarHeight, row.commandBarHeight);
        SetHistory(u"a\rb\rc\rd\re\rf\rg\rh\ri\rj");
        std::vector<headless::DrawCall> calls = program.Paint();
        ASSERT_EQ(calls.size(), row.bands);
        EXPECT_EQ(calls.back().band.top, row.topmost);
        EXPECT_EQ(calls.front().text, u"j");
    }
}

TEST(Paint, LineHeightFollowsTheFontAtEveryPaint) {
    Program program(Com1::Pty, SmallWindow);
    EXPECT_EQ(terminal.lineHeight, 12);
    SetHistory(u"a\rb\rc\rd\re\rf\rg");
    headless::SetTextHeight(15);
    std::vector<headless::DrawCall> calls = program.Paint();
    EXPECT_EQ(terminal.lineHeight, 15);
    // 100 px down to the bar at 26: bands at 85, 70, 55, 40; the next would start at 25.
    EXPECT_EQ(Program::BandTexts(calls, ClientArea(program.hwnd())),
              (std::vector<std::u16string>{u"g", u"f", u"e", u"d"}));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(SameRect(calls[0].band, RECT{0, 85, kClientWidth, 100}));
    EXPECT_TRUE(SameRect(calls[3].band, RECT{0, 40, kClientWidth, 55}));
}

// Text metrics that failed leave a height of 0 or less: the paint ends and draws nothing,
// as no line can be placed; a height taller than the window draws the bottom band only.
// Once the font measures again the next paint shows the history as usual.
TEST(Paint, EndsWhateverTheLineHeight) {
    struct Row {
        const char* name;
        int height;
        std::vector<std::u16string> bands;
    };
    const Row rows[] = {
        {"zero", 0, {}},
        {"minus one", -1, {}},
        {"minus a line", -12, {}},
        {"the most negative", INT32_MIN, {}},
        {"taller than the window", 101, {u"c"}},
        {"the largest", INT32_MAX, {u"c"}},
    };
    Program program(Com1::Pty, SmallWindow);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetHistory(u"");
        AppendHistory(u"a\rb\rc");
        headless::SetTextHeight(row.height);
        EXPECT_EQ(program.Bands(), row.bands);
        EXPECT_EQ(terminal.lineHeight, row.height);

        headless::SetTextHeight(12);
        EXPECT_EQ(program.Bands(), (std::vector<std::u16string>{u"c", u"b", u"a"}));
    }
}

// A view line far outside 0..199 (the keys and the scroll bar never set one) still ends
// the paint at once: scrolling back stops at the oldest unit.
TEST(Paint, EndsWhateverTheViewLine) {
    Program program(Com1::Pty, SmallWindow);
    SetHistory(u"");
    AppendHistory(u"first\rsecond");
    terminal.viewLine = INT32_MIN;
    EXPECT_EQ(program.Bands(), (std::vector<std::u16string>{u"f"}));
    terminal.viewLine = INT32_MAX;
    EXPECT_EQ(program.Bands(), (std::vector<std::u16string>{u"second", u"first"}));
}

// The painter draws the text up to the length the history keeps: a unit past the text's
// end (here standing where its terminator was) is never read.
TEST(Paint, DrawsUpToTheKeptLength) {
    Program program(Com1::Pty, SmallWindow);
    SetHistory(std::u16string(HISTORY_CAPACITY - 2, u'a') + u"\r");
    terminal.history[terminal.historyLength] = u'Z';
    terminal.column = 0x005A005A;  // "ZZ" should a read go on into the next field
    const std::vector<std::u16string> bands = program.Bands();
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(bands[0], u"");
    EXPECT_EQ(bands[1], std::u16string(HISTORY_CAPACITY - 2, u'a'));
}

enum class Input { Key, AltKey, Scroll };

struct ScrollRow {
    const char* name;
    Input input;
    UINT code;     // virtual key, or scroll-bar code
    int position;  // scroll-bar position (high word)
    int from;
    int to;
    bool repaint;  // whole area invalidated, thumb moved and focus taken
};

const ScrollRow kScrollRows[] = {
    {"End", Input::Key, VK_END, 0, 3, 199, true},
    {"Home", Input::Key, VK_HOME, 0, 150, 0, true},
    {"Up", Input::Key, VK_UP, 0, 100, 99, true},
    {"Up at the top stays", Input::Key, VK_UP, 0, 0, 0, true},
    {"Down", Input::Key, VK_DOWN, 0, 100, 101, true},
    {"Alt+Up from 5 stops at 0", Input::AltKey, VK_UP, 0, 5, 0, true},
    {"Alt+Up steps 10", Input::AltKey, VK_UP, 0, 100, 90, true},
    {"Alt+Down from 195 stops at 199", Input::AltKey, VK_DOWN, 0, 195, 199, true},
    {"Alt+Down steps 10", Input::AltKey, VK_DOWN, 0, 100, 110, true},
    {"Page Up is consumed", Input::Key, VK_PRIOR, 0, 150, 150, false},
    {"Page Down is consumed", Input::Key, VK_NEXT, 0, 150, 150, false},
    {"Left is consumed", Input::Key, VK_LEFT, 0, 150, 150, false},
    {"Right is consumed", Input::Key, VK_RIGHT, 0, 150, 150, false},
    {"line up", Input::Scroll, SB_LINEUP, 0, 100, 99, true},
    {"line down at the end stays", Input::Scroll, SB_LINEDOWN, 0, 199, 199, true},
    {"page up", Input::Scroll, SB_PAGEUP, 0, 100, 92, true},
    {"page up near the top stops at 0", Input::Scroll, SB_PAGEUP, 0, 5, 0, true},
    {"page down", Input::Scroll, SB_PAGEDOWN, 0, 100, 108, true},
    {"thumb position", Input::Scroll, SB_THUMBPOSITION, 50, 199, 50, true},
    {"thumb track 200 gives 199", Input::Scroll, SB_THUMBTRACK, 200, 100, 199, true},
    {"thumb track reads a signed position", Input::Scroll, SB_THUMBTRACK, 0xFFFF, 100, 0, true},
    {"SB_TOP changes nothing but repaints", Input::Scroll, SB_TOP, 0, 120, 120, true},
    {"end of scroll repaints too", Input::Scroll, SB_ENDSCROLL, 0, 120, 120, true},
};

TEST(Scroll, KeysAndScrollBarCodes) {
    Program program;
    ASSERT_TRUE(program.started());
    for (const ScrollRow& row : kScrollRows) {
        SCOPED_TRACE(row.name);
        terminal.viewLine = row.from;
        SetScrollPos(program.hwnd(), SB_VERT, 150, FALSE);
        SetFocus(nullptr);
        headless::ClearInvalidations();
        if (row.input == Input::Scroll) {
            LRESULT result = SendMessageW(
                program.hwnd(), WM_VSCROLL,
                MAKEWPARAM(static_cast<WORD>(row.code), static_cast<WORD>(row.position)), 0);
            EXPECT_EQ(result, 0);
        } else {
            program.Key(row.code, row.input == Input::AltKey);
        }
        EXPECT_EQ(terminal.viewLine, row.to);
        const std::vector<headless::Invalidation>& seen = headless::Invalidations();
        if (row.repaint) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_TRUE(SameRect(seen[0].rect, ClientArea(program.hwnd())));
            EXPECT_TRUE(seen[0].erase);
            EXPECT_EQ(GetFocus(), program.hwnd());
            if (row.to >= 5) {
                EXPECT_EQ(GetScrollPos(program.hwnd(), SB_VERT), row.to);
            }
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(GetFocus(), nullptr);
            EXPECT_EQ(GetScrollPos(program.hwnd(), SB_VERT), 150);
        }
    }
}

// Scrolling back shows older lines: after Up the newest line is gone from the bottom.
TEST(Scroll, KeysMoveThePaintedView) {
    Program program(Com1::Pty, SmallWindow);
    SetHistory(u"first\rsecond\rthird");
    program.Key(VK_UP);
    EXPECT_EQ(program.Bands(), (std::vector<std::u16string>{u"second", u"first"}));
    program.Key(VK_END);
    EXPECT_EQ(program.Bands(), (std::vector<std::u16string>{u"third", u"second", u"first"}));
}

}  // namespace
