// Time stamps on a real pseudo-terminal: the arrival time of each received line as the
// serial layer read it, status lines stamped when appended, the stamped text log beside the
// capture log (which stays the received bytes exactly), and its failures.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "log/commands.h"
#include "pty.h"
#include "spine_fixture.h"
#include "view/colours.h"
#include "view/history.h"
#include "view/pump.h"

namespace {

const std::u16string kWrap(1, static_cast<char16_t>(WRAP_MARK));
constexpr size_t kStampUnits = 13;
constexpr int64_t kMsPerDay = 86400000;

// Whether `text` at `at` holds a stamp: "HH:MM:SS.mmm ".
template <typename Text>
bool IsStampAt(const Text& text, size_t at) {
    static const char shape[] = "99:99:99.999 ";
    if (at + kStampUnits > text.size()) return false;
    for (size_t i = 0; i < kStampUnits; ++i) {
        const auto c = static_cast<char16_t>(text[at + i]);
        if (shape[i] == '9' ? (c < u'0' || c > u'9') : c != static_cast<char16_t>(shape[i]))
            return false;
    }
    return true;
}

// Whether `text` is `pattern` with a stamp wherever the pattern has '@' (and nowhere else).
template <typename Text>
bool MatchesStamped(const Text& text, const Text& pattern) {
    size_t at = 0;
    for (auto unit : pattern) {
        if (unit == '@') {
            if (!IsStampAt(text, at)) return false;
            at += kStampUnits;
        } else {
            if (at >= text.size() || text[at] != unit) return false;
            ++at;
        }
    }
    return at == text.size();
}

// A stamp's time, in ms after midnight.
template <typename Text>
int64_t StampMs(const Text& text, size_t at) {
    auto digits = [&](size_t from, size_t count) {
        int64_t v = 0;
        for (size_t i = 0; i < count; ++i) v = v * 10 + (text[at + from + i] - '0');
        return v;
    };
    return ((digits(0, 2) * 60 + digits(3, 2)) * 60 + digits(6, 2)) * 1000 + digits(9, 3);
}

// The local wall clock now, in ms after midnight.
int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000LL +
           now.tv_nsec / 1000000;
}

// a - b in ms, across midnight.
int64_t MsBetween(int64_t a, int64_t b) {
    int64_t d = (a - b) % kMsPerDay;
    if (d > kMsPerDay / 2) d -= kMsPerDay;
    if (d < -kMsPerDay / 2) d += kMsPerDay;
    return d;
}

std::string Letters(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}
std::u16string Wide16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// For messages: the units as ASCII, the others as '?', a wrap as '|'.
std::string Narrow(const std::u16string& s) {
    std::string n;
    for (char16_t c : s) n.push_back(c == WRAP_MARK ? '|' : c < 0x80 ? static_cast<char>(c) : '?');
    return n;
}

}  // namespace

