// The serial port on a real pseudo-terminal: open and its texts, settings on the device,
// sending, handing out received and echoed bytes, and the ways an open can fail.
#include <glob.h>
#include <sys/file.h>

#include <functional>
#include <iostream>

#include "platform/posix/testing.h"
#include "pty.h"
#include "spine_fixture.h"

namespace {

// Copies the whole staging buffer so a test can compare every byte against the fill it expects:
// zeros after a successful open, 0xA5 after a failed one or a close.
std::vector<uint8_t> StagingBuffer() {
    return std::vector<uint8_t>(terminal.rxBuffer, terminal.rxBuffer + RX_BUFFER_SIZE);
}

// Returns how many paths match a glob pattern, and 0 when nothing matches or glob fails, so an
// absent /dev family adds nothing; the glob result is freed either way.
size_t CountPaths(const char* pattern) {
    glob_t found{};
    size_t count = glob(pattern, 0, nullptr, &found) == 0 ? found.gl_pathc : 0;
    globfree(&found);
    return count;
}

// Bytes n, n+1, ... (mod 256).
std::vector<WORD> Sequence(int from, int count) {
    std::vector<WORD> v;
    // The mask wraps past 255, so Sequence(0, 1032) runs 0..255 four times and then 0..7, the same
    // bytes EchoPortByte receives from its BYTE cast of first + i.
    for (int i = 0; i < count; ++i) v.push_back(static_cast<WORD>((from + i) & 0xFF));
    return v;
}

}  // namespace

// The tests read and write the shared terminal state directly, both to set up a case and to check
// it.
class PortTest : public SpineTest {};

TEST_F(PortTest, OpenOnAPtyReportsItAndClearsTheStagingBuffer) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    SetHistory(u"before");
    // The 0xA5 fill and the nonzero counters and echo flag make each expectation below prove that
    // the open reset that field.
    memset(terminal.rxBuffer, 0xA5, sizeof terminal.rxBuffer);
    terminal.rxCount = 9;
    terminal.rxIndex = 4;
    terminal.localEcho = 1;

    EXPECT_EQ(OpenPort(), 1);

    EXPECT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(History(), u"before\nÖffne COM1: 8N1\rPort geöffnet.\r");
    EXPECT_EQ(StagingBuffer(), std::vector<uint8_t>(RX_BUFFER_SIZE, 0));
    EXPECT_EQ(terminal.rxCount, 0);
    EXPECT_EQ(terminal.rxIndex, 0);
    // A successful open turns local echo off; the failed-open test below shows a failure turning
    // it on.
    EXPECT_EQ(terminal.localEcho, 0);
}

// The pty's termios, read at the master, which reports its slave's settings. The device
// starts at 600 baud, 7E2 with CTS handshake.
TEST_F(PortTest, OpenSetsSpeedAnd8N1WithoutHandshakeOnTheDevice) {
    struct Row {
        const char* name;
        uint32_t baudRate;
        speed_t speed;          // on the device afterwards
        std::u16string shown;   // what the open appends
    };
    const std::u16string opened = u"\nÖffne COM1: 8N1\rPort geöffnet.\r";
    const Row rows[] = {
        {"1200", 1200, B1200, opened},
        {"19200", 19200, B19200, opened},
        {"115200", 115200, B115200, opened},
        {"a speed the driver refuses fails the open and keeps its settings", 0, B600,
         u"\nÖffne COM1: ...Fehler!\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty pty(1);
        ASSERT_TRUE(pty.ok());
        termios before{};
        ASSERT_EQ(tcgetattr(pty.master(), &before), 0);
        // Sets 7 data bits, even parity, two stop bits and CTS handshake at 600 baud, the opposite
        // of 8N1 without handshake, so every field checked afterwards must have been written by
        // the open.
        before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
        cfsetspeed(&before, B600);
        ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &before), 0);
        SetHistory(u"");
        // rxCount 3 and echo on must survive a failed open and be reset by a successful one.
        terminal.rxCount = 3;
        terminal.localEcho = 1;

        terminal.baudRate = row.baudRate;
        // The row's expected history text decides whether it should open: only the speed-0 row
        // expects the failure text.
        const bool opens = row.shown == opened;
        ASSERT_EQ(OpenPort(), opens ? 1 : 0);

        EXPECT_EQ(History(), row.shown);
        EXPECT_EQ(terminal.hPort != INVALID_HANDLE_VALUE, opens);
        EXPECT_EQ(terminal.rxCount, opens ? 0 : 3);
        EXPECT_EQ(terminal.localEcho, opens ? 0 : 1);
        termios after{};
        ASSERT_EQ(tcgetattr(pty.master(), &after), 0);
        // In the failing row the speed still reads B600, which shows that the refused open wrote
        // nothing to the device.
        EXPECT_EQ(cfgetospeed(&after), row.speed);
        EXPECT_EQ(cfgetispeed(&after), row.speed);
        if (row.shown == opened) {
            EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
            EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        }
        // One byte sent from the master must reach ReadPortByte, so a successful open leaves a
        // working line, not only settings on the device.
        if (opens) {  // the line carries data
            ASSERT_TRUE(pty.Send("k"));
            ASSERT_TRUE(pty.WaitQueued(1));
            EXPECT_EQ(ReadPortByte(), 'k');
        }
        // ClosePort runs for the failing row too, so every row ends with no port open before the
        // next Pty is made.
        ClosePort();
    }
}

