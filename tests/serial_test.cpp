// Serial devices through the platform layer, on real pseudo-terminals: finding the device
// behind COMn:, raw binary mode, exclusive use, the device control block, the input
// queue and line errors, non-blocking reads through the driver's receive queue (and its
// reader while the line floods), bounded writes and a device that vanishes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/posix/devices.h"
#include "platform/posix/testing.h"
#include "platform/wince.h"
#include "pty.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kDword = 0xDEADBEEF;
constexpr BYTE kByte = 0xA5;

HANDLE OpenCom(const char16_t* name = u"COM1:") {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The settings the terminal applies after opening: 8N1, no handshake, DTR off.
DCB ProgramDcb(HANDLE h, DWORD baud) {
    DCB d{};
    EXPECT_EQ(GetCommState(h, &d), TRUE);
    d.BaudRate = baud;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.fOutxCtsFlow = 0;
    d.fOutxDsrFlow = 0;
    d.fDtrControl = DTR_CONTROL_DISABLE;
    d.fDsrSensitivity = 0;
    d.fAbortOnError = 0;
    return d;
}

std::vector<uint8_t> AllByteValues() {
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

termios SlaveSettings(const Pty& pty) {
    termios t{};
    EXPECT_EQ(tcgetattr(pty.keeper(), &t), 0);
    return t;
}

// How many of this process's descriptors are open on the device `rdev`.
int DescriptorsOn(dev_t rdev) {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    while (const dirent* e = d ? readdir(d) : nullptr) {
        struct stat st {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (e->d_name[0] != '.' && stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
            st.st_rdev == rdev)
            ++count;
    }
    if (d) closedir(d);
    return count;
}

// One row's line: a fresh pty as COM1: with the port opened on it (the row closes `h`);
// `rdev` is the device number of the pty's slave. ok() is false when any step failed.
struct RowLine {
    RowLine() {
        struct stat st {};
        if (!line.ok() || stat(line.Path().c_str(), &st) != 0) return;
        rdev = st.st_rdev;
        h = OpenCom();
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
    Pty line{1};
    dev_t rdev = 0;
    HANDLE h = INVALID_HANDLE_VALUE;
};

// TIOCEXCL as the tty holds it (root passes it, so tests look at the flag itself).
int TtyExclusive(const Pty& pty) {
    int on = -1;
    EXPECT_EQ(ioctl(pty.keeper(), TIOCGEXCL, &on), 0);
    return on;
}

bool SameDcb(const DCB& a, const DCB& b) { return std::memcmp(&a, &b, sizeof(DCB)) == 0; }

// Calls that meet a hang-up, for the tables of the tests that hang the line up.
BOOL WriteOneByte(HANDLE h) {
    DWORD written = 0;
    return WriteFile(h, "x", 1, &written, nullptr);
}
BOOL ReadDcb(HANDLE h) {
    DCB d{};
    return GetCommState(h, &d);
}

// `n` bytes in which every byte value occurs and no stretch repeats another, so a lost,
// doubled or reordered piece shows in an exact comparison.
std::vector<uint8_t> Stream(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = 20240601;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// Where two byte sequences first differ, for a readable failure message.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    const size_t n = std::min(got.size(), want.size());
    size_t i = 0;
    while (i < n && got[i] == want[i]) ++i;
    if (i == n && got.size() == want.size()) return "none";
    return "at byte " + std::to_string(i) + " of " + std::to_string(want.size()) + " (got " +
           std::to_string(got.size()) + ")";
}

// The far end sending `bytes` from a thread of its own, waiting while the line is full,
// until all went or the writer is destroyed.
class FarEndWriter {
public:
    FarEndWriter(int master, const std::vector<uint8_t>& bytes)
        : thread_([this, master, &bytes] { Run(master, bytes); }) {}
    ~FarEndWriter() {
        stop_ = true;
        thread_.join();
    }
    FarEndWriter(const FarEndWriter&) = delete;
    FarEndWriter& operator=(const FarEndWriter&) = delete;

private:
    void Run(int master, const std::vector<uint8_t>& bytes) {
        size_t sent = 0;
        while (sent < bytes.size() && !stop_) {
            const ssize_t n = write(master, bytes.data() + sent, bytes.size() - sent);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{master, POLLOUT, 0};
                poll(&p, 1, 50);
            } else {
                return;
            }
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: starts once the flag exists
};

class Serial : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty_.ok()); }
    Pty pty_{1};
};

TEST_F(Serial, OpenMakesACookedTtyRawAndKeepsItsSpeed) {
    pty_.MakeSlaveCooked();
    termios before = SlaveSettings(pty_);
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    before.c_cflag |= CSTOPB | CRTSCTS;
    ASSERT_EQ(tcsetattr(pty_.keeper(), TCSANOW, &before), 0);

    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const termios t = SlaveSettings(pty_);
    struct Row {
        const char* name;
        tcflag_t flags;
        tcflag_t mask;
        bool set;
    };
    const Row rows[] = {
        {"canonical input", t.c_lflag, ICANON, false},
        {"echo", t.c_lflag, ECHO | ECHOE | ECHOK | ECHONL, false},
        {"signals from ^C", t.c_lflag, ISIG, false},
        {"extended input processing", t.c_lflag, IEXTEN, false},
        {"CR to LF", t.c_iflag, ICRNL, false},
        {"LF to CR", t.c_iflag, INLCR, false},
        {"ignore CR", t.c_iflag, IGNCR, false},
        {"XON/XOFF", t.c_iflag, IXON | IXOFF | IXANY, false},
        {"strip 8th bit", t.c_iflag, ISTRIP, false},
        {"break to signal", t.c_iflag, BRKINT, false},
        {"parity marks", t.c_iflag, PARMRK, false},
        {"output processing", t.c_oflag, OPOST, false},
        {"CTS handshake", t.c_cflag, CRTSCTS, false},
        {"receiver on", t.c_cflag, CREAD, true},
        {"modem lines ignored", t.c_cflag, CLOCAL, true},
        {"stop bits kept", t.c_cflag, CSTOPB, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ((r.flags & r.mask) != 0, r.set);
    }
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));

    DCB dcb{};
    ASSERT_EQ(GetCommState(h, &dcb), TRUE);
    EXPECT_EQ(dcb.BaudRate, 2400u);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Serial, EveryByteValuePassesUnchangedBothWays) {
    pty_.MakeSlaveCooked();
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb = ProgramDcb(h, 9600);
    ASSERT_EQ(SetCommState(h, &dcb), TRUE);
    const std::vector<uint8_t> all = AllByteValues();

    DWORD written = kDword;
    ASSERT_EQ(WriteFile(h, all.data(), 256, &written, nullptr), TRUE);
    EXPECT_EQ(written, 256u);
    EXPECT_EQ(pty_.Receive(256), all);

    ASSERT_TRUE(pty_.Send(all));
    ASSERT_TRUE(pty_.WaitQueued(256));
    DWORD errors = kDword;
    COMSTAT stat{};
    ASSERT_EQ(ClearCommError(h, &errors, &stat), TRUE);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbInQue, 256u);
    std::vector<uint8_t> got(300, kByte);
    DWORD n = kDword;
    ASSERT_EQ(ReadFile(h, got.data(), stat.cbInQue, &n, nullptr), TRUE);
    ASSERT_EQ(n, 256u);
    got.resize(n);
    EXPECT_EQ(got, all);
    EXPECT_EQ(pty_.Receive(0, 50), std::vector<uint8_t>{}) << "the device echoed";
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Serial, ReadFileNeverBlocksAndGivesWhatIsThere) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE buf[64];
    std::fill(std::begin(buf), std::end(buf), kByte);
    DWORD got = kDword;
    EXPECT_EQ(ReadFile(h, buf, sizeof buf, &got, nullptr), TRUE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buf[0], kByte);

    ASSERT_TRUE(pty_.Send("hello"));
    ASSERT_TRUE(pty_.WaitQueued(5));
    EXPECT_EQ(ReadFile(h, buf, 3, &got, nullptr), TRUE);
    EXPECT_EQ(std::string(buf, buf + got), "hel");
    EXPECT_EQ(ReadFile(h, buf, sizeof buf, &got, nullptr), TRUE);
    EXPECT_EQ(std::string(buf, buf + got), "lo");
    EXPECT_EQ(ReadFile(h, buf, sizeof buf, &got, nullptr), TRUE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(CloseHandle(h), TRUE);
}

