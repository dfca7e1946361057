// The receive pump on a real pseudo-terminal: what a tick appends to the history, what it
// invalidates, what it captures into the log buffer, and how it copes with a flood.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pty.h"
#include "spine_fixture.h"
#include "view/history.h"
#include "view/pump.h"

namespace {

const std::u16string kWrap(1, static_cast<char16_t>(WRAP_MARK));
const std::u16string kLogFailure = u"\r\nFehler beim Schreiben der Logdatei!\r\n";

std::vector<uint8_t> Repeat(const std::string& s, size_t times) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < times; ++i) v.insert(v.end(), s.begin(), s.end());
    return v;
}
std::u16string Repeat(const std::u16string& s, size_t times) {
    std::u16string r;
    for (size_t i = 0; i < times; ++i) r += s;
    return r;
}
std::vector<uint8_t> Range(int from, int to) {
    std::vector<uint8_t> v;
    for (int b = from; b <= to; ++b) v.push_back(static_cast<uint8_t>(b));
    return v;
}
std::u16string HexGroups(int from, int to) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string s;
    for (int b = from; b <= to; ++b) s += {digits[b >> 4], digits[b & 15], u' '};
    return s;
}
// The letters a..z over and over, `count` of them.
std::string Letters(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}
// A text line wraps after 82 shown characters.
std::u16string WrappedLetters(size_t count) {
    std::string letters = Letters(count);
    std::u16string s;
    for (size_t i = 0; i < count; ++i) {
        s.push_back(static_cast<char16_t>(letters[i]));
        if (i % 82 == 81) s += kWrap;
    }
    return s;
}
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> LogBuffer() {
    return std::vector<uint8_t>(terminal.logBuffer, terminal.logBuffer + LOG_BUFFER_SIZE);
}

}  // namespace

class PumpTest : public SpineTest {
protected:
    void SetUp() override {
        SpineTest::SetUp();
        ASSERT_TRUE(pty_.ok());
        ASSERT_EQ(OpenPort(), 1);
        SetHistory(u"");
    }
    // The far end sends the bytes; they are all waiting when the tick runs.
    void Arrive(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(pty_.Send(bytes));
        ASSERT_TRUE(pty_.WaitQueued(bytes.size()));
    }
    // Opens a fresh log file in the temp dir with logging on.
    void StartLogging(const std::string& name) {
        SetLogFileName(dir_.File(name));
        ASSERT_EQ(OpenLogFile(), 1);
        terminal.loggingOn = 1;
    }

    Pty pty_{1};
    TempDir dir_;
};

