// Port > Settings... and the boxes' "Other..." entries, played as a user on the headless
// backend with ptys as the devices: what the serial layer asks for, what the pty holds
// afterwards (TCGETS2), the history's "Öffne" line, what is kept, and what a bad value or
// Cancel leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/settings.h"
#include "platform/posix/testing.h"
#include "program_fixture.h"
#include "support/device_folders.h"
#include "support/dialog_user.h"
#include "support/line_state.h"
#include "support/ser2net.h"
#include "ui/commandbar.h"

namespace {

// The kernel's flags (<asm/termbits.h>), written out here: this file sees glibc's termios.
constexpr uint32_t kCsize = 0000060, kCs7 = 0000040, kCs8 = 0000060;
// Mark parity is read as PARENB, PARODD and CMSPAR together, as the 8M1 row expects, so all three
// are masked when a request's parity is checked.
constexpr uint32_t kParenb = 0000400, kParodd = 0001000, kCmspar = 010000000000;
constexpr uint32_t kCrtscts = 020000000000;

// EXPECT rather than ASSERT lets a failed read return the zeroed state, whose fields then fail the
// comparisons that follow.
LineState StateOf(Pty& pty) {
    LineState s{};
    EXPECT_TRUE(ReadLineState(pty.master(), &s));
    return s;
}

// The entry the box shows, and whether "Other..." is its last entry.
std::u16string Shown(HWND combo) {
    WCHAR text[PORT_NAME_UNITS] = {};
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives a negative value when nothing is selected; that case is reported as
    // "(none)" and no entry is read.
    if (sel < 0) return u"(none)";
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    return text;
}
// Reads the entry at index count - 1, where the tests expect "Other..." to stay after every change
// to a box.
std::u16string LastEntry(HWND combo) {
    WCHAR text[PORT_NAME_UNITS] = {};
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(count - 1),
                 reinterpret_cast<LPARAM>(text));
    return text;
}
// The user picks the box's last entry, "Other...".
void PickOther(Program& program, HWND combo, WORD id) {
    // Picks by index, not by text, so it still works after a typed speed or device adds entries
    // ahead of "Other...".
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    program.Choose(combo, id, static_cast<int>(count - 1));
}

TEST(PortSettings, TheDialogShowsWhatIsInForce) {
    Program program;
    ASSERT_TRUE(program.started());
    std::u16string device, speed, parity, flow;
    // The first step captures the four controls as the dialog opens, before anything is typed;
    // Cancel then closes it.
    User user({{[&](HWND d) {
                    device = headless::ControlText(d, IDC_DEVICE);
                    speed = headless::ControlText(d, IDC_SPEED);
                    // One buffer serves both combo boxes; each CB_GETLBTEXT overwrites it with
                    // that box's text and its terminator.
                    WCHAR text[16] = {};
                    LRESULT sel = SendDlgItemMessageW(d, IDC_PARITY, CB_GETCURSEL, 0, 0);
                    SendDlgItemMessageW(d, IDC_PARITY, CB_GETLBTEXT, static_cast<WPARAM>(sel),
                                        reinterpret_cast<LPARAM>(text));
                    parity = text;
                    sel = SendDlgItemMessageW(d, IDC_FLOW, CB_GETCURSEL, 0, 0);
                    SendDlgItemMessageW(d, IDC_FLOW, CB_GETLBTEXT, static_cast<WPARAM>(sel),
                                        reinterpret_cast<LPARAM>(text));
                    flow = text;
                },
                Press(IDCANCEL)}});
    // The scripted User answers the dialog while Command runs, so every capture is filled by the
    // time it returns.
    program.Command(ID_PORT_SETTINGS);
    EXPECT_EQ(user.opened(), 1);
    EXPECT_EQ(user.caption(), u"Port Settings");
    EXPECT_EQ(device, u"COM1:");
    EXPECT_EQ(speed, u"9600");
    EXPECT_EQ(parity, u"None");
    // These start values, COM1: at 9600 baud with no parity and no flow control, are also what
    // CancelChangesNothing expects to find unchanged.
    EXPECT_EQ(flow, u"None");
}