namespace {
int64_t MsOf(const SYSTEMTIME& t) {
    return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000LL + t.wMilliseconds;
}
// Waits until the handle's queue holds `n` bytes (the reader thread takes them as they come).
bool WaitHeld(HANDLE h, DWORD n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    COMSTAT stat{};
    DWORD errors = 0;
    while (ClearCommError(h, &errors, &stat) && stat.cbInQue < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return stat.cbInQue >= n;
}
}  // namespace

// With arrival times kept, the device is watched as bytes come: blocks that arrive apart
// are read one at a time, each with its own time.
TEST_F(Serial, ArrivalBlocksAreReadOneAtATimeWithTheirTimes) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetCommArrivalTimes(h, TRUE), TRUE);
    SYSTEMTIME before;
    GetLocalTime(&before);
    ASSERT_TRUE(pty_.Send("ab"));
    ASSERT_TRUE(WaitHeld(h, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_TRUE(pty_.Send("cd"));
    ASSERT_TRUE(WaitHeld(h, 4));
    SYSTEMTIME after;
    GetLocalTime(&after);

    BYTE buf[64];
    DWORD got = 0;
    SYSTEMTIME first{};
    SYSTEMTIME second{};
    ASSERT_EQ(ReadCommBlock(h, buf, sizeof buf, &got, &first), TRUE);
    EXPECT_EQ(std::string(buf, buf + got), "ab");
    ASSERT_EQ(ReadCommBlock(h, buf, 1, &got, &second), TRUE);
    EXPECT_EQ(std::string(buf, buf + got), "c");
    ASSERT_EQ(ReadCommBlock(h, buf, sizeof buf, &got, &second), TRUE);
    EXPECT_EQ(std::string(buf, buf + got), "d");
    EXPECT_GE(MsOf(second) - MsOf(first), 35);
    EXPECT_GE(MsOf(first), MsOf(before));
    EXPECT_LE(MsOf(second), MsOf(after));
    SYSTEMTIME untouched{};
    untouched.wYear = 7;
    ASSERT_EQ(ReadCommBlock(h, buf, sizeof buf, &got, &untouched), TRUE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(untouched.wYear, 7);

    EXPECT_EQ(SetCommArrivalTimes(h, FALSE), TRUE);
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Serial, ClearCommErrorCountsTheQueueAndReportsLineErrorsOnce) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(pty_.Send(std::string(300, 'q')));
    ASSERT_TRUE(pty_.WaitQueued(300));

    struct Step {
        const char* name;
        DWORD inject;
        DWORD read;  // bytes read after the query
        DWORD errors;
        DWORD queued;
    };
    const Step steps[] = {
        {"queue as sent", 0, 100, 0, 300},
        {"what is left", 0, 0, 0, 200},
        {"framing and overrun", CE_FRAME | CE_OVERRUN, 0, CE_FRAME | CE_OVERRUN, 200},
        {"cleared by the last call", 0, 0, 0, 200},
        {"parity, break, buffer overflow", CE_RXPARITY | CE_BREAK | CE_RXOVER, 200,
         CE_RXPARITY | CE_BREAK | CE_RXOVER, 200},
        {"drained", 0, 0, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.inject) platform::testing::InjectLineErrors(h, s.inject);
        DWORD errors = kDword;
        COMSTAT stat;
        std::memset(&stat, kByte, sizeof stat);
        ASSERT_EQ(ClearCommError(h, &errors, &stat), TRUE);
        EXPECT_EQ(errors, s.errors);
        EXPECT_EQ(stat.cbInQue, s.queued);
        EXPECT_EQ(stat.fCtsHold, 0u);
        if (s.read) {
            std::vector<BYTE> buf(s.read);
            DWORD got = 0;
            ASSERT_EQ(ReadFile(h, buf.data(), s.read, &got, nullptr), TRUE);
            EXPECT_EQ(got, s.read);
        }
    }
    EXPECT_EQ(ClearCommError(h, nullptr, nullptr), TRUE) << "both outputs are optional";
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Serial, BytesComeOutExactAndInOrderThroughCallsOfAnySize) {
    const std::vector<uint8_t> sent = Stream(100 * 1024);
    struct Row {
        const char* name;
        bool askQueue;             // ClearCommError before each ReadFile
        std::vector<DWORD> sizes;  // ReadFile sizes, in turn (capped at the queue if asked)
        DWORD beyondQueue;         // asked for this many more than the queue holds
    };
    const Row rows[] = {
        {"the pump's way: the queue, then at most 1023", true, {1023}, 0},
        {"the queue, then odd sizes below it", true, {1, 2, 7, 4095, 333, 4096}, 0},
        {"odd sizes without asking the queue", false, {1, 13, 4095, 4096, 4097, 9001, 64}, 0},
        {"more than the queue holds, small rest", true, {0}, 17},
        {"more than the queue holds, large rest", true, {0}, 6000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RowLine port;
        ASSERT_TRUE(port.ok());
        Pty& line = port.line;
        const HANDLE h = port.h;
        std::vector<uint8_t> got;
        std::vector<uint8_t> buf(16 * 1024);
        {
            FarEndWriter writer(line.master(), sent);
            // A guard against a stalled line, not a measure of speed.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (size_t step = 0; got.size() < sent.size(); ++step) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "stalled at " << got.size();
                DWORD want = r.sizes[step % r.sizes.size()];
                DWORD queued = 0;
                if (r.askQueue) {
                    COMSTAT stat{};
                    DWORD errors = kDword;
                    ASSERT_EQ(ClearCommError(h, &errors, &stat), TRUE);
                    ASSERT_EQ(errors, 0u);
                    queued = stat.cbInQue;
                    want = r.beyondQueue ? queued + r.beyondQueue : std::min(want, queued);
                }
                DWORD n = kDword;
                if (want > buf.size()) buf.resize(want);  // a flood's queue holds more
                if (want > 0) {
                    ASSERT_EQ(ReadFile(h, buf.data(), want, &n, nullptr), TRUE);
                }
                if (want == 0 || n == 0) {
                    usleep(200);
                    continue;
                }
                ASSERT_LE(n, want);
                // What the queue reported is there to be read, whatever else arrived.
                if (r.askQueue) {
                    ASSERT_GE(n, std::min(want, queued));
                }
                got.insert(got.end(), buf.begin(), buf.begin() + n);
            }
        }
        EXPECT_EQ(FirstDifference(got, sent), "none");
        DWORD n = kDword;
        EXPECT_EQ(ReadFile(h, buf.data(), 64, &n, nullptr), TRUE);
        EXPECT_EQ(n, 0u) << "bytes after the end";
        EXPECT_EQ(CloseHandle(h), TRUE);
    }
}

TEST_F(Serial, ReadFileBeyondTheQueueGivesTheHeldBytesThenTheFreshOnesInOrder) {
    struct Row {
        const char* name;
        size_t held;   // taken in by ClearCommError
        size_t fresh;  // arriving after it
        DWORD extra;   // asked for beyond both
    };
    const Row rows[] = {
        {"small rest through the read-ahead", 100, 200, 50},
        {"large rest straight into the caller's buffer", 3000, 3000, 5000},
        {"nothing held", 0, 700, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RowLine port;
        ASSERT_TRUE(port.ok());
        Pty& line = port.line;
        const HANDLE h = port.h;
        const std::vector<uint8_t> all = Stream(r.held + r.fresh);
        ASSERT_TRUE(line.Send(std::vector<uint8_t>(all.begin(), all.begin() + r.held)));
        ASSERT_TRUE(line.WaitQueued(r.held));
        COMSTAT stat{};
        ASSERT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
        ASSERT_EQ(stat.cbInQue, r.held);
        // The tty's own queue now holds only what comes next.
        ASSERT_TRUE(line.Send(std::vector<uint8_t>(all.begin() + r.held, all.end())));
        ASSERT_TRUE(line.WaitQueued(r.fresh));

        const DWORD want = static_cast<DWORD>(all.size()) + r.extra;
        std::vector<uint8_t> buf(want, kByte);
        DWORD n = kDword;
        ASSERT_EQ(ReadFile(h, buf.data(), want, &n, nullptr), TRUE);
        buf.resize(n);
        EXPECT_EQ(FirstDifference(buf, all), "none");
        ASSERT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
        EXPECT_EQ(stat.cbInQue, 0u);
        EXPECT_EQ(CloseHandle(h), TRUE);
    }
}

TEST_F(Serial, ClosingDropsWhatTheHandleHeldAndANewHandleStartsAfresh) {
    HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(pty_.Send(std::string(500, 'o')));
    ASSERT_TRUE(pty_.WaitQueued(500));
    COMSTAT stat{};
    ASSERT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
    ASSERT_EQ(stat.cbInQue, 500u);
    BYTE buf[64];
    DWORD n = 0;
    ASSERT_EQ(ReadFile(h, buf, 10, &n, nullptr), TRUE);
    ASSERT_EQ(n, 10u);
    EXPECT_EQ(CloseHandle(h), TRUE);

    h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
    EXPECT_EQ(stat.cbInQue, 0u);
    ASSERT_TRUE(pty_.Send("new"));
    ASSERT_TRUE(pty_.WaitQueued(3));
    ASSERT_EQ(ReadFile(h, buf, sizeof buf, &n, nullptr), TRUE);
    EXPECT_EQ(std::string(buf, buf + n), "new");
    EXPECT_EQ(CloseHandle(h), TRUE);
}

// The bytes a handle holds when the line hangs up: what a look read ahead, or what the
// reader took in during a flood (looks that take nothing out, until the queue holds all).
TEST_F(Serial, BytesHeldAtAHangUpAreHandedOutThenTheDeviceGoes) {
    struct Row {
        const char* name;
        std::function<BOOL(HANDLE)> first;  // meets the hang-up first; null: only reading
        size_t bytes;
    };
    const Row rows[] = {
        {"only reading", nullptr, 3000},
        {"WriteFile meets it first", WriteOneByte, 3000},
        {"GetCommState meets it first", ReadDcb, 3000},
        {"a flood's queue, only reading", nullptr, 400 * 1024},
        {"a flood's queue, WriteFile meets it first", WriteOneByte, 400 * 1024},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RowLine port;
        ASSERT_TRUE(port.ok());
        Pty& line = port.line;
        const HANDLE h = port.h;
        const std::vector<uint8_t> sent = Stream(r.bytes);
        std::vector<uint8_t> got;  // taken before the hang-up, then after it
        COMSTAT stat{};
        if (sent.size() < 4000) {
            ASSERT_TRUE(line.Send(sent));
            ASSERT_TRUE(line.WaitQueued(sent.size()));
            ASSERT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
        } else {
            // The queue grows only by a look that finds it empty or by the reader thread,
            // which starts at a full tty and stops when the line slows; on a loaded machine
            // the writer is kept from the line, so a queue that did not grow since the last
            // look is read from, and the looks take in the rest.
            FarEndWriter writer(line.master(), sent);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            DWORD before = 0;
            for (;;) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp)
                    << "queue at " << stat.cbInQue << ", taken " << got.size();
                ASSERT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
                if (got.size() + stat.cbInQue >= sent.size()) break;
                if (stat.cbInQue > 0 && stat.cbInQue == before) {
                    BYTE buf[700];
                    DWORD n = 0;
                    ASSERT_EQ(ReadFile(h, buf, sizeof buf, &n, nullptr), TRUE);
                    got.insert(got.end(), buf, buf + n);
                }
                before = stat.cbInQue;
                usleep(2000);
            }
        }
        ASSERT_EQ(got.size() + stat.cbInQue, sent.size());
        line.CloseMaster();
        if (r.first) {
            SetLastError(kDword);
            EXPECT_EQ(r.first(h), FALSE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
            EXPECT_EQ(DescriptorsOn(port.rdev), 1) << "not released at once";
        }

        while (got.size() < sent.size()) {
            std::memset(&stat, kByte, sizeof stat);
            ASSERT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
            ASSERT_EQ(stat.cbInQue, sent.size() - got.size());
            BYTE buf[700];
            DWORD n = 0;
            ASSERT_EQ(ReadFile(h, buf, sizeof buf, &n, nullptr), TRUE);
            ASSERT_GT(n, 0u);
            got.insert(got.end(), buf, buf + n);
        }
        EXPECT_EQ(FirstDifference(got, sent), "none");

        // Nothing is left: the hang-up shows, to every call.
        SetLastError(kDword);
        EXPECT_EQ(ClearCommError(h, nullptr, &stat), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
        EXPECT_EQ(DescriptorsOn(port.rdev), 1);
        BYTE buf[8];
        DWORD n = kDword;
        SetLastError(kDword);
        EXPECT_EQ(ReadFile(h, buf, sizeof buf, &n, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(CloseHandle(h), TRUE);
    }
}

// Takes everything the queue reports, the pump's way (ClearCommError, then at most 1023
// bytes a ReadFile), into `got`; returns the largest queue a look reported.
DWORD DrainQueue(HANDLE h, std::vector<uint8_t>* got) {
    DWORD largest = 0;
    for (;;) {
        COMSTAT stat{};
        DWORD errors = kDword;
        EXPECT_EQ(ClearCommError(h, &errors, &stat), TRUE);
        EXPECT_EQ(errors, 0u);
        largest = std::max(largest, stat.cbInQue);
        if (stat.cbInQue == 0) return largest;
        while (stat.cbInQue > 0) {
            BYTE buf[1023];
            const DWORD want = std::min<DWORD>(stat.cbInQue, sizeof buf);
            DWORD n = 0;
            EXPECT_EQ(ReadFile(h, buf, want, &n, nullptr), TRUE);
            EXPECT_EQ(n, want) << "the queue promised them";
            if (n == 0) return largest;
            got->insert(got->end(), buf, buf + n);
            stat.cbInQue -= n;
        }
    }
}

// Peeks at the queue (a look at a queue that holds bytes takes nothing from the device)
// until it holds `full` bytes or has not grown for a second; returns what it holds then.
// The 60 s guard only ends a hang.
DWORD SettledQueue(HANDLE h, DWORD full) {
    using Clock = std::chrono::steady_clock;
    const auto guard = Clock::now() + std::chrono::seconds(60);
    DWORD held = 0;
    auto grew = Clock::now();
    for (;;) {
        COMSTAT stat{};
        EXPECT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
        if (stat.cbInQue >= full) return stat.cbInQue;
        const auto now = Clock::now();
        if (stat.cbInQue > held) {
            held = stat.cbInQue;
            grew = now;
        } else if (now - grew > std::chrono::seconds(1) || now > guard) {
            return held;
        }
        usleep(50 * 1000);
    }
}

// A line that floods is read between the program's looks too (a driver's receive queue
// filled as bytes arrive), and hands out every byte in order; a line whose far end is
// faster than the program fills the queue to its size and is then held up, losing nothing.
TEST_F(Serial, AFloodIsTakenInBetweenLooksAndAFullQueueHoldsTheFarEndUp) {
    constexpr DWORD kOneLook = 4096;     // what a look alone takes from a tty
    constexpr DWORD kQueue = 2u << 20;   // the receive queue's size
    struct Row {
        const char* name;
        size_t bytes;
        int tickMs;  // the program's period between looks
        int firstLookAfterMs;  // no look for this long at first
    };
    const Row rows[] = {
        {"looks every 36 ms", 6 * 1024 * 1024, 36, 0},
        {"the program held up for a while", 6 * 1024 * 1024, 36, 1500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RowLine port;
        ASSERT_TRUE(port.ok());
        Pty& line = port.line;
        const HANDLE h = port.h;
        const std::vector<uint8_t> sent = Stream(r.bytes);
        std::vector<uint8_t> got;
        DWORD largest = 0;
        {
            FarEndWriter writer(line.master(), sent);
            // The first look meets a full tty and hands the line to the reader.
            std::vector<uint8_t> first;
            while (first.empty()) {
                DrainQueue(h, &first);
                usleep(1000);
            }
            got = first;
            usleep(static_cast<useconds_t>(r.firstLookAfterMs) * 1000);
            // Held up, the queue fills to its size, unless the writer, starved on a loaded
            // machine, brought too little for a while: the reader then hands the line back
            // to the looks and the queue stops short. It is then taken and the hold-up
            // tried again, while enough is still to come to fill it.
            while (r.firstLookAfterMs > 0 && got.size() + kQueue <= sent.size()) {
                const DWORD settled = SettledQueue(h, kQueue);
                largest = std::max(largest, settled);
                if (settled == kQueue) break;
                DrainQueue(h, &got);
            }
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (got.size() < sent.size()) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "stalled at " << got.size();
                largest = std::max(largest, DrainQueue(h, &got));
                usleep(static_cast<useconds_t>(r.tickMs) * 1000);
            }
        }
        EXPECT_EQ(FirstDifference(got, sent), "none");
        EXPECT_GT(largest, kOneLook) << "nothing was read between the looks";
        EXPECT_LE(largest, kQueue);
        if (r.firstLookAfterMs > 0) {
            EXPECT_EQ(largest, kQueue) << "the queue did not fill";
        }
        EXPECT_EQ(CloseHandle(h), TRUE);
    }
}

// The out queue as the tty itself reports it.
int TtyOutQueue(const Pty& pty) {
    int queued = -1;
    EXPECT_EQ(ioctl(pty.keeper(), TIOCOUTQ, &queued), 0);
    return queued;
}

TEST_F(Serial, OutQueueFollowsWritesUntilTheFarEndHasTakenThem) {
    // A pseudo-terminal hands written bytes straight to the far end and reports 0 however
    // much waits there; a UART driver counts what is not yet sent. Either way the handle
    // must report what the tty does, after each write and once the far end has read.
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::vector<uint8_t> bytes = Stream(1000);
    struct Step {
        const char* name;
        bool write;
        bool drain;
    };
    const Step steps[] = {
        {"nothing written", false, false}, {"written, the far end not reading", true, false},
        {"asked again", false, false},     {"the far end has read it", false, true},
        {"written again", true, false},    {"drained again", false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.write) {
            DWORD written = 0;
            ASSERT_EQ(WriteFile(h, bytes.data(), 1000, &written, nullptr), TRUE);
        }
        if (s.drain) {
            ASSERT_EQ(pty_.Receive(1000), bytes);
        }
        COMSTAT stat;
        std::memset(&stat, kByte, sizeof stat);
        ASSERT_EQ(ClearCommError(h, nullptr, &stat), TRUE);
        EXPECT_EQ(stat.cbOutQue, static_cast<DWORD>(TtyOutQueue(pty_)));
        if (s.drain) {
            EXPECT_EQ(stat.cbOutQue, 0u);
        }
    }
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Serial, SettingsRoundTripThroughTheDevice) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Row {
        const char* name;
        std::function<void(DCB&)> change;
        tcflag_t cflagSet, iflagSet;      // flags the device must then hold
        tcflag_t cflagClear, iflagClear;  // and must not
    };
    const Row rows[] = {
        {"8N1, no handshake", [](DCB&) {}, CS8, 0, PARENB | CSTOPB | CRTSCTS, IXON | IXOFF | INPCK},
        {"two stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, CSTOPB, 0, CRTSCTS, 0},
        {"CTS handshake", [](DCB& d) { d.fOutxCtsFlow = 1; }, CRTSCTS, 0, CSTOPB, 0},
        {"XON/XOFF on output", [](DCB& d) { d.fOutX = 1; }, 0, IXON, 0, IXOFF},
        {"XON/XOFF on input", [](DCB& d) { d.fInX = 1; }, 0, IXOFF, 0, IXON},
        {"parity checking", [](DCB& d) { d.fParity = 1; }, 0, INPCK, 0, 0},
        {"DTR raised", [](DCB& d) { d.fDtrControl = DTR_CONTROL_ENABLE; }, 0, 0, 0, 0},
        {"slowest speed", [](DCB& d) { d.BaudRate = 75; }, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DCB want = ProgramDcb(h, 19200);
        want.fOutX = want.fInX = want.fParity = 0;  // undo the previous row
        r.change(want);
        ASSERT_EQ(SetCommState(h, &want), TRUE);
        DCB got;
        std::memset(&got, kByte, sizeof got);
        ASSERT_EQ(GetCommState(h, &got), TRUE);
        EXPECT_EQ(got.BaudRate, want.BaudRate);
        EXPECT_EQ(got.ByteSize, want.ByteSize);
        EXPECT_EQ(got.Parity, want.Parity);
        EXPECT_EQ(got.StopBits, want.StopBits);
        EXPECT_EQ(got.fOutxCtsFlow, want.fOutxCtsFlow);
        EXPECT_EQ(got.fRtsControl, static_cast<DWORD>(want.fOutxCtsFlow ? RTS_CONTROL_HANDSHAKE
                                                                        : RTS_CONTROL_ENABLE));
        EXPECT_EQ(got.fOutX, want.fOutX);
        EXPECT_EQ(got.fInX, want.fInX);
        EXPECT_EQ(got.fParity, want.fParity);
        EXPECT_EQ(got.fDtrControl, want.fDtrControl);
        EXPECT_EQ(got.fBinary, 1u);
        EXPECT_EQ(got.fOutxDsrFlow, 0u);
        EXPECT_EQ(got.DCBlength, sizeof(DCB));
        const termios t = SlaveSettings(pty_);
        EXPECT_EQ(t.c_cflag & r.cflagSet, r.cflagSet);
        EXPECT_EQ(t.c_iflag & r.iflagSet, r.iflagSet);
        EXPECT_EQ(t.c_cflag & r.cflagClear, 0u);
        EXPECT_EQ(t.c_iflag & r.iflagClear, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "settings changes must stay raw";
    }
    EXPECT_EQ(CloseHandle(h), TRUE);
}

// A pty's driver forces 8 bits without parity on every set, so there the framing is not
// read back: every framing is taken, and what was asked for shows in the request recorded
// on its way to the driver. The stop bits are still read back and kept.
TEST_F(Serial, APtyTakesEveryFramingAsAskedFor) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Row {
        const char* name;
        BYTE byteSize;
        BYTE parity;
        BYTE stopBits;
        uint32_t cflag;  // the request's CSIZE, PARENB, PARODD, CMSPAR and CSTOPB
    };
    const Row rows[] = {
        {"7E1", 7, EVENPARITY, ONESTOPBIT, CS7 | PARENB},
        {"7O2", 7, ODDPARITY, TWOSTOPBITS, CS7 | PARENB | PARODD | CSTOPB},
        {"8M1", 8, MARKPARITY, ONESTOPBIT, CS8 | PARENB | PARODD | CMSPAR},
        {"6S1", 6, SPACEPARITY, ONESTOPBIT, CS6 | PARENB | CMSPAR},
        {"5N1.5", 5, NOPARITY, ONE5STOPBITS, CS5 | CSTOPB},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DCB want = ProgramDcb(h, 19200);
        want.ByteSize = r.byteSize;
        want.Parity = r.parity;
        want.StopBits = r.stopBits;
        SetLastError(kDword);
        ASSERT_EQ(SetCommState(h, &want), TRUE) << GetLastError();
        const platform::testing::LineRequest asked = platform::testing::LastLineRequest();
        EXPECT_EQ(asked.cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), r.cflag);
        EXPECT_EQ(asked.ospeed, 19200u);
        const termios t = SlaveSettings(pty_);
        EXPECT_EQ(t.c_cflag & CSTOPB, r.cflag & CSTOPB);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    }
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Serial, RefusedSettingsKeepThePreviousState) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB known = ProgramDcb(h, 19200);
    known.StopBits = TWOSTOPBITS;
    known.fOutxCtsFlow = 1;
    ASSERT_EQ(SetCommState(h, &known), TRUE);
    DCB before{};
    ASSERT_EQ(GetCommState(h, &before), TRUE);
    const termios deviceBefore = SlaveSettings(pty_);

    struct Row {
        const char* name;
        std::function<void(DCB&)> change;
        DWORD error;
    };
    const Row rows[] = {
        {"speed 0", [](DCB& d) { d.BaudRate = 0; }, ERROR_INVALID_PARAMETER},
        {"4 data bits", [](DCB& d) { d.ByteSize = 4; }, ERROR_INVALID_PARAMETER},
        {"9 data bits", [](DCB& d) { d.ByteSize = 9; }, ERROR_INVALID_PARAMETER},
        {"unknown parity", [](DCB& d) { d.Parity = 7; }, ERROR_INVALID_PARAMETER},
        {"1.5 stop bits with 8 data bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; },
         ERROR_INVALID_PARAMETER},
        {"2 stop bits with 5 data bits",
         [](DCB& d) {
             d.ByteSize = 5;
             d.StopBits = TWOSTOPBITS;
         },
         ERROR_INVALID_PARAMETER},
        {"unknown stop bits", [](DCB& d) { d.StopBits = 3; }, ERROR_INVALID_PARAMETER},
        {"XON equal to XOFF",
         [](DCB& d) {
             d.fOutX = 1;
             d.XonChar = d.XoffChar = 0x11;
         },
         ERROR_INVALID_PARAMETER},
        {"DSR handshake", [](DCB& d) { d.fOutxDsrFlow = 1; }, ERROR_NOT_SUPPORTED},
        {"DSR sensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }, ERROR_NOT_SUPPORTED},
        {"DTR handshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; },
         ERROR_NOT_SUPPORTED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DCB bad = ProgramDcb(h, 57600);
        r.change(bad);
        SetLastError(kDword);
        EXPECT_EQ(SetCommState(h, &bad), FALSE);
        EXPECT_EQ(GetLastError(), r.error);
        DCB after{};
        ASSERT_EQ(GetCommState(h, &after), TRUE);
        EXPECT_TRUE(SameDcb(after, before)) << "speed now " << after.BaudRate;
        const termios device = SlaveSettings(pty_);
        EXPECT_EQ(std::memcmp(&device, &deviceBefore, sizeof device), 0);
    }
    SetLastError(kDword);
    EXPECT_EQ(SetCommState(h, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Serial, SecondOpenerIsRefusedHereAndInAnotherProcess) {
    pty_.MakeSlaveCooked();
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TtyExclusive(pty_), 1);

    SetLastError(kDword);
    EXPECT_EQ(OpenCom(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    // Root passes TIOCEXCL; the flock still stops the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const HANDLE second = OpenCom();
        _exit(second == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got the port";

    EXPECT_EQ(CloseHandle(h), TRUE);
    // Exclusive use ends with the handle, although the pty stays open elsewhere.
    EXPECT_EQ(TtyExclusive(pty_), 0);
    const HANDLE again = OpenCom();
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(again), TRUE);
}

TEST_F(Serial, DeviceHeldByAnotherProgramIsNotTouched) {
    struct Row {
        const char* name;
        bool tiocexcl;  // the other program also made the tty exclusive
    };
    const Row rows[] = {{"a flock", false}, {"a flock and TIOCEXCL", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Pty line(1);
        ASSERT_TRUE(line.ok());
        line.MakeSlaveCooked();
        const termios before = SlaveSettings(line);
        const int other = open(line.Path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        if (r.tiocexcl) {
            ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
        }

        SetLastError(kDword);
        EXPECT_EQ(OpenCom(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        const termios after = SlaveSettings(line);
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0)
            << "settings of a held device changed";
        EXPECT_EQ(TtyExclusive(line), r.tiocexcl ? 1 : 0) << "the other program's mode changed";
        close(other);
    }
}

// Another process made the tty exclusive (TIOCEXCL, no flock). The system lets root
// through that mode, so the open looks at it first: the device is refused as busy (these
// tests run as root), its settings are not touched and the other process's mode stays.
TEST_F(Serial, ATtyAnotherProcessMadeExclusiveIsRefusedAlsoToRoot) {
    pty_.MakeSlaveCooked();
    const termios before = SlaveSettings(pty_);
    HoldingProcess other([&] { return OpenExclusively(pty_.Path()); });
    ASSERT_TRUE(other.held()) << "the other process could not make the tty exclusive";
    ASSERT_EQ(TtyExclusive(pty_), 1);

    for (DWORD share : {0u, 3u}) {
        SCOPED_TRACE(share == 0 ? "exclusive open" : "shared open");
        SetLastError(kDword);
        EXPECT_EQ(CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                              0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(TtyExclusive(pty_), 1) << "our attempt cleared the other process's mode";
    }
    const termios after = SlaveSettings(pty_);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "settings of a held device changed";

    EXPECT_TRUE(other.Release());

    // The mode stays on the tty while it is open anywhere (here: the helper's descriptor);
    // once given up, the port opens, and closing it clears only the mode it set itself.
    EXPECT_EQ(TtyExclusive(pty_), 1);
    ASSERT_EQ(ioctl(pty_.keeper(), TIOCNXCL), 0);
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TtyExclusive(pty_), 1);
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(TtyExclusive(pty_), 0);
}

TEST_F(Serial, PortNamesResolveAtEachOpen) {
    Pty second(2);
    ASSERT_TRUE(second.ok());
    char tmpl[] = "/tmp/kavlon-notatty-XXXXXX";
    const int fileFd = mkstemp(tmpl);
    ASSERT_GE(fileFd, 0);
    close(fileFd);

    struct Row {
        const char* name;
        const char16_t* port;
        const char* env;  // KAVLON_COM3 for this row; null: unset
        Pty* reaches;     // the line the port's bytes arrive at; null: the open fails
        DWORD error;
    };
    const Row rows[] = {
        {"COM1: from KAVLON_COM1", u"COM1:", nullptr, &pty_, 0},
        {"COM2: from KAVLON_COM2", u"COM2:", nullptr, &second, 0},
        {"COM3: follows a changed variable", u"COM3:", second.Path().c_str(), &second, 0},
        {"absent device", u"COM3:", "/dev/kavlon-no-such-device", nullptr, ERROR_FILE_NOT_FOUND},
        {"empty variable", u"COM3:", "", nullptr, ERROR_FILE_NOT_FOUND},
        {"not a tty", u"COM3:", tmpl, nullptr, ERROR_NOT_SUPPORTED},
        {"no colon is a file name", u"COM1", nullptr, nullptr, ERROR_FILE_NOT_FOUND},
        {"lower case is a file name", u"com1:", nullptr, nullptr, ERROR_FILE_NOT_FOUND},
        {"COM5: is a file name", u"COM5:", nullptr, nullptr, ERROR_FILE_NOT_FOUND},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.env)
            setenv("KAVLON_COM3", r.env, 1);
        else
            unsetenv("KAVLON_COM3");
        SetLastError(kDword);
        const HANDLE h = OpenCom(r.port);
        if (r.reaches == nullptr) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), r.error);
            continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_EQ(WriteFile(h, r.name, 4, &written, nullptr), TRUE);
        EXPECT_EQ(r.reaches->Receive(4), std::vector<uint8_t>(r.name, r.name + 4));
        EXPECT_EQ(CloseHandle(h), TRUE);
    }
    unsetenv("KAVLON_COM3");
    EXPECT_EQ(fs::file_size(tmpl), 0u);
    unlink(tmpl);
}

// Whether a port's device is there, without opening it: COMn: resolves as an open does,
// a symbolic link is followed, and nothing is opened or changed.
TEST_F(Serial, FileAttributesTellWhetherAPortsDeviceIsThere) {
    char tmpl[] = "/tmp/kavlon-attrs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const std::string plain = (dir / "plain").string(), link = (dir / "link").string(),
                      dangling = (dir / "dangling").string();
    std::ofstream(plain) << "x";
    fs::create_symlink(pty_.Path(), link);
    fs::create_symlink(dir / "nothing", dangling);
    struct Row {
        const char* name;
        const char16_t* target;
        const char* env;  // KAVLON_COM2 for this row; null: unset
        DWORD attributes;
        DWORD error;  // when INVALID_FILE_ATTRIBUTES
    };
    const std::u16string plainName(plain.begin(), plain.end()), dirName(tmpl, tmpl + strlen(tmpl));
    const Row rows[] = {
        {"a pty slave", u"COM2:", pty_.Path().c_str(), FILE_ATTRIBUTE_DEVICE, 0},
        {"a link to a pty slave", u"COM2:", link.c_str(), FILE_ATTRIBUTE_DEVICE, 0},
        {"a link to nothing", u"COM2:", dangling.c_str(), INVALID_FILE_ATTRIBUTES,
         ERROR_FILE_NOT_FOUND},
        {"an absent path", u"COM2:", "/nonexistent/kavlon-absent", INVALID_FILE_ATTRIBUTES,
         ERROR_FILE_NOT_FOUND},
        {"an empty variable", u"COM2:", "", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"a directory", u"COM2:", tmpl, FILE_ATTRIBUTE_DIRECTORY, 0},
        {"a regular file", u"COM2:", plain.c_str(), FILE_ATTRIBUTE_NORMAL, 0},
        {"a file by its path", plainName.c_str(), nullptr, FILE_ATTRIBUTE_NORMAL, 0},
        {"a directory by its path", dirName.c_str(), nullptr, FILE_ATTRIBUTE_DIRECTORY, 0},
        {"a lone surrogate", u"/tmp/\xD800", nullptr, INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {"no name", nullptr, nullptr, INVALID_FILE_ATTRIBUTES, ERROR_INVALID_PARAMETER},
    };
    const termios before = SlaveSettings(pty_);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.env)
            setenv("KAVLON_COM2", r.env, 1);
        else
            unsetenv("KAVLON_COM2");
        SetLastError(kDword);
        EXPECT_EQ(GetFileAttributesW(r.target), r.attributes);
        if (r.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), r.error);
        }
    }
    unsetenv("KAVLON_COM2");
    const termios after = SlaveSettings(pty_);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    EXPECT_EQ(TtyExclusive(pty_), 0);
    std::string content;
    std::ifstream(plain) >> content;
    EXPECT_EQ(content, "x");
    fs::remove_all(dir);
}

TEST(SerialDevices, ListedInTheOrderCOMnCountsThem) {
    char tmpl[] = "/tmp/kavlon-devs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl, dev = root / "dev", sys = root / "sys";
    fs::create_directories(dev);
    // ttyS ports: type 0 is a port without a UART behind it.
    const std::pair<const char*, const char*> uarts[] = {
        {"ttyS0", "0"}, {"ttyS1", "4"}, {"ttyS3", "4"}, {"ttyS10", "4"}};
    for (const auto& [name, type] : uarts) {
        fs::create_directories(sys / name);
        std::ofstream(sys / name / "type") << type << "\n";
    }
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS3", "ttyS10",
                             "ttyS2", "ttyUSBx", "ttyS", "tty0", "ttyACM1"})
        std::ofstream(dev / name) << "";

    const std::vector<std::string> expected = {
        (dev / "ttyUSB2").string(), (dev / "ttyUSB10").string(), (dev / "ttyACM0").string(),
        (dev / "ttyACM1").string(), (dev / "ttyS1").string(),    (dev / "ttyS3").string(),
        (dev / "ttyS10").string()};
    EXPECT_EQ(platform::devices::ListSerialDevices(dev.string(), sys.string()), expected);
    EXPECT_EQ(platform::devices::ListSerialDevices((root / "none").string(), sys.string()),
              std::vector<std::string>{});
    fs::remove_all(root);
}

// Without KAVLON_COMn, COMn: opens the n-th device present, while a look for whether it is
// there stats only the device it was last found at: a pulled adapter is seen coming back
// under its name at the cost of a stat, and no other device is taken for it meanwhile.
TEST(SerialDevices, ALookForAPortStatsTheDeviceItWasLastFoundAt) {
    Pty adapter, other;
    ASSERT_TRUE(adapter.ok() && other.ok());
    char tmpl[] = "/tmp/kavlon-look-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl, dev = root / "dev", usb = dev / "ttyUSB0", acm = dev / "ttyACM0";
    fs::create_directories(dev);
    fs::create_directories(root / "sys");
    platform::devices::SetDeviceDirectories(dev.string(), (root / "sys").string());
    unsetenv("KAVLON_COM1");
    unsetenv("KAVLON_COM2");
    // Opens COMn: and tells which line its bytes reach (null: none).
    const auto reached = [&](const char16_t* port) -> const Pty* {
        const HANDLE h = OpenCom(port);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        DWORD written = 0;
        EXPECT_EQ(WriteFile(h, "ping", 4, &written, nullptr), TRUE);
        EXPECT_EQ(CloseHandle(h), TRUE);
        const std::vector<uint8_t> ping = {'p', 'i', 'n', 'g'};
        if (adapter.Receive(4, 200) == ping) return &adapter;
        if (other.Receive(4, 200) == ping) return &other;
        return nullptr;
    };

    fs::create_symlink(adapter.Path(), usb);
    EXPECT_EQ(reached(u"COM1:"), &adapter);
    // The adapter is pulled and another device comes up as the first one present.
    fs::remove(usb);
    fs::create_symlink(other.Path(), acm);
    SetLastError(kDword);
    EXPECT_EQ(GetFileAttributesW(u"COM1:"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The adapter comes back under its name.
    fs::create_symlink(adapter.Path(), usb);
    EXPECT_EQ(GetFileAttributesW(u"COM1:"), FILE_ATTRIBUTE_DEVICE);
    EXPECT_EQ(reached(u"COM1:"), &adapter);
    // A port never found yet is looked up as an open looks it up.
    EXPECT_EQ(GetFileAttributesW(u"COM2:"), FILE_ATTRIBUTE_DEVICE);
    EXPECT_EQ(GetFileAttributesW(u"COM3:"), INVALID_FILE_ATTRIBUTES);
    // An open resolves afresh at each open, and its device is the one looked at next.
    fs::remove(usb);
    EXPECT_EQ(reached(u"COM1:"), &other);
    EXPECT_EQ(GetFileAttributesW(u"COM1:"), FILE_ATTRIBUTE_DEVICE);

    platform::devices::SetDeviceDirectories("/dev", "/sys/class/tty");
    fs::remove_all(root);
}

TEST(SerialDevices, OnlyExactComNamesAreDevices) {
    struct Row {
        const char16_t* name;
        int port;
    };
    const Row rows[] = {{u"COM1:", 1},  {u"COM4:", 4}, {u"COM0:", 0}, {u"COM5:", 0}, {u"COM1", 0},
                        {u"COM1:x", 0}, {u"com2:", 0}, {u"", 0},      {u"CO", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name)));
        EXPECT_EQ(platform::devices::ComPortNumber(r.name), r.port);
    }
}

TEST_F(Serial, XoffHoldsOutputAndWriteFileGivesUpThenXonReleasesIt) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb = ProgramDcb(h, 9600);
    dcb.fOutX = 1;
    ASSERT_EQ(SetCommState(h, &dcb), TRUE);

    // XOFF, then a byte to know the XOFF has been taken in.
    ASSERT_TRUE(pty_.Send(std::vector<uint8_t>{0x13, 'a'}));
    ASSERT_TRUE(pty_.WaitQueued(1));
    DWORD written = kDword;
    EXPECT_EQ(WriteFile(h, "held", 4, &written, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(pty_.Receive(0, 50), std::vector<uint8_t>{});

    ASSERT_TRUE(pty_.Send(std::vector<uint8_t>{0x11, 'b'}));
    ASSERT_TRUE(pty_.WaitQueued(2));
    EXPECT_EQ(WriteFile(h, "free", 4, &written, nullptr), TRUE);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(pty_.Receive(4), (std::vector<uint8_t>{'f', 'r', 'e', 'e'}));
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(Serial, WriteToAFarEndThatNeverReadsFailsAndCountsWhatWent) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    DWORD written = kDword;
    EXPECT_EQ(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
              FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, bytes.size());
    const std::vector<uint8_t> arrived = pty_.Receive(written, 5000);
    EXPECT_EQ(arrived, std::vector<uint8_t>(bytes.begin(), bytes.begin() + written));
    EXPECT_EQ(CloseHandle(h), TRUE);
}

// A tty's close waits until its output has gone out, up to 30 s on a port whose far end
// holds the line, so CloseHandle drops what a real line has not sent after a short while.
// A pty's close never waits, and what it has not handed on yet (bytes beyond what the far
// end's line discipline holds, or not yet moved there) is on its way to the far end: every
// byte written arrives, in order, also when the far end reads only after the close.
TEST_F(Serial, APtysCloseHandsOnEverythingWritten) {
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> bytes(8 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    DWORD written = kDword;
    ASSERT_EQ(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
              TRUE);
    ASSERT_EQ(written, bytes.size());
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(pty_.Receive(bytes.size(), 2000), bytes);
}

TEST_F(Serial, VanishedDeviceFailsEveryCallAndIsReleasedAtOnce) {
    struct stat st {};
    ASSERT_EQ(stat(pty_.Path().c_str(), &st), 0);
    const dev_t rdev = st.st_rdev;
    const HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(DescriptorsOn(rdev), 2);  // the helper's and the handle's
    pty_.CloseMaster();

    const DWORD gone = ERROR_DEV_NOT_EXIST;
    // Every call fails, leaves its outputs alone and does not wait.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first calls after the hang-up" : "later calls");
        DWORD errors = kDword;
        COMSTAT stat;
        std::memset(&stat, kByte, sizeof stat);
        SetLastError(kDword);
        EXPECT_EQ(ClearCommError(h, &errors, &stat), FALSE);
        EXPECT_EQ(GetLastError(), gone);
        EXPECT_EQ(errors, kDword);
        EXPECT_EQ(stat.cbInQue, 0xA5A5A5A5u);
        EXPECT_EQ(DescriptorsOn(rdev), 1) << "the dead descriptor is still held";

        BYTE buf[8];
        std::fill(std::begin(buf), std::end(buf), kByte);
        DWORD got = kDword;
        SetLastError(kDword);
        EXPECT_EQ(ReadFile(h, buf, sizeof buf, &got, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), gone);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(buf[0], kByte);

        DWORD written = kDword;
        SetLastError(kDword);
        EXPECT_EQ(WriteFile(h, "x", 1, &written, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), gone);
        EXPECT_EQ(written, 0u);

        DCB dcb;
        std::memset(&dcb, kByte, sizeof dcb);
        SetLastError(kDword);
        EXPECT_EQ(GetCommState(h, &dcb), FALSE);
        EXPECT_EQ(GetLastError(), gone);
        DCB sentinel;
        std::memset(&sentinel, kByte, sizeof sentinel);
        EXPECT_TRUE(SameDcb(dcb, sentinel));
        DCB program{};
        program.BaudRate = 9600;
        program.ByteSize = 8;
        SetLastError(kDword);
        EXPECT_EQ(SetCommState(h, &program), FALSE);
        EXPECT_EQ(GetLastError(), gone);
    }
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(CloseHandle(h), FALSE);
}

TEST_F(Serial, WhicheverCallMeetsTheHangUpFirstReleasesTheDevice) {
    struct Row {
        const char* name;
        std::function<BOOL(HANDLE)> call;
    };
    const Row rows[] = {
        {"ClearCommError", [](HANDLE h) { return ClearCommError(h, nullptr, nullptr); }},
        {"ReadFile",
         [](HANDLE h) {
             BYTE b[4];
             DWORD got = 0;
             return ReadFile(h, b, sizeof b, &got, nullptr);
         }},
        {"WriteFile", WriteOneByte},
        {"GetCommState", ReadDcb},
        {"SetCommState",
         [](HANDLE h) {
             DCB d{};
             d.BaudRate = 9600;
             d.ByteSize = 8;
             return SetCommState(h, &d);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RowLine port;
        ASSERT_TRUE(port.ok());
        Pty& line = port.line;
        const HANDLE h = port.h;
        line.CloseMaster();
        SetLastError(kDword);
        EXPECT_EQ(r.call(h), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
        EXPECT_EQ(DescriptorsOn(port.rdev), 1);
        EXPECT_EQ(CloseHandle(h), TRUE);
    }
}

TEST_F(Serial, DeviceCallsOnOtherHandlesFailAndTouchNothing) {
    char tmpl[] = "/tmp/kavlon-plain-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::u16string name(tmpl, tmpl + std::strlen(tmpl));
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (HANDLE h : {file, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        DCB dcb;
        std::memset(&dcb, kByte, sizeof dcb);
        DCB sentinel = dcb;
        SetLastError(kDword);
        EXPECT_EQ(GetCommState(h, &dcb), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_TRUE(SameDcb(dcb, sentinel));
        EXPECT_EQ(SetCommState(h, &sentinel), FALSE);
        DWORD errors = kDword;
        COMSTAT stat;
        std::memset(&stat, kByte, sizeof stat);
        EXPECT_EQ(ClearCommError(h, &errors, &stat), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(errors, kDword);
        EXPECT_EQ(stat.cbInQue, 0xA5A5A5A5u);
        SetLastError(kDword);
        EXPECT_EQ(SetCommArrivalTimes(h, TRUE), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        BYTE buf[4] = {kByte, kByte, kByte, kByte};
        DWORD got = kDword;
        SYSTEMTIME arrived{};
        EXPECT_EQ(ReadCommBlock(h, buf, sizeof buf, &got, &arrived), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(buf[0], kByte);
    }
    EXPECT_EQ(CloseHandle(file), TRUE);
    unlink(tmpl);

    const HANDLE port = OpenCom();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD high = kDword;
    EXPECT_EQ(GetFileSize(port, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(high, kDword);
    EXPECT_EQ(CloseHandle(port), TRUE);
}

// A test that stops half-way leaves its handles open; the fresh start of the next test
// must close them, or the port stays held and every later open of it is refused.
TEST_F(Serial, AFreshStartClosesTheHandlesAnEarlierRunLeftOpen) {
    struct stat st {};
    ASSERT_EQ(stat(pty_.Path().c_str(), &st), 0);
    const std::string file = (fs::temp_directory_path() / "kavlon-left-open-XXXXXX").string();
    std::vector<char> tmpl(file.begin(), file.end());
    tmpl.push_back('\0');
    const int fd = mkstemp(tmpl.data());
    ASSERT_GE(fd, 0);
    close(fd);
    const std::u16string name(tmpl.begin(), tmpl.end() - 1);

    const HANDLE port = OpenCom();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const HANDLE log = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    ASSERT_EQ(DescriptorsOn(st.st_rdev), 2);
    ASSERT_EQ(TtyExclusive(pty_), 1);

    headless::Install();  // what each test's fixture does first

    EXPECT_EQ(DescriptorsOn(st.st_rdev), 1) << "the device is still held";
    EXPECT_EQ(TtyExclusive(pty_), 0);
    const int other = open(tmpl.data(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the file is still locked";
    close(other);
    for (HANDLE h : {port, log}) {
        DWORD written = kDword;
        SetLastError(kDword);
        EXPECT_EQ(WriteFile(h, "x", 1, &written, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(CloseHandle(h), FALSE);
    }

    const HANDLE again = OpenCom();
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TtyExclusive(pty_), 1);
    EXPECT_EQ(CloseHandle(again), TRUE);
    unlink(tmpl.data());
}

}  // namespace
