// Sending past typing, played as a user on the headless backend with a pty as the line:
// what Enter sends, pacing measured at the far end, Send Hex and Send Text File, and what
// is kept of them.
#include <gtest/gtest.h>
#include <poll.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "line/settings.h"
#include "platform/core/core.h"
#include "program_fixture.h"
#include "send/send.h"
#include "support/dialog_user.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::u16string kOpenedCom1 = u"\nÖffne COM1: 8N1\rPort geöffnet.\r";

std::vector<uint8_t> EveryByteValue(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// Ticks until the far end has read `want` bytes (or the rounds run out).
std::vector<uint8_t> ReadWhileTicking(Program& program, size_t want) {
    std::vector<uint8_t> got;
    for (int round = 0; round < 5000 && got.size() < want; ++round) {
        program.Tick();
        std::vector<uint8_t> more = program.pty().Receive(0, 0);
        got.insert(got.end(), more.begin(), more.end());
    }
    return got;
}

// The user chooses `path` in the open dialog, ticks "line ends as Enter" in the dialog
// that follows or leaves it unticked (clicking it only when it shows otherwise), then Send.
void SendFile(Program& program, const std::string& path, bool asEnter = false) {
    headless::ScriptOpenDialog(Wide(path));
    User user({{Tick(IDC_LINE_ENDS, asEnter), Press(IDOK)}});
    program.Command(ID_SEND_TEXT_FILE);
}

// Whether the main window was invalidated whole since the last ClearInvalidations.
bool MainWindowRepainted(Program& program) {
    for (const headless::Invalidation& i : headless::Invalidations()) {
        if (i.hwnd == program.hwnd() && i.rect.top == 0 && i.rect.bottom > 0) return true;
    }
    return false;
}

// The tick the line-end box shows when the user chooses `path`; the user then cancels.
UINT ShownTick(Program& program, const std::string& path) {
    headless::ScriptOpenDialog(Wide(path));
    UINT tick = 7;
    User user({{[&tick](HWND d) { tick = IsDlgButtonChecked(d, IDC_LINE_ENDS); }, Press(IDCANCEL)}});
    program.Command(ID_SEND_TEXT_FILE);
    return tick;
}

// The user sets both pacing delays in Send Pacing.
void SetPacing(Program& program, const std::u16string& charMs, const std::u16string& lineMs) {
    User user({{Type(IDC_CHAR_DELAY, charMs), Type(IDC_LINE_DELAY, lineMs), Press(IDOK)}});
    program.Command(ID_SEND_PACING);
}

// The user types `entry` in Send Hex, reads what the dialog says of it, and presses Send;
// when the dialog stays open (a malformed entry) reads its note and cancels.
struct HexAnswer {
    std::u16string preview;
    std::u16string note;
};
HexAnswer SendHexEntry(Program& program, const std::u16string& entry) {
    HexAnswer answer;
    User user({{Type(IDC_VALUE, entry),
                [&answer](HWND d) { answer.preview = headless::ControlText(d, IDC_PREVIEW); },
                Press(IDOK), ReadNote(&answer.note), Press(IDCANCEL)}});
    program.Command(ID_SEND_HEX);
    return answer;
}

// Each choice of Enter: Enter and a paste's line ends (CR LF, LF and CR alike) go as it
// says, echo shows what went, the radio mark follows, and the choice is kept.
TEST(Sending, EnterAndPastedLineEndsGoAsChosen) {
    struct Row {
        const char* name;
        WORD command;
        std::string sent;
    };
    const Row rows[] = {
        {"CR, as at a first start", 0, "a\rx\ry\rz\rw"},
        {"LF", ID_ENTER_LF, "a\nx\ny\nz\nw"},
        {"CR LF", ID_ENTER_CRLF, "a\r\nx\r\ny\r\nz\r\nw"},
    };
    const WORD marks[] = {ID_ENTER_CR, ID_ENTER_LF, ID_ENTER_CRLF};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScratchConfig config;
        const WORD chosen = r.command != 0 ? r.command : ID_ENTER_CR;
        {
            Program program(Com1::Pty, {}, true);
            ASSERT_TRUE(program.pty().ok());
            if (r.command != 0) program.Command(r.command);
            for (WORD id : marks) EXPECT_EQ(Program::Checked(id), id == chosen) << id;
            program.Command(ID_LOCAL_ECHO);
            program.Type(u'a');
            program.Type(u'\r');
            platform::PasteText(program.hwnd(), u"x\r\ny\nz\rw");
            program.Run();
            program.Tick();
            EXPECT_EQ(program.SentBefore('Z'), Bytes(r.sent));
            program.Tick();
            // The echo is what went, shown as received bytes are: an LF shows nothing.
            std::string shown = r.sent + "Z";
            std::erase(shown, '\n');
            EXPECT_EQ(History().substr(kOpenedCom1.size()), Wide(shown));
        }
        // Kept: the next start sends the same.
        Program again(Com1::Pty, {}, true);
        for (WORD id : marks) EXPECT_EQ(Program::Checked(id), id == chosen) << id;
        again.Type(u'\r');
        const std::string lineEnd = r.sent.substr(1, r.sent.find('x') - 1);
        EXPECT_EQ(again.SentBefore('Z'), Bytes(lineEnd));
    }
}