// Each row chooses in the dialog and presses OK; the port reopens with the choice.
TEST(PortSettings, OkReopensThePortWithTheChosenSettings) {
    // held is compared only when the pty took the framing, but its ospeed also gives the speed-box
    // text checked in every row.
    struct Row {
        const char* name;
        std::vector<Step> steps;  // before OK
        uint32_t size, parityFlags;
        LineState held;  // read back on the pty (when it took the framing)
        std::u16string framing;
        const char* kept;  // a line the registry file must hold
    };
    const Row rows[] = {
        {"7E1 with RTS/CTS",
         {Pick(IDC_DATABITS, u"7"), Pick(IDC_PARITY, u"Even"), Pick(IDC_FLOW, u"RTS/CTS")},
         kCs7,
         kParenb,
         {9600, false, true, false, false},
         u"7E1",
         "\"Parity\"=dword:00000002\n"},
        {"8N2 with RTS/CTS at a typed 460800",
         {Type(IDC_SPEED, u"460800"), Pick(IDC_STOPBITS, u"2"), Pick(IDC_FLOW, u"RTS/CTS")},
         kCs8,
         0,
         {460800, true, true, false, false},
         u"8N2",
         "\"Speed\"=dword:00070800\n"},
        {"XON/XOFF at 1234567",
         {Type(IDC_SPEED, u"1234567"), Pick(IDC_FLOW, u"XON/XOFF")},
         kCs8,
         0,
         {1234567, false, false, true, true},
         u"8N1",
         "\"Flow\"=dword:00000002\n"},
        {"odd parity",
         {Pick(IDC_PARITY, u"Odd")},
         kCs8,
         kParenb | kParodd,
         {9600, false, false, false, false},
         u"8O1",
         "\"Parity\"=dword:00000001\n"},
        {"mark parity through CMSPAR",
         {Pick(IDC_PARITY, u"Mark")},
         kCs8,
         kParenb | kParodd | kCmspar,
         {9600, false, false, false, false},
         u"8M1",
         "\"Parity\"=dword:00000003\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets its own ScratchConfig, so the kept lines checked at its end come from that
        // row alone.
        ScratchConfig config;
        auto program = std::make_unique<Program>(Com1::Pty, std::function<void()>{}, true);
        ASSERT_TRUE(program->started());
        std::vector<Step> steps = r.steps;
        // OK is the last step of every row, after the row's own choices.
        steps.push_back(Press(IDOK));
        User user({steps});
        const std::u16string before = History();
        program->Command(ID_PORT_SETTINGS);
        EXPECT_EQ(user.opened(), 1);
        // LastLineRequest shows what the serial layer asked of the device, so the size and parity
        // bits are checked even in rows where the pty refused them.
        const platform::testing::LineRequest asked = platform::testing::LastLineRequest();
        EXPECT_EQ(asked.cflag & kCsize, r.size);
        EXPECT_EQ(asked.cflag & (kParenb | kParodd | kCmspar), r.parityFlags);
        const std::u16string added = History().substr(before.size());
        // A pty keeps only 8 bits without parity (DESIGN.md): a framing with parity or
        // fewer bits is refused there, and the open fails as any failed open does.
        if (terminal.hPort != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(added, u"\nÖffne COM1: " + r.framing + u"\rPort geöffnet.\r");
            const LineState held = StateOf(program->pty());
            EXPECT_EQ(held.ospeed, r.held.ospeed);
            EXPECT_EQ(held.twoStopBits, r.held.twoStopBits);
            EXPECT_EQ(held.rtsCts, r.held.rtsCts);
            EXPECT_EQ(held.xonOut, r.held.xonOut);
            EXPECT_EQ(held.xonIn, r.held.xonIn);
        } else {
            EXPECT_NE(r.parityFlags, 0u) << "only a framing with parity is refused by a pty";
            EXPECT_EQ(added, u"\nÖffne COM1: ...Fehler!\r");
        }
        // Four units hold the three framing letters, such as 8N2, plus the terminator.
        WCHAR framing[4];
        FramingText(framing);
        EXPECT_EQ(std::u16string(framing), r.framing);
        // The speed box shows the speed in force, "Other..." still last.
        WCHAR speed[16];
        // held.ospeed is 9600 in the rows that type no speed, so the box must show "9600 Baud"
        // there whether or not the open succeeded.
        swprintf(speed, 16, u"%u Baud", r.held.ospeed);
        EXPECT_EQ(Shown(terminal.hBaudCombo), std::u16string(speed));
        EXPECT_EQ(LastEntry(terminal.hBaudCombo), u"Other...");
        // The file is read only after the program is destroyed; the rows expect the speed as a hex
        // dword (460800 as 00070800) and the parity as 1 for Odd, 2 for Even and 3 for Mark.
        program.reset();
        EXPECT_NE(ReadFileBytes(config.File()).find(r.kept), std::string::npos)
            << ReadFileBytes(config.File());
    }
}

TEST(PortSettings, ADevicePathChosenInTheDialogIsOpenedAndShownInThePortBox) {
    Program program;
    ASSERT_TRUE(program.started());
    Pty other;
    ASSERT_TRUE(other.ok());
    const std::u16string path = Wide(other.Path());
    // Typing a path replaces COM1:, and choosing two stop bits makes the history's framing 8N2.
    User user({{Type(IDC_DEVICE, path), Pick(IDC_STOPBITS, u"2"), Press(IDOK)}});
    const std::u16string before = History();
    program.Command(ID_PORT_SETTINGS);
    EXPECT_EQ(History().substr(before.size()), u"\nÖffne " + path + u" 8N2\rPort geöffnet.\r");
    EXPECT_EQ(std::u16string(terminal.portName), path);
    // The stop bits show up on the other pty, not on the program's own one, which proves the new
    // path was opened.
    EXPECT_TRUE(StateOf(other).twoStopBits);
    EXPECT_EQ(Shown(terminal.hPortCombo), path);
    EXPECT_EQ(LastEntry(terminal.hPortCombo), u"Other...");
}

TEST(PortSettings, CancelChangesNothing) {
    ScratchConfig config;
    auto program = std::make_unique<Program>(Com1::Pty, std::function<void()>{}, true);
    ASSERT_TRUE(program->started());
    const std::u16string before = History();
    const platform::testing::LineRequest askedBefore = platform::testing::LastLineRequest();
    const std::string keptBefore = ReadFileBytes(config.File());
    // Every field is changed before Cancel, so any setting that leaked through would fail one of
    // the checks below.
    User user({{Type(IDC_DEVICE, u"COM2:"), Type(IDC_SPEED, u"115200"), Pick(IDC_DATABITS, u"7"),
                Pick(IDC_PARITY, u"Even"), Pick(IDC_FLOW, u"RTS/CTS"), Press(IDCANCEL)}});
    program->Command(ID_PORT_SETTINGS);
    EXPECT_EQ(user.opened(), 1);
    EXPECT_EQ(History(), before);
    EXPECT_EQ(std::u16string(terminal.portName), u"COM1:");
    EXPECT_EQ(terminal.baudRate, 9600u);
    EXPECT_EQ(terminal.byteSize, 8u);
    EXPECT_EQ(terminal.parity, static_cast<DWORD>(NOPARITY));
    EXPECT_EQ(terminal.flow, static_cast<DWORD>(FLOW_NONE));
    // An unchanged cflag shows that no request with the new data bits, parity or flow reached the
    // serial layer.
    EXPECT_EQ(platform::testing::LastLineRequest().cflag, askedBefore.cflag);
    const LineState held = StateOf(program->pty());
    EXPECT_EQ(held.ospeed, 9600u);
    EXPECT_FALSE(held.rtsCts);
    program.reset();
    // The file is compared byte for byte after the program is destroyed, so Cancel left nothing to
    // keep.
    EXPECT_EQ(ReadFileBytes(config.File()), keptBefore);
}

// A wrong value keeps the dialog open, its note says what is wrong; nothing changes.
TEST(PortSettings, AWrongValueKeepsTheDialogOpenAndSaysWhatIsWrong) {
    const std::u16string badSpeed = u"Speed: 50 to 4000000 baud, digits only.";
    const std::u16string badDevice =
        u"Device: COM1: to COM4:, a path from /, rfc2217://HOST:PORT or tcp://HOST:PORT.";
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::u16string note;
    };
    const Row rows[] = {
        {"speed below 50", {Type(IDC_SPEED, u"49")}, badSpeed},
        {"speed above 4000000", {Type(IDC_SPEED, u"4000001")}, badSpeed},
        {"no speed", {Type(IDC_SPEED, u"")}, badSpeed},
        {"a device name that is no port", {Type(IDC_DEVICE, u"ttyUSB0")}, badDevice},
        {"COM5:", {Type(IDC_DEVICE, u"COM5:")}, badDevice},
        {"a network port of another scheme", {Type(IDC_DEVICE, u"telnet://host:23")}, badDevice},
        {"no device", {Type(IDC_DEVICE, u"")}, badDevice},
        {"5 data bits with 2 stop bits",
         {Pick(IDC_DATABITS, u"5"), Pick(IDC_STOPBITS, u"2")},
         u"Stop bits: 5 data bits take 1."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Program program;
        ASSERT_TRUE(program.started());
        const std::u16string before = History();
        // note starts as "#", so a step that never read a note leaves a visible mismatch.
        std::u16string note = u"#";
        std::vector<Step> steps = r.steps;
        steps.push_back(Press(IDOK));
        // The note is read after OK, while the wrong value keeps the dialog open; Cancel then
        // closes it.
        steps.push_back(ReadNote(&note));
        steps.push_back(Press(IDCANCEL));
        User user({steps});
        program.Command(ID_PORT_SETTINGS);
        EXPECT_EQ(user.opened(), 1);
        EXPECT_EQ(note, r.note);
        // History, speed, port and stop bits all keep their start values, so the refused OK opened
        // nothing.
        EXPECT_EQ(History(), before);
        EXPECT_EQ(terminal.baudRate, 9600u);
        EXPECT_EQ(std::u16string(terminal.portName), u"COM1:");
        EXPECT_EQ(terminal.stopBits, static_cast<DWORD>(ONESTOPBIT));
    }
}

TEST(PortSettings, TheSpeedFieldTakesDigitsOnly) {
    Program program;
    ASSERT_TRUE(program.started());
    bool letters = true, eightDigits = true;
    User user({{[&](HWND d) {
                    // TypeText reports false when the field refuses the text: here the letter O in
                    // "96OO", and eight digits, one more than 4000000 has.
                    letters = headless::TypeText(d, IDC_SPEED, u"96OO");
                    eightDigits = headless::TypeText(d, IDC_SPEED, u"12345678");
                },
                Press(IDCANCEL)}});
    program.Command(ID_PORT_SETTINGS);
    EXPECT_FALSE(letters);
    EXPECT_FALSE(eightDigits);
}

// The speed box's last entry asks for any speed; the box then shows it as an entry.
TEST(OtherSpeed, ASpeedTypedIsOpenedAndShownAsAnEntry) {
    ScratchConfig config;
    auto program = std::make_unique<Program>(Com1::Pty, std::function<void()>{}, true);
    ASSERT_TRUE(program->started());
    // At start the box holds the table's speeds with "Other..." last, kBaudRateCount + 1 entries
    // in all.
    EXPECT_EQ(LastEntry(terminal.hBaudCombo), u"Other...");
    std::u16string shownAtFirst;
    // Two dialogs are scripted: the first answers this Other..., the second answers the later
    // Other... with Cancel.
    User user({{[&](HWND d) { shownAtFirst = headless::ControlText(d, IDC_VALUE); },
                Type(IDC_VALUE, u"1234567"), Press(IDOK)},
               {Press(IDCANCEL)}});
    const std::u16string before = History();
    PickOther(*program, terminal.hBaudCombo, ID_BAUD_COMBO);
    EXPECT_EQ(user.caption(), u"Other Speed");
    EXPECT_EQ(shownAtFirst, u"9600");
    // Choosing the speed adds its own line, "1234567 Baud", before the reopen's "Öffne" line.
    EXPECT_EQ(History().substr(before.size()),
              u"\r\n1234567 Baud\nÖffne COM1: 8N1\rPort geöffnet.\r");
    EXPECT_EQ(StateOf(program->pty()).ospeed, 1234567u);
    EXPECT_EQ(Shown(terminal.hBaudCombo), u"1234567 Baud");
    EXPECT_EQ(LastEntry(terminal.hBaudCombo), u"Other...");
    // The typed speed gets an entry of its own: the table, "1234567 Baud" and "Other..." make
    // kBaudRateCount + 2.
    EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCOUNT, 0, 0), kBaudRateCount + 2);
    // A speed of the table chosen afterwards: the entry of the one no longer in force goes.
    program->Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 12);
    EXPECT_EQ(Shown(terminal.hBaudCombo), u"19200 Baud");
    EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCOUNT, 0, 0), kBaudRateCount + 1);
    EXPECT_EQ(LastEntry(terminal.hBaudCombo), u"Other...");
    PickOther(*program, terminal.hBaudCombo, ID_BAUD_COMBO);  // again, and cancelled
    EXPECT_EQ(user.opened(), 2);
    EXPECT_EQ(Shown(terminal.hBaudCombo), u"19200 Baud");
    program.reset();
    // The kept speed is the last one chosen, 19200, written as the hex dword 00004b00, not the
    // typed 1234567.
    EXPECT_NE(ReadFileBytes(config.File()).find("\"Speed\"=dword:00004b00\n"), std::string::npos);
}

