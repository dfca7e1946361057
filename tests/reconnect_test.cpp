// A port whose device goes away and comes back, as a USB adapter that is pulled and
// plugged in again: the loss is reported once, the device is watched for, the port opens
// again by itself at the speed in force, and the log goes on across it. COM1: is a
// symbolic link to a pty slave, re-pointed at a new pty as udev points a device name at
// the adapter that came back.
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "support/process.h"
#include "ui/commandbar.h"

namespace {

namespace fs = std::filesystem;

const std::u16string kOpened = u"\nÖffne COM1: 8N1\rPort geöffnet.\r";
const std::u16string kLost = u"\nVerbindung zu COM1: getrennt!\r";
const std::u16string kFailed = u"\nÖffne COM1: ...Fehler!\r";

// Ticks of the 36 ms timer in one second: the port must be back within that many.
constexpr int kTicksPerSecond = 1000 / 36;

// COM1: as a symbolic link, for as long as it lives.
class DeviceLink {
public:
    DeviceLink() : path_(dir_.File("ttyUSB0")) {}
    const std::string& path() const { return path_; }

    // Points the name at `target` in one step, as udev replaces a link.
    void PointAt(const std::string& target) {
        const std::string next = path_ + ".next";
        ASSERT_EQ(symlink(target.c_str(), next.c_str()), 0);
        ASSERT_EQ(rename(next.c_str(), path_.c_str()), 0);
    }
    std::string Scratch(const std::string& name) const { return dir_.File(name); }

private:
    TempDir dir_;
    std::string path_;
};

// A program started on COM1: = `link`, which points at `line`.
std::unique_ptr<Program> StartOn(DeviceLink& link, const Pty& line) {
    link.PointAt(line.Path());
    return std::make_unique<Program>(Com1::Absent,
                                     [&] { setenv("KAVLON_COM1", link.path().c_str(), 1); });
}

// Ticks until `done` holds; the number of ticks it took, or -1 after `limit` ticks (a
// guard against waiting forever, not a measure of speed).
int TicksUntil(Program& program, const std::function<bool()>& done, int limit) {
    for (int ticks = 1; ticks <= limit; ++ticks) {
        program.Tick();
        if (done()) return ticks;
    }
    return -1;
}

// The far end's bytes arrive and one tick takes them.
void Arrive(Program& program, Pty& line, const std::string& bytes) {
    ASSERT_TRUE(line.Send(bytes));
    ASSERT_TRUE(line.WaitQueued(bytes.size()));
    program.Tick();
}

bool PortOpen() { return terminal.hPort != INVALID_HANDLE_VALUE; }

speed_t LineSpeed(const Pty& line) {
    termios t{};
    EXPECT_EQ(tcgetattr(line.keeper(), &t), 0);
    return cfgetospeed(&t);
}

LRESULT ChooseSpeed(Program& program, DWORD baud) {
    for (int i = 0; i < kBaudRateCount; ++i)
        if (baudRates[i] == baud) return program.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, i);
    ADD_FAILURE() << baud << " is not a speed of the box";
    return 0;
}