// A far end that reads slowly stops the line in the middle of a CR LF now and then: its
// LF follows later, and no CR is sent twice.
TEST(Sending, ACrLfCutByAFullLineIsNeitherLostNorDoubled) {
    Program program;
    program.Command(ID_ENTER_CRLF);
    // The pty fills at even offsets: an odd start makes it stop between a CR and its LF.
    const std::u16string lineEnds = u"x" + std::u16string(60000, u'\n');
    platform::PasteText(program.hwnd(), lineEnds);
    program.Run();
    for (int round = 0; round < 10; ++round) program.Tick();  // the far end does not read yet
    ASSERT_TRUE(TypingWaits()) << "a pty buffers far less than 120 KB";
    std::string want = "x";
    for (size_t i = 1; i < lineEnds.size(); ++i) want += "\r\n";
    EXPECT_EQ(ReadWhileTicking(program, want.size()), Bytes(want));
    EXPECT_EQ(program.SentBefore('Z'), std::vector<uint8_t>{});
}

// Arrival times of bytes at the far end, read while the program runs in real time.
struct Arrival {
    uint8_t byte;
    Clock::time_point at;
};

// Pacing, whatever is sent: the gaps at the far end are at least the delays (a character's
// after each character, a line end's after the line end), and ticks keep showing what the
// line brings while a send waits.
TEST(Sending, PacingWaitsAfterEachCharacterAndLineEndWithoutHoldingTicks) {
    const int kCharMs = 80, kLineMs = 400;
    // The far end's reader may wake late for a byte on a busy machine, which shortens the
    // gap it measures after it. A delay not kept shows as a gap near 0, one tick (36 ms), or
    // 80 ms where 400 were due: all well below the delays less this.
    const auto kSlack = std::chrono::milliseconds(25);
    TempDir dir;
    const std::string file = dir.File("paced.txt");
    WriteFileBytes(file, std::string("ab\rcd"));
    struct Row {
        const char* name;
        std::function<void(Program&)> send;
    };
    const Row rows[] = {
        {"paste",
         [](Program& p) {
             platform::PasteText(p.hwnd(), u"ab\ncd");
             p.Run();
         }},
        {"Send Hex", [](Program& p) { SendHexEntry(p, u"61 62 0D 63 64"); }},
        {"Send Text File", [&file](Program& p) { SendFile(p, file); }},
    };
    const std::string sent = "ab\rcd";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Program program;
        SetPacing(program, u"80", u"400");
        ASSERT_EQ(terminal.charDelayMs, static_cast<DWORD>(kCharMs));
        ASSERT_EQ(terminal.lineDelayMs, static_cast<DWORD>(kLineMs));
        SetHistory(u"");
        // The far end reads in a thread of its own, so each byte's time is when it came,
        // whatever the program's loop is doing; at the line end it sends RX.
        std::vector<Arrival> arrivals;
        std::atomic<bool> farEndDone = false;
        std::thread farEnd([&] {
            const auto end = Clock::now() + std::chrono::seconds(10);
            while (arrivals.size() < sent.size() && Clock::now() < end) {
                pollfd p{program.pty().master(), POLLIN, 0};
                if (poll(&p, 1, 5) <= 0) continue;
                uint8_t b = 0;
                if (read(program.pty().master(), &b, 1) != 1) continue;
                arrivals.push_back({b, Clock::now()});
                if (b == '\r') {
                    EXPECT_TRUE(program.pty().Send("RX"));
                }
            }
            farEndDone = true;
        });
        r.send(program);  // its dialogs play their own idle hook
        Clock::time_point shownAt = Clock::time_point::max();
        headless::SetIdleHook([&] {
            const bool shown = History().find(u"RX") != std::u16string::npos;
            if (shownAt == Clock::time_point::max() && shown) shownAt = Clock::now();
            usleep(500);
        });
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!farEndDone && Clock::now() < end) testloop::RunFor(program.accel(), 20);
        farEnd.join();
        headless::SetIdleHook({});
        ASSERT_EQ(arrivals.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(arrivals[i].byte, static_cast<uint8_t>(sent[i])) << i;
            if (i == 0) continue;
            const auto gap = arrivals[i].at - arrivals[i - 1].at;
            const int wait = sent[i - 1] == '\r' ? kLineMs : kCharMs;
            EXPECT_GE(gap + kSlack, std::chrono::milliseconds(wait)) << "before byte " << i;
        }
        const bool shownBeforeC = shownAt < arrivals[3].at;
        EXPECT_TRUE(shownBeforeC) << "no tick showed the received RX during the wait";
    }
}

