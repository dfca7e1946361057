// Start-up, the window procedure's frame, life-cycle messages and the command-bar rebuild.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "program_fixture.h"
#include "ui/commandbar.h"

namespace {

// The history text a start-up that opens COM1 leaves behind: a leading line end, then the open
// line and the status line, each closed by a CR. Later tests append received text to it.
const std::u16string kOpenedCom1 = u"\nÖffne COM1: 8N1\rPort geöffnet.\r";

// Reads the entry at `index` through CB_GETLBTEXT into a zeroed 64-unit buffer, so the result is
// an empty string if the message leaves the buffer untouched.
std::u16string ComboText(HWND combo, int index) {
    WCHAR text[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

// With COM1 absent, start-up must still succeed. It reports the failure twice, once in the history
// and once in a single message box, and the program keeps serving its loop.
TEST(Start, WithoutCom1ReportsAndRunsOn) {
    Program program(Com1::Absent);
    ASSERT_TRUE(program.started());
    // The texts "\nÖffne ", "COM1:" and " ...Fehler!\r", one after the other.
    EXPECT_EQ(History(), u"\nÖffne COM1: ...Fehler!\r");
    // Exactly one box, with no owner window, so it appears before the main window can own it.
    const std::vector<headless::MessageBoxCall>& boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, u"Kann COM Port nicht öffnen");
    EXPECT_EQ(boxes[0].caption, u"COM Port Fehler");
    EXPECT_EQ(boxes[0].style, 0x30u);
    // The failed open switched echo on; start-up switches it off again, mark and all.
    EXPECT_EQ(terminal.localEcho, 0);
    // The menu mark must follow the variable, not just the variable alone.
    EXPECT_FALSE(Program::Checked(ID_LOCAL_ECHO));
    EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
    // The program runs on: the loop serves ticks and typing goes nowhere.
    program.Type(u'a');
    program.Tick();
    EXPECT_FALSE(program.quit());
    EXPECT_EQ(History(), u"\nÖffne COM1: ...Fehler!\r");
}

TEST(Start, WithCom1OpensItAndShowsTheStatus) {
    Program program;
    ASSERT_TRUE(program.started());
    EXPECT_EQ(History(), kOpenedCom1);
    EXPECT_TRUE(headless::MessageBoxes().empty());
    // A real handle, unlike the failed start above.
    EXPECT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    // The view: "Port geöffnet." above an empty bottom line, and nothing above the texts.
    EXPECT_EQ(program.Bands(),
              (std::vector<std::u16string>{u"", u"Port geöffnet.", u"Öffne COM1: 8N1"}));
}

// The start-up values. viewLine 199 pairs with scroll position 200 (see the command-bar test), and
// lineHeight 12 matches the font's height of 12 checked below.
TEST(Start, DefaultsWindowAndFont) {
    Program program;
    ASSERT_TRUE(program.started());
    EXPECT_EQ(terminal.baudRate, 9600u);
    EXPECT_EQ(std::u16string(terminal.portName), u"COM1:");
    EXPECT_EQ(terminal.viewLine, 199);
    EXPECT_EQ(terminal.lineHeight, 12);
    EXPECT_EQ(terminal.commandBarHeight, 26);
    EXPECT_EQ(terminal.loggingOn, 0);
    EXPECT_EQ(terminal.hexDump, 0);
    EXPECT_EQ(terminal.inputFilter, 0);
    EXPECT_EQ(terminal.hLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(terminal.hInst, TestInstance());

    // The main window is top-level (no parent) and visible, with the class name, title and icon
    // that start-up registers.
    HWND w = program.hwnd();
    EXPECT_EQ(w->className, u"KAVLON");
    EXPECT_EQ(w->text, u"Kavlon");
    EXPECT_EQ(w->style & 0x10200000u, 0x10200000u);
    EXPECT_EQ(w->exStyle, 0u);
    EXPECT_EQ(w->parent, nullptr);
    EXPECT_NE(w->icon, nullptr);
    EXPECT_TRUE(w->visible);

    // A negative lfHeight asks for a character height, here 12, matching lineHeight. Every other
    // field stays zero except the pitch byte, and the empty face name leaves the face to the font
    // mapper.
    ASSERT_NE(terminal.hFont, nullptr);
    const LOGFONTW& f = terminal.hFont->font;
    EXPECT_EQ(f.lfHeight, -12);
    EXPECT_EQ(f.lfWidth, 0);
    EXPECT_EQ(f.lfEscapement, 0);
    EXPECT_EQ(f.lfOrientation, 0);
    EXPECT_EQ(f.lfWeight, 400);
    EXPECT_EQ(f.lfItalic + f.lfUnderline + f.lfStrikeOut, 0);
    EXPECT_EQ(f.lfCharSet, 0);
    EXPECT_EQ(f.lfOutPrecision + f.lfClipPrecision + f.lfQuality, 0);
    EXPECT_EQ(f.lfPitchAndFamily, 1);
    EXPECT_EQ(f.lfFaceName[0], 0);
    // Start-up holds exactly one font alive; a second CreateFontIndirectW without a DeleteObject
    // would raise this count.
    EXPECT_EQ(headless::LiveFonts(), 1);
}

// The command bar carries the six-popup menu and two combo boxes, and the window's scroll range is
// set at start-up.
TEST(CommandBar, HoldsMenuAndBothBoxes) {
    Program program;
    ASSERT_NE(terminal.hCommandBar, nullptr);
    EXPECT_EQ(terminal.hCommandBar->id, ID_COMMANDBAR);
    ASSERT_NE(terminal.hMenu, nullptr);
    ASSERT_EQ(terminal.hMenu->popups.size(), 6u);
    EXPECT_EQ(terminal.hMenu->popups[0].text, u"&File");
    EXPECT_EQ(terminal.hMenu->popups[1].text, u"&Logging");
    EXPECT_EQ(terminal.hMenu->popups[2].text, u"&Port");
    EXPECT_EQ(terminal.hMenu->popups[3].text, u"&Transfer");
    EXPECT_EQ(terminal.hMenu->popups[4].text, u"&View");
    EXPECT_EQ(terminal.hMenu->popups[5].text, u"&Help");

    // One row per combo box: the control id, width, entry count and initial selection the bar
    // gives it.
    struct Row {
        const char* name;
        HWND combo;
        int id;
        int width;
        int count;
        int selection;
    };
    // Speed entry 10 is "9600 Baud", the start-up speed, and the count is the table's length plus
    // one. The port box holds COM1: to COM4: plus "Other...", so 5 entries with entry 0 (COM1:)
    // selected.
    const Row rows[] = {
        // The table's speeds, then "Other...".
        {"speed box", terminal.hBaudCombo, ID_BAUD_COMBO, 120, kBaudRateCount + 1, 10},
        {"port box", terminal.hPortCombo, ID_PORT_COMBO, 80, 5, 0},
    };
    for (const Row& row : rows) {
        // The trace names the box when an expectation fails.
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.combo, nullptr);
        EXPECT_EQ(row.combo->id, row.id);
        EXPECT_EQ(row.combo->comboWidth, row.width);
        EXPECT_EQ(row.combo->style & 0x00200003u, 0x00200003u);
        EXPECT_EQ(SendMessageW(row.combo, CB_GETCOUNT, 0, 0), row.count);
        EXPECT_EQ(SendMessageW(row.combo, CB_GETCURSEL, 0, 0), row.selection);
        // "Other..." is always the last entry, at count - 1.
        EXPECT_EQ(ComboText(row.combo, row.count - 1), u"Other...");
    }
    // The scroll position 200 sits at the top of the range 5..200, one above the start-up viewLine
    // of 199.
    EXPECT_EQ(GetScrollPos(program.hwnd(), SB_VERT), 200);
    EXPECT_EQ(program.hwnd()->scrollMin, 5);
    EXPECT_EQ(program.hwnd()->scrollMax, 200);
}

// The menu bar holds menu 102: every item enabled, and only RTS (on at the start) checked.
TEST(CommandBar, MenuBarHoldsTheMainMenu) {
    // One expected menu item; separators are marked by empty text and id 0.
    struct Item {
        std::u16string text;  // empty for a separator
        WORD id;
    };
    struct Popup {
        std::u16string text;
        std::vector<Item> items;
    };
    // Menu 102 in order, popup by popup. A difference in text, id, count or position fails the
    // test.
    const Popup expected[] = {
        {u"&File",
         {{u"&New Logfile", ID_NEW_LOGFILE},
          {u"&Open Logfile", ID_OPEN_LOGFILE},
          {u"&Close Logfile", ID_CLOSE_LOGFILE},
          {u"", 0},
          {u"E&xit", ID_EXIT}}},
        {u"&Logging",
         {{u"&Start Logging", ID_START_LOGGING},
          {u"&End Logging", ID_END_LOGGING},
          {u"", 0},
          {u"&Local Echo", ID_LOCAL_ECHO},
          {u"Input &Filter", ID_INPUT_FILTER},
          {u"do  &HexDump", ID_HEXDUMP},
          {u"&Time Stamps in Log", ID_TIME_STAMPS_IN_LOG},
          {u"", 0}}},
        {u"&Port",
         {{u"&Settings...", ID_PORT_SETTINGS},
          {u"", 0},
          {u"&DTR", ID_DTR},
          {u"&RTS", ID_RTS},
          {u"Send &Break", ID_SEND_BREAK},
          {u"", 0},
          {u"Enter Sends &CR", ID_ENTER_CR},
          {u"Enter Sends &LF", ID_ENTER_LF},
          {u"Enter Sends CR L&F", ID_ENTER_CRLF}}},
        {u"&Transfer",
         {{u"Send &Text File...", ID_SEND_TEXT_FILE},
          {u"Send by &XMODEM...", ID_SEND_XMODEM},
          {u"Send by &YMODEM...", ID_SEND_YMODEM},
          {u"&Receive by XMODEM...", ID_RECEIVE_XMODEM},
          {u"Receive &by YMODEM...", ID_RECEIVE_YMODEM},
          {u"", 0},
          {u"Send &Hex...", ID_SEND_HEX},
          {u"Send &Pacing...", ID_SEND_PACING},
          {u"", 0},
          {u"&Cancel Transfer", ID_CANCEL_TRANSFER}}},
        {u"&View",
         {{u"New Line on &LF", ID_NEWLINE_ON_LF},
          {u"&UTF-8", ID_UTF8},
          {u"ANSI &Colours", ID_ANSI_COLOURS},
          {u"&Time Stamps", ID_TIME_STAMPS},
          {u"", 0},
          {u"&Find...", ID_FIND},
          {u"&Scroll-back...", ID_SCROLLBACK}}},
        {u"&Help", {{u"&About", ID_ABOUT}}},
    };
    Program program;
    ASSERT_NE(terminal.hMenu, nullptr);
    const std::vector<MenuPopupModel>& popups = terminal.hMenu->popups;
    // The popup count must match before the loop indexes both tables.
    ASSERT_EQ(popups.size(), std::size(expected));
    for (size_t p = 0; p < std::size(expected); ++p) {
        // The trace label copies the text unit by unit into a narrow string, which keeps these
        // ASCII popup names readable.
        SCOPED_TRACE(std::string(expected[p].text.begin(), expected[p].text.end()));
        EXPECT_EQ(popups[p].text, expected[p].text);
        ASSERT_EQ(popups[p].items.size(), expected[p].items.size());
        for (size_t i = 0; i < popups[p].items.size(); ++i) {
            SCOPED_TRACE(i);
            const MenuItemModel& item = popups[p].items[i];
            EXPECT_EQ(item.text, expected[p].items[i].text);
            EXPECT_EQ(item.id, expected[p].items[i].id);
            // An item is a separator exactly when its expected text is empty.
            EXPECT_EQ(item.separator, expected[p].items[i].text.empty());
            // At the start only RTS is on (DTR starts off), and Enter sends CR.
            EXPECT_EQ(item.checked, item.id == ID_RTS || item.id == ID_ENTER_CR);
            // No item is grayed, whatever the port's state.
            EXPECT_FALSE(item.grayed);
        }
    }
}

TEST(CommandBar, SpeedBoxListsTheSeventeenSpeedsThenTheFastOnes) {
    const std::u16string expected[] = {
        u"75 Baud",     u"110 Baud",     u"150 Baud",     u"300 Baud",     u"600 Baud",
        u"1200 Baud",   u"1800 Baud",    u"2400 Baud",    u"4800 Baud",    u"7200 Baud",
        u"9600 Baud",   u"14400 Baud",   u"19200 Baud",   u"38400 Baud",   u"56000 Baud",
        u"57600 Baud",  u"115200 Baud",  u"230400 Baud",  u"460800 Baud",  u"500000 Baud",
        u"576000 Baud", u"921600 Baud",  u"1000000 Baud", u"1500000 Baud", u"2000000 Baud",
        u"3000000 Baud", u"4000000 Baud"};
    Program program;
    // The seventeen first, then the fast ones, in their order; "Other..." last.
    ASSERT_EQ(kBaudRateCount, std::ssize(expected));
    // 27 speeds plus "Other..." make 28 entries, with "Other..." at index 27.
    ASSERT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCOUNT, 0, 0), kBaudRateCount + 1);
    EXPECT_EQ(ComboText(terminal.hBaudCombo, kBaudRateCount), u"Other...");
    for (int i = 0; i < std::ssize(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ComboText(terminal.hBaudCombo, i), expected[i]);
        // The entry's text names the speed the table holds at its index.
        EXPECT_EQ(expected[i], Wide(std::to_string(baudRates[i]) + " Baud"));
    }
    // The first four port entries; the fifth is "Other...", as checked above.
    const std::u16string ports[4] = {u"COM1:", u"COM2:", u"COM3:", u"COM4:"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ComboText(terminal.hPortCombo, i), ports[i]);
}

