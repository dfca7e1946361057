// The whole program meeting faults of its surroundings: a device that vanishes mid-stream,
// a full log disk, log paths that cannot be opened, a port another program holds, and line
// errors reported by the driver. Each ends in a clear outcome and the program goes on.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/testing.h"
#include "program_fixture.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

const std::u16string kOpened = u" 8N1\rPort geöffnet.\r";
const std::u16string kFailed = u" ...Fehler!\r";
const std::u16string kNoLogFile = u"\r\nEs ist keine Logdatei ausgewählt!\r\n";
const std::u16string kLogFailure = u"\r\nFehler beim Schreiben der Logdatei!\r\n";

bool EndsWith(const std::u16string& text, const std::u16string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

size_t Count(const std::u16string& text, const std::u16string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The device number behind a path (a pty slave, /dev/full).
dev_t DeviceOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_rdev : 0;
}

// The descriptors this process holds open on device `rdev`. By device, not by name: the
// name of a pty slave is gone once its master has closed.
int DescriptorsOn(dev_t rdev) {
    int n = 0;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (stat(fd.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) ++n;
    }
    return n;
}

// CPU time this process has used (user and system), in microseconds.
long long CpuMicros() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec +
           u.ru_stime.tv_usec;
}

// A directory of its own, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/kavlon-faults-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every file and directory under `root` with its size, to show that nothing was written.
std::map<std::string, uintmax_t> Listing(const std::string& root) {
    std::map<std::string, uintmax_t> seen;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        seen[e.path().string()] = e.is_regular_file() ? e.file_size() : 0;
    }
    return seen;
}

// The far end's bytes arrive and one tick takes them.
void ArriveAndTick(Program& program, Pty& line, const std::string& bytes) {
    ASSERT_TRUE(line.Send(bytes));
    ASSERT_TRUE(line.WaitQueued(bytes.size()));
    program.Tick();
}

TEST(Faults, AVanishedDeviceIsReportedOnceIdlesQuietlyAndOpensAgainWhenChosen) {
    Program program;
    ASSERT_TRUE(program.pty().ok());
    const dev_t slave = DeviceOf(program.pty().Path());
    ASSERT_NE(slave, 0u);
    program.Receive("before\r\n");
    ASSERT_EQ(DescriptorsOn(slave), 2);  // the program's and the test helper's
    const std::u16string shown = History();

    // The far end goes away, as when a USB adapter is pulled. (Bytes still queued in the
    // kernel at that moment are discarded by the hang-up itself: read() gives 0 from then.)
    program.pty().CloseMaster();
    Program::TakeInvalidations();
    program.Tick();
    const std::u16string reported = shown + u"\nVerbindung zu COM1: getrennt!\r";
    EXPECT_EQ(History(), reported);
    const std::vector<headless::Invalidation> repaint = Program::TakeInvalidations();
    ASSERT_EQ(repaint.size(), 1u);
    EXPECT_TRUE(SameRect(repaint[0].rect, ClientArea(program.hwnd())));
    EXPECT_TRUE(repaint[0].erase);
    EXPECT_EQ(DescriptorsOn(slave), 1) << "the dead device is still held";
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE) << "the port stays open";

    // Typing sends nowhere and breaks nothing.
    program.Type(u'x');

    // The real loop with its 36 ms timer idles: the pump yields nothing, the watch for the
    // device's return finds nothing and says nothing, and the process sleeps between ticks
    // instead of spinning.
    const long long cpuBefore = CpuMicros();
    const auto wallBefore = std::chrono::steady_clock::now();
    const int ticks = testloop::RunFor(program.accel(), 2000);
    const long long cpu = CpuMicros() - cpuBefore;
    const long long wall = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - wallBefore)
                               .count();
    EXPECT_GT(ticks, 0);
    EXPECT_LT(cpu * 10, wall) << cpu << " us of CPU in " << wall << " us";
    EXPECT_EQ(History(), reported);
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);

    // The device comes back under another name; choosing COM1: in the box opens it.
    Pty again(1);
    ASSERT_TRUE(again.ok());
    SetHistory(u"");
    program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 0);
    EXPECT_EQ(History(), u"\nÖffne COM1:" + kOpened);
    EXPECT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DescriptorsOn(slave), 1);
    ArriveAndTick(program, again, "after");
    EXPECT_TRUE(EndsWith(History(), u"after"));
    program.Type(u'y');
    EXPECT_EQ(again.Receive(1), Bytes("y"));
}

