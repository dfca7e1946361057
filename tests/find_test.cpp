// Finding a text in the history: the search itself over a history as the pump leaves it,
// then the program played as a user on the headless backend: Ctrl+F and the Find dialog,
// Enter and Shift+Enter in it, F3 and Shift+F3 through the real message loop, the found
// range in the record and the view scrolled to it.
#include "view/find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "support/dialog_user.h"
#include "view/paint.h"

namespace {

TEST(FindInHistory, FindsTheTextAsTheViewShowsIt) {
    struct Row {
        const char* name;
        std::u16string history;
        std::u16string text;
        int32_t from;  // -1: the history's end
        bool older;
        int32_t start;  // -1: none
        DWORD units;
    };
    const std::u16string wrap(1, char16_t{WRAP_MARK});
    const Row rows[] = {
        {"across a wrapped line", u"xx ab" + wrap + u"c yy", u"abc", -1, true, 3, 4},
        {"not from a wrap mark on", wrap + u"abc", u"abc", -1, true, 1, 3},
        {"ASCII in either case", u"Hello WORLD", u"world", -1, true, 6, 5},
        {"Latin-1 in either case", u"Grüße: GRÜSSE", u"grüsse", -1, true, 7, 6},
        {"Cyrillic in either case", u"ответ: ПРИВЕТ", u"привет", -1, true, 7, 6},
        {"č as the history keeps it", u"x c\u030C y", u"\u010C", -1, true, 2, 2},
        {"no match", u"abc abd", u"abe", -1, true, -1, 0},
        {"a hard line end breaks a match", u"ab\rc", u"abc", -1, true, -1, 0},
        {"cut at the history's end", u"xxab", u"abc", -1, true, -1, 0},
        {"an empty history", u"", u"a", -1, true, -1, 0},
        {"an empty text", u"abc", u"", -1, true, -1, 0},
        {"older: the newest before `from`", u"ab ab ab", u"AB", 6, true, 3, 2},
        {"older: none before the first", u"ab ab ab", u"ab", 0, true, -1, 0},
        {"newer: the oldest at `from` or after", u"ab ab ab", u"ab", 1, false, 3, 2},
        {"newer: none after the last", u"ab ab ab", u"ab", 7, false, -1, 0},
        {"newer from before the history's front", u"ab ab", u"ab", -40, false, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetHistory(r.history);
        const int32_t from =
            r.from < 0 && r.older ? static_cast<int32_t>(r.history.size()) : r.from;
        DWORD units = 0;
        EXPECT_EQ(FindInHistory(r.text.c_str(), from, r.older, &units), r.start);
        if (r.start >= 0) {
            EXPECT_EQ(units, r.units);
        }
    }
}

// Where the view and the found range stand.
struct Seen {
    int32_t viewLine;
    uint64_t foundStart;
    DWORD foundUnits;
    std::u16string note;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "view " << s.viewLine << ", found " << s.foundStart << "+" << s.foundUnits
               << ", note of " << s.note.size() << " units";
}
Seen Now(const std::u16string& note = u"") {
    return {terminal.viewLine, terminal.foundStart, terminal.foundUnits, note};
}

// Lines from the oldest: "alpha one" has four hard line ends after it, "ALPHA two" two.
const std::u16string kHistory = u"alpha one\rbeta\rALPHA two\rgamma\r";

TEST(Find, CtrlFAsksForTheTextAndEnterWalksThroughTheMatches) {
    Program program;
    ASSERT_TRUE(program.started());
    SetHistory(kHistory);
    // Places count from the first unit ever appended: the program's start lines went before.
    const uint64_t base = terminal.historyDropped;
    const int32_t newest = NewestViewLine();
    std::vector<Seen> seen;
    auto key = [](UINT vk, bool shift, std::u16string typed) {
        return [=](HWND d) { headless::PostKey(d, vk, false, typed, shift); };
    };
    auto look = [&](HWND d) { seen.push_back(Now(headless::ControlText(d, IDC_NOTE))); };
    User user({{
        [](HWND d) { EXPECT_TRUE(headless::TypeText(d, IDC_VALUE, u"Alpha")); },
        key(VK_RETURN, false, u"\r"),
        look,  // the newest match above the view's bottom
        key(VK_RETURN, false, u"\r"),
        look,  // the older one
        key(VK_RETURN, false, u"\r"),
        look,  // none older: said, nothing moves
        key(VK_RETURN, true, u"\r"),
        look,  // Shift+Enter: the newer one
        [](HWND d) { EXPECT_TRUE(headless::PressButton(d, ID_FIND_NEWER)); },
        look,
        [](HWND d) { EXPECT_TRUE(headless::PressButton(d, ID_FIND_OLDER)); },
        look,
        [](HWND d) { EXPECT_TRUE(headless::TypeText(d, IDC_VALUE, u"")); },
        key(VK_RETURN, false, u"\r"),
        look,  // nothing to find: said
        key(VK_ESCAPE, false, u"\x1b"),
    }});
    const HWND focus = GetFocus();
    headless::PostKey(program.hwnd(), 'F', false, u"\x06", false, true);
    program.Run();
    EXPECT_EQ(user.opened(), 1);
    EXPECT_EQ(user.caption(), u"Find");
    const std::u16string notFound = u"Nicht gefunden.";
    const std::vector<Seen> expected = {
        {newest - 2, base + 15, 5, u""},
        {newest - 4, base + 0, 5, u""},
        {newest - 4, base + 0, 5, notFound},
        {newest - 2, base + 15, 5, u""},
        {newest - 2, base + 15, 5, notFound},
        {newest - 4, base + 0, 5, u""},
        {newest - 4, base + 0, 5, u"Bitte einen Text eingeben."},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(History().find(u"\x06") == std::u16string::npos) << "Ctrl+F types nothing";
    EXPECT_EQ(GetFocus(), focus) << "the focus is back where it was";
}

// F3 and Shift+F3 go on with the text searched last, with the dialog closed; a match whose
// front trimming dropped keeps its absolute place, and no match moves nothing.
TEST(Find, F3AndShiftF3GoOnAcrossTrimming) {
    Program program;
    ASSERT_TRUE(program.started());
    // As kHistory, with a long line between the matches, so that trimming can take the
    // older one and leave the newer one, at 211, whole.
    SetHistory(u"alpha one\r" + std::u16string(200, u'b') + u"\rALPHA two\rgamma\r");
    const uint64_t base = terminal.historyDropped;
    const int32_t newest = NewestViewLine();
    auto f3 = [&](bool shift) {
        headless::PostKey(program.hwnd(), VK_F3, false, u"", shift);
        program.Run();
        return Now();
    };
    {
        User user({{[](HWND d) { EXPECT_TRUE(headless::TypeText(d, IDC_VALUE, u"alpha")); },
                    [](HWND d) { headless::PostKey(d, VK_ESCAPE, false, u"\x1b"); }}});
        EXPECT_EQ(f3(false), (Seen{newest, 0, 0, u""})) << "nothing searched yet: the dialog";
        EXPECT_EQ(user.opened(), 1);
    }
    // Escape searched nothing; typing the text in the dialog is what Enter would search.
    ASSERT_TRUE(FindStep(program.hwnd(), u"alpha", TRUE));
    EXPECT_EQ(Now(), (Seen{newest - 2, base + 211, 5, u""}));
    EXPECT_EQ(f3(false), (Seen{newest - 4, base + 0, 5, u""}));
    EXPECT_EQ(f3(true), (Seen{newest - 2, base + 211, 5, u""}));
    EXPECT_EQ(f3(false), (Seen{newest - 4, base + 0, 5, u""}));
    EXPECT_TRUE(headless::MessageBoxes().empty());

    // The history's front goes, "alpha one" with it.
    while (terminal.historyDropped < base + 12) AppendHistory(u"-\r");
    ASSERT_LT(terminal.historyDropped, base + 211u);
    const std::u16string history = History();
    const size_t at = static_cast<size_t>(base + 211 - terminal.historyDropped);
    ASSERT_EQ(history.find(u"alpha"), std::u16string::npos);
    ASSERT_EQ(history.substr(at, 5), u"ALPHA");
    const int32_t lineEnds =
        static_cast<int32_t>(std::count_if(history.begin() + static_cast<ptrdiff_t>(at),
                                           history.end(), [](char16_t u) { return u < 0x20; }));
    const int32_t expectedLine = std::max(0, NewestViewLine() - lineEnds);
    EXPECT_EQ(f3(true), (Seen{expectedLine, base + 211, 5, u""}))
        << "the same place as before trimming";
    EXPECT_EQ(f3(false), (Seen{expectedLine, base + 211, 5, u""})) << "nothing older is left";
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, u"Nicht gefunden.");
}

}  // namespace
