// The display history: appending, trimming the oldest units, never passing 5,000 units.
#include <random>

#include "spine_fixture.h"
#include "view/colours.h"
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

namespace {

// What the history must hold, written the plainest way: the text and each unit's colours.
struct Model {
    size_t capacity;
    std::u16string text;
    std::vector<WORD> colours;
    void Append(const std::u16string& t, WORD c) {
        if (t.size() >= capacity) {
            text = t.substr(t.size() - (capacity - 1));
            colours.assign(text.size(), c);
            return;
        }
        if (text.size() + t.size() >= capacity) {
            const size_t drop = std::min(t.size(), text.size());
            text.erase(0, drop);
            colours.erase(colours.begin(), colours.begin() + static_cast<long>(drop));
        }
        text += t;
        colours.insert(colours.end(), t.size(), c);
    }
};

uint32_t LineEnds(const std::u16string& s) {
    uint32_t n = 0;
    for (char16_t u : s) n += u < 0x20;
    return n;
}

// Compares the history (text, colours, kept length and line ends) with the model.
void ExpectModel(const Model& m) {
    ASSERT_EQ(terminal.historyLength, m.text.size());
    ASSERT_EQ(History(), m.text);
    ASSERT_EQ(terminal.historyLines, LineEnds(m.text));
    for (size_t i = 0; i < m.text.size(); ++i)
        ASSERT_EQ(HistoryColours(static_cast<int32_t>(i)), m.colours[i]) << "unit " << i;
}

}  // namespace

// At the first size and at larger ones the history trims exactly as the model does, its
// line ends counted and its colours beside their units, while the text slides through its
// block and goes back to the block's front many times over.
TEST_F(HistoryTest, TrimsAsTheModelAtEverySize) {
    struct Row {
        const char* name;
        uint32_t capacity;
        size_t appends;
        size_t longest;  // units of the longest text appended
        bool coloured;
    };
    const Row rows[] = {
        {"5,000 units, the view's colours", 5000, 4000, 140, false},
        {"5,000 units, coloured", 5000, 4000, 140, true},
        {"5,001 units, coloured", 5001, 4000, 140, true},
        {"8,000 units, texts up to 259 units", 8000, 6000, 259, true},
        {"65,536 units, coloured", 65536, 20000, 140, true},
        {"8,000 units, texts longer than the history", 8000, 200, 9000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(SetHistoryCapacity(row.capacity));
        ClearHistory();
        Model model{row.capacity, u"", {}};
        std::mt19937 random(7);
        std::uniform_int_distribution<size_t> length(0, row.longest);
        for (size_t i = 0; i < row.appends; ++i) {
            std::u16string text = Filler(length(random), static_cast<char16_t>(0x20 + i % 90));
            if (i % 3 == 0 && !text.empty()) text.back() = u'\r';
            const WORD colours = row.coloured ? static_cast<WORD>(i % 7) : COLOURS_DEFAULT;
            AppendHistoryColoured(text.c_str(), colours);
            model.Append(text, colours);
            if (i % 97 == 0 || i + 1 == row.appends) {
                ASSERT_NO_FATAL_FAILURE(ExpectModel(model));
            }
            ASSERT_EQ(terminal.historyLength, model.text.size());
        }
        EXPECT_EQ(terminal.history[terminal.historyLength], 0);
        ASSERT_TRUE(SetHistoryCapacity(HISTORY_CAPACITY));
    }
}

// A new size keeps the newest text that fits, with its colours and line ends; a size out
// of range is refused and changes nothing.
TEST_F(HistoryTest, ANewSizeKeepsTheNewestText) {
    struct Row {
        const char* name;
        uint32_t from, to;
        BOOL taken;
        size_t held;  // units held before
        size_t kept;  // units kept after
    };
    const Row rows[] = {
        {"5,000 to 100,000", 5000, 100000, 1, 4999, 4999},
        {"100,000 to 5,000", 100000, 5000, 1, 90000, 4999},
        {"100,000 to 8,000", 100000, 8000, 1, 90000, 7999},
        {"100,000 to 16 Mi", 100000, HISTORY_CAPACITY_MAX, 1, 90000, 90000},
        {"8,000 to 8,000", 8000, 8000, 1, 3000, 3000},
        {"4,999 refused", 8000, 4999, 0, 7000, 7000},
        {"16 Mi and one refused", 8000, HISTORY_CAPACITY_MAX + 1, 0, 7000, 7000},
        {"0 refused", 8000, 0, 0, 7000, 7000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(SetHistoryCapacity(row.from));
        ClearHistory();
        Model model{row.from, u"", {}};
        for (size_t at = 0; at < row.held; at += 100) {
            std::u16string text = Filler(std::min<size_t>(100, row.held - at), static_cast<char16_t>(0x4E00 + at % 300));
            text.back() = u'\r';
            AppendHistoryColoured(text.c_str(), static_cast<WORD>(at % 5));
            model.Append(text, static_cast<WORD>(at % 5));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectModel(model));
        EXPECT_EQ(SetHistoryCapacity(row.to), row.taken);
        EXPECT_EQ(HistoryCapacity(), row.taken ? row.to : row.from);
        model.text.erase(0, row.held - row.kept);
        model.colours.erase(model.colours.begin(), model.colours.begin() + static_cast<long>(row.held - row.kept));
        ASSERT_NO_FATAL_FAILURE(ExpectModel(model));
        // Appending goes on at the new size.
        model.capacity = HistoryCapacity();
        AppendHistoryColoured(u"new\r", 3);
        model.Append(u"new\r", 3);
        ASSERT_NO_FATAL_FAILURE(ExpectModel(model));
        ASSERT_TRUE(SetHistoryCapacity(HISTORY_CAPACITY));
    }
}
