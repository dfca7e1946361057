// The line the program drives: each speed of the speed box reaching the device; DTR, RTS
// and break, EscapeCommFunction's requests on a pseudo-terminal (which has no modem lines,
// so the requests are read where the serial layer makes them), and the Port menu's DTR,
// RTS and Send Break with their check marks.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "line/settings.h"
#include "platform/posix/testing.h"
#include "port/port.h"
#include "program_fixture.h"
#include "support/line_state.h"
#include "ui/commandbar.h"

namespace {

// Each entry of the speed box, chosen as the user does, reopens the port at its speed:
// the device holds it (read back through termios2, which knows speeds without a B
// constant) and the box shows it.
TEST(SpeedBox, EachEntryReopensThePortAtItsSpeed) {
    Program program;
    ASSERT_TRUE(program.started());
    for (int i = 0; i < kBaudRateCount; ++i) {
        const DWORD baud = baudRates[i];
        SCOPED_TRACE(baud);
        SetHistory(u"");
        program.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, i);
        EXPECT_EQ(History(), u"\r\n" + Wide(std::to_string(baud)) +
                                 u" Baud\nÖffne COM1: 8N1\rPort geöffnet.\r");
        LineState line;
        ASSERT_TRUE(ReadLineState(program.pty().keeper(), &line));
        EXPECT_EQ(line.ospeed, baud);
        EXPECT_EQ(terminal.baudRate, baud);
        EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCURSEL, 0, 0), i);
    }
}

using platform::testing::ModemRequest;
using Requests = std::vector<ModemRequest>;

const ModemRequest kRaiseDtr{TIOCMBIS, TIOCM_DTR};
const ModemRequest kLowerDtr{TIOCMBIC, TIOCM_DTR};
const ModemRequest kRaiseRts{TIOCMBIS, TIOCM_RTS};
const ModemRequest kLowerRts{TIOCMBIC, TIOCM_RTS};
const ModemRequest kBreakOn{TIOCSBRK, 0};
const ModemRequest kBreakOff{TIOCCBRK, 0};

std::string Shown(const Requests& requests) {
    std::string text;
    for (const ModemRequest& r : requests) {
        text += r.request == TIOCMBIS   ? "raise"
                : r.request == TIOCMBIC ? "lower"
                : r.request == TIOCSBRK ? "break on"
                : r.request == TIOCCBRK ? "break off"
                                        : "?";
        text += r.bits == TIOCM_DTR ? " DTR; " : r.bits == TIOCM_RTS ? " RTS; " : "; ";
    }
    return text;
}