// A resize rebuilds the bar from scratch; the new bar shows the speed, port and switches
// in force, while they, the open port and the line stay as they were.
TEST(CommandBar, RebuildAfterResizeKeepsTheState) {
    // A pseudo-terminal stands at COM2, whose far end the test reads from at the end.
    Pty com2(2);
    ASSERT_TRUE(com2.ok());
    Program program;
    // Speed entry 12 is "19200 Baud".
    program.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 12);
    // Port entry 1 is COM2:; choosing it opens that line, which is why the handle is checked next.
    program.Choose(terminal.hPortCombo, ID_PORT_COMBO, 1);
    ASSERT_EQ(std::u16string(terminal.portName), u"COM2:");
    ASSERT_NE(terminal.hPort, INVALID_HANDLE_VALUE);
    program.Command(ID_LOCAL_ECHO);
    program.Command(ID_INPUT_FILTER);
    ASSERT_TRUE(Program::Checked(ID_LOCAL_ECHO));
    program.Key(VK_HOME);
    ASSERT_EQ(terminal.viewLine, 0);
    // The handles before the resize: the port must stay the same and the old bar must be
    // destroyed.
    HANDLE port = terminal.hPort;
    HWND oldBar = terminal.hCommandBar;

    // WM_SIZE rebuilds the command bar and returns 0.
    EXPECT_EQ(SendMessageW(program.hwnd(), WM_SIZE, 0, MAKELPARAM(400, 200)), 0);

    // The old bar is destroyed rather than left behind, so the main window has a single child.
    EXPECT_FALSE(platform::IsLiveWindow(oldBar));
    EXPECT_TRUE(platform::IsLiveWindow(terminal.hCommandBar));
    EXPECT_EQ(platform::ChildWindows(program.hwnd()).size(), 1u);  // only the new bar

    // The new boxes select the speed and port in force, and still list the full table plus
    // "Other..." and five ports.
    EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCURSEL, 0, 0), 12);
    EXPECT_EQ(ComboText(terminal.hBaudCombo, 12), u"19200 Baud");
    EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCOUNT, 0, 0), kBaudRateCount + 1);
    EXPECT_EQ(SendMessageW(terminal.hPortCombo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(ComboText(terminal.hPortCombo, 1), u"COM2:");
    EXPECT_EQ(SendMessageW(terminal.hPortCombo, CB_GETCOUNT, 0, 0), 5);
    EXPECT_TRUE(Program::Checked(ID_LOCAL_ECHO));
    EXPECT_TRUE(Program::Checked(ID_INPUT_FILTER));
    EXPECT_FALSE(Program::Checked(ID_HEXDUMP));
    EXPECT_EQ(terminal.viewLine, 199);
    EXPECT_EQ(GetScrollPos(program.hwnd(), SB_VERT), 200);
    EXPECT_EQ(terminal.baudRate, 19200u);
    EXPECT_EQ(std::u16string(terminal.portName), u"COM2:");
    EXPECT_EQ(terminal.localEcho, 1);
    EXPECT_EQ(terminal.inputFilter, 1);
    // The same handle: the port was not closed and reopened by the rebuild.
    EXPECT_EQ(terminal.hPort, port);
    EXPECT_EQ(terminal.commandBarHeight, 26);

    // The port is still COM2 at 19200 baud: typing reaches that line's far end.
    termios t{};
    // Reading the attributes through the pty's master shows the speed the program set on the line.
    ASSERT_EQ(tcgetattr(com2.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    program.Type(u'k');
    // The typed character reaches COM2's far end, so the resize left the line open and connected.
    EXPECT_EQ(com2.Receive(1), Bytes("k"));
}

// After each change, and again after the resize that rebuilds the bar, the boxes select
// the speed and port in force and each switch's check mark says whether it is on.
TEST(CommandBar, BoxesAndCheckMarksShowTheStateInForceAcrossAResize) {
    // One row per scenario: a change applied after start-up, then the entries and switch states
    // the boxes and marks must show.
    struct Row {
        const char* name;
        std::function<void(Program&)> change;
        int baudEntry;
        int portEntry;  // -1: no entry selected
        bool echo, filter, hex;
    };
    // Worked cases. Speed entry 16 is 115200, the last of the seventeen. A failed open of COM3:
    // leaves port entry 2 selected and turns echo on. A speed of 250000, which the table does not
    // hold, gets its own entry at index 27, the first index after the table.
    const Row rows[] = {
        {"nothing changed", [](Program&) {}, 10, 0, false, false, false},
        {"speed 19200",
         [](Program& p) { p.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 12); },
         12, 0, false, false, false},
        {"speed 115200, the last entry",
         [](Program& p) { p.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 16); },
         16, 0, false, false, false},
        {"port COM2:",
         [](Program& p) { p.Choose(terminal.hPortCombo, ID_PORT_COMBO, 1); },
         10, 1, false, false, false},
        {"speed 38400, then port COM2:",
         [](Program& p) {
             // The speed is chosen first, so the port change must keep the chosen speed (entry 13,
             // 38400).
             p.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 13);
             p.Choose(terminal.hPortCombo, ID_PORT_COMBO, 1);
         },
         13, 1, false, false, false},
        {"local echo on", [](Program& p) { p.Command(ID_LOCAL_ECHO); }, 10, 0, true, false, false},
        {"input filter on",
         [](Program& p) { p.Command(ID_INPUT_FILTER); }, 10, 0, false, true, false},
        {"hex dump on", [](Program& p) { p.Command(ID_HEXDUMP); }, 10, 0, false, false, true},
        {"all three switches on",
         [](Program& p) {
             p.Command(ID_LOCAL_ECHO);
             p.Command(ID_INPUT_FILTER);
             p.Command(ID_HEXDUMP);
         },
         10, 0, true, true, true},
        {"failed open of COM3: switches echo on",
         [](Program& p) { p.Choose(terminal.hPortCombo, ID_PORT_COMBO, 2); },
         10, 2, true, false, false},
        {"failed open, then COM1: again switches echo off",
         [](Program& p) {
             // Reopening COM1: after the failed COM3: turns echo off again, as start-up does after
             // its own failed open.
             p.Choose(terminal.hPortCombo, ID_PORT_COMBO, 2);
             p.Choose(terminal.hPortCombo, ID_PORT_COMBO, 0);
         },
         10, 0, false, false, false},
        {"a speed the table does not hold gets an entry of its own after the table's",
         [](Program&) { terminal.baudRate = 250000; }, kBaudRateCount, 0, false, false, false},
        {"a port name the box does not list selects none",
         [](Program&) { wcscpy(terminal.portName, u"COM9:"); }, 10, -1, false, false, false},
    };
    // Each row gets a fresh COM2 pty, an absent COM3 and a new program, so no row sees another
    // row's state.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty com2(2);
        ASSERT_TRUE(com2.ok());
        AbsentPort com3(3);
        Program program;
        row.change(program);
        // These assertions confirm the change took effect before the resize, so a later mismatch
        // points at the rebuild.
        ASSERT_EQ(terminal.localEcho != 0, row.echo);
        ASSERT_EQ(terminal.inputFilter != 0, row.filter);
        ASSERT_EQ(terminal.hexDump != 0, row.hex);
        // Speed and port are recorded now, since row 12 and row 13 set them directly and the
        // expected labels derive from them.
        const uint32_t baudRate = terminal.baudRate;
        const std::u16string portName = terminal.portName;
        // Checks the three switches' menu marks, labelled with the moment of the check.
        auto expectMarks = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(Program::Checked(ID_LOCAL_ECHO), row.echo);
            EXPECT_EQ(Program::Checked(ID_INPUT_FILTER), row.filter);
            EXPECT_EQ(Program::Checked(ID_HEXDUMP), row.hex);
        };
        expectMarks("before the resize");

        EXPECT_EQ(SendMessageW(program.hwnd(), WM_SIZE, 0, MAKELPARAM(500, 300)), 0);

        expectMarks("after the resize");
        EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCURSEL, 0, 0), row.baudEntry);
        EXPECT_EQ(SendMessageW(terminal.hPortCombo, CB_GETCURSEL, 0, 0), row.portEntry);
        // With no entry selected (-1), there is no entry text to compare.
        if (row.portEntry >= 0) {
            EXPECT_EQ(ComboText(terminal.hPortCombo, row.portEntry), portName);
        }
        // The expected label for the speed in force, e.g. 19200 gives "19200 Baud" and 250000
        // gives "250000 Baud" at entry 27.
        WCHAR speed[16];
        swprintf(speed, 16, u"%d Baud", static_cast<int>(baudRate));
        EXPECT_EQ(ComboText(terminal.hBaudCombo, row.baudEntry), std::u16string(speed));
        // The rebuild shows the state; it changes none of it.
        EXPECT_EQ(terminal.baudRate, baudRate);
        EXPECT_EQ(std::u16string(terminal.portName), portName);
        EXPECT_EQ(terminal.localEcho != 0, row.echo);
        EXPECT_EQ(terminal.inputFilter != 0, row.filter);
        EXPECT_EQ(terminal.hexDump != 0, row.hex);
        EXPECT_EQ(terminal.viewLine, 199);
        EXPECT_EQ(GetScrollPos(program.hwnd(), SB_VERT), 200);
    }
}

