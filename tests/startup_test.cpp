// The executables' start-up code: closing on SIGINT, SIGTERM and SIGHUP goes through the
// main window's close, so captured bytes still pending reach the log file.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/startup/startup.h"
#include "program_fixture.h"

namespace {

struct SignalRow {
    int sig;
    const char* name;
};

class ClosingSignal : public ::testing::TestWithParam<SignalRow> {};

// A child process runs the program with logging on and fewer bytes captured than the log
// writes at once, then waits as WinMain waits, watching the closing descriptor. The
// parent sends the signal: the child must end through WM_DESTROY with exit code 0, and
// the log must hold every captured byte.
TEST_P(ClosingSignal, ClosesTheWindowAndWritesThePendingLogBytes) {
    TempDir dir;
    const std::string log = dir.File("capture.log");
    const std::string captured = "41 bytes captured before the signal came\n";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        Program program;
        if (!program.started()) _exit(90);
        program.LogTo(log);
        program.Receive(captured);
        if (History().find(u"41 bytes") == std::u16string::npos) _exit(91);
        if (!startup::CatchClosingSignals()) _exit(92);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(93);
        for (int round = 0; round < 1000; ++round) {
            pollfd watch{startup::ClosingFd(), POLLIN, 0};
            poll(&watch, 1, 36);
            startup::CloseMainWindowOnSignal();
            if (!program.Run()) _exit(program.exitCode());
        }
        _exit(94);  // the signal never closed the program
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child did not get ready";
    close(ready[0]);
    ASSERT_EQ(ReadFileBytes(log), "") << "the bytes are still pending, not yet written";
    ASSERT_EQ(kill(child, GetParam().sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(log), captured);
}

INSTANTIATE_TEST_SUITE_P(Signals, ClosingSignal,
                         ::testing::Values(SignalRow{SIGTERM, "SIGTERM"}, SignalRow{SIGINT, "SIGINT"},
                                           SignalRow{SIGHUP, "SIGHUP"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
