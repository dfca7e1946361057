// Typing and command dispatch: bytes at the far end of the line, echo, display switches,
// speed and port changes, Exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

const std::u16string kOpenedCom1 = u"\nÖffne COM1: 8N1\rPort geöffnet.\r";

// What typing a character sends down the line; the far end is the witness. The port's
// character set is Latin-1: a character above U+00FF has no byte there and sends nothing
// (it once sent its low and high byte: an en dash became 0x13 0x20, DC3 being XOFF).
TEST(Typing, SendsTheLatin1ByteAndNothingForWiderCharacters) {
    struct Row {
        const char* name;
        char16_t ch;
        std::vector<uint8_t> sent;
    };
    const Row rows[] = {
        {"a", u'a', {0x61}},
        {"a umlaut", u'\u00E4', {0xE4}},
        {"y diaeresis, the last Latin-1 byte", u'\u00FF', {0xFF}},
        {"euro sign sends nothing", u'\u20AC', {}},
        {"en dash sends nothing (no XOFF)", u'\u2013', {}},
        {"left double quote sends nothing", u'\u201C', {}},
        {"U+0100 sends nothing", u'\u0100', {}},
        {"U+0200 sends nothing", u'\u0200', {}},
        {"Enter", u'\r', {0x0D}},
        {"line feed is not sent", u'\n', {}},
        {"control byte", u'\x03', {0x03}},
        {"U+01FF sends nothing", u'\u01FF', {}},
        {"a lone high surrogate sends nothing", u'\xD83D', {}},
    };
    Program program;
    ASSERT_TRUE(program.pty().ok());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        program.Type(row.ch);
        EXPECT_EQ(program.SentBefore('Z'), row.sent);
    }
    // Echo is off: nothing typed reached the history.
    program.Tick();
    EXPECT_EQ(History(), kOpenedCom1);
}

// With UTF-8 on, typing sends each character's UTF-8 bytes: a pair of surrogates typed as
// two units is one character, a surrogate without its partner goes as U+FFFD; echo shows
// the characters as the far end would read them.
TEST(Typing, WithUtf8OnCharactersAreSentAsUtf8) {
    struct Row {
        const char* name;
        std::u16string typed;
        std::string sent;
        std::u16string echoed;
    };
    const Row rows[] = {
        {"a", u"a", "a", u"a"},
        {"a umlaut", u"\u00E4", "\xc3\xa4", u"\u00E4"},
        {"euro sign", u"\u20AC", "\xe2\x82\xac", u"\u20AC"},
        {"c caron", u"\u010D", "\xc4\x8d", u"c\u030C"},
        {"a surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80", u"\U0001F600"},
        {"a lone low surrogate", u"\xDE00", "\xef\xbf\xbd", u"\uFFFD"},
        {"a high surrogate, then a letter", u"\xD83Dx", "\xef\xbf\xbdx", u"\uFFFDx"},
        {"two high surrogates, then a low", u"\xD83D\xD83D\xDE00", "\xef\xbf\xbd\xf0\x9f\x98\x80",
         u"\uFFFD\U0001F600"},
        {"Enter", u"\r", "\r", u"\r"},
    };
    Program program;
    program.Command(ID_UTF8);
    program.Command(ID_LOCAL_ECHO);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetHistory(u"");
        for (char16_t ch : row.typed) program.Type(ch);
        EXPECT_EQ(program.SentBefore('Z'), Bytes(row.sent));
        program.Tick();
        EXPECT_EQ(History(), row.echoed + u"Z");
    }
}

// With echo on a typed byte is shown at the next tick exactly as the same byte received
// from the line would be.
TEST(Typing, EchoShowsTheByteAsIfReceived) {
    std::u16string echoedHistory, receivedHistory;
    std::vector<std::u16string> echoedBands, receivedBands;
    {
        Program program;
        program.Command(ID_LOCAL_ECHO);
        ASSERT_EQ(terminal.localEcho, 1);
        program.Type(u'x');
        EXPECT_EQ(program.pty().Receive(1), Bytes("x"));
        program.Tick();
        echoedHistory = History();
        echoedBands = program.Bands();
    }
    {
        Program program;
        program.Receive(std::vector<uint8_t>{0x78});
        receivedHistory = History();
        receivedBands = program.Bands();
    }
    EXPECT_EQ(echoedHistory, kOpenedCom1 + u"x");
    EXPECT_EQ(echoedHistory, receivedHistory);
    EXPECT_EQ(echoedBands, receivedBands);
}

