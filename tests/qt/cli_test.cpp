// The kavlon executable as a user starts it: --help, --version, an unknown option, no
// display or one that cannot be reached, answers that cannot be written, and closing on a
// signal (also while the start-up message box is up).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "pty.h"
#include "support/files.h"
#include "support/process.h"

namespace {

const std::string kKavlon = KAVLON_BINARY;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(KavlonCommandLine, AnswersHelpVersionAndUnknownOptionsWithoutAWindow) {
    Pty com1;
    ASSERT_TRUE(com1.ok());
    TempDir dir;
    const std::string absent = dir.File("ttyUSB9");
    // Paths with control bytes: shown escaped, while whether they are present is asked of
    // the real path.
    const std::string controls = dir.File("tty\x1b[2J\xc2\x9b");
    WriteFileBytes(controls, "");
    const std::string absentControls = dir.File("gone\x07");
    // No display at all: an answer that needed a window could not be given.
    const std::map<std::string, std::string> noDisplay = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""},
        {"KAVLON_COM1", com1.Path()}, {"KAVLON_COM2", absent}, {"KAVLON_COM3", controls},
        {"KAVLON_COM4", absentControls}};

    const ProcessResult help = RunProcess({kKavlon, "--help"}, noDisplay);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.out, "serial-line")) << help.out;
    EXPECT_TRUE(Contains(help.out, "  --speed N            a whole number of baud, 50 to 4000000\n"))
        << help.out;
    EXPECT_TRUE(Contains(help.out, "COM1:  " + com1.Path() + "  (from KAVLON_COM1)\n")) << help.out;
    EXPECT_TRUE(Contains(help.out, "COM2:  " + absent + "  (from KAVLON_COM2, not present)\n"))
        << help.out;
    EXPECT_TRUE(Contains(help.out, "COM3:  " + dir.File("tty\\x1b[2J\\xc2\\x9b") +
                                       "  (from KAVLON_COM3)\n"))
        << help.out;
    EXPECT_TRUE(Contains(help.out, "COM4:  " + dir.File("gone\\x07") +
                                       "  (from KAVLON_COM4, not present)\n"))
        << help.out;
    EXPECT_TRUE(Contains(help.out, "KAVLON_COM1 .. KAVLON_COM4")) << help.out;
    EXPECT_EQ(help.err, "");

    const ProcessResult version = RunProcess({kKavlon, "--version"}, noDisplay);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "kavlon 1.0.0.1\n");

    const ProcessResult headless = RunProcess({kKavlon}, noDisplay);
    EXPECT_EQ(headless.exitCode, 1);
    EXPECT_TRUE(Contains(headless.err, "no display")) << headless.err;
    EXPECT_TRUE(Contains(headless.err, "kavlon-term")) << headless.err;
    EXPECT_EQ(std::count(headless.err.begin(), headless.err.end(), '\n'), 1) << headless.err;

    // Qt's own options keep their meaning (-platform is taken by Qt); what is left is ours.
    const ProcessResult unknown =
        RunProcess({kKavlon, "-platform", "offscreen", "--bogus"}, noDisplay);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(Contains(unknown.err, "kavlon: unknown option '--bogus'. Try 'kavlon --help'.\n"))
        << unknown.err;
}