// The log on a full disk: the 513th captured byte makes the first write, which fails. The
// user is told once, logging stops, the 512 bytes stay pending, and the byte whose capture
// triggered the write is not kept. The terminal goes on showing what arrives.
TEST(Faults, AFullLogDiskIsReportedStopsLoggingAndKeepsThePendingBytes) {
    // The chosen log file lies on a full disk: a name that leads to /dev/full.
    ScratchDir dir;
    const std::string path = dir.path() + "/full.log";
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    const dev_t full = DeviceOf("/dev/full");
    Program program;
    headless::ScriptSaveDialog(Wide(path));
    program.Command(ID_NEW_LOGFILE);
    ASSERT_NE(terminal.hLogFile, INVALID_HANDLE_VALUE);
    program.Command(ID_START_LOGGING);
    ASSERT_EQ(terminal.loggingOn, 1);
    SetHistory(u"");

    std::string stream;
    for (int i = 0; i < 600; ++i) stream.push_back(static_cast<char>('A' + i % 26));
    program.Receive(stream);

    const std::vector<uint8_t> first512(stream.begin(), stream.begin() + LOG_BUFFER_SIZE);
    auto pending = [] {
        return std::vector<uint8_t>(terminal.logBuffer, terminal.logBuffer + terminal.logCount);
    };
    std::u16string history = History();
    EXPECT_EQ(Count(history, kLogFailure), 1u);
    EXPECT_TRUE(EndsWith(history, Wide(stream.substr(stream.size() - 20))));
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(pending(), first512);

    // More data while logging is off: shown, not captured, not reported again.
    program.Receive("more");
    EXPECT_TRUE(EndsWith(History(), u"more"));
    EXPECT_EQ(Count(History(), kLogFailure), 1u);
    EXPECT_EQ(pending(), first512);

    // Starting again tries again at the next captured byte: one more report, and still
    // not a pending byte lost.
    program.Command(ID_START_LOGGING);
    program.Receive("z");
    EXPECT_EQ(Count(History(), kLogFailure), 2u);
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(pending(), first512);

    // Closing tries the last write, reports it and closes the file all the same.
    program.Command(ID_CLOSE_LOGFILE);
    EXPECT_EQ(Count(History(), kLogFailure), 3u);
    EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DescriptorsOn(full), 0);
    program.Receive("on");
    EXPECT_TRUE(EndsWith(History(), u"on"));
}