// An echoed byte is captured like a received one, in text and in hex display alike. A line
// feed leaves no trace.
TEST(Typing, EchoIsCapturedInEitherDisplay) {
    struct Row {
        const char* name;
        bool hexDump;
        std::string logged;
    };
    const Row rows[] = {
        {"text mode", false, "x"},
        {"hex mode", true, "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir.File("echo.log");
        Program program;
        program.LogTo(path);
        program.Command(ID_LOCAL_ECHO);
        if (row.hexDump) program.Command(ID_HEXDUMP);
        program.Type(u'x');
        program.Type(u'\n');  // neither sent nor echoed, so not captured either
        program.Tick();
        program.Command(ID_CLOSE_LOGFILE);
        EXPECT_EQ(ReadFileBytes(path), row.logged);
        EXPECT_EQ(program.pty().Receive(1), Bytes("x"));
    }
}

TEST(Typing, EchoOfLineFeedAndOfWideCharacters) {
    struct Row {
        const char* name;
        char16_t ch;
        std::u16string shown;
    };
    const Row rows[] = {
        {"line feed: nothing echoed", u'\n', u""},
        {"a umlaut echoes its byte", u'\u00E4', u"\u00E4"},
        {"euro: nothing echoed", u'\u20AC', u""},
        {"en dash: nothing echoed", u'\u2013', u""},
        {"U+0100: nothing echoed", u'\u0100', u""},
    };
    Program program;
    program.Command(ID_LOCAL_ECHO);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetHistory(u"");
        program.Type(row.ch);
        program.Tick();
        EXPECT_EQ(History(), row.shown);
    }
}

// With the port closed nothing is sent, but an echoed character is still shown.
TEST(Typing, EchoWorksWithThePortClosed) {
    Program program(Com1::Absent);
    program.Command(ID_LOCAL_ECHO);
    program.Type(u'q');
    program.Tick();
    EXPECT_EQ(History(), u"\nÖffne COM1: ...Fehler!\rq");
}

// Typing faster than the ticks with the port closed never writes past the staging buffer:
// what fits is shown, the rest is not echoed.
TEST(Typing, EchoBeyondTheStagingBufferIsDropped) {
    Program program(Com1::Absent);
    program.Command(ID_LOCAL_ECHO);
    SetHistory(u"");
    for (int i = 0; i < RX_BUFFER_SIZE + 100; ++i) OnChar(program.hwnd(), u'q');
    program.Tick();
    const std::u16string shown = History();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u'q'), RX_BUFFER_SIZE);
    // Once handed out, the buffer takes echoes again.
    SetHistory(u"");
    program.Type(u'r');
    program.Tick();
    EXPECT_EQ(History(), u"r");
}

TEST(Commands, TogglesSetTheirCheckMarksWithoutRepaint) {
    struct Row {
        const char* name;
        WORD id;
        BOOL TerminalState::*field;
    };
    const Row rows[] = {
        {"local echo", ID_LOCAL_ECHO, &TerminalState::localEcho},
        {"input filter", ID_INPUT_FILTER, &TerminalState::inputFilter},
        {"hex dump", ID_HEXDUMP, &TerminalState::hexDump},
    };
    Program program;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headless::ClearInvalidations();
        EXPECT_EQ(program.Command(row.id), 0);
        EXPECT_EQ(terminal.*row.field, 1);
        EXPECT_TRUE(Program::Checked(row.id));
        EXPECT_EQ(program.Command(row.id), 0);
        EXPECT_EQ(terminal.*row.field, 0);
        EXPECT_FALSE(Program::Checked(row.id));
        EXPECT_TRUE(headless::Invalidations().empty());
    }
    EXPECT_EQ(History(), kOpenedCom1);
}

TEST(Commands, HexDumpTwiceReturnsToText) {
    Program program;
    program.Command(ID_HEXDUMP);
    program.Receive("AB");
    EXPECT_EQ(History(), kOpenedCom1 + u"41 42 ");
    program.Command(ID_HEXDUMP);
    EXPECT_FALSE(Program::Checked(ID_HEXDUMP));
    program.Receive("CD");
    EXPECT_EQ(History(), kOpenedCom1 + u"41 42 CD");
}

TEST(Commands, UnknownCommandsDoNothing) {
    Program program;
    const WORD ids[] = {0, 1, 40001, 40004, 40008, 40012, 40015, 65535};
    for (WORD id : ids) {
        SCOPED_TRACE(id);
        headless::ClearInvalidations();
        EXPECT_EQ(program.Command(id, CBN_SELENDOK), 0);
        EXPECT_TRUE(headless::Invalidations().empty());
        EXPECT_EQ(History(), kOpenedCom1);
        EXPECT_FALSE(program.quit());
    }
}

TEST(Commands, ExitEndsTheLoopWithCodeZero) {
    Program program;
    EXPECT_EQ(program.Command(ID_EXIT), 0);
    EXPECT_FALSE(program.Run());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
}