// Without a display that can be reached: one line that says so and names kavlon-term,
// exit code 1, never an abort; an unknown option is still told as one (exit code 2), Qt's
// own options are not.
TEST(KavlonCommandLine, WithoutAReachableDisplayTellsWhatToDoInOneLine) {
    TempDir config;
    const std::map<std::string, std::string> base = {
        {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""},
        {"KAVLON_COM1", "/nonexistent/kavlon-test-COM1"}, {"XDG_CONFIG_HOME", config.File("c")}};
    struct Row {
        const char* name;
        const char* display;  // "" unsets DISPLAY
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> said;  // each in the one line on standard error
    };
    const Row rows[] = {
        {"nothing at DISPLAY=:99", ":99", {}, 1,
         {"kavlon: the display cannot be reached (DISPLAY=:99", "kavlon-term"}},
        {"control bytes in DISPLAY", ":99\x1b]0;x\x07", {}, 1,
         {"kavlon: the display cannot be reached (DISPLAY=:99\\x1b]0;x\\x07", "kavlon-term"}},
        {"unknown option with no display", "", {"--bogus"}, 2,
         {"kavlon: unknown option '--bogus'. Try 'kavlon --help'."}},
        {"unknown option after a Qt option's value", "", {"-style", "Fusion", "--bogus"}, 2,
         {"kavlon: unknown option '--bogus'. Try 'kavlon --help'."}},
        {"Qt's options with no display", "", {"-style=Fusion", "--reverse"}, 1,
         {"kavlon: no display", "kavlon-term"}},
        {"unknown option with nothing at the display", ":99", {"--bogus"}, 2,
         {"kavlon: unknown option '--bogus'. Try 'kavlon --help'."}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::map<std::string, std::string> env = base;
        env["DISPLAY"] = r.display;
        std::vector<std::string> argv{kKavlon};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        const ProcessResult run = RunProcess(argv, env);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, r.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        for (const std::string& part : r.said) EXPECT_TRUE(Contains(run.err, part)) << run.err;
        EXPECT_FALSE(Contains(run.err, "\x1b")) << "a control byte reached the terminal";
    }
}

// The program's options, the same for both programs: a bad or missing value is refused in
// one line naming the option and what it accepts (control bytes of the value escaped),
// exit code 2, before any display or terminal is looked at; a good one is taken, and the
// program goes on to find it has no display (kavlon) or no terminal (kavlon-term), exit
// code 1.
TEST(KavlonCommandLine, ChecksTheValuesOfItsOptions) {
    const std::string speed = "a whole number of baud, 50 to 4000000\n";
    const std::string framing =
        "data bits 5-8, parity N, O, E, M or S, stop bits 1 or 2 (8N1, 7E1)\n";
    const std::string flow = "none, rtscts or xonxoff\n";
    const std::string port =
        "COM1: to COM4:, a device path (/dev/ttyUSB0, a by-id link), rfc2217://HOST:PORT or "
        "tcp://HOST:PORT\n";
    const std::string log = "a file name (UTF-8), appended to with logging on from the start\n";
    struct Row {
        std::vector<std::string> args;
        std::string said;  // after "<program>: "; empty for values that are taken
    };
    const Row rows[] = {
        {{"--speed", "50"}, ""},
        {{"--speed=4000000"}, ""},
        {{"--speed", "1234567", "--framing", "5N1", "--flow", "rtscts"}, ""},
        {{"--framing=8S2", "--flow=xonxoff", "--defaults"}, ""},
        {{"--framing", "7E1", "--flow", "none"}, ""},
        {{"--port", "COM4:", "--log", "capture.log"}, ""},
        {{"--port=/dev/serial/by-id/usb-FTDI_x-if00-port0"}, ""},
        {{"--port", "relative/pty", "--log=with \"quotes\""}, ""},
        {{"--port", "rfc2217://127.0.0.1:2000"}, ""},
        {{"--port=tcp://[::1]:7"}, ""},
        {{"--port", "rfc2217://serial-server.example:4001"}, ""},
        {{"--speed", "49"}, "invalid value '49' for --speed: " + speed},
        {{"--speed=4000001"}, "invalid value '4000001' for --speed: " + speed},
        {{"--speed", "0x10"}, "invalid value '0x10' for --speed: " + speed},
        {{"--speed", " 9600"}, "invalid value ' 9600' for --speed: " + speed},
        {{"--speed", "96\n00"}, "invalid value '96\\x0a00' for --speed: " + speed},
        {{"--speed="}, "invalid value '' for --speed: " + speed},
        {{"--speed"}, "--speed needs a value: " + speed},
        {{"--speed", "--flow", "none"}, "--speed needs a value: " + speed},
        {{"--framing", "9N1"}, "invalid value '9N1' for --framing: " + framing},
        {{"--framing", "8X1"}, "invalid value '8X1' for --framing: " + framing},
        {{"--framing", "8N3"}, "invalid value '8N3' for --framing: " + framing},
        {{"--framing", "5N2"}, "invalid value '5N2' for --framing: " + framing},
        {{"--framing", "8n1"}, "invalid value '8n1' for --framing: " + framing},
        {{"--flow", "RTSCTS"}, "invalid value 'RTSCTS' for --flow: " + flow},
        {{"--flow=hardware"}, "invalid value 'hardware' for --flow: " + flow},
        {{"--port", "ttyUSB0"}, "invalid value 'ttyUSB0' for --port: " + port},
        {{"--port", "COM5:"}, "invalid value 'COM5:' for --port: " + port},
        {{"--port", "rfc2217://host"}, "invalid value 'rfc2217://host' for --port: " + port},
        {{"--port", "tcp://host:70000"}, "invalid value 'tcp://host:70000' for --port: " + port},
        {{"--port", "tcp://::1:7"}, "invalid value 'tcp://::1:7' for --port: " + port},
        {{"--flow", "\x1b[2Jnone\x7f"}, "invalid value '\\x1b[2Jnone\\x7f' for --flow: " + flow},
        {{"--port="}, "invalid value '' for --port: " + port},
        {{"--log="}, "invalid value '' for --log: " + log},
        {{"--log", "\xff.log"}, "invalid value '\\xff.log' for --log: " + log},
        // A C1 control (CSI) escaped, a Cyrillic A (D0 90) kept, a stray byte escaped.
        {{"--log", "\xc2\x9b" "2J\xd0\x90\xff.log"},
         "invalid value '\\xc2\\x9b2J\xd0\x90\\xff.log' for --log: " + log},
        {{"--log"}, "--log needs a value: " + log},
        {{"--defaults=yes"},
         "--defaults takes no value (start from the defaults without reading the saved "
         "settings)\n"},
        {{"--spe\x1b" "ed", "1"}, "unknown option '--spe\\x1bed'. Try '%P --help'.\n"},
        {{"--\x9b" "2J"}, "unknown option '--\\x9b2J'. Try '%P --help'.\n"},
    };
    const std::map<std::string, std::string> env = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""},
        {"KAVLON_COM1", "/nonexistent/kavlon-test-COM1"}};
    struct Program {
        std::string path, name, notStarted;
    };
    const Program programs[] = {
        {kKavlon, "kavlon", "kavlon: no display"},
        {KAVLON_TERM_BINARY, "kavlon-term", "kavlon-term: standard input and output must be"},
    };
    for (const Program& p : programs) {
        for (const Row& r : rows) {
            std::string said = r.said;
            if (const size_t at = said.find("%P"); at != std::string::npos)
                said.replace(at, 2, p.name);
            std::string traced = p.name;
            for (const std::string& a : r.args) traced += " " + a;
            SCOPED_TRACE(traced);
            std::vector<std::string> argv{p.path};
            argv.insert(argv.end(), r.args.begin(), r.args.end());
            const ProcessResult run = RunProcess(argv, env);
            EXPECT_EQ(run.out, "");
            if (said.empty()) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(run.err.rfind(p.notStarted, 0), 0u) << run.err;
            } else {
                EXPECT_EQ(run.exitCode, 2);
                EXPECT_EQ(run.err, p.name + ": " + said);
            }
        }
    }
}