TEST(OtherSpeed, CancelOrAWrongNumberLeaveTheSpeedInForce) {
    struct Row {
        const char* name;
        std::vector<Step> steps;  // before the note is read and Cancel pressed
        std::u16string note;
    };
    const std::u16string bad = u"Speed: 50 to 4000000 baud, digits only.";
    // The cancelled row expects an empty note because no value was refused.
    const Row rows[] = {
        {"cancelled", {}, u""},
        {"49", {Type(IDC_VALUE, u"49"), Press(IDOK)}, bad},
        {"4000001", {Type(IDC_VALUE, u"4000001"), Press(IDOK)}, bad},
        {"nothing", {Type(IDC_VALUE, u""), Press(IDOK)}, bad},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Program program;
        ASSERT_TRUE(program.started());
        std::u16string note = u"#";
        std::vector<Step> steps = r.steps;
        steps.push_back(ReadNote(&note));
        steps.push_back(Press(IDCANCEL));
        User user({steps});
        const std::u16string before = History();
        PickOther(program, terminal.hBaudCombo, ID_BAUD_COMBO);
        EXPECT_EQ(note, r.note);
        EXPECT_EQ(History(), before);
        EXPECT_EQ(terminal.baudRate, 9600u);
        EXPECT_EQ(Shown(terminal.hBaudCombo), u"9600 Baud");
        // Still kBaudRateCount + 1 entries: the refused or cancelled speed added none.
        EXPECT_EQ(SendMessageW(terminal.hBaudCombo, CB_GETCOUNT, 0, 0), kBaudRateCount + 1);
    }
}

