// View > Scroll-back...: the history's size chosen in the dialog and kept between runs, a
// large history scrolled by keys and the scroll bar to every line, a 16 Mi history fed a
// flood through the pump, and what memory the sizes take.
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "line/settings.h"
#include "platform/core/core.h"
#include "program_fixture.h"
#include "support/dialog_user.h"
#include "support/sanitizer.h"
#include "view/colours.h"
#include "view/history.h"
#include "view/paint.h"
#include "view/scrollback.h"

namespace {

// Client area 100 px high, text 12 px, command bar 26 px: six bands fit.
void SmallWindow() {
    headless::SetClientSize(320, 100);
    headless::SetTextHeight(12);
    headless::SetCommandBarHeight(26);
}

// Line n as the tests write it: "L" and n in nine digits.
std::u16string Line(size_t n) {
    char digits[16];
    snprintf(digits, sizeof digits, "L%09zu", n);
    return std::u16string(digits, digits + 10);
}

// Appends lines first..last, each ended by CR, in batches as the pump would.
void AppendLines(size_t first, size_t last) {
    std::u16string batch;
    for (size_t n = first; n <= last; ++n) {
        batch += Line(n) + u"\r";
        if (batch.size() > 120 || n == last) {
            AppendHistory(batch.c_str());
            batch.clear();
        }
    }
}

// The process's resident memory in kB.
long ResidentKb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f) != nullptr)
        if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
    fclose(f);
    return kb;
}

SCROLLINFO BarInfo() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS;
    GetScrollInfo(terminal.hMainWnd, SB_VERT, &info);
    return info;
}

// Puts the history back to its first size, so the next program's cleared record leaves
// no block behind.
struct FirstSizeAfter {
    ~FirstSizeAfter() { SetHistoryCapacity(HISTORY_CAPACITY); }
};

}  // namespace