// The answers to --help and --version that cannot be written (a full disk, a closed
// standard output) are failures: exit code 1 and a line on standard error, as GNU programs
// do.
TEST(KavlonCommandLine, AnAnswerThatCannotBeWrittenIsAFailure) {
    struct Row {
        const char* name;
        const char* shell;  // run by sh with the program as $0
        const char* said;
    };
    const Row rows[] = {
        {"--version to a full disk", "exec \"$0\" --version >/dev/full",
         "kavlon: write error: No space left on device\n"},
        {"--help to a full disk", "exec \"$0\" --help >/dev/full",
         "kavlon: write error: No space left on device\n"},
        {"--version to a closed output", "exec \"$0\" --version >&-",
         "kavlon: write error: Bad file descriptor\n"},
        {"--help to a closed output", "exec \"$0\" --help >&-",
         "kavlon: write error: Bad file descriptor\n"},
    };
    const std::map<std::string, std::string> env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                                    {"QT_QPA_PLATFORM", ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ProcessResult run = RunProcess({"/bin/sh", "-c", r.shell, kKavlon}, env);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, r.said);
    }
}

// True once process `pid` runs kavlon and holds the device at `path` open.
bool Holds(pid_t pid, const std::string& path) {
    std::error_code ec;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (std::filesystem::read_symlink(proc + "/exe", ec) != std::filesystem::canonical(kKavlon, ec)) {
        return false;
    }
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
        if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
    }
    return false;
}

struct SignalRow {
    int sig;
    const char* name;
};
class KavlonSignal : public ::testing::TestWithParam<SignalRow> {};

// The real program on the offscreen platform with a pty as COM1: the signal closes it as
// its close button does (WM_DESTROY releases the port), exit code 0.
TEST_P(KavlonSignal, ClosesTheProgramWithExitCodeZero) {
    Pty com1;
    ASSERT_TRUE(com1.ok());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KAVLON_COM1", com1.Path().c_str(), 1);
        for (int fd = 3; fd < 1024; ++fd) close(fd);  // so only the program's own open counts
        execl(kKavlon.c_str(), kKavlon.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool open = false;
    for (int i = 0; i < 200 && !open; ++i) {
        open = Holds(pid, com1.Path());
        if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(open) << "the program never opened COM1:";
    ASSERT_EQ(kill(pid, GetParam().sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// True once process `pid` catches SIGINT, SIGTERM and SIGHUP (its /proc status lists them).
bool CatchesClosingSignals(pid_t pid) {
    const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigCgt:\t");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if ((mask & (1ULL << (sig - 1))) == 0) return false;
    }
    return true;
}

// COM1: cannot be opened, so the start-up message box ("Kann COM Port nicht öffnen") is up,
// with nobody to press OK. The signal closes the box and the program, exit code 0.
TEST_P(KavlonSignal, ClosesTheStartUpMessageBoxAndTheProgram) {
    TempDir config;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KAVLON_COM1", "/nonexistent/kavlon-test-COM1", 1);
        setenv("XDG_CONFIG_HOME", config.File("config").c_str(), 1);
        execl(kKavlon.c_str(), kKavlon.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool caught = false;
    for (int i = 0; i < 200 && !caught; ++i) {
        caught = CatchesClosingSignals(pid);
        if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(caught) << "the program never caught the closing signals";
    // Time for the box to come up; it stays until OK is pressed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program did not wait in its box";
    ASSERT_EQ(kill(pid, GetParam().sig), 0);
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {  // a guard against a hang: 15 s
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the box stayed and the program ran on";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, KavlonSignal,
                         ::testing::Values(SignalRow{SIGTERM, "SIGTERM"}, SignalRow{SIGINT, "SIGINT"},
                                           SignalRow{SIGHUP, "SIGHUP"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