// Send Pacing refuses a delay out of its range, says which, and changes nothing.
TEST(Sending, PacingOutOfRangeIsRefused) {
    struct Row {
        const char* name;
        std::u16string charMs, lineMs;
        int field;
    };
    const Row rows[] = {
        {"character wait over 100", u"101", u"0", IDC_CHAR_DELAY},
        {"line wait over 2000", u"0", u"2001", IDC_LINE_DELAY},
        {"empty", u"", u"5", IDC_CHAR_DELAY},
    };
    Program program;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::u16string note;
        User user({{Type(IDC_CHAR_DELAY, r.charMs), Type(IDC_LINE_DELAY, r.lineMs), Press(IDOK),
                    ReadNote(&note), Press(IDCANCEL)}});
        program.Command(ID_SEND_PACING);
        EXPECT_NE(note.find(r.field == IDC_CHAR_DELAY ? u"character" : u"line end"),
                  std::u16string::npos)
            << std::string(note.begin(), note.end());
        EXPECT_EQ(terminal.charDelayMs, 0u);
        EXPECT_EQ(terminal.lineDelayMs, 0u);
    }
}

// Entries as people write hex: good ones send exactly their bytes, and the dialog shows
// them first; a malformed one says where and sends nothing.
TEST(Sending, SendHexSendsExactlyWhatTheEntrySays) {
    struct Row {
        const char* name;
        std::u16string entry;
        std::vector<uint8_t> sent;  // empty: refused
        std::u16string said;        // the preview, or the note of a refused entry
    };
    std::u16string all;
    std::vector<uint8_t> allBytes;
    for (int b = 0; b < 256; ++b) {
        const char16_t digits[] = u"0123456789abcdef";
        all += std::u16string{digits[b / 16], digits[b % 16], u' '};
        allBytes.push_back(static_cast<uint8_t>(b));
    }
    const Row rows[] = {
        {"spaced, mixed case", u"01 a0 FF", {0x01, 0xA0, 0xFF}, u"3 bytes: 01 A0 FF"},
        {"0x and commas", u"0x01,0xA0", {0x01, 0xA0}, u"2 bytes: 01 A0"},
        {"one run", u"01A0FF", {0x01, 0xA0, 0xFF}, u"3 bytes: 01 A0 FF"},
        {"single digits, semicolons", u"1 2;0Xf", {0x01, 0x02, 0x0F}, u"3 bytes: 01 02 0F"},
        {"every byte value", all, allBytes, u""},
        {"not a digit", u"01 0g", {}, u"Position 5: not a hex digit or a separator."},
        {"odd run", u"01 A0F", {},
         u"Position 4: an odd number of digits (write 0F, not F, inside a run)."},
        {"0x alone", u"0x01 0x", {}, u"Position 6: 0x without digits."},
        {"nothing", u" , ", {}, u"Nothing to send: type bytes in hex."},
    };
    Program program;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const HexAnswer answer = SendHexEntry(program, r.entry);
        if (r.sent.empty()) {
            EXPECT_EQ(answer.preview, r.said);
            EXPECT_EQ(answer.note, r.said);
        } else if (!r.said.empty()) {
            EXPECT_EQ(answer.preview, r.said);
        }
        program.Tick();
        EXPECT_EQ(program.SentBefore('Z'), r.sent);
    }
}