// The adapter is pulled in the middle of a stream, with logging on and bytes the serial
// layer has already taken from the line; whichever look meets the loss first (a tick or
// a typed character) shows those bytes, then reports the loss once. The adapter comes
// back under the same name: the port opens by itself at the speed chosen before, and the
// log holds every byte received before the pull and after the return, once.
TEST(Reconnect, APulledAdapterIsReportedOnceAndItsReturnOpensThePortAgain) {
    struct Row {
        const char* name;
        bool typingFindsIt;
    };
    const Row rows[] = {{"a tick finds it", false}, {"typing finds it", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceLink link;
        Pty first;
        ASSERT_TRUE(first.ok());
        std::unique_ptr<Program> started = StartOn(link, first);
        Program& program = *started;
        ASSERT_EQ(History(), kOpened);
        ChooseSpeed(program, 19200);
        ASSERT_EQ(LineSpeed(first), static_cast<speed_t>(B19200));
        const std::string log = link.Scratch("capture.log");
        program.LogTo(log);
        ASSERT_EQ(terminal.loggingOn, 1);
        const HANDLE logFile = terminal.hLogFile;
        Arrive(program, first, "before the pull\r\n");

        // Bytes the serial layer has taken from the line (as a driver does) when the far
        // end goes away.
        const std::string held = "held by the driver";
        ASSERT_TRUE(first.Send(held));
        ASSERT_TRUE(first.WaitQueued(held.size()));
        COMSTAT stat{};
        ASSERT_EQ(ClearCommError(terminal.hPort, nullptr, &stat), TRUE);
        ASSERT_EQ(stat.cbInQue, held.size());
        first.CloseMaster();
        SetHistory(u"");
        Program::TakeInvalidations();

        if (row.typingFindsIt) {
            program.Type(u'x');
        } else {
            program.Tick();
        }
        EXPECT_EQ(History(), Wide(held) + kLost);
        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
        const std::vector<headless::Invalidation> repaint = Program::TakeInvalidations();
        ASSERT_FALSE(repaint.empty());
        EXPECT_TRUE(SameRect(repaint.back().rect, ClientArea(program.hwnd())));
        EXPECT_TRUE(repaint.back().erase);
        EXPECT_EQ(terminal.localEcho, 0);
        EXPECT_EQ(terminal.loggingOn, 1);
        EXPECT_EQ(terminal.hLogFile, logFile);

        // Away for a while: said once, nothing more.
        for (int i = 0; i < 3 * kTicksPerSecond; ++i) program.Tick();
        EXPECT_EQ(History(), Wide(held) + kLost);
        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);

        // Back under the same name.
        Pty second;
        ASSERT_TRUE(second.ok());
        link.PointAt(second.Path());
        const int ticks = TicksUntil(program, PortOpen, 10 * kTicksPerSecond);
        ASSERT_GT(ticks, 0) << "the port never opened again";
        EXPECT_LE(ticks, kTicksPerSecond);
        EXPECT_EQ(History(), Wide(held) + kLost + kOpened);
        EXPECT_EQ(LineSpeed(second), static_cast<speed_t>(B19200));
        EXPECT_EQ(terminal.baudRate, 19200u);

        Arrive(program, second, "after the return\r\n");
        program.Type(u'y');
        EXPECT_EQ(second.Receive(1), Bytes("y"));
        EXPECT_EQ(terminal.loggingOn, 1);
        program.Command(ID_CLOSE_LOGFILE);
        EXPECT_EQ(ReadFileBytes(log), "before the pull\r\n" + held + "after the return\r\n");
    }
}

// The adapter stays away: nothing more is said, and watching holds no descriptor.
TEST(Reconnect, ADeviceThatStaysAwayIsWatchedQuietly) {
    DeviceLink link;
    Pty line;
    ASSERT_TRUE(line.ok());
    std::unique_ptr<Program> started = StartOn(link, line);
    Program& program = *started;
    line.CloseMaster();
    program.Tick();
    ASSERT_EQ(History(), kOpened + kLost);
    const int descriptors = OpenDescriptors();
    Program::TakeInvalidations();

    for (int i = 0; i < 20 * kTicksPerSecond; ++i) program.Tick();
    EXPECT_EQ(History(), kOpened + kLost);
    EXPECT_TRUE(Program::TakeInvalidations().empty());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
}

