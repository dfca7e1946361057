// Drawing a history line in runs of its colours, with what Find found highlighted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "view/colours.h"
#include "view/drawline.h"

namespace {

const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(205, 0, 0);
const COLORREF kBlue = RGB(0, 0, 238);
const COLORREF kFoundText = FOUND_TEXT_COLOUR;
const COLORREF kFoundBack = FOUND_BACK_COLOUR;

// Text 12 px high, each unit 6 px wide; bands from the bottom of a 100 px client area.
void SmallWindow() {
    headless::SetClientSize(320, 100);
    headless::SetTextHeight(12);
    headless::SetCommandBarHeight(26);
}

struct Piece {
    std::u16string text;
    COLORREF text_colour = CLR_INVALID;
    COLORREF back_colour = CLR_INVALID;
};

// A DrawTextW call that put units on screen: its band counted from the bottom, where the
// run starts and the hdc's colours.
struct Drawn {
    int band;
    std::u16string text;
    LONG left;
    COLORREF text_colour;
    COLORREF back_colour;
    int back_mode;
    bool operator==(const Drawn&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Drawn& d) {
    return out << "band " << d.band << " '" << std::string(d.text.begin(), d.text.end())
               << "' at " << d.left << " text " << std::hex << d.text_colour << " back "
               << d.back_colour << std::dec << " mode " << d.back_mode;
}

// The history made of `pieces` appended in their colours, as the pump appends them.
void FillHistory(const std::vector<Piece>& pieces) {
    SetHistory(u"");
    if (terminal.historyColours != nullptr)
        std::memset(terminal.historyColours, 0, HISTORY_CAPACITY * sizeof(WORD));
    for (const Piece& p : pieces)
        AppendHistoryColoured(p.text.c_str(), InternColours(p.text_colour, p.back_colour));
}

TEST(DrawLine, RunsOfColourAndTheFoundRange) {
    struct Row {
        const char* name;
        std::vector<Piece> pieces;
        uint64_t dropped;  // units dropped before the history's first one
        uint64_t found_start;
        DWORD found_units;
        std::vector<Drawn> drawn;  // every call with units, bottom band first
    };
    const Row rows[] = {
        {"view's colours: one band as before", {{u"plain"}}, 0, 0, 0,
         {{0, u"plain", 0, kBlack, kWhite, TRANSPARENT}}},
        {"runs at the width of the units before",
         {{u"ab", kRed}, {u"cd"}, {u"ef", kWhite, kBlue}}, 0, 0, 0,
         {{0, u"ab", 0, kRed, kWhite, TRANSPARENT},
          {0, u"cd", 12, kBlack, kWhite, TRANSPARENT},
          {0, u"ef", 24, kWhite, kBlue, OPAQUE}}},
        {"back colour alone over the view's text colour", {{u"x", CLR_INVALID, kRed}}, 0, 0, 0,
         {{0, u"x", 0, kBlack, kRed, OPAQUE}}},
        {"coloured line, plain line above it in one band",
         {{u"old\r"}, {u"new", kRed}}, 0, 0, 0,
         {{0, u"new", 0, kRed, kWhite, TRANSPARENT},
          {1, u"old", 0, kBlack, kWhite, TRANSPARENT}}},
        {"found range across two runs", {{u"abc", kRed}, {u"def"}}, 0, 2, 3,
         {{0, u"ab", 0, kRed, kWhite, TRANSPARENT},
          {0, u"cde", 12, kFoundText, kFoundBack, OPAQUE},
          {0, u"f", 30, kBlack, kWhite, TRANSPARENT}}},
        {"found range in a line of the view's colours", {{u"hello world"}}, 0, 6, 5,
         {{0, u"hello ", 0, kBlack, kWhite, TRANSPARENT},
          {0, u"world", 36, kFoundText, kFoundBack, OPAQUE}}},
        {"found range on another line leaves this one a band", {{u"one\rtwo"}}, 0, 0, 3,
         {{0, u"two", 0, kBlack, kWhite, TRANSPARENT},
          {1, u"one", 0, kFoundText, kFoundBack, OPAQUE}}},
        {"found range from before the history's start", {{u"xyz"}}, 1000, 998, 4,
         {{0, u"xy", 0, kFoundText, kFoundBack, OPAQUE},
          {0, u"z", 12, kBlack, kWhite, TRANSPARENT}}},
        {"found range wholly dropped", {{u"xyz"}}, 1000, 990, 10,
         {{0, u"xyz", 0, kBlack, kWhite, TRANSPARENT}}},
        {"found range just past the line", {{u"xyz"}}, 1000, 1003, 2,
         {{0, u"xyz", 0, kBlack, kWhite, TRANSPARENT}}},
    };
    Program program(Com1::Pty, SmallWindow);
    ASSERT_TRUE(program.started());
    const RECT client = ClientArea(program.hwnd());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillHistory(row.pieces);
        terminal.historyDropped = row.dropped;
        terminal.foundStart = row.found_start;
        terminal.foundUnits = row.found_units;
        std::vector<Drawn> drawn;
        const std::vector<headless::DrawCall> calls = program.Paint();
        for (const headless::DrawCall& call : calls) {
            // Every run stands on its band, up to the client's right edge.
            EXPECT_EQ(call.band.right, client.right);
            EXPECT_EQ(call.band.bottom - call.band.top, 12);
            EXPECT_EQ(call.format, static_cast<UINT>(DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX));
            if (call.text.empty()) {
                // An empty line is drawn as before: in the view's colours, the whole band.
                EXPECT_EQ(call.band.left, client.left);
                EXPECT_EQ(call.textColour, kBlack);
                EXPECT_EQ(call.backMode, TRANSPARENT);
                continue;
            }
            drawn.push_back({static_cast<int>((client.bottom - call.band.bottom) / 12), call.text,
                             call.band.left, call.textColour, call.backColour, call.backMode});
        }
        EXPECT_EQ(drawn, row.drawn);
    }
    terminal.foundUnits = 0;
    terminal.historyDropped = 0;
}

// Without a colour table and a found range, the painter draws exactly one call per band.
TEST(DrawLine, ViewColoursDrawOneCallPerBand) {
    Program program(Com1::Pty, SmallWindow);
    ASSERT_TRUE(program.started());
    ASSERT_EQ(terminal.historyColours, nullptr);
    SetHistory(u"a\rb\rc");
    const std::vector<headless::DrawCall> calls = program.Paint();
    ASSERT_EQ(calls.size(), 6u);  // six bands fit between the bar and the bottom
    for (const headless::DrawCall& call : calls) {
        EXPECT_EQ(call.band.left, 0);
        EXPECT_EQ(call.textColour, kBlack);
        EXPECT_EQ(call.backMode, TRANSPARENT);
    }
}

}  // namespace