// The reader itself, with a room of 3 bytes: tabs part groups too, and a refused entry
// leaves the bytes and the count as they were.
TEST(Sending, ParseHexReadsGroupsOrSaysWhere) {
    struct Row {
        const char* name;
        std::u16string text;
        int error;
        DWORD at;                   // for an error
        std::vector<uint8_t> bytes;  // for a good entry
    };
    const Row rows[] = {
        {"tab and 0X", u"\t0XaB\t1", HEX_OK, 0, {0xAB, 0x01}},
        {"exactly the room", u"010203", HEX_OK, 0, {0x01, 0x02, 0x03}},
        {"past the room", u"01 0203 04", HEX_TOO_MANY, 9, {}},
        {"a run past the room", u"01020304", HEX_TOO_MANY, 1, {}},
        {"a unit past Latin-1", u"01 \u00E4", HEX_NOT_DIGIT, 4, {}},
        {"x inside a run", u"010x02", HEX_NOT_DIGIT, 4, {}},
        {"empty", u"", HEX_EMPTY, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint8_t bytes[3] = {0xEE, 0xEE, 0xEE};
        DWORD count = 77, at = 77;
        EXPECT_EQ(ParseHex(r.text.c_str(), bytes, 3, &count, &at), r.error);
        if (r.error == HEX_OK) {
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + count), r.bytes);
        } else {
            EXPECT_EQ(at, r.at);
            EXPECT_EQ(count, 77u);
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), std::vector<uint8_t>(3, 0xEE));
        }
    }
}