// The name comes back but the device cannot be opened: retried quietly while udev may
// still be setting it up, then one " ...Fehler!" as any failed open says it, and the
// watch ends. A device that opens within that time opens without a word of failure.
TEST(Reconnect, AReturnedDeviceThatWillNotOpenIsRetriedQuietlyThenReportedOnce) {
    struct Row {
        const char* name;
        // Makes the thing the name comes back as; returns the path to point the name at.
        std::function<std::string(const DeviceLink&, Pty&, int* holder)> make;
        bool releasedInTime;  // the holder lets go while the opens are still quiet
    };
    auto heldPty = [](int how) {
        return [how](const DeviceLink&, Pty& pty, int* holder) {
            *holder = open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
            EXPECT_GE(*holder, 0);
            if (how == LOCK_EX) {
                EXPECT_EQ(flock(*holder, LOCK_EX | LOCK_NB), 0);
            } else {
                EXPECT_EQ(ioctl(*holder, TIOCEXCL), 0);
            }
            return pty.Path();
        };
    };
    const Row rows[] = {
        {"a directory",
         [](const DeviceLink& link, Pty&, int*) {
             const std::string dir = link.Scratch("folder");
             fs::create_directory(dir);
             return dir;
         },
         false},
        {"a regular file",
         [](const DeviceLink& link, Pty&, int*) {
             const std::string file = link.Scratch("plain");
             WriteFileBytes(file, "plain");
             return file;
         },
         false},
        {"a device another program holds locked", heldPty(LOCK_EX), false},
        {"a device another program made exclusive", heldPty(0), false},
        {"a device let go of in time", heldPty(LOCK_EX), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceLink link;
        Pty first, back;
        ASSERT_TRUE(first.ok() && back.ok());
        std::unique_ptr<Program> started = StartOn(link, first);
        Program& program = *started;
        first.CloseMaster();
        program.Tick();
        SetHistory(u"");
        int holder = -1;
        link.PointAt(row.make(link, back, &holder));

        // Two seconds of looks: all quiet.
        for (int i = 0; i < 2 * kTicksPerSecond; ++i) program.Tick();
        EXPECT_EQ(History(), u"");
        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);

        if (row.releasedInTime) {
            close(holder);
            holder = -1;
            ASSERT_GT(TicksUntil(program, PortOpen, kTicksPerSecond / 2), 0);
            EXPECT_EQ(History(), kOpened);
            continue;
        }
        const int ticks = TicksUntil(
            program, [] { return !History().empty(); }, 10 * kTicksPerSecond);
        ASSERT_GT(ticks, 0) << "the failure was never reported";
        EXPECT_EQ(History(), kFailed);
        EXPECT_EQ(terminal.localEcho, 1);
        EXPECT_TRUE(Program::Checked(ID_LOCAL_ECHO));

        // The watch has ended: even a good device under the name is left alone.
        if (holder >= 0) close(holder);
        link.PointAt(back.Path());
        for (int i = 0; i < 3 * kTicksPerSecond; ++i) program.Tick();
        EXPECT_EQ(History(), kFailed);
        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
    }
}

// A speed or port the user chooses while the device is away replaces the lost port: the
// watch ends, and the device's return opens nothing.
TEST(Reconnect, AUserChoiceEndsTheWatch) {
    struct Row {
        const char* name;
        std::function<void(Program&)> choose;
        std::u16string said;
    };
    const Row rows[] = {
        {"a speed", [](Program& p) { ChooseSpeed(p, 19200); }, u"\r\n19200 Baud" + kFailed},
        {"the port", [](Program& p) { p.Choose(terminal.hPortCombo, ID_PORT_COMBO, 0); }, kFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceLink link;
        Pty first, back;
        ASSERT_TRUE(first.ok() && back.ok());
        std::unique_ptr<Program> started = StartOn(link, first);
        Program& program = *started;
        first.CloseMaster();
        program.Tick();
        program.Tick();
        SetHistory(u"");
        row.choose(program);
        EXPECT_EQ(History(), row.said);

        link.PointAt(back.Path());
        for (int i = 0; i < 3 * kTicksPerSecond; ++i) program.Tick();
        EXPECT_EQ(History(), row.said);
        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
    }
}

// Exit while the device is away: the window closes as always and the log keeps every
// byte captured before the pull.
TEST(Reconnect, ExitWhileTheDeviceIsAwayIsClean) {
    DeviceLink link;
    Pty line;
    ASSERT_TRUE(line.ok());
    std::unique_ptr<Program> started = StartOn(link, line);
    Program& program = *started;
    const std::string log = link.Scratch("capture.log");
    program.LogTo(log);
    Arrive(program, line, "captured\r\n");
    line.CloseMaster();
    program.Tick();
    program.Tick();
    ASSERT_EQ(terminal.portWatch, 1);

    program.Command(ID_EXIT);
    EXPECT_FALSE(program.Run());
    EXPECT_TRUE(program.quit());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileBytes(log), "captured\r\n");
}

}  // namespace