// A log path that cannot be opened: New Logfile names it and reports the failure, no file
// is open, Start Logging says none is chosen, received bytes go nowhere, and nothing
// appears on disk.
TEST(Faults, ALogPathThatCannotBeOpenedIsNamedAndNothingIsWritten) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string plain = dir.path() + "/plain.txt";
    WriteFileBytes(plain, "plain");
    const std::string held = dir.path() + "/held.log";
    WriteFileBytes(held, "held");
    const int holder = open(held.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // another program's log
    // A name with the extension, so the dialog does not add its own.
    fs::create_directory(dir.path() + "/folder.log");

    const std::u16string base = Wide(dir.path());
    struct Row {
        const char* name;
        std::u16string path;
    };
    const Row rows[] = {
        {"a directory", base + u"/folder.log"},
        {"a path under a regular file", base + u"/plain.txt/x.log"},
        {"a missing directory", base + u"/missing/x.log"},
        // 200 units of 'ä' are 400 bytes in UTF-8, more than a file name may have.
        {"a name too long for the file system", base + u"/" + std::u16string(200, u'ä') + u".log"},
        {"a file another program holds", base + u"/held.log"},
        {"a place where no file can be made", u"/proc/kavlon-faults.log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LT(row.path.size(), static_cast<size_t>(LOG_FILE_NAME_UNITS));
        const std::map<std::string, uintmax_t> before = Listing(dir.path());
        Program program;
        const int descriptors = OpenDescriptors();
        headless::ScriptSaveDialog(row.path);
        program.Command(ID_NEW_LOGFILE);
        EXPECT_TRUE(
            EndsWith(History(), u"\r\nNew Logfile = " + row.path + u" ...Fehler!\r"));
        EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(OpenDescriptors(), descriptors);

        program.Command(ID_START_LOGGING);
        EXPECT_TRUE(EndsWith(History(), kNoLogFile));
        EXPECT_EQ(terminal.loggingOn, 0);
        program.Receive("data\r\n");
        EXPECT_EQ(terminal.logCount, 0);
        program.Close();
        EXPECT_EQ(Listing(dir.path()), before);
    }
    EXPECT_EQ(ReadFileBytes(held), "held");
    close(holder);
}

// Another program holds COM1: at start and at a later choice the open fails with the
// German error text; the program goes on (echo, ticks); once released, choosing COM1:
// opens it.
TEST(Faults, APortHeldByAnotherProgramFailsAndTheProgramGoesOn) {
    Pty line(1);
    ASSERT_TRUE(line.ok());
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The other program opens the port as this one would, then waits to be told to go,
        // and lets go of it as this one does (its exclusive mode stays on the tty while the
        // test's own descriptor keeps the tty open, as the mode of a program that never
        // gave it up does).
        const HANDLE h = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        const char answer = h != INVALID_HANDLE_VALUE ? 'h' : 'f';
        if (write(held[1], &answer, 1) != 1) _exit(2);
        char go = 0;
        if (read(release[0], &go, 1) != 1) _exit(3);
        _exit(CloseHandle(h) ? 0 : 4);
    }
    char answer = 0;
    ASSERT_EQ(read(held[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'h') << "the other program could not open the port";

    // Program has its own pty; point COM1: at the held line instead.
    Program program(Com1::Absent, [&] { setenv("KAVLON_COM1", line.Path().c_str(), 1); });
    EXPECT_EQ(History(), u"\nÖffne COM1:" + kFailed);
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, u"Kann COM Port nicht öffnen");
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(terminal.localEcho, 0);

    // Choosing it again while held: the same text, and echo on so typing shows.
    SetHistory(u"");
    program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 0);
    EXPECT_EQ(History(), u"\nÖffne COM1:" + kFailed);
    EXPECT_EQ(terminal.localEcho, 1);
    SetHistory(u"");
    program.Type(u'q');
    program.Tick();
    program.Tick();
    EXPECT_EQ(History(), u"q");
    EXPECT_TRUE(line.Receive(0, 100).empty());

    // The other program lets go.
    ASSERT_EQ(write(release[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);

    SetHistory(u"");
    program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 0);
    EXPECT_EQ(History(), u"\nÖffne COM1:" + kOpened);
    program.Type(u'z');
    EXPECT_EQ(line.Receive(1), Bytes("z"));
    ArriveAndTick(program, line, "ok");
    EXPECT_TRUE(EndsWith(History(), u"ok"));
}

// Line errors reported by the driver: that tick reads nothing from the line (bytes already
// staged, such as echoes, are still shown); the next tick reads the queue normally.
TEST(Faults, LineErrorsCostOneTickThenTheQueueReadsNormally) {
    struct Row {
        const char* name;
        DWORD errors;
        bool hexDump;
        std::u16string echoed;  // typed with echo on before the tick
        std::u16string firstTick, secondTick;
    };
    const Row rows[] = {
        {"framing", CE_FRAME, false, u"", u"", u"abc"},
        {"overrun and parity", CE_OVERRUN | CE_RXPARITY, false, u"", u"", u"abc"},
        {"break, in hex", CE_BREAK, true, u"", u"", u"61 62 63 "},
        {"echoed bytes are still shown", CE_FRAME, false, u"e", u"e", u"eabc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Program program;
        if (row.hexDump) program.Command(ID_HEXDUMP);
        if (!row.echoed.empty()) program.Command(ID_LOCAL_ECHO);
        SetHistory(u"");
        for (char16_t ch : row.echoed) program.Type(ch);
        ASSERT_TRUE(program.pty().Send("abc"));
        ASSERT_TRUE(program.pty().WaitQueued(3));

        platform::testing::InjectLineErrors(terminal.hPort, row.errors);
        program.Tick();
        EXPECT_EQ(History(), row.firstTick);
        program.Tick();
        EXPECT_EQ(History(), row.secondTick);
    }
}

}  // namespace