TEST_F(PumpTest, ATickShowsTheBytesAndRepaintsWhatChanged) {
    enum class Repaint { Nothing, BottomBand, WholeArea };
    struct Row {
        const char* name;
        BOOL hexDump, inputFilter;
        int32_t columnBefore;
        std::vector<uint8_t> in;
        std::u16string shown;
        int32_t columnAfter;
        Repaint repaint;
    };
    const Row rows[] = {
        {"nothing arrives", 0, 0, 0, {}, u"", 0, Repaint::Nothing},
        {"two letters", 0, 0, 0, {0x41, 0x42}, u"AB", 2, Repaint::BottomBand},
        {"CR LF is one line break", 0, 0, 0, {0x41, 0x0D, 0x0A, 0x42}, u"A\rB", 1, Repaint::WholeArea},
        {"CR CR gives an empty line", 0, 0, 0, {'A', 0x0D, 0x0D, 'B'}, u"A\r\rB", 1, Repaint::WholeArea},
        {"LF alone breaks nothing", 0, 0, 5, {'A', 0x0A, 'B'}, u"AB", 7, Repaint::BottomBand},
        {"other control bytes are dropped", 0, 0, 0, {0x00, 0x07, 0x1B, 'x', 0x1F}, u"x", 1, Repaint::BottomBand},
        {"only control bytes still repaint the band", 0, 0, 3, {0x0A, 0x00}, u"", 3, Repaint::BottomBand},
        {"filter off shows up to 0xFC", 0, 0, 0, {0x7C, 0x7D, 0x7F, 0xFC, 0xFD, 0xFE, 0xFF},
         u"|}\u007F\u00FC...", 7, Repaint::BottomBand},
        {"filter on shows up to 0x7C", 0, 1, 0, {0x7C, 0x7D, 0x7F, 0xFC, 0xFD, 0x20}, u"|.... ", 6,
         Repaint::BottomBand},
        {"81 characters do not wrap", 0, 0, 0, Bytes(Letters(81)), WrappedLetters(81), 81, Repaint::BottomBand},
        {"82 characters wrap at once", 0, 0, 0, Bytes(Letters(82)), WrappedLetters(82), 0, Repaint::WholeArea},
        {"83 characters wrap before the last", 0, 0, 0, Bytes(Letters(83)), WrappedLetters(83), 1,
         Repaint::WholeArea},
        {"wrapping counts from the column reached", 0, 0, 80, {'a', 'b', 'c'}, u"ab" + kWrap + u"c", 1,
         Repaint::WholeArea},
        {"CR starts the column again", 0, 0, 50, {0x0D, 'a'}, u"\ra", 1, Repaint::WholeArea},
        {"2,100 characters: many batches and refills", 0, 0, 0, Bytes(Letters(2100)), WrappedLetters(2100),
         2100 - 82 * 25, Repaint::WholeArea},
        {"hex: 30 bytes wrap after 28 groups", 1, 0, 0, Range(0x00, 0x1D),
         HexGroups(0x00, 0x1B) + kWrap + HexGroups(0x1C, 0x1D), 6, Repaint::WholeArea},
        {"hex: control bytes are not interpreted", 1, 0, 0, {0x0D, 0x0A, 0xFF}, u"0D 0A FF ", 9,
         Repaint::BottomBand},
        {"hex: the filter changes nothing", 1, 1, 0, {0xFF, 0x7D}, u"FF 7D ", 6, Repaint::BottomBand},
        {"hex switched on mid-line keeps the column", 1, 0, 78, {0x41, 0x42}, u"41 42 " + kWrap, 0,
         Repaint::WholeArea},
        {"text after hex keeps the column", 0, 0, 81, {'a'}, u"a" + kWrap, 0, Repaint::WholeArea},
        {"hex: 280 bytes make ten lines", 1, 0, 0, Repeat("A", 280), Repeat(Repeat(u"41 ", 28) + kWrap, 10), 0,
         Repaint::WholeArea},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetHistory(u"");
        terminal.hexDump = row.hexDump;
        terminal.inputFilter = row.inputFilter;
        terminal.column = row.columnBefore;
        if (!row.in.empty()) Arrive(row.in);
        headless::ClearInvalidations();

        PumpReceivedData(hwnd);

        EXPECT_EQ(History(), row.shown);
        EXPECT_EQ(terminal.column, row.columnAfter);
        std::vector<RECT> repainted;
        if (row.repaint == Repaint::BottomBand) repainted = {BottomBand()};
        if (row.repaint == Repaint::WholeArea) repainted = {WholeArea()};
        EXPECT_EQ(Invalidated(), repainted);
    }
}

// The bottom band follows the line height the last paint stored.
TEST_F(PumpTest, TheBottomBandIsOneLineHigh) {
    terminal.lineHeight = 17;
    Arrive({'x'});
    PumpReceivedData(hwnd);
    EXPECT_EQ(Invalidated(), (std::vector<RECT>{{0, kClientHeight - 17, kClientWidth, kClientHeight}}));
}

TEST_F(PumpTest, EchoedBytesAreShownWhileThePortIsClosed) {
    ClosePort();
    EchoPortByte('x');
    EchoPortByte(0x0D);
    PumpReceivedData(hwnd);
    EXPECT_EQ(History(), u"x\r");
    EXPECT_EQ(Invalidated(), std::vector<RECT>{WholeArea()});
}

