// Each speed of the speed box really reaches the device, read back through the
// kernel's termios2 on a second descriptor of a pseudo-terminal. This file uses the
// kernel's termios types, so it cannot include <termios.h> (nor tests/pty.h).
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/wince.h"
#include "ui/commandbar.h"

namespace {

// A pseudo-terminal whose slave is COM1:, with a second descriptor on the slave that
// reads the settings as the driver holds them.
class Line {
public:
    Line() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        const char* name = nullptr;
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            name = ptsname(master_);
        if (name == nullptr) return;
        probe_ = open(name, O_RDWR | O_NOCTTY);
        setenv("KAVLON_COM1", name, 1);
    }
    ~Line() {
        unsetenv("KAVLON_COM1");
        if (probe_ >= 0) close(probe_);
        if (master_ >= 0) close(master_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool ok() const { return probe_ >= 0; }
    termios2 Settings() const {
        termios2 t{};
        EXPECT_EQ(ioctl(probe_, TCGETS2, &t), 0);
        return t;
    }

private:
    int master_ = -1;
    int probe_ = -1;
};

TEST(SerialSpeeds, EverySpeedOfTheBoxIsReallySet) {
    struct Row {
        DWORD baud;
        tcflag_t code;  // the CBAUD value the device must hold
    };
    const Row rows[] = {
        {75, B75},       {110, B110},       {150, B150},     {300, B300},     {600, B600},
        {1200, B1200},   {1800, B1800},     {2400, B2400},   {4800, B4800},   {7200, BOTHER},
        {9600, B9600},   {14400, BOTHER},   {19200, B19200}, {38400, B38400}, {56000, BOTHER},
        {57600, B57600}, {115200, B115200},
        // The fast ones after them.
        {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000},
        {921600, B921600}, {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000},
        {3000000, B3000000}, {4000000, B4000000},
    };
    // Every entry of the speed box, in its order.
    ASSERT_EQ(std::size(rows), std::size(baudRates));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].baud, baudRates[i]) << i;
    Line line;
    ASSERT_TRUE(line.ok());
    const HANDLE h =
        CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    for (const Row& r : rows) {
        SCOPED_TRACE(r.baud);
        DCB dcb{};
        ASSERT_EQ(GetCommState(h, &dcb), TRUE);
        dcb.BaudRate = r.baud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        ASSERT_EQ(SetCommState(h, &dcb), TRUE);

        const termios2 t = line.Settings();
        EXPECT_EQ(t.c_ospeed, r.baud);
        EXPECT_EQ(t.c_ispeed, r.baud);
        EXPECT_EQ(t.c_cflag & CBAUD, r.code);
        const tcflag_t inputCode = (t.c_cflag >> IBSHIFT) & CBAUD;
        EXPECT_TRUE(inputCode == r.code || inputCode == 0) << "input speed code " << inputCode;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);

        DCB back{};
        ASSERT_EQ(GetCommState(h, &back), TRUE);
        EXPECT_EQ(back.BaudRate, r.baud);
    }
    EXPECT_EQ(CloseHandle(h), TRUE);
}

}  // namespace