// The last 20 good entries are offered again, newest first and each once, also after a
// restart; choosing one sends it.
TEST(Sending, SendHexKeepsTheLastTwentyEntries) {
    ScratchConfig config;
    {
        Program program(Com1::Pty, {}, true);
        for (int i = 0; i < 23; ++i) {
            const char16_t digits[] = u"0123456789abcdef";
            SendHexEntry(program, std::u16string{u'4', digits[i % 16], u' ', u'3',
                                                 digits[i / 16 % 16]});
        }
        SendHexEntry(program, u"4a 30");  // the entry of i = 10 again
        SendHexEntry(program, u"zz");     // refused: not kept
        program.Tick();
        program.pty().Receive(1, 200);
    }
    Program program(Com1::Pty, {}, true);
    std::vector<std::u16string> offered;
    User user({{[&offered](HWND d) {
                    const HWND list = GetDlgItem(d, IDC_HEX_RECENT);
                    const LRESULT n = SendMessageW(list, CB_GETCOUNT, 0, 0);
                    for (LRESULT i = 0; i < n; ++i) {
                        WCHAR text[64] = {};
                        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                     reinterpret_cast<LPARAM>(text));
                        offered.push_back(text);
                    }
                },
                Pick(IDC_HEX_RECENT, u"46 30"), Press(IDOK)}});
    program.Command(ID_SEND_HEX);
    ASSERT_EQ(offered.size(), 20u);
    EXPECT_EQ(offered[0], u"4a 30");
    EXPECT_EQ(offered[1], u"46 31");  // i = 22
    EXPECT_EQ(offered[2], u"45 31");
    EXPECT_EQ(offered[19], u"43 30");  // i = 3; 0-2 have gone
    program.Tick();
    EXPECT_EQ(program.SentBefore('Z'), Bytes("F0"));
}

// A file's bytes reach the far end exactly, read a piece per tick, with a line at the
// start and at the end; its line ends go as Enter's only when the user ticks the box, which
// is unticked at a first start and shows the last choice afterwards.
TEST(Sending, SendTextFileSendsTheFileAsItIs) {
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        WORD enter;
        bool asEnter;
        std::vector<uint8_t> sent;
    };
    const std::vector<uint8_t> mixed = Bytes("a\r\nb\nc\rd\r");
    const Row rows[] = {
        {"empty", {}, ID_ENTER_CR, false, {}},
        {"one byte", {0x00}, ID_ENTER_CR, false, {0x00}},
        {"1 MB, every byte value", EveryByteValue(1 << 20), ID_ENTER_CRLF, false,
         EveryByteValue(1 << 20)},
        {"line ends as they are", mixed, ID_ENTER_LF, false, mixed},
        {"line ends as Enter: CR LF", mixed, ID_ENTER_CRLF, true, Bytes("a\r\nb\r\nc\r\nd\r\n")},
        {"line ends as Enter: LF", mixed, ID_ENTER_LF, true, Bytes("a\nb\nc\nd\n")},
        {"unticked again", mixed, ID_ENTER_CRLF, false, mixed},
        {"ticked again", mixed, ID_ENTER_CR, true, Bytes("a\rb\rc\rd\r")},
    };
    TempDir dir;
    const std::string path = dir.File("send.bin");
    ScratchConfig config;
    {
        // The next start comes after this program has ended, as it would.
        Program program(Com1::Pty, {}, true);
        EXPECT_EQ(ShownTick(program, path), BST_UNCHECKED) << "at a first start";
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            WriteFileBytes(path, r.file);
            program.Command(r.enter);
            SetHistory(u"");
            headless::ClearInvalidations();
            SendFile(program, path, r.asEnter);
            EXPECT_EQ(ReadWhileTicking(program, r.sent.size()), r.sent);
            program.Tick();
            EXPECT_EQ(terminal.transfer, static_cast<DWORD>(TRANSFER_NONE));
            EXPECT_TRUE(MainWindowRepainted(program)) << "the history's new lines not shown";
            EXPECT_EQ(History(), u"\r\nSende Datei " + Wide(path) + u"\r\nDatei gesendet: " +
                                     Wide(std::to_string(r.sent.size())) + u" Bytes.\r");
            EXPECT_EQ(program.pty().Receive(0, 50), std::vector<uint8_t>{});
        }
    }
    Program again(Com1::Pty, {}, true);
    EXPECT_EQ(ShownTick(again, path), BST_CHECKED) << "kept for the next start";
}