class StampsTest : public SpineTest {
protected:
    void SetUp() override {
        SpineTest::SetUp();
        ASSERT_TRUE(pty_.ok());
        ASSERT_EQ(OpenPort(), 1);
        SetHistory(u"");
    }
    // The bytes waiting for the program: in the serial layer's queue and in the tty's.
    size_t Waiting() {
        COMSTAT stat{};
        DWORD errors = 0;
        EXPECT_TRUE(ClearCommError(terminal.hPort, &errors, &stat));
        int tty = 0;
        EXPECT_EQ(ioctl(pty_.keeper(), FIONREAD, &tty), 0);
        return stat.cbInQue + static_cast<size_t>(tty);
    }
    // The far end sends the bytes; they are all waiting when the next tick runs.
    void Arrive(const std::string& bytes) {
        const size_t before = Waiting();
        ASSERT_TRUE(pty_.Send(bytes));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Waiting() < before + bytes.size()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the bytes never arrived";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Ticks until the bytes that arrived are all shown: a tick shows what the serial layer
    // holds, and a reader thread of its own may not yet have taken all the tty holds.
    void PumpAll() {
        PumpReceivedData(hwnd);
        for (int tick = 0; tick < 200 && Waiting() > 0; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            PumpReceivedData(hwnd);
        }
        EXPECT_EQ(Waiting(), 0u);
    }
    // The stamped text log of `log`, as written.
    static std::string StampedLog(const std::string& log) {
        return ReadFileBytes(log + ".stamped.txt");
    }

    Pty pty_{1};
    TempDir dir_;
};

// Two lines that arrive 50 ms apart and are shown by one tick carry stamps 50 ms apart:
// the time is the serial layer's, taken when it read each block, not the tick's.
TEST_F(StampsTest, LinesArrivingApartInOneTickAreStampedApart) {
    terminal.timeStamps = 1;
    PumpReceivedData(hwnd);  // the tick that sees the switch: times are kept from now on
    const int64_t before = NowMs();
    Arrive("first\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Arrive("second\r\n");
    const int64_t after = NowMs();

    PumpReceivedData(hwnd);

    const std::u16string shown = History();
    ASSERT_TRUE(MatchesStamped(shown, std::u16string(u"@first\r@second\r"))) << Narrow(shown);
    const int64_t first = StampMs(shown, 0);
    const int64_t second = StampMs(shown, kStampUnits + 6);
    EXPECT_GE(MsBetween(second, first), 45);
    EXPECT_LE(MsBetween(second, first), 1000);
    for (int64_t stamp : {first, second}) {
        EXPECT_GE(MsBetween(stamp, before), -5);
        EXPECT_LE(MsBetween(stamp, after), 5);
    }
}

// The view's stamps through the pump and the history: a table of what was there, what
// status texts and received bytes came, tick by tick, and what the history shows ('@' a
// stamp). A stamp is not counted as columns.
TEST_F(StampsTest, EachLineBeginsWithOneStamp) {
    struct Step {
        const char16_t* status;  // appended with AppendHistory, or null
        std::string received;
    };
    struct Row {
        const char* name;
        BOOL hexDump;
        std::u16string before;
        int32_t columnBefore;
        std::vector<Step> steps;
        std::u16string shown;
        int32_t columnAfter;
    };
    const std::string full(HISTORY_CAPACITY - 3, 'x');
    const Row rows[] = {
        {"lines of one tick", 0, u"", 0, {{nullptr, "ab\r\ncd"}}, u"@ab\r@cd", 2},
        {"a line split across ticks is stamped once", 0, u"", 0,
         {{nullptr, "ab"}, {nullptr, "cd\r"}, {nullptr, "e"}}, u"@abcd\r@e", 1},
        {"an empty line has no stamp", 0, u"", 0, {{nullptr, "a\r\rb"}}, u"@a\r\r@b", 1},
        {"control bytes alone begin no line", 0, u"", 0, {{nullptr, "\x07\n"}, {nullptr, "z"}},
         u"@z", 1},
        {"a wrap begins no stamped line and the stamp takes no column", 0, u"", 0,
         {{nullptr, Letters(83)}}, u"@" + Wide16(Letters(82)) + kWrap + u"e", 1},
        {"a line begun before the switch keeps going unstamped", 0, u"xy", 2, {{nullptr, "z\rw"}},
         u"xyz\r@w", 1},
        {"a history ending in a line end stamps its next line", 0, u"xy\r", 0, {{nullptr, "a"}},
         u"xy\r@a", 1},
        {"status lines are stamped when appended", 0, u"", 0,
         {{u"\nÖffne ", ""}, {u"COM1:", ""}, {u" 8N1\rPort geöffnet.\r", "ab"}},
         u"\n@Öffne COM1: 8N1\r@Port geöffnet.\r@ab", 2},
        {"a status line between received lines", 0, u"", 0,
         {{nullptr, "ab"}, {u"\r\nLog nach x ist aktiviert.\r\n", "cd"}},
         u"@ab\r\n@Log nach x ist aktiviert.\r\n@cd", 4},
        {"a status text that continues a line adds no stamp", 0, u"", 0,
         {{u"\nÖffne COM3:", ""}, {u" ...Fehler!\r", ""}}, u"\n@Öffne COM3: ...Fehler!\r", 0},
        {"hex: one stamp before the first group", 1, u"", 0, {{nullptr, "AB"}, {nullptr, "\r"}},
         u"@41 42 0D ", 9},
        {"trimming keeps the newest stamped line whole", 0, Wide16(full) + u"\r", 0,
         {{nullptr, "ab"}},
         Wide16(full.substr(kStampUnits + 2)) + u"\r@ab", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetHistory(row.before);
        terminal.column = row.columnBefore;
        terminal.hexDump = row.hexDump;
        terminal.timeStamps = 1;
        terminal.stampsLive = 0;  // switched on just now
        for (const Step& step : row.steps) {
            if (step.status != nullptr) AppendHistory(step.status);
            if (!step.received.empty()) Arrive(step.received);
            PumpAll();
        }
        EXPECT_TRUE(MatchesStamped(History(), row.shown)) << Narrow(History());
        EXPECT_EQ(terminal.column, row.columnAfter);
    }
}

// A stamp takes the view's colours; a coloured text appended by the pump's way
// (AppendHistoryColoured) is not stamped there and keeps its colours.
TEST_F(StampsTest, StampsTakeTheViewsColoursAndColouredTextKeepsItsOwn) {
    terminal.timeStamps = 1;
    const WORD red = InternColours(RGB(255, 0, 0), CLR_INVALID);
    ASSERT_NE(red, COLOURS_DEFAULT);
    AppendHistory(u"\rstatus\r");
    AppendHistoryColoured(u"red", red);
    const std::u16string shown = History();
    ASSERT_TRUE(MatchesStamped(shown, std::u16string(u"\r@status\rred"))) << Narrow(shown);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HistoryColours(static_cast<int32_t>(i)), i + 3 >= shown.size() ? red : COLOURS_DEFAULT);
    }
}

// Echoed bytes count as arrived when typed.
TEST_F(StampsTest, EchoedBytesAreStampedWhenTyped) {
    ClosePort();
    terminal.timeStamps = 1;
    const int64_t before = NowMs();
    EchoPortByte('x');
    const int64_t after = NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    PumpReceivedData(hwnd);
    const std::u16string shown = History();
    ASSERT_TRUE(MatchesStamped(shown, std::u16string(u"@x"))) << Narrow(shown);
    EXPECT_GE(MsBetween(StampMs(shown, 0), before), -5);
    EXPECT_LE(MsBetween(StampMs(shown, 0), after), 5);
}

// The stamped text log beside the capture log: the received lines as the view decodes them,
// each with its stamp, line ends "\n", UTF-8; the capture log the bytes exactly, whether the
// view's stamps are on or off.
TEST_F(StampsTest, TheStampedTextLogHoldsTheLinesAndTheCaptureLogTheBytes) {
    struct Row {
        const char* name;
        std::string received;
        std::string stamped;
    };
    const Row rows[] = {
        {"CR LF lines", "ab\r\ncd\r\n", "@ab\n@cd\n"},
        {"control bytes dropped, LF alone ends nothing", "a\x07" "b\nc\r", "@abc\n"},
        {"Latin-1 as UTF-8, above the threshold a dot", "\xE4\xFC\xFF\r", "@\xC3\xA4\xC3\xBC.\n"},
        {"an empty line", "a\r\rb", "@a\n\n@b"},
        {"a long line is not wrapped", Letters(100), "@" + Letters(100)},
    };
    int file = 0;
    for (BOOL viewStamps : {0, 1}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (viewStamps ? ", view stamps on" : ""));
            const std::string log = dir_.File("capture" + std::to_string(file++) + ".log");
            SetLogFileName(log);
            terminal.timeStamps = viewStamps;
            terminal.timeStampsInLog = 1;
            StartLogToNamedFile(hwnd);
            ASSERT_EQ(terminal.loggingOn, 1);
            Arrive(row.received);
            PumpAll();
            CloseLogFile();

            EXPECT_EQ(ReadFileBytes(log), row.received);
            const std::string expected = "@Log nach " + log + " ist aktiviert.\n" + row.stamped;
            EXPECT_TRUE(MatchesStamped(StampedLog(log), expected)) << StampedLog(log);
        }
    }
}

