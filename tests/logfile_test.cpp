// The capture log file with real files: appending to what a file holds, writing pending
// bytes on close and on opening another file, and the ways opening or writing can fail.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "spine_fixture.h"
#include "view/pump.h"

namespace {

const std::u16string kLogFailure = u"\r\nFehler beim Schreiben der Logdatei!\r\n";

std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(seed + i * 13));
    return v;
}

void SetPending(const std::vector<uint8_t>& bytes) {
    // An empty vector's data() may be null, which memcpy may not be given.
    if (!bytes.empty()) memcpy(terminal.logBuffer, bytes.data(), bytes.size());
    terminal.logCount = static_cast<int32_t>(bytes.size());
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

class LogFileTest : public SpineTest {
protected:
    // Feeds bytes through local echo with the port closed: the pump takes them as received.
    void Capture(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) EchoPortByte(b);
        PumpReceivedData(hwnd);
    }
    TempDir dir_;
};

// What the file holds after open, capture and close.
TEST_F(LogFileTest, CapturedBytesAreAppendedToTheFile) {
    const std::vector<uint8_t> existing = Pattern(100, 1);
    struct Row {
        const char* name;
        std::optional<std::vector<uint8_t>> before;  // nullopt: the file does not exist
        std::vector<uint8_t> captured;
        std::vector<uint8_t> pendingAtClose;
        std::vector<uint8_t> after;
    };
    const Row rows[] = {
        {"a new name makes an empty file", std::nullopt, {}, {}, {}},
        {"100 bytes held, 10 captured", existing, Pattern(10, 7), {}, Join(existing, Pattern(10, 7))},
        {"600 captured: 512 written at once, the rest at close", std::nullopt, Pattern(600, 3), {},
         Pattern(600, 3)},
        {"100 pending at close are written", std::nullopt, {}, Pattern(100, 9), Pattern(100, 9)},
        {"nothing pending leaves the file as it was", existing, {}, {}, existing},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = dir_.File("log" + std::to_string(n++) + ".log");
        if (row.before) WriteFileBytes(path, *row.before);
        SetLogFileName(path);

        ASSERT_EQ(OpenLogFile(), 1);
        EXPECT_EQ(terminal.logCount, 0);
        EXPECT_EQ(FileBytes(path), row.before.value_or(std::vector<uint8_t>{}));
        terminal.loggingOn = 1;
        Capture(row.captured);
        if (!row.pendingAtClose.empty()) SetPending(row.pendingAtClose);
        CloseLogFile();

        EXPECT_EQ(FileBytes(path), row.after);
        EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(terminal.loggingOn, 0);
        EXPECT_EQ(terminal.logCount, 0);
    }
}

// Opening a log file while another is open: the first gets its pending bytes and is
// closed, logging is off, whether or not the new one opens.
TEST_F(LogFileTest, OpeningAnotherFileClosesTheFirst) {
    const std::vector<uint8_t> pending = Pattern(37, 5);
    struct Row {
        const char* name;
        std::function<std::string(const std::string& first)> second;  // its path
        BOOL opened;
    };
    HANDLE held = INVALID_HANDLE_VALUE;
    const Row rows[] = {
        {"a second file", [&](const std::string&) { return dir_.File("second.log"); }, 1},
        {"the same file again", [](const std::string& first) { return first; }, 1},
        {"a missing directory", [&](const std::string&) { return dir_.File("missing/x.log"); }, 0},
        {"a directory", [&](const std::string&) { return dir_.File(""); }, 0},
        {"a file another opener holds",
         [&](const std::string&) {
             std::string path = dir_.File("held.log");
             std::u16string wide = Wide(path);
             held = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE);
             return path;
         },
         0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string first = dir_.File("first" + std::to_string(n++) + ".log");
        SetLogFileName(first);
        ASSERT_EQ(OpenLogFile(), 1);
        terminal.loggingOn = 1;
        SetPending(pending);
        std::string second = row.second(first);
        SetLogFileName(second);
        SetHistory(u"");

        EXPECT_EQ(OpenLogFile(), row.opened);

        EXPECT_EQ(FileBytes(first), pending);
        EXPECT_EQ(terminal.loggingOn, 0);
        EXPECT_EQ(terminal.logCount, 0);
        EXPECT_EQ(terminal.hLogFile != INVALID_HANDLE_VALUE, row.opened != 0);
        if (row.opened && second != first) {
            EXPECT_EQ(FileBytes(second), std::vector<uint8_t>{});
        }
        EXPECT_EQ(History(), u"");
        CloseLogFile();
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    }
}

// Closing a log whose last write fails: the user is told, the file is closed anyway.
TEST_F(LogFileTest, CloseOnAFullDiskReportsItAndCloses) {
    SetLogFileName("/dev/full");
    ASSERT_EQ(OpenLogFile(), 1);
    terminal.loggingOn = 1;
    SetPending(Pattern(10, 2));

    CloseLogFile();

    EXPECT_EQ(History(), kLogFailure);
    EXPECT_EQ(Invalidated(), std::vector<RECT>{WholeArea()});
    EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(terminal.loggingOn, 0);
}

// The descriptor the process holds open on `path`, or -1.
int DescriptorOf(const std::string& path) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        if (std::filesystem::read_symlink(fd.path(), ec) == path)
            return std::stoi(fd.path().filename().string());
    }
    return -1;
}

// An error the close reports (a network file system or a quota reports write errors only
// then) is a failed write: told in the same words, once, and the file is closed. No local
// file system here fails a close, so the descriptor is taken away under the handle and the
// close fails with EBADF.
TEST_F(LogFileTest, AnErrorAtTheCloseIsReportedAsAFailedWrite) {
    struct Row {
        const char* name;
        size_t pending;
    };
    const Row rows[] = {{"every byte written before", 0},
                        {"the last write failed too: told once", 10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetHistory(u"");
        headless::ClearInvalidations();
        const std::string path = dir_.File(std::string("close-") + std::to_string(r.pending));
        SetLogFileName(path);
        ASSERT_EQ(OpenLogFile(), 1);
        terminal.loggingOn = 1;
        SetPending(Pattern(r.pending, 3));
        const int fd = DescriptorOf(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(close(fd), 0);

        CloseLogFile();

        EXPECT_EQ(History(), kLogFailure);
        EXPECT_EQ(Invalidated(), std::vector<RECT>{WholeArea()});
        EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(terminal.loggingOn, 0);
    }
}

TEST_F(LogFileTest, WithoutAnOpenFileNothingIsWrittenOrReported) {
    SetPending(Pattern(5, 4));
    terminal.loggingOn = 1;  // not a state the program reaches; closing still clears it

    FlushLogBuffer();
    EXPECT_EQ(terminal.logCount, 5);
    CloseLogFile();

    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(terminal.logCount, 5);
    EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(History(), u"");
    EXPECT_EQ(Invalidated(), std::vector<RECT>{});
}
