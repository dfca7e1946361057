// Why a port could not be opened: one line on stderr naming the port, the device path it
// resolved to (or that there is none) and the system's reason, with the remedy for the
// commonest first-day failure on Linux (no permission: the dialout group) and a word for
// a device another program holds; the same line kept for a display to show. Real ptys,
// real processes for the other program and for the user without the right.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/core/errors.h"
#include "platform/posix/serial.h"
#include "platform/wince.h"
#include "pty.h"
#include "support/process.h"
#include "support/stderr.h"

namespace {

const std::string kAbsent = "/nonexistent/kavlon-absent-port";
const char kBusy[] = ": Device or resource busy (another program holds it)";
const char kNoPermission[] =
    ": Permission denied (serial devices are for members of the dialout group: "
    "sudo usermod -aG dialout $USER, then log in again)";

HANDLE OpenCom1() {
    return CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

// The line as the program writes it: its name, then the detail.
std::string Line(const std::string& detail) {
    return std::string(program_invocation_short_name) + ": " + detail + "\n";
}

// Runs `child` in a forked process with its stderr captured; returns what it wrote there.
// The child's exit code (0: as expected) goes to *status.
std::string StderrOfChild(const std::function<int()>& child, int* status) {
    int p[2];
    if (pipe(p) != 0) return "(no pipe)";
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 2);
        close(p[0]);
        close(p[1]);
        _exit(child());
    }
    close(p[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(p[0]);
    waitpid(pid, status, 0);
    return got;
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

class OpenFailure : public ::testing::Test {
protected:
    void SetUp() override { platform::SetFailureDetail(""); }
    void TearDown() override { unsetenv("KAVLON_COM1"); }
};

TEST_F(OpenFailure, AnAbsentDeviceIsNamedWithTheSystemsReason) {
    struct Row {
        const char* name;
        const char* env;  // KAVLON_COM1; null: unset
        std::string detail;
    };
    const Row rows[] = {
        {"a path where nothing is", kAbsent.c_str(),
         "COM1: cannot open " + kAbsent + ": No such file or directory"},
        {"an empty variable", "", "COM1: no device: KAVLON_COM1 is empty"},
        {"a path with control bytes, shown escaped",
         "/nonexistent/\x1b]2;title\x07\x9b" "2J\xc2\x85-COM1",
         "COM1: cannot open /nonexistent/\\x1b]2;title\\x07\\x9b2J\\xc2\\x85-COM1: "
         "No such file or directory"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setenv("KAVLON_COM1", r.env, 1);
        HANDLE h = nullptr;
        EXPECT_EQ(StderrOf([&] { h = OpenCom1(); }), Line(r.detail));
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(platform::FailureDetail(), r.detail);
    }
    // Without the variable, COMn: is the n-th device present; with none there, it says so.
    unsetenv("KAVLON_COM2");
    EXPECT_EQ(platform::serial::OpenFailureText(2, "", ENOENT),
              "COM2: no serial device is present for it");
}

// Anything that names a device or a file on a terminal goes through EscapeControls.
TEST(EscapeControls, ShowsEveryControlEscapedAndLeavesTextAsItIs) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"plain path", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"empty", "", ""},
        {"C0 controls and DEL", std::string("a\0b\x01\t\n\r\x1b[2J\x1f\x7f", 13),
         "a\\x00b\\x01\\x09\\x0a\\x0d\\x1b[2J\\x1f\\x7f"},
        {"raw C1 bytes (CSI, OSC, ST)", "\x80\x9b" "1m\x9d\x9c\x9f", "\\x80\\x9b1m\\x9d\\x9c\\x9f"},
        {"C1 characters in UTF-8", "\xc2\x80\xc2\x9b\xc2\x9f", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f"},
        {"Latin-1 and others in UTF-8 stay", "/tmp/\xc2\xa0\xc3\xa4\xd0\x90\xe2\x82\xac\xf0\x9f\x98\x80",
         "/tmp/\xc2\xa0\xc3\xa4\xd0\x90\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"invalid UTF-8: lone lead, overlong, surrogate, cut short",
         "\xc3x\xc0\x9b\xed\xa0\x80\xe2\x82", "\\xc3x\\xc0\\x9b\\xed\\xa0\\x80\\xe2\\x82"},
        {"a backslash stays", "a\\x1b", "a\\x1b"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(platform::EscapeControls(r.in), r.out);
    }
}

// The same failure again says nothing new on stderr (the program retries a device that
// came back quietly for a while); a success clears the detail, and the next failure is
// told again.
TEST_F(OpenFailure, TheLineIsNotRepeatedWhileTheSameFailureRepeats) {
    setenv("KAVLON_COM1", kAbsent.c_str(), 1);
    const std::string detail = "COM1: cannot open " + kAbsent + ": No such file or directory";
    EXPECT_EQ(StderrOf([] { OpenCom1(); }), Line(detail));
    EXPECT_EQ(StderrOf([] { OpenCom1(); }), "");
    EXPECT_EQ(platform::FailureDetail(), detail);

    Pty line(1);
    ASSERT_TRUE(line.ok());
    HANDLE h = INVALID_HANDLE_VALUE;
    EXPECT_EQ(StderrOf([&] { h = OpenCom1(); }), "");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::FailureDetail(), "");
    EXPECT_EQ(CloseHandle(h), TRUE);

    setenv("KAVLON_COM1", kAbsent.c_str(), 1);
    EXPECT_EQ(StderrOf([] { OpenCom1(); }), Line(detail));
}

// The detail for a message box goes to the box that follows the failure, once: a second
// take, or the program moving on first, leaves none, while FailureDetail() still tells it.
TEST_F(OpenFailure, TheDetailForABoxIsTakenOnceBeforeTheProgramMovesOn) {
    struct Row {
        const char* name;
        std::function<void()> between;  // after the failed open, before the box takes
        std::string taken;
    };
    const std::string detail = "COM1: cannot open " + kAbsent + ": No such file or directory";
    const Row rows[] = {
        {"the box right after the failure", [] {}, detail},
        {"a second box", [] { platform::TakeFailureDetail(); }, ""},
        {"after GetMessageW",
         [] {
             PostMessageW(nullptr, WM_USER, 0, 0);
             MSG m{};
             GetMessageW(&m, nullptr, 0, 0);
         },
         ""},
        {"after a message was dispatched",
         [] {
             MSG m{};
             m.message = WM_USER;
             DispatchMessageW(&m);
         },
         ""},
    };
    setenv("KAVLON_COM1", kAbsent.c_str(), 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::SetFailureDetail("");
        StderrOf([] { OpenCom1(); });
        r.between();
        EXPECT_EQ(platform::TakeFailureDetail(), r.taken);
        EXPECT_EQ(platform::FailureDetail(), detail);
    }
}

// Another process holds the device: with the port open as this program opens it (flock
// and TIOCEXCL), or with TIOCEXCL alone, which the system would let root through.
TEST_F(OpenFailure, ADeviceAnotherProgramHoldsSaysSo) {
    struct Row {
        const char* name;
        bool asThisProgramDoes;  // else TIOCEXCL alone
    };
    const Row rows[] = {{"flock and TIOCEXCL", true}, {"TIOCEXCL alone", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::SetFailureDetail("");  // the rows may meet the same pty number
        Pty line(1);
        ASSERT_TRUE(line.ok());
        HoldingProcess other([&] {
            return r.asThisProgramDoes ? OpenCom1() != INVALID_HANDLE_VALUE
                                       : OpenExclusively(line.Path());
        });
        ASSERT_TRUE(other.held());

        HANDLE h = nullptr;
        const std::string detail = "COM1: cannot open " + line.Path() + kBusy;
        EXPECT_EQ(StderrOf([&] { h = OpenCom1(); }), Line(detail));
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(platform::FailureDetail(), detail);

        EXPECT_TRUE(other.Release());
    }
}

// A device the user may not open: a pty slave of mode 0600 owned by root, opened by a
// process that has given up root for an unprivileged user (or, when the tests do not run
// as root, a slave of mode 0000).
TEST_F(OpenFailure, ADeviceWithoutPermissionNamesTheRemedy) {
    Pty line(1);
    ASSERT_TRUE(line.ok());
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(line.Path().c_str(), root ? 0600 : 0000), 0);
    int status = 0;
    const std::string said = StderrOfChild(
        [] {
            if (geteuid() == 0) {
                (void)!setgid(65534);  // may be refused in a user namespace; the uid decides
                if (setuid(65534) != 0) return 10;
            }
            const HANDLE h = OpenCom1();
            if (h != INVALID_HANDLE_VALUE) return 11;
            return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 12;
        },
        &status);
    EXPECT_TRUE(ExitedWith(status, 0)) << "exit status " << status;
    EXPECT_EQ(said, Line("COM1: cannot open " + line.Path() + kNoPermission));
}

}  // namespace