// Choosing 19200 baud: the entry's text, then the reopen's texts, a full repaint and the
// focus back on the window; the device really runs at 19200 baud.
TEST(Commands, SpeedChangeReopensAtTheNewSpeed) {
    Program program;
    SetFocus(nullptr);
    headless::ClearInvalidations();
    EXPECT_EQ(program.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 12), 0);

    EXPECT_EQ(History(), kOpenedCom1 + u"\r\n" + u"19200 Baud" + kOpenedCom1);
    EXPECT_EQ(terminal.baudRate, 19200u);
    EXPECT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    const std::vector<headless::Invalidation>& seen = headless::Invalidations();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(SameRect(seen[0].rect, ClientArea(program.hwnd())));
    EXPECT_TRUE(seen[0].erase);
    EXPECT_EQ(GetFocus(), program.hwnd());

    const std::vector<std::u16string> fromBottom = {
        u"", u"Port geöffnet.", u"Öffne COM1: 8N1", u"19200 Baud",
        u"",                                          // the CR LF before the entry text
        u"", u"Port geöffnet.", u"Öffne COM1: 8N1"};  // the earlier text, as it was shown
    EXPECT_EQ(program.Bands(), fromBottom);

    termios t{};
    ASSERT_EQ(tcgetattr(program.pty().master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    program.Receive("ok");
    EXPECT_EQ(History().substr(History().size() - 2), u"ok");
}

// Only the end of a choice counts: other notifications of the boxes change nothing.
TEST(Commands, OtherComboNotificationsAreIgnored) {
    struct Row {
        const char* name;
        WORD id;
        WORD code;
    };
    const Row rows[] = {
        {"speed: selection change", ID_BAUD_COMBO, CBN_SELCHANGE},
        {"speed: selection cancelled", ID_BAUD_COMBO, CBN_SELENDCANCEL},
        {"speed: code 0", ID_BAUD_COMBO, 0},
        {"port: selection change", ID_PORT_COMBO, CBN_SELCHANGE},
        {"port: selection cancelled", ID_PORT_COMBO, CBN_SELENDCANCEL},
    };
    AbsentPort com3(3);
    Program program;
    HANDLE port = terminal.hPort;
    SendMessageW(terminal.hBaudCombo, CB_SETCURSEL, 12, 0);
    SendMessageW(terminal.hPortCombo, CB_SETCURSEL, 2, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headless::ClearInvalidations();
        EXPECT_EQ(program.Command(row.id, row.code), 0);
        EXPECT_EQ(History(), kOpenedCom1);
        EXPECT_EQ(terminal.baudRate, 9600u);
        EXPECT_EQ(std::u16string(terminal.portName), u"COM1:");
        EXPECT_EQ(terminal.hPort, port);
        EXPECT_TRUE(headless::Invalidations().empty());
    }
}

// A box without a selection is ignored.
TEST(Commands, ChoiceWithoutSelectionIsIgnored) {
    Program program;
    for (WORD id : std::vector<WORD>{ID_BAUD_COMBO, ID_PORT_COMBO}) {
        SCOPED_TRACE(id);
        HWND combo = id == ID_BAUD_COMBO ? terminal.hBaudCombo : terminal.hPortCombo;
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        ASSERT_LT(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(program.Command(id, CBN_SELENDOK), 0);
        EXPECT_EQ(History(), kOpenedCom1);
    }
}

// Choosing a port that is not there reports the failure and switches echo on with its
// check mark; choosing COM1 again reopens it, at the speed chosen before, with echo and
// its mark off.
TEST(Commands, PortChangeToAnAbsentPortAndBack) {
    AbsentPort com3(3);
    Program program;
    program.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 13);  // 38400
    SetHistory(u"");

    SetFocus(nullptr);
    headless::ClearInvalidations();
    EXPECT_EQ(program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 2), 0);
    EXPECT_EQ(History(), u"\nÖffne COM3: ...Fehler!\r");
    EXPECT_EQ(std::u16string(terminal.portName), u"COM3:");
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(terminal.localEcho, 1);
    EXPECT_TRUE(Program::Checked(ID_LOCAL_ECHO));
    EXPECT_EQ(headless::Invalidations().size(), 1u);
    EXPECT_EQ(GetFocus(), program.hwnd());
    // The line to COM1 is released.
    program.Type(u'n');
    EXPECT_TRUE(program.pty().Receive(0, 100).empty());

    SetHistory(u"");
    EXPECT_EQ(program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 0), 0);
    EXPECT_EQ(History(), kOpenedCom1);
    EXPECT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(terminal.localEcho, 0);
    EXPECT_FALSE(Program::Checked(ID_LOCAL_ECHO));
    EXPECT_EQ(terminal.baudRate, 38400u);
    termios t{};
    ASSERT_EQ(tcgetattr(program.pty().master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
    EXPECT_EQ(program.SentBefore('Z'), std::vector<uint8_t>{});
    program.Type(u'y');
    EXPECT_EQ(program.pty().Receive(1), Bytes("y"));
}

}  // namespace