// A file that cannot be read is said so and nothing is sent; Escape ends a send the far end
// holds up: what went before is a start of the file, nothing after it, and a key typed
// meanwhile goes afterwards.
TEST(Sending, SendTextFileFailsClearlyAndEscapeEndsIt) {
    TempDir dir;
    Program program;
    const std::string missing = dir.File("missing.txt");
    SetHistory(u"");
    SendFile(program, missing);
    EXPECT_EQ(History(), u"\r\nSende Datei " + Wide(missing) + u" ...Fehler!\r");
    EXPECT_EQ(terminal.transfer, static_cast<DWORD>(TRANSFER_NONE));

    const std::string big = dir.File("big.bin");
    const std::vector<uint8_t> bytes = EveryByteValue(1 << 20);
    WriteFileBytes(big, bytes);
    SetHistory(u"");
    SendFile(program, big);
    for (int round = 0; round < 10; ++round) program.Tick();  // the far end does not read
    ASSERT_EQ(terminal.transfer, static_cast<DWORD>(TRANSFER_TEXT_FILE));
    program.Type(u'K');     // waits behind the transfer
    program.Type(u'\x1B');  // Escape ends the transfer; K goes now
    EXPECT_EQ(terminal.transfer, static_cast<DWORD>(TRANSFER_NONE));
    const uint64_t sent = terminal.sendWritten;
    EXPECT_EQ(History(), u"\r\nSende Datei " + Wide(big) + u"\r\nSenden abgebrochen nach " +
                             Wide(std::to_string(sent)) + u" Bytes.\r");
    std::vector<uint8_t> want(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(sent));
    want.push_back('K');
    EXPECT_EQ(ReadWhileTicking(program, want.size()), want);
    EXPECT_EQ(program.SentBefore('Z'), std::vector<uint8_t>{});

    // Another speed (or port) chosen meanwhile ends the send before the line reopens.
    SendFile(program, big);
    program.Tick();
    SetHistory(u"");
    program.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 12);  // 19200 Baud
    EXPECT_EQ(terminal.transfer, static_cast<DWORD>(TRANSFER_NONE));
    EXPECT_NE(History().find(u"19200 Baud\nSenden abgebrochen nach "), std::u16string::npos);
    program.pty().Receive(0, 50);
    program.Tick();
    EXPECT_EQ(program.SentBefore('Z'), std::vector<uint8_t>{}) << "nothing of it after the reopen";
}

// A file that goes away while it is sent: deleted, its bytes still go (the open file
// stays readable); cut short, the send ends at its new end and says how much went, which
// is a start of the file.
TEST(Sending, AFileThatGoesAwayWhileSentEndsClearly) {
    struct Row {
        const char* name;
        std::function<void(const std::string&)> change;
        bool whole;
    };
    const Row rows[] = {
        {"deleted", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }, true},
        {"cut to nothing", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
         false},
    };
    TempDir dir;
    Program program;
    const std::vector<uint8_t> bytes = EveryByteValue(1 << 20);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.File("going.bin");
        WriteFileBytes(path, bytes);
        SetHistory(u"");
        SendFile(program, path);
        for (int round = 0; round < 5; ++round) program.Tick();  // the far end does not read
        ASSERT_EQ(terminal.transfer, static_cast<DWORD>(TRANSFER_TEXT_FILE));
        r.change(path);
        std::vector<uint8_t> got = ReadWhileTicking(program, r.whole ? bytes.size() : 1);
        while (terminal.transfer != TRANSFER_NONE) {
            program.Tick();
            std::vector<uint8_t> more = program.pty().Receive(0, 0);
            got.insert(got.end(), more.begin(), more.end());
        }
        const std::vector<uint8_t> more = program.pty().Receive(0, 50);
        got.insert(got.end(), more.begin(), more.end());
        if (r.whole) {
            EXPECT_EQ(got, bytes);
        } else {
            ASSERT_LT(got.size(), bytes.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
        }
        EXPECT_EQ(History(), u"\r\nSende Datei " + Wide(path) + u"\r\nDatei gesendet: " +
                                 Wide(std::to_string(got.size())) + u" Bytes.\r");
    }
}

}  // namespace
