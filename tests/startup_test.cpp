// The executables' start-up code: closing on SIGINT, SIGTERM and SIGHUP goes through the
// main window's close, so captured bytes still pending reach the log file, also when a
// second signal follows the first at once.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/startup/startup.h"
#include "program_fixture.h"

namespace {

struct SignalRow {
    int sig;
    const char* name;
};

class ClosingSignal : public ::testing::TestWithParam<SignalRow> {};

const std::string kCaptured = "41 bytes captured before the signal came\n";

// A child process that runs the program with logging on to `log` and fewer bytes captured
// than the log writes at once, catches the closing signals and tells the parent through
// `ready`. It then waits for a byte on `go` (when given: the signals come while it is busy
// elsewhere, before its loop could take them) and waits as WinMain waits, watching the
// closing descriptor. Ends with the program's exit code, or 94 if no signal closed it.
[[noreturn]] void RunUntilClosed(const std::string& log, int ready, int go) {
    Program program;
    if (!program.started()) _exit(90);
    program.LogTo(log);
    program.Receive(kCaptured);
    if (History().find(u"41 bytes") == std::u16string::npos) _exit(91);
    if (!startup::CatchClosingSignals()) _exit(92);
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(93);
    char wait = 0;
    if (go >= 0 && read(go, &wait, 1) != 1) _exit(95);
    for (int round = 0; round < 1000; ++round) {
        pollfd watch{startup::ClosingFd(), POLLIN, 0};
        poll(&watch, 1, 36);
        startup::CloseMainWindowOnSignal();
        if (!program.Run()) _exit(program.exitCode());
    }
    _exit(94);  // the signal never closed the program
}

// Forks a child running RunUntilClosed; its pid, once it is ready. `go` is the write end
// of the pipe the child waits on, or -1 for a child that does not wait.
struct Child {
    pid_t pid = -1;
    int go = -1;
};
Child StartChild(const std::string& log, bool waitForGo) {
    int ready[2], go[2] = {-1, -1};
    if (pipe(ready) != 0 || (waitForGo && pipe(go) != 0)) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (go[1] >= 0) close(go[1]);
        RunUntilClosed(log, ready[1], go[0]);
    }
    close(ready[1]);
    if (go[0] >= 0) close(go[0]);
    char byte = 0;
    const bool up = pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return {up ? pid : -1, go[1]};
}

// The parent sends the signal: the child must end through WM_DESTROY with exit code 0, and
// the log must hold every captured byte.
TEST_P(ClosingSignal, ClosesTheWindowAndWritesThePendingLogBytes) {
    TempDir dir;
    const std::string log = dir.File("capture.log");
    const Child child = StartChild(log, false);
    ASSERT_GT(child.pid, 0) << "the child did not get ready";
    ASSERT_EQ(ReadFileBytes(log), "") << "the bytes are still pending, not yet written";
    ASSERT_EQ(kill(child.pid, GetParam().sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(log), kCaptured);
}

// A logout sends SIGTERM and then SIGHUP: both arrive (10 ms apart) before the program's
// loop took the first. The second must not end the process before the close has run.
TEST(ClosingSignals, TwoInARowStillCloseThroughTheWindowAndWriteTheLog) {
    TempDir dir;
    const std::string log = dir.File("capture.log");
    const Child child = StartChild(log, true);
    ASSERT_GT(child.pid, 0) << "the child did not get ready";
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(kill(child.pid, SIGHUP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const char go = 1;
    void (*before)(int) = signal(SIGPIPE, SIG_IGN);  // a child ended already is a failure below
    [[maybe_unused]] ssize_t sent = write(child.go, &go, 1);
    signal(SIGPIPE, before);
    close(child.go);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(log), kCaptured);
}

// A program whose close never runs (its loop is stuck) is still ended by a signal once the
// close had its chance: a repeat after startup::kInsistAfterMs ends it at once, by the
// signal, while one within that time does not.
TEST(ClosingSignals, ARepeatAfterTheCloseHadItsChanceEndsTheProcess) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!startup::CatchClosingSignals()) _exit(92);
        for (;;) pause();  // never takes the closing descriptor
    }
    // Wait until the child's handlers are in place (SigCgt lists SIGTERM).
    const auto caught = [pid] {
        const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
        const size_t at = status.find("SigCgt:\t");
        if (at == std::string::npos) return false;
        const unsigned long long mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
        return (mask & (1ULL << (SIGTERM - 1))) != 0 && (mask & (1ULL << (SIGHUP - 1))) != 0;
    };
    for (int i = 0; i < 400 && !caught(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(caught());
    const auto first = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "a second signal at once ended the process";
    const auto insisted = first + std::chrono::milliseconds(startup::kInsistAfterMs + 200);
    std::this_thread::sleep_until(insisted);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

INSTANTIATE_TEST_SUITE_P(Signals, ClosingSignal,
                         ::testing::Values(SignalRow{SIGTERM, "SIGTERM"}, SignalRow{SIGINT, "SIGINT"},
                                           SignalRow{SIGHUP, "SIGHUP"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