TEST_F(PumpTest, TheCaptureKeepsEveryByteWhateverTheDisplay) {
    struct Row {
        const char* name;
        BOOL hexDump;
        std::vector<uint8_t> in;
        std::vector<uint8_t> captured;
    };
    const Row rows[] = {
        {"text: control bytes included", 0, {0x00, 0x0A, 0x0D, 0x7F, 0xFF, 'a'}, {0x00, 0x0A, 0x0D, 0x7F, 0xFF, 'a'}},
        {"hex: every byte too", 1, Range(0x00, 0x1D), Range(0x00, 0x1D)},
    };
    int file = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = dir_.File("capture" + std::to_string(file++) + ".log");
        SetLogFileName(path);
        ASSERT_EQ(OpenLogFile(), 1);
        terminal.loggingOn = 1;
        memset(terminal.logBuffer, 0xEE, sizeof terminal.logBuffer);
        terminal.hexDump = row.hexDump;
        Arrive(row.in);

        PumpReceivedData(hwnd);

        std::vector<uint8_t> expected = row.captured;
        expected.resize(LOG_BUFFER_SIZE, 0xEE);
        EXPECT_EQ(terminal.logCount, static_cast<int32_t>(row.captured.size()));
        EXPECT_EQ(LogBuffer(), expected);
        EXPECT_EQ(FileBytes(path), std::vector<uint8_t>{});
        CloseLogFile();
    }
}

// Looking at the line in hex while logging loses nothing: the log file holds every byte
// received, across ticks, full log buffers and a change of display.
TEST_F(PumpTest, HexDisplayWhileLoggingTheLogHoldsEveryByte) {
    StartLogging("hex.log");
    std::vector<uint8_t> all;
    for (int part = 0; part < 3; ++part) {
        terminal.hexDump = part != 1;
        std::vector<uint8_t> bytes = Range(0x00, 0xFF);
        if (part == 0) bytes.insert(bytes.end(), bytes.begin(), bytes.end());
        all.insert(all.end(), bytes.begin(), bytes.end());
        Arrive(bytes);
        PumpReceivedData(hwnd);
    }
    CloseLogFile();
    EXPECT_EQ(FileBytes(dir_.File("hex.log")), all);
}

TEST_F(PumpTest, The513thCapturedByteWritesTheFirst512) {
    StartLogging("full.log");
    std::vector<uint8_t> pending = Repeat(Letters(511), 1);
    memcpy(terminal.logBuffer, pending.data(), pending.size());
    terminal.logCount = 511;
    Arrive({'1', '2'});

    PumpReceivedData(hwnd);

    std::vector<uint8_t> written = pending;
    written.push_back('1');
    EXPECT_EQ(FileBytes(dir_.File("full.log")), written);
    EXPECT_EQ(terminal.logCount, 1);
    EXPECT_EQ(terminal.logBuffer[0], '2');
    EXPECT_EQ(terminal.loggingOn, 1);
    EXPECT_EQ(History(), u"12");
}