HANDLE OpenCom1() {
    return CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Each function makes its one request and leaves the line as GetCommState reports it; a
// pty refuses the modem-line requests, which is not a failure.
TEST(EscapeCommFunction, EachFunctionMakesItsRequestAndTheLineReadsBackAsSet) {
    Pty device(1);
    ASSERT_TRUE(device.ok());
    const HANDLE h = OpenCom1();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Row {
        const char* name;
        DWORD function;
        ModemRequest request;
        DWORD dtrAfter;  // fDtrControl read back
        DWORD rtsAfter;  // fRtsControl read back
    };
    // Each row runs on the lines the rows before it left (DTR and RTS are raised at open).
    const Row rows[] = {
        {"lower DTR", CLRDTR, kLowerDtr, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {"lower RTS", CLRRTS, kLowerRts, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},
        {"raise DTR", SETDTR, kRaiseDtr, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {"raise RTS", SETRTS, kRaiseRts, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
        {"break on", SETBREAK, kBreakOn, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
        {"break off", CLRBREAK, kBreakOff, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::testing::ForgetModemRequests();
        SetLastError(0);
        EXPECT_EQ(EscapeCommFunction(h, r.function), TRUE) << GetLastError();
        EXPECT_EQ(Shown(platform::testing::ModemRequests()), Shown({r.request}));
        DCB dcb{};
        ASSERT_EQ(GetCommState(h, &dcb), TRUE);
        EXPECT_EQ(dcb.fDtrControl, r.dtrAfter);
        EXPECT_EQ(dcb.fRtsControl, r.rtsAfter);
    }
    CloseHandle(h);
}

// What is refused asks nothing of the driver.
TEST(EscapeCommFunction, RefusedCallsAskNothing) {
    Pty device(1);
    ASSERT_TRUE(device.ok());
    const HANDLE h = OpenCom1();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB handshake{};
    ASSERT_EQ(GetCommState(h, &handshake), TRUE);
    handshake.fOutxCtsFlow = 1;
    handshake.fRtsControl = RTS_CONTROL_HANDSHAKE;
    struct Row {
        const char* name;
        HANDLE handle;
        DWORD function;
        bool ctsHandshake;
        DWORD error;
    };
    const Row rows[] = {
        {"XON is not offered", h, 2 /* SETXON */, false, ERROR_INVALID_PARAMETER},
        {"an unknown function", h, 7, false, ERROR_INVALID_PARAMETER},
        {"RTS under the CTS handshake", h, SETRTS, true, ERROR_INVALID_PARAMETER},
        {"lowering it too", h, CLRRTS, true, ERROR_INVALID_PARAMETER},
        {"no device", INVALID_HANDLE_VALUE, SETDTR, false, ERROR_INVALID_HANDLE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.ctsHandshake) {
            ASSERT_EQ(SetCommState(h, &handshake), TRUE);
        }
        platform::testing::ForgetModemRequests();
        SetLastError(0);
        EXPECT_EQ(EscapeCommFunction(r.handle, r.function), FALSE);
        EXPECT_EQ(GetLastError(), r.error);
        EXPECT_EQ(Shown(platform::testing::ModemRequests()), "");
    }
    CloseHandle(h);
}

bool Grayed(WORD id) { return (GetMenuState(terminal.hMenu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

// The program's modem lines: DTR starts off and RTS on, each item sets its line at once,
// shows it and keeps it; the marks survive a rebuilt bar and a failed open.
TEST(PortMenu, DtrAndRtsSetTheLineAtOnceAndShowIt) {
    ScratchConfig config;
    platform::testing::ForgetModemRequests();
    Program program(Com1::Pty, {}, true);
    ASSERT_TRUE(program.started());
    // The open lowers DTR and raises RTS, after termios.
    EXPECT_EQ(Shown(platform::testing::ModemRequests()), Shown({kLowerDtr, kRaiseRts}));
    EXPECT_FALSE(Program::Checked(ID_DTR));
    EXPECT_TRUE(Program::Checked(ID_RTS));
    EXPECT_FALSE(Grayed(ID_RTS));

    struct Row {
        const char* name;
        WORD id;
        Requests asked;
        bool dtr;  // marks afterwards
        bool rts;
    };
    const Row rows[] = {
        {"DTR on", ID_DTR, {kRaiseDtr}, true, true},
        {"RTS off", ID_RTS, {kLowerRts}, true, false},
        {"DTR off", ID_DTR, {kLowerDtr}, false, false},
        {"RTS on", ID_RTS, {kRaiseRts}, false, true},
        {"DTR on again", ID_DTR, {kRaiseDtr}, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::testing::ForgetModemRequests();
        program.Command(r.id);
        EXPECT_EQ(Shown(platform::testing::ModemRequests()), Shown(r.asked));
        EXPECT_EQ(Program::Checked(ID_DTR), r.dtr);
        EXPECT_EQ(Program::Checked(ID_RTS), r.rts);
        DCB dcb{};
        ASSERT_EQ(GetCommState(terminal.hPort, &dcb), TRUE);
        EXPECT_EQ(dcb.fDtrControl, r.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
        EXPECT_EQ(dcb.fRtsControl, r.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    }
    // A resize rebuilds the bar and its menu: the marks are made again.
    SendMessageW(program.hwnd(), WM_SIZE, 0, 0);
    EXPECT_TRUE(Program::Checked(ID_DTR));
    EXPECT_TRUE(Program::Checked(ID_RTS));
    // A failed open shows the switches that the next open will set.
    {
        AbsentPort absent(2);
        SendMessageW(terminal.hPortCombo, CB_SETCURSEL, 1, 0);
        program.Command(ID_PORT_COMBO, CBN_SELENDOK);
        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
        program.Command(ID_DTR);  // nothing to set: kept for the next open
        EXPECT_FALSE(Program::Checked(ID_DTR));
        EXPECT_TRUE(Program::Checked(ID_RTS));
    }
    program.Close();
    // Kept: the next run opens with DTR off and RTS on again, and says so.
    const std::string kept = ReadFileBytes(config.File());
    EXPECT_NE(kept.find("\"DTR\"=dword:00000000\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"RTS\"=dword:00000001\n"), std::string::npos) << kept;
}

// Under RTS/CTS flow the driver drives RTS: the item is greyed, asks nothing and keeps
// nothing; DTR stays the user's.
TEST(PortMenu, RtsIsGreyedUnderRtsCtsFlow) {
    ScratchConfig config;
    const std::u16string commandLine = u"--flow rtscts";
    platform::testing::ForgetModemRequests();
    Program program(Com1::Pty, [&] { terminal.commandLine = commandLine.c_str(); }, true);
    ASSERT_TRUE(program.started());
    ASSERT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Shown(platform::testing::ModemRequests()), Shown({kLowerDtr}));
    EXPECT_TRUE(Grayed(ID_RTS));
    EXPECT_FALSE(Grayed(ID_DTR));
    platform::testing::ForgetModemRequests();
    program.Command(ID_RTS);  // not through the menu, which refuses a greyed item
    EXPECT_EQ(Shown(platform::testing::ModemRequests()), "");
    EXPECT_EQ(terminal.rtsOn, 1);
    SendMessageW(program.hwnd(), WM_SIZE, 0, 0);
    EXPECT_TRUE(Grayed(ID_RTS));
}

// Send Break: the line breaks at once and the break ends at the break timer, which the
// tick does not wait for; a reopen meanwhile ends it first.
TEST(PortMenu, SendBreakHoldsTheBreakUntilItsTimer) {
    Program program;
    ASSERT_TRUE(program.started());
    platform::testing::ForgetModemRequests();
    program.Command(ID_SEND_BREAK);
    program.Command(ID_SEND_BREAK);  // one break at a time
    program.Run();                   // nothing is due before 250 ms
    EXPECT_EQ(Shown(platform::testing::ModemRequests()), Shown({kBreakOn}));
    EXPECT_EQ(terminal.breakOn, 1);
    program.Receive("still read\r");  // ticks go on during the break
    EXPECT_EQ(Shown(platform::testing::ModemRequests()), Shown({kBreakOn, kBreakOff}));
    EXPECT_EQ(terminal.breakOn, 0);

    platform::testing::ForgetModemRequests();
    program.Command(ID_SEND_BREAK);
    program.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 9);  // reopens at 7200 Baud
    program.Tick();
    const Requests asked = platform::testing::ModemRequests();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(Shown({asked[0], asked[1]}), Shown({kBreakOn, kBreakOff}));
    EXPECT_EQ(Shown(asked), Shown({kBreakOn, kBreakOff, kLowerDtr, kRaiseRts}));
}

}  // namespace
