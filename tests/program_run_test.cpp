// Whole runs of the program through WinMain and its message loop, with a pseudo-terminal
// as COM1: and a script playing the user and the far end of the line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "program_fixture.h"

namespace {

// Runs one scripted step at each moment the loop would block; after the last step the
// run must end by itself, else it is ended with exit code 99 and the test fails.
class Script {
public:
    explicit Script(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        headless::SetIdleHook([this] { Next(); });
    }
    ~Script() { headless::SetIdleHook({}); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

private:
    void Next() {
        if (next_ < steps_.size()) {
            steps_[next_++]();
        } else if (!ended_) {
            ended_ = true;
            ADD_FAILURE() << "the program went on after the last step";
            PostQuitMessage(99);
        }
    }
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
    bool ended_ = false;
};

// A fresh process: static storage is zero and the backend has its defaults.
void FreshProcess() {
    headless::Install();
    terminal = TerminalState{};
}

void FarEndSends(Pty& pty, const std::string& bytes) {
    ASSERT_TRUE(pty.Send(Bytes(bytes)));
    ASSERT_TRUE(pty.WaitQueued(bytes.size()));
    headless::FireTimers();
}

std::vector<std::u16string> PaintedBands() {
    return Program::BandTexts(headless::Paint(terminal.hMainWnd), ClientArea(terminal.hMainWnd));
}

TEST(ProgramRun, ReceivesTypesLogsAndShutsDownCleanly) {
    TempDir dir;
    const std::string logPath = dir.File("session.log");
    FreshProcess();
    Pty com1(1);
    ASSERT_TRUE(com1.ok());
    headless::ScriptSaveDialog(Wide(logPath));

    std::vector<std::u16string> bands;
    Script script({
        [&] { FarEndSends(com1, "hello\r\nworld"); },
        [&] {
            bands = PaintedBands();
            headless::PostKey(terminal.hMainWnd, 'A', false, u"a");
            PostMessageW(terminal.hMainWnd, WM_COMMAND, ID_NEW_LOGFILE, 0);
            PostMessageW(terminal.hMainWnd, WM_COMMAND, ID_START_LOGGING, 0);
        },
        [&] { FarEndSends(com1, "\r\nlogged"); },
        [&] { PostMessageW(terminal.hMainWnd, WM_CLOSE, 0, 0); },
    });
    const int exitCode = WinMain(TestInstance(), nullptr, nullptr, SW_SHOW);

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(bands, (std::vector<std::u16string>{u"world", u"hello", u"Port geöffnet.",
                                                  u"Öffne COM1: 8N1"}));
    EXPECT_EQ(com1.Receive(1), Bytes("a"));

    // Shut down: pending log bytes written, port released, font deleted, windows gone.
    EXPECT_EQ(ReadFileBytes(logPath), "\r\nlogged");
    EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(headless::LiveFonts(), 0);
    EXPECT_FALSE(platform::IsLiveWindow(terminal.hCommandBar));
    EXPECT_EQ(platform::MainWindow(), nullptr);
    HANDLE again =
        CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
}

// Without COM1 the program warns once and runs on; Alt+"x" ends it.
TEST(ProgramRun, StartsWithoutAPortAndExitsByAccelerator) {
    FreshProcess();
    AbsentPort com1(1);
    bool echoOff = false;
    Script script({
        [&] {
            echoOff = terminal.localEcho == 0;
            headless::FireTimers();
        },
        [&] { headless::PostKey(terminal.hMainWnd, 'X', true, u"x"); },
    });
    EXPECT_EQ(WinMain(TestInstance(), nullptr, nullptr, SW_SHOW), 0);
    EXPECT_TRUE(echoOff);
    EXPECT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(std::u16string(terminal.history), u"\nÖffne COM1: ...Fehler!\r");
    EXPECT_EQ(headless::LiveFonts(), 0);
}

}  // namespace