TEST(OtherPort, APathTypedIsOpenedAndShownInThePortBox) {
    Program program;
    ASSERT_TRUE(program.started());
    Pty other;
    ASSERT_TRUE(other.ok());
    const std::u16string path = Wide(other.Path());
    std::u16string shownAtFirst, note = u"#";
    // The dialog opens on "/dev/"; "dev/pts/0" lacks the leading / and is refused with a note,
    // then the pty's path is typed and accepted in the same dialog.
    User user({{[&](HWND d) { shownAtFirst = headless::ControlText(d, IDC_VALUE); },
                Type(IDC_VALUE, u"dev/pts/0"), Press(IDOK), ReadNote(&note), Type(IDC_VALUE, path),
                Press(IDOK)}});
    const std::u16string before = History();
    PickOther(program, terminal.hPortCombo, ID_PORT_COMBO);
    EXPECT_EQ(user.caption(), u"Other Port");
    EXPECT_EQ(shownAtFirst, u"/dev/");
    EXPECT_EQ(note, u"A device path starts with /, a network port with rfc2217:// or tcp://.");
    EXPECT_EQ(History().substr(before.size()), u"\nÖffne " + path + u" 8N1\rPort geöffnet.\r");
    EXPECT_EQ(std::u16string(terminal.portName), path);
    EXPECT_EQ(Shown(terminal.hPortCombo), path);
    EXPECT_EQ(LastEntry(terminal.hPortCombo), u"Other...");
    // Cancelled the next time: the box stays on the path in force.
    User again({{Press(IDCANCEL)}});
    PickOther(program, terminal.hPortCombo, ID_PORT_COMBO);
    EXPECT_EQ(Shown(terminal.hPortCombo), path);
    EXPECT_EQ(std::u16string(terminal.portName), path);
}