// The window procedure's results: 0 for everything the program handles, whatever the
// key, character or command; anything else goes to DefWindowProcW.
TEST(WindowProcedure, HandledMessagesReturnZero) {
    // Each row is one message sent with lParam 0; all of them must return 0, including foreign
    // timer ids, unhandled keys and unknown commands.
    struct Row {
        const char* name;
        UINT message;
        WPARAM wParam;
    };
    const Row rows[] = {
        {"timer with a foreign identifier", WM_TIMER, 999},
        {"poll timer", WM_TIMER, ID_POLL_TIMER},
        {"unhandled key", WM_KEYDOWN, VK_PRIOR},
        {"scroll key", WM_KEYDOWN, VK_HOME},
        {"scroll bar", WM_VSCROLL, SB_LINEUP},
        {"character", WM_CHAR, u'a'},
        {"unknown command", WM_COMMAND, 12345},
        {"resize", WM_SIZE, 0},
    };
    // One program serves every row in order, so earlier messages (scrolling, typing) are in effect
    // when later ones arrive.
    Program program;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SendMessageW(program.hwnd(), row.message, row.wParam, 0), 0);
    }
    // An unhandled message returns whatever DefWindowProcW gives for the same arguments.
    EXPECT_EQ(SendMessageW(program.hwnd(), WM_USER + 7, 1, 2),
              DefWindowProcW(program.hwnd(), WM_USER + 7, 1, 2));
}