// A log on a full disk: the user is told once, capturing stops, and the bytes that could
// not be written stay pending.
TEST_F(PumpTest, AFailedLogWriteKeepsTheBytesAndStopsLogging) {
    SetLogFileName("/dev/full");
    ASSERT_EQ(OpenLogFile(), 1);
    terminal.loggingOn = 1;
    std::vector<uint8_t> pending = Bytes(Letters(511));
    memcpy(terminal.logBuffer, pending.data(), pending.size());
    terminal.logCount = 511;
    Arrive({'x', 'y', 'z'});

    PumpReceivedData(hwnd);

    // 'x' fills the buffer; 'y' makes the write that fails and is not kept; 'z' is no
    // longer captured.
    std::vector<uint8_t> kept = pending;
    kept.push_back('x');
    EXPECT_EQ(terminal.logCount, LOG_BUFFER_SIZE);
    EXPECT_EQ(LogBuffer(), kept);
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_NE(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(History(), kLogFailure + u"xyz");
    EXPECT_EQ(Invalidated(), (std::vector<RECT>{WholeArea(), BottomBand()}));

    // More data while logging is off: no new report, nothing captured.
    headless::ClearInvalidations();
    Arrive({'w'});
    PumpReceivedData(hwnd);
    EXPECT_EQ(History(), kLogFailure + u"xyzw");
    EXPECT_EQ(LogBuffer(), kept);
}

// A write that stops part way (the file size limit here) removes what was written and
// keeps the rest; logging switched on again writes the rest at the next flush.
TEST_F(PumpTest, AShortLogWriteKeepsTheUnwrittenRestForTheNextFlush) {
    StartLogging("short.log");
    std::vector<uint8_t> pending = Bytes(Letters(512));
    memcpy(terminal.logBuffer, pending.data(), pending.size());
    terminal.logCount = 512;

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 100;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Arrive({'q'});
    PumpReceivedData(hwnd);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(FileBytes(dir_.File("short.log")), std::vector<uint8_t>(pending.begin(), pending.begin() + 100));
    EXPECT_EQ(terminal.logCount, 412);
    EXPECT_EQ(std::vector<uint8_t>(terminal.logBuffer, terminal.logBuffer + 412),
              std::vector<uint8_t>(pending.begin() + 100, pending.end()));
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(History(), kLogFailure + u"q");

    terminal.loggingOn = 1;
    Arrive({'r'});
    PumpReceivedData(hwnd);
    CloseLogFile();
    std::vector<uint8_t> all = pending;
    all.push_back('r');
    EXPECT_EQ(FileBytes(dir_.File("short.log")), all);
    EXPECT_EQ(History(), kLogFailure + u"qr");
}

// A megabyte of text lines from a writer at the far end while the pump ticks: the history
// ends up as the stream's newest text. Each trim drops exactly as many units as the batch
// brings, so the history stays between 4,999 - 131 and 4,999 units once it has filled.
TEST_F(PumpTest, AMegabyteStreamLeavesItsNewestTextInTheHistory) {
    const size_t kMegabyte = size_t{1} << 20;
    std::string stream;
    for (int line = 0; stream.size() < kMegabyte; ++line) {
        char text[128];
        snprintf(text, sizeof text, "line %06d %s\r\n", line, Letters(26 + line % 40).c_str());
        stream += text;
    }
    stream.resize(kMegabyte);
    std::u16string shown;  // CR LF is one line break; no line reaches 82 characters
    for (char c : stream)
        if (c != '\n') shown.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    const std::u16string last = shown.substr(shown.size() - 100);

    std::atomic<bool> sent{false};
    std::thread writer([&] {
        pty_.Send(stream);
        sent = true;
    });
    // The deadline only ends a run that would otherwise hang; it asserts no speed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto endsWithLast = [&] {
        std::u16string held = History();
        return held.size() >= last.size() && held.compare(held.size() - last.size(), last.size(), last) == 0;
    };
    while (!(sent && endsWithLast()) && std::chrono::steady_clock::now() < deadline) {
        PumpReceivedData(hwnd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    std::u16string held = History();
    EXPECT_LE(held.size(), 4999u);
    EXPECT_GE(held.size(), 4999u - 131u);
    EXPECT_EQ(held, shown.substr(shown.size() - std::min(held.size(), shown.size())));
}

// A line that delivers without pause cannot hold one tick forever: the tick returns once
// its time is spent (how soon is shown by the flood tests).
TEST_F(PumpTest, OneTickEndsWhileTheLineKeepsDelivering) {
    StartLogging("flood.log");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const std::string chunk = Letters(4096);
        while (!stop) {
            if (write(pty_.master(), chunk.data(), chunk.size()) < 0) {
                pollfd p{pty_.master(), POLLOUT, 0};
                poll(&p, 1, 10);
            }
        }
    });
    ASSERT_TRUE(pty_.WaitQueued(1));

    PumpReceivedData(hwnd);

    stop = true;
    writer.join();
    // In text mode with logging on every byte taken is captured: written or pending.
    size_t taken = FileBytes(dir_.File("flood.log")).size() + static_cast<size_t>(terminal.logCount);
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(terminal.loggingOn, 1);
}