// A network port typed in the port box's Other... or the Settings dialog's device field is
// opened over the ticks that follow (the reopen does not wait for the server), then shown
// in the port box as a path is.
TEST(OtherPort, ANetworkPortTypedIsOpenedAndShownInThePortBox) {
    for (bool settings : {false, true}) {
        SCOPED_TRACE(settings ? "Port > Settings..." : "the port box's Other...");
        Program program;
        ASSERT_TRUE(program.started());
        Pty device;
        ASSERT_TRUE(device.ok());
        Ser2net server(device.Path());
        ASSERT_TRUE(server.running());
        const std::u16string path = Wide(server.Rfc2217());
        const std::u16string before = History();
        if (settings) {
            // Each User is scoped to its branch and lives only while the dialog it answers runs.
            User user({{Type(IDC_DEVICE, path), Press(IDOK)}});
            program.Command(ID_PORT_SETTINGS);
        } else {
            User user({{Type(IDC_VALUE, path), Press(IDOK)}});
            PickOther(program, terminal.hPortCombo, ID_PORT_COMBO);
        }
        // Right after OK the history holds only the start of the "Öffne" line; the rest waits for
        // the ticks.
        EXPECT_EQ(History().substr(before.size()), u"\nÖffne " + path);
        // Ticks every 20 ms, at most 300 times (about 6 seconds), until the port handle opens.
        for (int i = 0; i < 300 && terminal.hPort == INVALID_HANDLE_VALUE; ++i) {
            program.Tick();
            usleep(20000);
        }
        EXPECT_EQ(History().substr(before.size()), u"\nÖffne " + path + u" 8N1\rPort geöffnet.\r");
        EXPECT_EQ(std::u16string(terminal.portName), path);
        EXPECT_EQ(Shown(terminal.hPortCombo), path);
        EXPECT_EQ(LastEntry(terminal.hPortCombo), u"Other...");
    }
}