// Any WM_TIMER runs the receive pump, whatever its identifier.
TEST(WindowProcedure, AnyTimerRunsThePump) {
    Program program;
    // The far end sends "hi", and WaitQueued(2) holds the test until both bytes are queued on the
    // program's side, so the single timer message below finds them.
    ASSERT_TRUE(program.pty().Send(Bytes("hi")));
    ASSERT_TRUE(program.pty().WaitQueued(2));
    // Identifier 4242 is not the poll timer, yet the pump still runs.
    SendMessageW(program.hwnd(), WM_TIMER, 4242, 0);
    EXPECT_EQ(History(), kOpenedCom1 + u"hi");
}

// The 36 ms timer drives the pump through the loop: received bytes appear after a tick.
TEST(WindowProcedure, TimerTickShowsReceivedBytes) {
    // Receive feeds the bytes in and lets ticks deliver them.
    Program program;
    program.Receive("hello\r\nworld");
    // The CR LF pair reaches the history as a single CR, and the bands list the lines bottom up
    // with "world" on the bottom line.
    EXPECT_EQ(History(), kOpenedCom1 + u"hello\rworld");
    EXPECT_EQ(program.Bands(), (std::vector<std::u16string>{u"world", u"hello", u"Port geöffnet.",
                                                            u"Öffne COM1: 8N1"}));
}

}  // namespace
