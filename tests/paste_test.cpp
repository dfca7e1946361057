// Pasting: a paste is queued whole and typed a piece per tick; a far end that does not read
// makes the paste wait, never the receive pump, the log or a close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "program_fixture.h"

namespace {

const std::u16string kOpenedCom1 = u"\nÖffne COM1: 8N1\rPort geöffnet.\r";

// A text of `size` printable units in lines of 64, each ended by LF.
std::u16string Lines(size_t size) {
    std::u16string text;
    for (size_t i = 0; i < size; ++i)
        text.push_back(i % 65 == 64 ? u'\n' : static_cast<char16_t>(u'a' + i % 26));
    return text;
}

// What typing `text` sends on a Latin-1 line with its line ends as CR.
std::vector<uint8_t> AsTyped(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) bytes.push_back(unit == u'\n' ? 0x0D : static_cast<uint8_t>(unit));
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

// A paste reaches a reading far end as typing it would: line ends (CR LF, LF, CR) each a
// CR, characters the Latin-1 line cannot carry left out, nothing else added.
TEST(Paste, AReadingFarEndGetsExactlyThePastedBytes) {
    struct Row {
        const char* name;
        std::u16string pasted;
        std::vector<uint8_t> sent;
        BOOL utf8 = FALSE;
    };
    const Row rows[] = {
        {"line ends", u"ab\ncd\r\nef\rg\n", {'a', 'b', 0x0D, 'c', 'd', 0x0D, 'e', 'f', 0x0D, 'g', 0x0D}},
        {"wide characters send nothing", u"\u20ACx\u2013\u201Cy\u00E4", {'x', 'y', 0xE4}},
        {"NUL, tab and the last Latin-1 unit", std::u16string(u"\0\t\u00FF", 3), {0x09, 0xFF}},
        {"UTF-8 on: every character as its bytes", u"\u00E4\u20AC\U0001F600\n",
         {0xC3, 0xA4, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x0D}, TRUE},
    };
    Program program;
    ASSERT_TRUE(program.pty().ok());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        terminal.utf8 = r.utf8;
        platform::PasteText(program.hwnd(), r.pasted);
        program.Run();
        program.Tick();
        EXPECT_EQ(program.SentBefore('Z'), r.sent);
    }

    // 100 KB with a line end every 64 characters: the far end gets every byte in order.
    terminal.utf8 = FALSE;
    const std::u16string big = Lines(100 * 1024);
    platform::PasteText(program.hwnd(), big);
    program.Run();
    const std::vector<uint8_t> want = AsTyped(big);
    EXPECT_EQ(ReadWhileTicking(program, want.size()), want);
    EXPECT_FALSE(TypingWaits());
    EXPECT_EQ(program.SentBefore('Z'), std::vector<uint8_t>{});
}

// With local echo a paste shows as typed, a piece per tick, in order.
TEST(Paste, WithEchoThePasteShowsAsTyped) {
    Program program;
    program.Command(ID_LOCAL_ECHO);
    platform::PasteText(program.hwnd(), u"ab\ncd\u20ACe");
    program.Run();
    program.Tick();
    program.Tick();
    EXPECT_EQ(History(), kOpenedCom1 + u"ab\rcde");
    EXPECT_EQ(program.pty().Receive(6), Bytes("ab\rcde"));
}

// A far end that never reads: the paste waits for it, while every tick still shows and
// logs what the line brings; a key typed meanwhile keeps its place behind the paste;
// Escape calls off what waits, and the line then carries typing at once again.
TEST(Paste, AFarEndThatDoesNotReadHoldsThePasteNotTheProgram) {
    TempDir dir;
    const std::string log = dir.File("paste.log");
    Program program;
    program.LogTo(log);
    SetHistory(u"");
    const std::u16string big = Lines(100 * 1024);
    platform::PasteText(program.hwnd(), big);
    program.Run();
    std::string received;
    for (int round = 0; round < 40; ++round) {
        const std::string line = "rx" + std::to_string(round) + ";";
        received += line;
        ASSERT_TRUE(program.pty().Send(line));
        ASSERT_TRUE(program.pty().WaitQueued(line.size()));
        const auto start = std::chrono::steady_clock::now();
        program.Tick();
        // Not a measure of speed: a write that waited for the far end held a tick 2 s.
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        std::u16string shown = History();
        std::erase(shown, static_cast<char16_t>(WRAP_MARK));
        ASSERT_EQ(shown, Wide(received)) << "round " << round;
    }
    ASSERT_TRUE(TypingWaits()) << "a pty buffers far less than 100 KB";
    program.Type(u'K');  // behind the paste

    program.Type(u'\x1B');  // Escape: what waits is dropped, and the Escape is not sent
    EXPECT_FALSE(TypingWaits());
    const std::vector<uint8_t> before = program.pty().Receive(1, 500);
    EXPECT_LT(before.size(), big.size());
    const std::vector<uint8_t> prefix = AsTyped(big.substr(0, before.size()));
    EXPECT_EQ(before, prefix) << "the far end got a start of the paste, nothing else";
    EXPECT_EQ(program.SentBefore('Z'), std::vector<uint8_t>{});

    program.Command(ID_CLOSE_LOGFILE);
    EXPECT_EQ(ReadFileBytes(log), received);
}