// With devices present the port box lists them before "Other...", which stays last however
// often the list is read afresh; chosen, it asks for a path and is never looked up as a
// device (no "Öffne Other..." line).
TEST(OtherPort, StaysLastBehindTheDevicesAndIsNoDevice) {
    Pty adapter;
    ASSERT_TRUE(adapter.ok());
    // DeviceFolders adds a ttyUSB0 entry that leads to the adapter pty, so the port box lists one
    // device beyond COM1: to COM4:.
    DeviceFolders folders;
    folders.Add("ttyUSB0", adapter.Path());
    Program program;
    ASSERT_TRUE(program.started());
    auto entries = [] {
        std::vector<std::u16string> out;
        const LRESULT count = SendMessageW(terminal.hPortCombo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            WCHAR text[PORT_NAME_UNITS] = {};
            SendMessageW(terminal.hPortCombo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    };
    const std::vector<std::u16string> listed = {u"COM1:", u"COM2:",   u"COM3:",
                                                u"COM4:", u"ttyUSB0", u"Other..."};
    EXPECT_EQ(entries(), listed);
    // CBN_DROPDOWN makes the box read its list afresh; the same list, with "Other..." still last,
    // must come back.
    program.Command(ID_PORT_COMBO, CBN_DROPDOWN);  // the list opens: read afresh
    EXPECT_EQ(entries(), listed);

    User user({{Press(IDCANCEL)}});
    const std::u16string before = History();
    // Choosing "Other..." opens the Other Port dialog, which is cancelled here; the unchanged
    // history and COM1: still shown prove it was not opened as a device.
    PickOther(program, terminal.hPortCombo, ID_PORT_COMBO);
    EXPECT_EQ(user.opened(), 1);
    EXPECT_EQ(user.caption(), u"Other Port");
    EXPECT_EQ(History(), before);
    EXPECT_EQ(std::u16string(terminal.portName), u"COM1:");
    EXPECT_EQ(Shown(terminal.hPortCombo), u"COM1:");
    EXPECT_EQ(entries(), listed);
}

}  // namespace