// The stamps of the file are the view's.
TEST_F(StampsTest, TheStampedTextLogHasTheViewsStamps) {
    const std::string log = dir_.File("same.log");
    SetLogFileName(log);
    terminal.timeStamps = 1;
    terminal.timeStampsInLog = 1;
    StartLogToNamedFile(hwnd);
    SetHistory(u"");
    terminal.stampsLive = 0;
    PumpReceivedData(hwnd);
    Arrive("one\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Arrive("two\r");
    PumpReceivedData(hwnd);
    CloseLogFile();
    const std::u16string shown = History();
    ASSERT_TRUE(MatchesStamped(shown, std::u16string(u"@one\r@two\r"))) << Narrow(shown);
    const std::string stamped = StampedLog(log);
    const size_t one = stamped.find(" one\n");
    const size_t two = stamped.find(" two\n");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    EXPECT_EQ(StampMs(stamped, one + 1 - kStampUnits), StampMs(shown, 0));
    EXPECT_EQ(StampMs(stamped, two + 1 - kStampUnits), StampMs(shown, kStampUnits + 4));
}

// The stamped text log failing: told in the history; the capture log keeps every byte.
TEST_F(StampsTest, AFailingStampedTextLogIsToldAndTheCaptureLogGoesOn) {
    struct Row {
        const char* name;
        size_t nameLength;  // the log's path padded to this many units, or 0
        void (*prepare)(const std::string& stampedPath);
        std::u16string told;
    };
    const Row rows[] = {
        {"cannot be opened", 0, [](const std::string& p) { mkdir(p.c_str(), 0700); },
         u".stamped.txt ...Fehler!\r"},
        {"the disk is full", 0,
         [](const std::string& p) { ASSERT_EQ(symlink("/dev/full", p.c_str()), 0); },
         u"\r\nFehler beim Schreiben der Zeitstempel-Logdatei!\r\n"},
        {"its path is too long", LOG_FILE_NAME_UNITS - 5, nullptr,
         u"\r\nStamped Logfile: Pfad zu lang!\r"},
    };
    const std::string received = Letters(3000) + "\r\n";
    int file = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string log = dir_.File("f" + std::to_string(file++));
        if (row.nameLength > log.size()) log += std::string(row.nameLength - log.size() - 4, 'x');
        log += ".log";
        if (row.prepare != nullptr) row.prepare(log + ".stamped.txt");
        SetLogFileName(log);
        SetHistory(u"");
        terminal.timeStampsInLog = 1;
        StartLogToNamedFile(hwnd);
        ASSERT_EQ(terminal.loggingOn, 1);
        Arrive(received);
        PumpAll();
        CloseLogFile();

        EXPECT_EQ(ReadFileBytes(log), received);
        EXPECT_NE(History().find(row.told), std::u16string::npos) << Narrow(History());
        EXPECT_EQ(History().find(u"Fehler beim Schreiben der Logdatei"), std::u16string::npos);
    }
}

// Time Stamps in Log switched while a log file is open takes effect at the next tick:
// the stamped file opens (appending) or closes; the log file goes on either way.
TEST_F(StampsTest, SwitchedWhileALogIsOpenTheStampedFileFollowsAtTheNextTick) {
    const std::string log = dir_.File("switched.log");
    SetLogFileName(log);
    StartLogToNamedFile(hwnd);
    Arrive("before\r");
    PumpAll();
    EXPECT_FALSE(std::filesystem::exists(log + ".stamped.txt"));

    terminal.timeStampsInLog = 1;
    Arrive("during\r");
    PumpAll();
    terminal.timeStampsInLog = 0;
    PumpReceivedData(hwnd);
    Arrive("after\r");
    PumpAll();
    CloseLogFile();

    EXPECT_EQ(ReadFileBytes(log), "before\rduring\rafter\r");
    const std::string expected = "@during\n";
    EXPECT_TRUE(MatchesStamped(StampedLog(log), expected)) << StampedLog(log);
}