// A key the line does not take (its buffer full) is not lost and not echoed yet: it waits
// and goes, echoed then, once the far end reads.
TEST(Paste, AKeyTheLineDoesNotTakeWaitsAndIsNotLost) {
    Program program;
    program.Command(ID_LOCAL_ECHO);
    const std::u16string fill = Lines(100 * 1024);
    platform::PasteText(program.hwnd(), fill);
    program.Run();
    for (int round = 0; round < 40; ++round) program.Tick();
    program.Type(u'\x1B');
    ASSERT_FALSE(TypingWaits());
    program.Type(u'K');
    program.Tick();
    EXPECT_TRUE(TypingWaits()) << "the full line did not take K";
    EXPECT_EQ(std::u16string(terminal.history).find(u'K'), std::u16string::npos);

    std::vector<uint8_t> got;
    for (int round = 0; round < 200 && TypingWaits(); ++round) {
        program.Tick();
        std::vector<uint8_t> more = program.pty().Receive(0, 0);
        got.insert(got.end(), more.begin(), more.end());
    }
    std::vector<uint8_t> rest = program.pty().Receive(0, 200);
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 'K');
    EXPECT_EQ(std::count(got.begin(), got.end(), 'K'), 1);
    program.Tick();
    EXPECT_NE(std::u16string(terminal.history).find(u'K'), std::u16string::npos);
}

// Keys typed one at a time while a paste waits for the line (a terminal without bracketed
// paste types a paste as keys) go behind it in order, also while the line takes pieces of
// what waits between them, and reach the far end exactly once it reads.
TEST(Paste, KeysTypedOneByOneBehindAHeldPasteKeepTheirOrder) {
    Program program;
    const std::u16string paste = Lines(60 * 1024);
    platform::PasteText(program.hwnd(), paste);
    program.Run();
    for (int round = 0; round < 10; ++round) program.Tick();
    ASSERT_TRUE(TypingWaits()) << "a pty buffers far less than 60 KB";
    std::u16string keys;
    std::vector<uint8_t> got;
    for (int i = 0; i < 20000; ++i) {
        const char16_t key = static_cast<char16_t>(u'A' + i % 26);
        keys.push_back(key);
        program.Type(key);
        if (i % 1000 == 999) {
            // The far end takes a little, so pieces of what waits go while keys keep coming.
            std::vector<uint8_t> more = program.pty().Receive(0, 0);
            got.insert(got.end(), more.begin(), more.end());
            program.Tick();
        }
    }
    std::vector<uint8_t> want = AsTyped(paste);
    const std::vector<uint8_t> typed = AsTyped(keys);
    want.insert(want.end(), typed.begin(), typed.end());
    const std::vector<uint8_t> rest = ReadWhileTicking(program, want.size() - got.size());
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
    EXPECT_FALSE(TypingWaits());
}

// The device goes away during a paste (the adapter pulled): the loss ends the paste. What
// was left is dropped, not typed to the closed port and echoed after the history's word
// of the loss, whichever look meets the loss first: the tick's pump or the paste's own
// write (whose unit is echoed as a key typed then would be, and nothing after it).
TEST(Paste, APortFoundGoneEndsThePaste) {
    const std::u16string kLost = u"\nVerbindung zu COM1: getrennt!\r";
    struct Row {
        const char* name;
        bool pasteWriteFindsIt;
    };
    const Row rows[] = {{"a tick finds it", false}, {"the paste's write finds it", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Program program;
        program.Command(ID_LOCAL_ECHO);
        platform::PasteText(program.hwnd(), Lines(100 * 1024));
        program.Run();
        for (int round = 0; round < 20; ++round) program.Tick();
        ASSERT_TRUE(TypingWaits()) << "a pty buffers far less than 100 KB";
        const char16_t next = terminal.typeAhead[terminal.typeAheadSent];
        program.pty().CloseMaster();  // the slave is hung up
        if (r.pasteWriteFindsIt) {
            FeedTyping(program.hwnd());
        } else {
            program.Tick();
        }
        EXPECT_FALSE(TypingWaits());
        EXPECT_EQ(terminal.typeAhead, nullptr);
        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(History().ends_with(kLost));
        for (int round = 0; round < 5; ++round) program.Tick();
        const std::u16string shown = History();
        const std::u16string afterTheLoss = shown.substr(shown.rfind(kLost) + kLost.size());
        const std::u16string echoed = r.pasteWriteFindsIt ? std::u16string(1, next) : u"";
        EXPECT_EQ(afterTheLoss.size(), echoed.size());
        EXPECT_EQ(afterTheLoss.substr(0, 8), echoed);
    }
}

// A close goes ahead of what the user did before it: keys still queued are never typed.
TEST(Paste, ACloseGoesAheadOfQueuedInput) {
    Program program;
    headless::PostKey(program.hwnd(), 0x41, false, u"A");
    headless::PostKey(program.hwnd(), 0x42, false, u"B");
    platform::CloseRequested(program.hwnd());
    EXPECT_FALSE(program.Run()) << "WM_QUIT taken";
    EXPECT_EQ(program.pty().Receive(1, 300), std::vector<uint8_t>{});
}

// A close drops the rest of a paste that waits for the far end: the program ends at once,
// its log written whole.
TEST(Paste, ACloseDropsAWaitingPasteAndWritesTheLog) {
    TempDir dir;
    const std::string log = dir.File("close.log");
    Program program;
    program.LogTo(log);
    platform::PasteText(program.hwnd(), Lines(100 * 1024));
    program.Run();
    for (int round = 0; round < 20; ++round) program.Tick();
    ASSERT_TRUE(TypingWaits());
    program.Receive("last words");
    platform::CloseRequested(program.hwnd());
    EXPECT_FALSE(program.Run()) << "WM_QUIT taken";
    EXPECT_EQ(terminal.typeAhead, nullptr);
    EXPECT_EQ(ReadFileBytes(log), "last words");
}

}  // namespace
