// Closing on a signal while a big paste waits for a far end that never reads, in a process
// of its own: the program on the Qt backend (offscreen), run by WinMain with the closing
// signals caught and watched as kavlon's main() does it, logging what the line brings.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <chrono>
#include <string>
#include <thread>

#include "program_harness.h"
#include "platform/startup/startup.h"
#include "pty.h"

namespace {

// The far end's bytes, sent in pieces while the paste waits; the last piece ends "END".
const int kPieces = 20;
std::string Piece(int i) {
    return "piece " + std::to_string(i) + (i + 1 == kPieces ? " END" : ";");
}

// The child: the program with COM1: = `com1` and --log `log`, and 100 KB pasted as soon
// as the window is up. Writes '1' to `ready` once the paste waits for the line (the line
// no longer takes it), then 'W' (the paste still waited) or 'D' once the history shows the
// far end's last piece. Ends with WinMain's exit code; 90 and up when it could not start
// as wanted.
[[noreturn]] void RunPastingProgram(const std::string& com1, const std::string& log, int ready) {
    setenv("KAVLON_COM1", com1.c_str(), 1);
    platform::ResetPlatform();
    terminal = TerminalState{};
    char name[] = "kavlon", logOption[] = "--log";
    std::string logPath = log;
    char* argv[] = {name, logOption, logPath.data(), nullptr};
    std::u16string options;
    if (startup::AnswerOptions(3, argv, "kavlon", "", &options) >= 0) _exit(90);
    if (!startup::CatchClosingSignals()) _exit(91);
    auto* backend = static_cast<qtui::QtBackend*>(platform::Backend());
    QSocketNotifier closing(startup::ClosingFd(), QSocketNotifier::Read);
    QObject::connect(&closing, &QSocketNotifier::activated, [backend] {
        if (!startup::CloseMainWindowOnSignal()) return;
        backend->EndModals();
        qtui::InputPosted();
    });

    std::u16string text;
    for (int i = 0; i < 100 * 1024; ++i)
        text += i % 65 == 64 ? u'\n' : static_cast<char16_t>(u'a' + i % 26);
    enum { kStarting, kPasted, kWaiting, kDone } stage = kStarting;
    DWORD sentBefore = 0;
    auto movedAt = std::chrono::steady_clock::now();
    Watch(qApp, [&] {
        const bool up = terminal.hMainWnd != nullptr && terminal.hPort != INVALID_HANDLE_VALUE;
        if (stage == kStarting && up) {
            platform::PasteText(terminal.hMainWnd, text);  // as the view's paste does it
            qtui::InputPosted();
            stage = kPasted;
        } else if (stage == kPasted && TypingWaits()) {
            // The line is full once the paste has not moved on for half a second of ticks.
            const auto now = std::chrono::steady_clock::now();
            if (terminal.typeAheadSent != sentBefore) {
                sentBefore = terminal.typeAheadSent;
                movedAt = now;
            } else if (sentBefore > 0 && now - movedAt > std::chrono::milliseconds(500)) {
                if (write(ready, "1", 1) != 1) _exit(92);
                stage = kWaiting;
            }
        } else if (stage == kWaiting && History().find(u" END") != std::u16string::npos) {
            if (write(ready, TypingWaits() ? "W" : "D", 1) != 1) _exit(93);
            stage = kDone;
        }
        return stage == kDone;
    });
    char module = 0;  // stands for the program's module, as in main()
    _exit(WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, options.data(), SW_SHOW));
}

// Reads one byte from `fd`, waiting at most `ms`; 0 when none came.
char ReadByte(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, ms) == 1 && read(fd, &byte, 1) == 1) return byte;
    return 0;
}

// 100 KB pasted into a far end that never reads, the far end sending while the program
// logs: SIGTERM ends the program with exit code 0 and the log holds every byte sent.
TEST(PasteClose, SigtermWhileA100KBPasteWaitsEndsTheProgramWithTheLogWhole) {
    Pty com1;
    ASSERT_TRUE(com1.ok());
    TempDir dir;
    const std::string log = dir.File("paste.log");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        RunPastingProgram(com1.Path(), log, ready[1]);
    }
    close(ready[1]);
    // A child left running by a failed assertion is ended.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};
    // Guards against a hang, not measures of speed.
    ASSERT_EQ(ReadByte(ready[0], 30000), '1') << "the paste never came to wait for the line";
    std::string sent;
    for (int i = 0; i < kPieces; ++i) {
        ASSERT_TRUE(com1.Send(Piece(i)));
        sent += Piece(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadByte(ready[0], 30000), 'W') << "the history never showed the last piece, or "
                                                 "the paste no longer waited";
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(10)) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended) reaper.pid = -1;
    close(ready[0]);
    ASSERT_TRUE(ended) << "the program did not end within 10 s of SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(log), sent);
}

}  // namespace
