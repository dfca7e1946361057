// The display history: appending, trimming the oldest units, never passing 5,000 units.
#include <random>

#include "spine_fixture.h"
#include "view/history.h"

namespace {

// `count` units that differ from position to position, so a shift by one shows.
std::u16string Filler(size_t count, char16_t base = 0x4E00) {
    std::u16string s;
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char16_t>(base + i % 5000));
    return s;
}

const std::u16string kHeld = Filler(4999);
const std::u16string kTwenty = Filler(20, 0x0400);
const std::u16string kNine = u"123456789";
const std::u16string kLong = Filler(7000, 0x0400);

struct Row {
    const char* name;
    std::u16string before;
    std::vector<std::u16string> texts;
    std::u16string after;
};

const Row kRows[] = {
    {"CR LF between two lines", u"abc", {u"\r\n", u"def"}, u"abc\r\ndef"},
    {"empty text changes nothing", u"abc", {u""}, u"abc"},
    {"empty text on an empty history", u"", {u""}, u""},
    {"filling to 4,999 units does not trim", Filler(4990), {kNine}, Filler(4990) + kNine},
    {"one unit more trims one", Filler(4990), {kNine, u"X"}, Filler(4990).substr(1) + kNine + u"X"},
    {"20 units onto a full history drop the 20 oldest", kHeld, {kTwenty}, kHeld.substr(20) + kTwenty},
    {"a text longer than what is held replaces it", u"abc", {Filler(4998, 0x0400)}, Filler(4998, 0x0400)},
    {"4,999 units onto one unit", u"a", {Filler(4999, 0x0400)}, Filler(4999, 0x0400)},
    {"a text of 5,000 units keeps its last 4,999", u"abc", {Filler(5000, 0x0400)},
     Filler(5000, 0x0400).substr(1)},
    {"a text of 7,000 units keeps its last 4,999", kHeld, {kLong}, kLong.substr(7000 - 4999)},
};

}  // namespace

class HistoryTest : public SpineTest {};

TEST_F(HistoryTest, AppendsAndTrims) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SetHistory(row.before);
        // The field after the buffer: a write past 5,000 units would change it.
        terminal.column = 0x5A5A5A5A;
        for (const std::u16string& text : row.texts) AppendHistory(text.c_str());
        EXPECT_EQ(History(), row.after);
        EXPECT_EQ(terminal.column, 0x5A5A5A5A);
    }
}

// Whatever is appended, the history is the newest part of everything appended so far.
TEST_F(HistoryTest, AlwaysHoldsTheNewestUnitsOfTheStream) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> shortLength(0, 140);
    std::u16string stream;
    terminal.column = 0x5A5A5A5A;
    for (int i = 0; i < 3000; ++i) {
        size_t length = i % 97 == 0 ? 259 : shortLength(random);
        std::u16string text = Filler(length, static_cast<char16_t>(0x20 + i % 90));
        stream += text;
        AppendHistory(text.c_str());
        std::u16string held = History();
        ASSERT_LE(held.size(), 4999u);
        ASSERT_EQ(held, stream.substr(stream.size() - held.size())) << "after append " << i;
        // Once full, a trim leaves as many units as before the append.
        if (stream.size() >= 5000) {
            ASSERT_GE(held.size(), 4999u - 259u);
        }
    }
    EXPECT_EQ(terminal.column, 0x5A5A5A5A);
}

// Appending never writes past the history's block: the field after the home block in the
// state record keeps its sentinel, however the text lies in the block when the append
// comes (at the block's front, or slid on to the block's end by units appended and dropped
// one by one, so the append takes the text back to the front).
TEST_F(HistoryTest, NeverWritesPastTheBlock) {
    const std::u16string held = Filler(4999);
    struct Row {
        const char* name;
        size_t slide;  // units appended (and as many dropped) one by one before
        std::u16string text;
    };
    const Row rows[] = {
        {"at the front, one unit appended", 0, u"X"},
        {"at the front, twenty units appended", 0, kTwenty},
        {"at the front, 4,999 units appended", 0, Filler(4999, 0x0400)},
        {"at the block's end, one unit appended", 1250, u"X"},
        {"at the block's end, twenty units appended", 1250, kTwenty},
        {"at the block's end, 4,999 units appended", 1250, Filler(4999, 0x0400)},
        {"one unit before the block's end, twenty units appended", 1249, kTwenty},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetHistory(held);
        for (size_t i = 0; i < row.slide; ++i) AppendHistory(held.substr(i, 1).c_str());
        const std::u16string before = held.substr(row.slide) + held.substr(0, row.slide);
        ASSERT_EQ(History(), before);
        terminal.column = 0x5A5A5A5A;
        AppendHistory(row.text.c_str());
        EXPECT_EQ(terminal.column, 0x5A5A5A5A);
        EXPECT_EQ(History(), before.substr(row.text.size()) + row.text);
        EXPECT_EQ(terminal.historyLength, 4999u);
    }
}