TEST_F(PortTest, FailedOpenReportsItSwitchesEchoOnAndKeepsTheStagingBuffer) {
    // What a row holds against the program while it tries to open; released after the row.
    struct Held {
        HANDLE handle = INVALID_HANDLE_VALUE;
        int fd = -1;
    };
    // NotOnThisMachine lets a row skip where its premise cannot hold; Failed means the setup
    // itself broke, and the ASSERT below then fails the row.
    enum class Setup { Ready, NotOnThisMachine, Failed };
    struct Row {
        const char* name;
        const char16_t* portName;
        std::function<Setup(Pty&, Held&)> prepare;
    };
    const Row rows[] = {
        {"device path does not exist", u"COM1:",
         [](Pty&, Held&) {
             // Points COM1: at a path that does not exist, so the open fails at the device itself.
             return setenv("KAVLON_COM1", "/nonexistent/kavlon-tty", 1) == 0 ? Setup::Ready : Setup::Failed;
         }},
        {"no device configured or present for COM4:", u"COM4:",
         [](Pty&, Held&) {
             unsetenv("KAVLON_COM4");
             // Counts the device paths of three families; with four or more present, COM4: may
             // find a device, so the row is skipped instead of run.
             size_t present = CountPaths("/dev/ttyUSB*") + CountPaths("/dev/ttyACM*") + CountPaths("/dev/ttyS*");
             return present < 4 ? Setup::Ready : Setup::NotOnThisMachine;
         }},
        {"device held open by this program", u"COM1:",
         [](Pty& pty, Held& held) {
             std::u16string path = Wide(pty.Path());
             // Share mode 0 asks for exclusive use of the device, so the program's own open of the
             // same pty path is expected to fail while this handle is held.
             held.handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
             return held.handle != INVALID_HANDLE_VALUE ? Setup::Ready : Setup::Failed;
         }},
        {"device locked by another program", u"COM1:",
         [](Pty& pty, Held& held) {
             // A separate descriptor holding a non-blocking exclusive flock stands in for another
             // program's lock; the open is expected to fail against it.
             held.fd = open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             return held.fd >= 0 && flock(held.fd, LOCK_EX | LOCK_NB) == 0 ? Setup::Ready : Setup::Failed;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty pty(1);
        ASSERT_TRUE(pty.ok());
        // The copied name is what OpenPort tries, and it appears in the failure line checked
        // below.
        wcscpy(terminal.portName, row.portName);
        Held held;
        // prepare runs after the Pty exists because two of the rows need its path.
        Setup setup = row.prepare(pty, held);
        if (setup == Setup::NotOnThisMachine) {
            std::cout << "[  SKIPPED ] " << row.name << ": this machine has serial devices\n";
            continue;
        }
        ASSERT_EQ(setup, Setup::Ready);
        SetHistory(u"before");
        // Same 0xA5 fill and nonzero counters as in the successful case, but with echo off, so
        // each field shows what the failure leaves.
        memset(terminal.rxBuffer, 0xA5, sizeof terminal.rxBuffer);
        terminal.rxCount = 7;
        terminal.rxIndex = 3;
        terminal.localEcho = 0;

        EXPECT_EQ(OpenPort(), 0);

        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
        EXPECT_EQ(History(), u"before\nÖffne " + std::u16string(row.portName) + u" ...Fehler!\r");
        EXPECT_EQ(terminal.localEcho, 1);
        EXPECT_EQ(StagingBuffer(), std::vector<uint8_t>(RX_BUFFER_SIZE, 0xA5));
        EXPECT_EQ(terminal.rxCount, 7);
        EXPECT_EQ(terminal.rxIndex, 3);
        // Releasing the holds only after the checks keeps the device busy for the whole open
        // attempt.
        if (held.handle != INVALID_HANDLE_VALUE) CloseHandle(held.handle);
        if (held.fd >= 0) close(held.fd);
    }
}

TEST_F(PortTest, CloseReleasesTheDeviceAndKeepsTheStagingBuffer) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    // ClosePort returns 1 even when no port is open.
    EXPECT_EQ(ClosePort(), 1);  // nothing open

    ASSERT_EQ(OpenPort(), 1);
    // The buffer and counters are set after the open, so the checks below show that ClosePort
    // leaves them alone.
    memset(terminal.rxBuffer, 0xA5, sizeof terminal.rxBuffer);
    terminal.rxCount = 7;
    terminal.rxIndex = 3;
    EXPECT_EQ(ClosePort(), 1);
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(StagingBuffer(), std::vector<uint8_t>(RX_BUFFER_SIZE, 0xA5));
    EXPECT_EQ(terminal.rxCount, 7);
    EXPECT_EQ(terminal.rxIndex, 3);

    // Released: another opener gets it now.
    std::u16string path = Wide(pty.Path());
    // Share mode 0 succeeds here only because ClosePort let go of the device; the held-open row
    // above shows a second exclusive open failing.
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
}

// A typed byte goes out as it is, every value but zero; a zero byte, or a closed port,
// writes nothing and counts as dealt with, as typing always had it.
TEST_F(PortTest, ATypedByteIsWrittenAsItIsButZero) {
    std::vector<uint8_t> allNonZero;
    // Builds the values 1 to 255; zero is left out because a typed zero writes nothing.
    for (int b = 1; b < 256; ++b) allNonZero.push_back(static_cast<uint8_t>(b));
    struct Row {
        const char* name;
        bool open;
        std::vector<uint8_t> typed;
        std::vector<uint8_t> arrives;
    };
    const Row rows[] = {
        {"every non-zero byte value", true, allNonZero, allNonZero},
        {"a zero byte writes nothing", true, {'A', 0, 'B'}, {'A', 'B'}},
        {"a closed port writes nothing", false, {'A'}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty pty(1);
        ASSERT_TRUE(pty.ok());
        if (row.open) {
            ASSERT_EQ(OpenPort(), 1);
        }

        // Every call returns TRUE, including the zero byte and the closed port; the streamed
        // int{b} names the failing byte value.
        for (uint8_t b : row.typed) EXPECT_EQ(SendTypedByte(b), TRUE) << int{b};

        // A marker sent afterwards arrives right behind whatever the calls sent.
        if (!row.open) {
            // The closed-port row opens only now, so the marker is the first thing its line
            // receives and 'A' must be absent.
            ASSERT_EQ(OpenPort(), 1);
        }
        ASSERT_EQ(SendTypedByte('Z'), TRUE);
        std::vector<uint8_t> expected = row.arrives;
        expected.push_back('Z');
        // Receive reads exactly as many bytes as are expected, so any byte written ahead of the
        // marker shows up as a mismatch.
        EXPECT_EQ(pty.Receive(expected.size()), expected);
        EXPECT_EQ(terminal.portGone, 0);
        ClosePort();
    }
}

TEST_F(PortTest, ReadHandsOutEveryByteValueInOrder) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(OpenPort(), 1);
    std::vector<uint8_t> sent;
    for (int b = 0; b < 256; ++b) sent.push_back(static_cast<uint8_t>(b));
    ASSERT_TRUE(pty.Send(sent));
    // WaitQueued blocks until all 256 bytes wait at the port, so no ReadPortByte below returns
    // NO_BYTE early for lack of data.
    ASSERT_TRUE(pty.WaitQueued(sent.size()));

    std::vector<uint8_t> got;
    for (size_t i = 0; i < sent.size(); ++i) got.push_back(static_cast<uint8_t>(ReadPortByte()));
    EXPECT_EQ(got, sent);
    EXPECT_EQ(ReadPortByte(), NO_BYTE);
}

// Each refill takes what is waiting, at most 1,023 bytes, and only once the previous
// refill has been handed out.
TEST_F(PortTest, RefillsTakeAtMost1023Bytes) {
    struct Row {
        const char* name;
        size_t waiting;
        std::vector<int32_t> refills;
    };
    const Row rows[] = {
        {"1 waiting", 1, {1}},
        {"exactly 1,023 waiting", 1023, {1023}},
        {"1,024 waiting", 1024, {1023, 1}},
        {"2,500 waiting", 2500, {1023, 1023, 454}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty pty(1);
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(OpenPort(), 1);
        std::vector<uint8_t> sent;
        // Mixing in i / 256 makes each 256-byte block differ: byte 0 is 0, but byte 256 is (1792 +
        // 1) mod 256 = 1, so a refill that repeats or drops a block fails the comparison.
        for (size_t i = 0; i < row.waiting; ++i) sent.push_back(static_cast<uint8_t>(i * 7 + i / 256));
        ASSERT_TRUE(pty.Send(sent));
        ASSERT_TRUE(pty.WaitQueued(sent.size()));

        std::vector<uint8_t> got;
        // For 2,500 waiting bytes the refills are 1,023, 1,023 and 454, which add up to 2,500.
        for (int32_t size : row.refills) {
            // The first read of each refill fills the buffer and hands out one byte, so rxCount is
            // the refill size and rxIndex is 1.
            got.push_back(static_cast<uint8_t>(ReadPortByte()));
            EXPECT_EQ(terminal.rxCount, size);
            EXPECT_EQ(terminal.rxIndex, 1);
            for (int32_t i = 1; i < size; ++i) got.push_back(static_cast<uint8_t>(ReadPortByte()));
            // rxCount keeps the refill size after its last byte is handed out; only the next read
            // starts a new refill.
            EXPECT_EQ(terminal.rxCount, size);
        }
        EXPECT_EQ(got, sent);
        EXPECT_EQ(ReadPortByte(), NO_BYTE);
        ClosePort();
    }
}

// A query that reports line errors yields nothing; it has cleared them, so the next one
// reads the queue normally.
TEST_F(PortTest, LineErrorsCostOneQueryAndNoBytes) {
    struct Row {
        const char* name;
        DWORD errors;
    };
    const Row rows[] = {{"framing", CE_FRAME},     {"overrun", CE_OVERRUN},
                        {"parity", CE_RXPARITY},   {"break", CE_BREAK},
                        {"framing and overrun", CE_FRAME | CE_OVERRUN}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty pty(1);
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(OpenPort(), 1);
        ASSERT_TRUE(pty.Send("abc"));
        ASSERT_TRUE(pty.WaitQueued(3));

        // The bytes stay queued while the errors are injected, so the NO_BYTE below comes from the
        // errors and not from an empty queue.
        platform::testing::InjectLineErrors(terminal.hPort, row.errors);
        EXPECT_EQ(ReadPortByte(), NO_BYTE);
        // After the next read, which hands out 'a', commErrors is back to 0.
        EXPECT_EQ(terminal.commErrors, row.errors);
        EXPECT_EQ(terminal.rxCount, 0);

        EXPECT_EQ(ReadPortByte(), 'a');
        EXPECT_EQ(terminal.commErrors, 0u);
        EXPECT_EQ(ReadPortByte(), 'b');
        EXPECT_EQ(ReadPortByte(), 'c');
        EXPECT_EQ(ReadPortByte(), NO_BYTE);
        ClosePort();
    }
}

TEST_F(PortTest, ClosedPortWithNothingStagedGivesNoByteAndKeepsTheCounters) {
    // rxIndex equal to rxCount means nothing staged is left to hand out, and with no port open
    // there is nothing to refill from.
    terminal.rxCount = 5;
    terminal.rxIndex = 5;
    EXPECT_EQ(ReadPortByte(), NO_BYTE);
    EXPECT_EQ(terminal.rxCount, 5);
    EXPECT_EQ(terminal.rxIndex, 5);
}

TEST_F(PortTest, AVanishedLineGivesNoByteAndSendsNothing) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(OpenPort(), 1);
    // After DropKeeper and CloseMaster the pty has no other end left, while the program still
    // holds its handle.
    pty.DropKeeper();
    pty.CloseMaster();

    EXPECT_EQ(ReadPortByte(), NO_BYTE);
    // Clearing portGone here makes the check below show that the write, not the read, found the
    // device gone.
    terminal.portGone = 0;
    EXPECT_EQ(SendTypedByte('A'), TRUE) << "dealt with: there is nowhere to send it";
    EXPECT_EQ(terminal.portGone, 1) << "the write found the device gone";
    EXPECT_EQ(ClosePort(), 1);
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
}

// Local echo with the port closed and no tick in between: the staging buffer never
// overflows, and echoed bytes are handed out in order.
TEST_F(PortTest, EchoedBytesStayInsideTheStagingBuffer) {
    struct Step {
        char op;  // 'e': echo `count` bytes from `first` on; 'r': read `count` times
        int count;
        int first;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<WORD> handedOut;
        int32_t rxCount, rxIndex;
    };
    // Joins two expectations; the rows use it to put a trailing NO_BYTE after a Sequence.
    auto then = [](std::vector<WORD> a, const std::vector<WORD>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The rows expect room for 1,032 bytes: 5,000 echoes keep bytes 0..1031 and the 1,033rd read
    // finds NO_BYTE; with 10 of 1,032 read, 'Z' is dropped and 1,023 reads give the other 1,022
    // and NO_BYTE; after 'a', 'b' and one read, 'c' lands behind 'b', leaving rxCount and rxIndex
    // at 3.
    const Row rows[] = {
        {"5,000 echoes keep the first 1,032", {{'e', 5000, 0}, {'r', 1033, 0}},
         then(Sequence(0, 1032), {NO_BYTE}), 1032, 1032},
        {"once all are shown the next echo starts at the front",
         {{'e', 1032, 0}, {'r', 1032, 0}, {'e', 1, 'Z'}, {'r', 2, 0}},
         then(Sequence(0, 1032), {'Z', NO_BYTE}), 1, 1},
        {"a full buffer with bytes not yet shown takes no echo",
         {{'e', 1032, 0}, {'r', 10, 0}, {'e', 1, 'Z'}, {'r', 1023, 0}},
         then(Sequence(0, 1032), {NO_BYTE}), 1032, 1032},
        {"an echo follows the bytes not yet shown", {{'e', 2, 'a'}, {'r', 1, 0}, {'e', 1, 'c'}, {'r', 3, 0}},
         {'a', 'b', 'c', NO_BYTE}, 3, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows run in one test, so each row resets the counters and the buffer itself.
        terminal.rxCount = 0;
        terminal.rxIndex = 0;
        memset(terminal.rxBuffer, 0, sizeof terminal.rxBuffer);
        // A sentinel in commErrors checks that echoing and reading with no port open never touch
        // it.
        terminal.commErrors = 0x5A5A5A5A;
        std::vector<WORD> handedOut;
        for (const Step& step : row.steps) {
            for (int i = 0; i < step.count; ++i) {
                if (step.op == 'e') {
                    EchoPortByte(static_cast<BYTE>(step.first + i));
                } else {
                    handedOut.push_back(ReadPortByte());
                }
            }
        }
        EXPECT_EQ(handedOut, row.handedOut);
        EXPECT_EQ(terminal.rxCount, row.rxCount);
        EXPECT_EQ(terminal.rxIndex, row.rxIndex);
        EXPECT_EQ(terminal.commErrors, 0x5A5A5A5Au);
    }
}