// The dialog shows the size in force; a size that fits is taken (the text held stays) and
// kept; a size out of range or not a number keeps the dialog open and the note says so.
TEST(ScrollBack, TheDialogTakesKeepsOrRefusesTheSize) {
    struct Row {
        const char* name;
        std::vector<Step> steps;  // after the shown size is read
        std::u16string note;            // read before Cancel when the size is refused
        uint32_t capacity;
        const char* kept;  // the registry's line, or null for none
    };
    const std::u16string bad = u"Scroll-back: 5000 to 16777216 units, digits only.";
    const Row rows[] = {
        {"100000", {Type(IDC_VALUE, u"100000"), Press(IDOK)}, u"", 100000,
         "\"ScrollBack\"=dword:000186a0\n"},
        {"16777216", {Type(IDC_VALUE, u"16777216"), Press(IDOK)}, u"",
         HISTORY_CAPACITY_MAX, "\"ScrollBack\"=dword:01000000\n"},
        {"5000", {Type(IDC_VALUE, u"5000"), Press(IDOK)}, u"", 5000,
         "\"ScrollBack\"=dword:00001388\n"},
        {"4999", {Type(IDC_VALUE, u"4999"), Press(IDOK)}, bad, 5000, nullptr},
        {"16777217", {Type(IDC_VALUE, u"16777217"), Press(IDOK)}, bad, 5000, nullptr},
        {"999999999", {Type(IDC_VALUE, u"999999999"), Press(IDOK)}, bad, 5000, nullptr},
        {"nothing", {Type(IDC_VALUE, u""), Press(IDOK)}, bad, 5000, nullptr},
        {"cancelled", {}, u"", 5000, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScratchConfig config;
        auto program = std::make_unique<Program>(Com1::Pty, std::function<void()>{}, true);
        ASSERT_TRUE(program->started());
        FirstSizeAfter restore;
        AppendLines(1, 300);
        const std::u16string before = History();
        std::u16string shown, note = u"#";
        std::vector<Step> steps = {ReadControl(IDC_VALUE, &shown)};
        steps.insert(steps.end(), r.steps.begin(), r.steps.end());
        const bool refused = r.kept == nullptr;
        if (refused) {
            steps.push_back(ReadControl(IDC_NOTE, &note));
            steps.push_back(Press(IDCANCEL));
        }
        User user({steps});
        program->Command(ID_SCROLLBACK);
        EXPECT_EQ(user.opened(), 1);
        EXPECT_EQ(user.caption(), u"Scroll-back");
        EXPECT_EQ(shown, u"5000");
        if (refused) {
            EXPECT_EQ(note, r.note);
        }
        EXPECT_EQ(HistoryCapacity(), r.capacity);
        EXPECT_EQ(History(), before);
        program->Close();
        const std::string file = ReadFileBytes(config.File());
        if (r.kept != nullptr) {
            EXPECT_NE(file.find(r.kept), std::string::npos) << file;
        } else {
            EXPECT_EQ(file.find("ScrollBack"), std::string::npos) << file;
        }
    }
}

// A kept size is the history's size at the next start; one out of range, or any with
// --defaults, leaves the first size.
TEST(ScrollBack, AKeptSizeIsTakenAtStart) {
    struct Row {
        const char* name;
        const char* value;
        const char16_t* commandLine;
        uint32_t capacity;
    };
    const Row rows[] = {
        {"100000", "dword:000186a0", u"", 100000},
        {"16 Mi", "dword:01000000", u"", HISTORY_CAPACITY_MAX},
        {"4999 passed over", "dword:00001387", u"", 5000},
        {"16 Mi and one passed over", "dword:01000001", u"", 5000},
        {"not a number passed over", "\"100000\"", u"", 5000},
        {"--defaults", "dword:000186a0", u"--defaults", 5000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScratchConfig config;
        std::filesystem::create_directories(std::filesystem::path(config.File()).parent_path());
        WriteFileBytes(config.File(), std::string("[HKEY_CURRENT_USER\\Software\\Kavlon]\n") +
                                          "\"ScrollBack\"=" + r.value + "\n");
        Program program(Com1::Pty, [&] { terminal.commandLine = r.commandLine; }, true);
        ASSERT_TRUE(program.started());
        FirstSizeAfter restore;
        EXPECT_EQ(HistoryCapacity(), r.capacity);
        EXPECT_EQ(History(), u"\nÖffne COM1: 8N1\rPort geöffnet.\r");
    }
}

// Memory that cannot be had keeps the size in force and its text, and the history says
// so; the dialog stays open and its note says so too.
TEST(ScrollBack, MemoryThatCannotBeHadKeepsTheSize) {
    // AddressSanitizer reserves its shadow memory up front and ends the process when an
    // address-space limit refuses a block, instead of answering null.
    if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit under AddressSanitizer";
    Program program;
    ASSERT_TRUE(program.started());
    FirstSizeAfter restore;
    AppendLines(1, 100);
    const std::u16string before = History();
    std::u16string note;
    User user({{Type(IDC_VALUE, u"16777216"), Press(IDOK),
                      ReadControl(IDC_NOTE, &note), Press(IDCANCEL)}});
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &was), 0);
    // Room for what the process has now and a little more, not for a 40 MiB block.
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    ASSERT_EQ(fscanf(statm, "%ld", &pages), 1);
    fclose(statm);
    rlimit tight = was;
    tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                     (16u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    program.Command(ID_SCROLLBACK);
    setrlimit(RLIMIT_AS, &was);
    EXPECT_EQ(note, u"Not enough memory for so many units; the size stays.");
    EXPECT_EQ(HistoryCapacity(), 5000u);
    EXPECT_EQ(History(), before + u"\r\nZu wenig Speicher für 16777216 Zeichen Verlauf; es "
                                  u"bleiben 5000.\r\n");
}

// The sizes take the memory they say: the text's block is the size and a quarter more; the
// colours' block comes with the first coloured unit and is as large; the first size takes
// none from the heap.
TEST(ScrollBack, MemoryAsTheSizeSays) {
    // AddressSanitizer's allocator keeps no mallinfo2 statistics.
    if (kAddressSanitizer) GTEST_SKIP() << "no allocator statistics under AddressSanitizer";
    Program program;
    ASSERT_TRUE(program.started());
    FirstSizeAfter restore;
    const size_t units = HistoryBlockUnits(HISTORY_CAPACITY_MAX);
    EXPECT_EQ(units, 16777216u + 4194304u + 1u);
    const size_t before = mallinfo2().hblkhd;
    ASSERT_TRUE(SetHistoryCapacity(HISTORY_CAPACITY_MAX));
    const size_t text = mallinfo2().hblkhd - before;
    EXPECT_GE(text, units * sizeof(WCHAR));
    EXPECT_LE(text, units * sizeof(WCHAR) + 8192);
    AppendHistoryColoured(u"red\r", InternColours(RGB(255, 0, 0), CLR_INVALID));
    const size_t both = mallinfo2().hblkhd - before;
    EXPECT_GE(both, units * (sizeof(WCHAR) + sizeof(WORD)));
    EXPECT_LE(both, units * (sizeof(WCHAR) + sizeof(WORD)) + 16384);
    ASSERT_TRUE(SetHistoryCapacity(HISTORY_CAPACITY));
    EXPECT_LE(mallinfo2().hblkhd, before + 8192);
}

// A history larger than the first size reaches every line: End the newest, Home the
// oldest, the keys and the bar in between, the bar's range as long as the lines; a view
// scrolled back keeps its text while lines come and go, a view at the bottom follows.
TEST(ScrollBack, EveryLineOfALargeHistoryIsReached) {
    Program program(Com1::Pty, SmallWindow);
    ASSERT_TRUE(program.started());
    FirstSizeAfter restore;
    ASSERT_TRUE(SetHistoryCapacity(1u << 20));
    ClearHistory();
    AppendLines(1, 50000);  // 550,000 units: nothing is trimmed yet
    ASSERT_EQ(NewestViewLine(), 50000);
    EXPECT_EQ(terminal.viewLine, 50000);  // it followed the newest line
    EXPECT_EQ(program.Bands(), (std::vector<std::u16string>{u"", Line(50000), Line(49999),
                                                            Line(49998), Line(49997), Line(49996)}));
    EXPECT_EQ(BarInfo().nMin, 0);
    EXPECT_EQ(BarInfo().nMax, 50000);

    struct Row {
        const char* name;
        std::function<void()> act;
        int32_t viewLine;
        std::u16string bottom;  // the bottom band's text
    };
    const Row rows[] = {
        {"Home", [&] { program.Key(VK_HOME); }, 0, Line(1)},
        {"Down", [&] { program.Key(VK_DOWN); }, 1, Line(2)},
        {"Alt+Down", [&] { program.Key(VK_DOWN, true); }, 11, Line(12)},
        {"thumb dragged past 32,767",
         [&] { platform::ScrollAction(program.hwnd(), SB_THUMBTRACK, 40000); program.Run(); },
         40000, Line(40001)},
        {"thumb released at 45,000",
         [&] { platform::ScrollAction(program.hwnd(), SB_THUMBPOSITION, 45000); program.Run(); },
         45000, Line(45001)},
        {"Up", [&] { program.Key(VK_UP); }, 44999, Line(45000)},
        {"End", [&] { program.Key(VK_END); }, 50000, u""},
        {"page up", [&] { SendMessageW(program.hwnd(), WM_VSCROLL, SB_PAGEUP, 0); }, 49992,
         Line(49993)},
        {"thumb at 20,000 as a 16-bit position",
         [&] { SendMessageW(program.hwnd(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 20000), 0); },
         20000, Line(20001)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.act();
        EXPECT_EQ(terminal.viewLine, r.viewLine);
        EXPECT_EQ(BarInfo().nPos, r.viewLine);
        const std::vector<std::u16string> bands = program.Bands();
        ASSERT_FALSE(bands.empty());
        EXPECT_EQ(bands[0], r.bottom);
    }

    // Scrolled back: new lines, and the trimming of the oldest, leave the view's text.
    AppendLines(50001, 110000);  // 1,210,000 units, 1 Mi held: lines up to about 14,700 go
    EXPECT_GT(terminal.historyDropped, 0u);
    EXPECT_EQ(program.Bands()[0], Line(20001));
    EXPECT_EQ(BarInfo().nMax, NewestViewLine());
    // At the bottom: the view follows the newest line.
    program.Key(VK_END);
    AppendLines(110001, 110002);
    EXPECT_EQ(terminal.viewLine, NewestViewLine());
    EXPECT_EQ(program.Bands()[1], Line(110002));
    // The oldest line held, cut at its start by the trim, is drawn at Home.
    program.Key(VK_HOME);
    const std::u16string held = History();
    EXPECT_EQ(program.Bands(), (std::vector<std::u16string>{held.substr(0, held.find(u'\r'))}));
}

// A 16 Mi history fed 64 MB through the pump from a pty: it holds the stream's newest
// text, its first and last lines are reached and drawn, and memory grows by its blocks.
TEST(ScrollBack, AFloodFillsALargeHistory) {
    Program program(Com1::Pty, SmallWindow);
    ASSERT_TRUE(program.started());
    FirstSizeAfter restore;
    const long residentBefore = ResidentKb();
    ASSERT_TRUE(SetHistoryCapacity(HISTORY_CAPACITY_MAX));
    ClearHistory();
    const size_t lines = (64u << 20) / 12;  // "L" + nine digits + CR LF: 12 bytes a line
    std::atomic<bool> stop{false};
    std::atomic<size_t> sent{0};
    const int master = program.pty().master();
    std::thread writer([&] {
        std::string chunk;
        size_t n = 1, at = 0;
        while (!stop && (n <= lines || at < chunk.size())) {
            if (at == chunk.size()) {
                chunk.clear();
                at = 0;
                for (; n <= lines && chunk.size() < 60000; ++n) {
                    char text[16];
                    snprintf(text, sizeof text, "L%09zu\r\n", n);
                    chunk += text;
                }
            }
            pollfd p{master, POLLOUT, 0};
            poll(&p, 1, 20);
            const ssize_t w = write(master, chunk.data() + at, chunk.size() - at);
            if (w > 0) {
                at += static_cast<size_t>(w);
                sent += static_cast<size_t>(w);
            }
        }
    });
    // Every line shows as its ten characters and CR; the pump is done when all are in.
    const uint64_t start = terminal.historyDropped + terminal.historyLength;
    const uint64_t shown = static_cast<uint64_t>(lines) * 11;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (terminal.historyDropped + terminal.historyLength - start < shown &&
           std::chrono::steady_clock::now() < deadline)
        program.Tick();
    stop = true;
    writer.join();
    ASSERT_EQ(sent.load(), lines * 12);
    ASSERT_EQ(terminal.historyDropped + terminal.historyLength - start, shown);
    // The text's block (no colours came), and room for the receive queue and the pump.
    const long blockKb = static_cast<long>(HistoryBlockUnits(HISTORY_CAPACITY_MAX) * 2 / 1024);
    EXPECT_LE(ResidentKb() - residentBefore, blockKb + 16 * 1024);

    // The history is the newest text of the stream (the LF dropped), its length at most
    // the size less one and at least that less the longest batch.
    const std::u16string held = History();
    ASSERT_LE(held.size(), HISTORY_CAPACITY_MAX - 1);
    ASSERT_GE(held.size(), HISTORY_CAPACITY_MAX - 1 - 132);
    std::u16string tail;
    for (size_t n = lines - held.size() / 11 - 1; n <= lines; ++n) tail += Line(n) + u"\r";
    EXPECT_TRUE(held == tail.substr(tail.size() - held.size())) << "the history is not the stream's tail";
    EXPECT_EQ(terminal.historyLines, std::count(held.begin(), held.end(), u'\r'));

    program.Key(VK_END);
    EXPECT_EQ(program.Bands()[1], Line(lines));
    // The oldest line alone, in the bottom band; the trim may have left only its CR, an
    // empty line, which draws nothing.
    program.Key(VK_HOME);
    const std::u16string oldest = held.substr(0, held.find(u'\r'));
    EXPECT_EQ(program.Bands(), oldest.empty() ? std::vector<std::u16string>{}
                                              : std::vector<std::u16string>{oldest});
    EXPECT_EQ(BarInfo().nMax, NewestViewLine());
}

// A paint of a larger history walks from where the last paint's skip landed when that is
// nearer than either end: every view line, reached in any order, across appends and
// trims, draws what a paint from nothing draws.
TEST(ScrollBack, APaintFromTheLastPlaceDrawsWhatAPaintFromNothingDraws) {
    Program program(Com1::Pty, SmallWindow);
    ASSERT_TRUE(program.started());
    FirstSizeAfter restore;
    ASSERT_TRUE(SetHistoryCapacity(1u << 20));
    ClearHistory();
    AppendLines(1, 60000);
    size_t next = 60001;
    struct Row {
        const char* name;
        int32_t viewLine;
        size_t appendUpTo;  // lines appended after the view was set (0: none)
    };
    const Row rows[] = {
        {"far back", 40000, 0},          {"one down", 40001, 0},
        {"eleven up", 39990, 0},         {"near the start", 100, 0},
        {"near the end", 59990, 0},      {"the middle", 30000, 0},
        {"the same again", 30000, 0},    {"lines come, none go", 30000, 70000},
        {"lines come, the oldest go", 30000, 100000},
        {"its line gone: the oldest", 0, 0},
        {"two lines back", 90000, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        terminal.viewLine = r.viewLine;
        if (r.appendUpTo != 0) {
            program.Bands();
            AppendLines(next, r.appendUpTo);
            next = r.appendUpTo + 1;
        }
        const std::vector<std::u16string> walked = program.Bands();
        terminal.paintAnchorEnd = 0;  // nothing to start from
        EXPECT_EQ(walked, program.Bands());
        ASSERT_FALSE(walked.empty());
        // The view kept its text while lines came and went.
        if (r.appendUpTo != 0) {
            EXPECT_EQ(walked[0], Line(30001));
        }
    }
    EXPECT_GT(terminal.historyDropped, 0u);
}
