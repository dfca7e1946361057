// File transfers by XMODEM and YMODEM against a real peer: lrzsz's sx, rx, sb and rb on the
// far end of a pty, through a relay in this test that can break a byte on its way. Also a
// far end that never answers, cancels from both sides, and hostile YMODEM names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "program_fixture.h"
#include "support/lrzsz_peer.h"
#include "transfer/modem.h"
#include "transfer/transfer.h"

namespace {

// A file of `size` bytes holding every byte value (from 256 bytes on), in an order that
// is not a plain count.
std::vector<uint8_t> Content(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 167 + i / 256 + 3);
    return bytes;
}

// What an XMODEM receive keeps of `sent`: trailing SUB bytes are taken for padding.
std::vector<uint8_t> WithoutTrailingSub(std::vector<uint8_t> sent) {
    while (!sent.empty() && sent.back() == 0x1A) sent.pop_back();
    return sent;
}

// Ticks the program and relays for the peer until the transfer has ended and the peer
// has exited (or `limitMs` passed: a guard against hanging). True when both ended.
bool RunWithPeer(Program& program, Peer& peer, int limitMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        program.Tick();
        peer.Relay(program.pty());
        if (!TransferRuns() && peer.Exited()) {
            peer.Relay(program.pty());
            return true;
        }
    }
    return false;
}

// Ticks until the transfer has ended (or `limitMs` passed).
bool RunAlone(Program& program, int limitMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (TransferRuns() && std::chrono::steady_clock::now() < end) program.Tick();
    return !TransferRuns();
}

// The history's units after `before` units: what the transfer added.
std::u16string AddedSince(size_t before) { return History().substr(before); }

bool Contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

// The user's answer to the file dialog `command` shows: the open dialog for a file to send,
// the save dialog for where a received file goes.
void ScriptFileDialog(WORD command, const std::u16string& path) {
    if (command == ID_SEND_XMODEM || command == ID_SEND_YMODEM) {
        headless::ScriptOpenDialog(path);
    } else {
        headless::ScriptSaveDialog(path);
    }
}

// The program takes up the terminal again: a typed byte reaches the far end alone, and
// bytes from it are shown.
void ExpectTerminalBack(Program& program) {
    program.pty().Receive(0, 50);  // what the transfer's end left on the line
    program.Type(u'q');
    EXPECT_EQ(program.pty().Receive(1, 1000), Bytes("q"));
    const size_t before = History().size();
    program.Receive("back");
    EXPECT_EQ(AddedSince(before), u"back");
}

const size_t kSizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 1024 * 1024};
// Sizes for the variants of a protocol: empty, a short block, past 1K, and 1 MB.
const size_t kSomeSizes[] = {0, 129, 1025, 1024 * 1024};

// Kavlon sends a file of `size` bytes by `command`; lrzsz's `receiver` takes it in a folder
// of its own. The bytes arrive exactly (rx keeps XMODEM's padding: SUBs only, under a
// block), the status line says so, and the terminal is back afterwards.
void SendCase(WORD command, const std::vector<std::string>& receiver, size_t size) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    TempDir dir;
    std::filesystem::create_directory(dir.File("far"));
    const std::string name = "data-" + std::to_string(size) + ".bin";
    const std::vector<uint8_t> content = Content(size);
    WriteFileBytes(dir.File(name), content);
    Program program;
    const size_t before = History().size();
    headless::ScriptOpenDialog(Wide(dir.File(name)));
    program.Command(command);
    ASSERT_TRUE(TransferRuns());
    Peer peer(receiver, dir.File("far"));
    ASSERT_TRUE(RunWithPeer(program, peer));
    EXPECT_EQ(peer.exitCode(), 0);
    std::vector<uint8_t> arrived =
        FileBytes(dir.File(command == ID_SEND_YMODEM ? "far/" + name : "far/got.bin"));
    if (command == ID_SEND_XMODEM) {
        ASSERT_GE(arrived.size(), content.size());
        EXPECT_LT(arrived.size() - content.size(), 128u);
        for (size_t i = content.size(); i < arrived.size(); ++i) ASSERT_EQ(arrived[i], 0x1A);
        arrived.resize(content.size());
    }
    EXPECT_TRUE(arrived == content) << "the bytes differ";
    const std::u16string added = AddedSince(before);
    EXPECT_TRUE(Contains(added, u"Sende " + Wide(name) + u" per ")) << "no status line";
    EXPECT_TRUE(Contains(added, u": fertig, " + Wide(std::to_string(size)) + u" Bytes"));
    if (size == 129) ExpectTerminalBack(program);
}

// lrzsz's `sender` sends a file of `size` bytes; Kavlon receives it by `command`. The
// bytes arrive exactly (XMODEM: less trailing SUBs, which it cannot tell from padding);
// nothing of them is shown or captured as text (one status line is all the history
// gains); the terminal is back afterwards.
void ReceiveCase(WORD command, const std::vector<std::string>& sender, size_t size) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const bool xmodem = command == ID_RECEIVE_XMODEM;
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    const std::string name = "data-" + std::to_string(size) + ".bin";
    const std::vector<uint8_t> content = Content(size);
    WriteFileBytes(dir.File(name), content);
    Program program;
    program.LogTo(dir.File("capture.log"));
    std::vector<std::string> argv = sender;
    argv.push_back(name);
    Peer peer(argv, dir.File(""));
    headless::ScriptSaveDialog(Wide(dir.File(xmodem ? "in/got.bin" : "in/any")));
    const size_t before = History().size();
    program.Command(command);
    ASSERT_TRUE(TransferRuns());
    ASSERT_TRUE(RunWithPeer(program, peer));
    EXPECT_EQ(peer.exitCode(), 0);
    const std::vector<uint8_t> want = xmodem ? WithoutTrailingSub(content) : content;
    EXPECT_TRUE(FileBytes(dir.File(xmodem ? "in/got.bin" : "in/" + name)) == want)
        << "the bytes differ";
    std::u16string added = AddedSince(before);
    if (!added.empty() && added[0] == u'\r') added.erase(0, 1);  // the line before ended
    const std::u16string head = u"Empfange " + Wide(xmodem ? "got.bin" : name) + u" per ";
    EXPECT_EQ(added.rfind(head, 0), 0u);
    EXPECT_EQ(std::count(added.begin(), added.end(), u'\r'), 1) << "more than the status line";
    EXPECT_TRUE(Contains(added, u": fertig, " + Wide(std::to_string(want.size())) + u" Bytes"));
    program.Command(ID_CLOSE_LOGFILE);
    EXPECT_EQ(FileBytes(dir.File("capture.log")), std::vector<uint8_t>{})
        << "protocol bytes captured as text";
    if (size == 129) ExpectTerminalBack(program);
}

TEST(Transfer, RxReceivesWhatKavlonSendsByXmodemCrc) {
    for (size_t size : kSizes) SendCase(ID_SEND_XMODEM, {"rx", "-b", "-c", "got.bin"}, size);
}

TEST(Transfer, RxReceivesWhatKavlonSendsByXmodemChecksum) {
    for (size_t size : kSomeSizes) SendCase(ID_SEND_XMODEM, {"rx", "-b", "got.bin"}, size);
}

TEST(Transfer, RbReceivesWhatKavlonSendsByYmodem) {
    for (size_t size : kSizes) SendCase(ID_SEND_YMODEM, {"rb", "-b"}, size);
}

TEST(Transfer, KavlonReceivesWhatSxSendsIn128ByteBlocks) {
    for (size_t size : kSizes) ReceiveCase(ID_RECEIVE_XMODEM, {"sx", "-b"}, size);
}

TEST(Transfer, KavlonReceivesWhatSxSendsIn1KBlocks) {
    for (size_t size : kSomeSizes) ReceiveCase(ID_RECEIVE_XMODEM, {"sx", "-b", "-k"}, size);
}

TEST(Transfer, KavlonReceivesWhatSbSendsByYmodem) {
    for (size_t size : kSizes) ReceiveCase(ID_RECEIVE_YMODEM, {"sb", "-b"}, size);
}

// A far end that never answers: the transfer ends after its timeouts with a clear line,
// and the terminal is back.
TEST(Transfer, AFarEndThatNeverAnswersEndsTheTransfer) {
    struct Row {
        const char* name;
        WORD command;
        std::u16string line;
    };
    const Row rows[] = {
        {"send XMODEM", ID_SEND_XMODEM, u"Empfänger antwortet nicht, abgebrochen\r"},
        {"send YMODEM", ID_SEND_YMODEM, u"Empfänger antwortet nicht, abgebrochen\r"},
        {"receive XMODEM", ID_RECEIVE_XMODEM, u"Sender antwortet nicht, abgebrochen\r"},
        {"receive YMODEM", ID_RECEIVE_YMODEM, u"Sender antwortet nicht, abgebrochen\r"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        WriteFileBytes(dir.File("a.bin"), Content(300));
        Program program;
        terminal.fileTransfer.timeoutMs = 60;
        ScriptFileDialog(r.command, Wide(dir.File("a.bin")));
        if (r.command == ID_RECEIVE_XMODEM) headless::ScriptSaveDialog(Wide(dir.File("b.bin")));
        program.Command(r.command);
        ASSERT_TRUE(TransferRuns());
        ASSERT_TRUE(RunAlone(program));
        const std::u16string history = History();
        EXPECT_TRUE(history.size() >= r.line.size() &&
                    history.compare(history.size() - r.line.size(), r.line.size(), r.line) == 0)
            << "the history does not end with the line";
        // A receiver asked MODEM_RETRIES times; then both ends said CAN.
        const std::vector<uint8_t> far = program.pty().Receive(0, 50);
        const std::vector<uint8_t> cancel = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                             8, 8, 8, 8, 8, 8, 8, 8};
        ASSERT_GE(far.size(), cancel.size());
        EXPECT_TRUE(std::equal(cancel.begin(), cancel.end(), far.end() - 16));
        if (r.command == ID_RECEIVE_XMODEM || r.command == ID_RECEIVE_YMODEM) {
            EXPECT_EQ(far.size(), MODEM_RETRIES + cancel.size());
        }
        ExpectTerminalBack(program);
    }
}

// Cancelling from this end, by Escape or by Cancel Transfer, during a send and during a
// receive: the peer is told (CAN CAN ...) and gives up, the status line says so, and the
// terminal is back.
TEST(Transfer, CancellingEndsTheTransferAtBothEnds) {
    struct Row {
        const char* name;
        WORD command;
        std::vector<std::string> peer;
        bool byEscape;
    };
    const Row rows[] = {
        {"send, Escape", ID_SEND_XMODEM, {"rx", "-b", "-c", "far/got.bin"}, true},
        {"send, Cancel Transfer", ID_SEND_YMODEM, {"rb", "-b"}, false},
        {"receive, Escape", ID_RECEIVE_XMODEM, {"sx", "-b", "-k", "data.bin"}, true},
        {"receive, Cancel Transfer", ID_RECEIVE_YMODEM, {"sb", "-b", "data.bin"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        std::filesystem::create_directory(dir.File("far"));
        WriteFileBytes(dir.File("data.bin"), Content(1024 * 1024));
        Program program;
        const bool sending = r.command == ID_SEND_XMODEM || r.command == ID_SEND_YMODEM;
        ScriptFileDialog(r.command, Wide(dir.File(sending ? "data.bin" : "far/got.bin")));
        program.Command(r.command);
        Peer peer(r.peer, sending && r.command == ID_SEND_YMODEM ? dir.File("far") : dir.File(""));
        // Some blocks go through first.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (terminal.fileTransfer.modem.allDone < 20000 && std::chrono::steady_clock::now() < end) {
            program.Tick();
            peer.Relay(program.pty());
        }
        ASSERT_TRUE(TransferRuns());
        if (r.byEscape) {
            program.Type(27);
        } else {
            program.Command(ID_CANCEL_TRANSFER);
        }
        ASSERT_TRUE(RunWithPeer(program, peer, 30000)) << "the peer did not give up";
        EXPECT_NE(peer.exitCode(), 0);
        const std::u16string history = History();
        EXPECT_TRUE(Contains(history, u": abgebrochen nach ")) << "no status line";
        EXPECT_EQ(history.back(), u'\r');
        ExpectTerminalBack(program);
    }
}

// The peer cancels (lrzsz interrupted, as by Ctrl-C at its terminal, says CAN CAN ...): the
// transfer ends with a line that says who ended it, and the terminal is back.
TEST(Transfer, APeerThatCancelsEndsTheTransfer) {
    struct Row {
        const char* name;
        WORD command;
        std::vector<std::string> peer;
    };
    const Row rows[] = {
        {"receiver", ID_SEND_XMODEM, {"rx", "-b", "-c", "far/got.bin"}},
        {"sender", ID_RECEIVE_YMODEM, {"sb", "-b", "data.bin"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        std::filesystem::create_directory(dir.File("far"));
        WriteFileBytes(dir.File("data.bin"), Content(1024 * 1024));
        Program program;
        const bool sending = r.command == ID_SEND_XMODEM;
        ScriptFileDialog(r.command, Wide(dir.File(sending ? "data.bin" : "far/any")));
        program.Command(r.command);
        Peer peer(r.peer, dir.File(""));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (terminal.fileTransfer.modem.allDone < 20000 && std::chrono::steady_clock::now() < end) {
            program.Tick();
            peer.Relay(program.pty());
        }
        ASSERT_TRUE(TransferRuns());
        kill(peer.pid(), SIGINT);
        ASSERT_TRUE(RunWithPeer(program, peer, 30000));
        const std::u16string history = History();
        EXPECT_TRUE(Contains(history, u": von der Gegenstelle abgebrochen nach "))
            << std::string(history.end() - std::min<size_t>(history.size(), 80), history.end());
        ExpectTerminalBack(program);
    }
}

// One byte of one block broken on the line: the receiving end refuses the block (NAK),
// the block is sent again, and the file arrives exactly.
TEST(Transfer, ABlockBrokenOnTheLineIsSentAgain) {
    struct Row {
        const char* name;
        WORD command;
        std::vector<std::string> peer;
        bool breakFromPeer;
    };
    const Row rows[] = {
        {"XMODEM to rx", ID_SEND_XMODEM, {"rx", "-b", "-c", "far/got.bin"}, false},
        {"YMODEM to rb", ID_SEND_YMODEM, {"rb", "-b"}, false},
        {"XMODEM from sx", ID_RECEIVE_XMODEM, {"sx", "-b", "-k", "data.bin"}, true},
        {"YMODEM from sb", ID_RECEIVE_YMODEM, {"sb", "-b", "data.bin"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        std::filesystem::create_directory(dir.File("far"));
        const std::vector<uint8_t> content = Content(5000);
        WriteFileBytes(dir.File("data.bin"), content);
        Program program;
        const bool sending = r.command == ID_SEND_XMODEM || r.command == ID_SEND_YMODEM;
        ScriptFileDialog(r.command, Wide(dir.File(sending ? "data.bin" : "far/got.bin")));
        program.Command(r.command);
        // Byte 2,000 of the line in that direction: inside the second 1K block.
        Peer peer(r.peer, r.command == ID_SEND_YMODEM ? dir.File("far") : dir.File(""), 2000,
                  r.breakFromPeer);
        ASSERT_TRUE(RunWithPeer(program, peer));
        EXPECT_EQ(peer.exitCode(), 0);
        const std::vector<uint8_t>& refusals = r.breakFromPeer ? peer.toPeer() : peer.fromPeer();
        EXPECT_NE(std::find(refusals.begin(), refusals.end(), 0x15), refusals.end())
            << "no NAK: the broken block went unnoticed";
        std::vector<uint8_t> arrived =
            FileBytes(dir.File(r.command == ID_SEND_YMODEM || r.command == ID_RECEIVE_YMODEM
                                   ? "far/data.bin"
                                   : "far/got.bin"));
        if (r.command == ID_SEND_XMODEM && arrived.size() > content.size()) arrived.resize(content.size());
        size_t first = 0;
        while (first < arrived.size() && first < content.size() && arrived[first] == content[first]) ++first;
        EXPECT_TRUE(arrived == content) << "the bytes differ: " << arrived.size() << " from " << first;
        EXPECT_TRUE(Contains(History(), u": fertig, 5000 Bytes"));
    }
}

// Names from YMODEM's block 0 are made safe before a file is made of them.
TEST(Transfer, ReceivedNamesAreMadeSafe) {
    struct Row {
        const char* name;
        std::string sent;
        std::u16string safe;
    };
    const Row rows[] = {
        {"parent folder", "../evil.bin", u"evil.bin"},
        {"deeper", "../../etc/passwd", u"passwd"},
        {"absolute", "/etc/passwd", u"passwd"},
        {"backslashes", "..\\..\\boot.ini", u"boot.ini"},
        {"only dots", "..", u"empfangen"},
        {"ends in dots", "a/..", u"empfangen"},
        {"one dot", ".", u"empfangen"},
        {"control characters", "a\x01\x1b[2Jb\x7f", u"a[2Jb"},
        {"C1 control in UTF-8", "x\xc2\x9by", u"xy"},
        {"UTF-8", "gr\xc3\xbc\xc3\x9f.txt", u"gr\u00fc\u00df.txt"},
        {"Latin-1", "gr\xfc.txt", u"gr\u00fc.txt"},
        {"a hidden file stays one", ".profile", u".profile"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WCHAR safe[MODEM_NAME_UNITS];
        wcscpy(safe, u"sentinel");
        ModemSafeName(reinterpret_cast<const BYTE*>(r.sent.data()), static_cast<DWORD>(r.sent.size()),
                      safe, MODEM_NAME_UNITS);
        EXPECT_EQ(std::u16string(safe), r.safe);
    }
}

// sb sends a name with "../" in it (its full-path option): the file lands in the chosen
// folder under its last part, nowhere above it.
TEST(Transfer, AYmodemNameWithParentFoldersStaysInTheFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("send/here"));
    std::filesystem::create_directories(dir.File("in/deep"));
    const std::vector<uint8_t> content = Content(3000);
    WriteFileBytes(dir.File("send/evil.bin"), content);
    Program program;
    Peer peer({"sb", "-b", "-f", "../evil.bin"}, dir.File("send/here"));
    headless::ScriptSaveDialog(Wide(dir.File("in/deep/any")));
    program.Command(ID_RECEIVE_YMODEM);
    ASSERT_TRUE(RunWithPeer(program, peer));
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("in/evil.bin")));
    EXPECT_TRUE(FileBytes(dir.File("in/deep/evil.bin")) == content);
    EXPECT_TRUE(Contains(History(), u"Empfange evil.bin per YMODEM: fertig, 3000 Bytes"));
}

// A received file whose name exists is not overwritten without asking: a Yes/No box asks;
// any answer but Yes (the headless display answers OK) writes it under a new name.
TEST(Transfer, AnExistingFileIsNotOverwrittenWithoutAsking) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    const std::vector<uint8_t> content = Content(700);
    WriteFileBytes(dir.File("data.bin"), content);
    WriteFileBytes(dir.File("in/data.bin"), std::string("keep me"));
    Program program;
    Peer peer({"sb", "-b", "data.bin"}, dir.File(""));
    headless::ScriptSaveDialog(Wide(dir.File("in/any")));
    program.Command(ID_RECEIVE_YMODEM);
    ASSERT_TRUE(RunWithPeer(program, peer));
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, u"Die Datei data.bin gibt es schon. Überschreiben?");
    EXPECT_EQ(headless::MessageBoxes()[0].style & 0xF, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(ReadFileBytes(dir.File("in/data.bin")), "keep me");
    EXPECT_TRUE(FileBytes(dir.File("in/data.bin.1")) == content);
    EXPECT_TRUE(Contains(History(), u"Empfange data.bin.1 per YMODEM: fertig, 700 Bytes"));
}

// XMODEM frames as a sender writes them (CRC).
std::vector<uint8_t> Frame(uint8_t number, std::vector<uint8_t> data) {
    data.resize(128, 0x1A);
    std::vector<uint8_t> frame = {0x01, number, static_cast<uint8_t>(255 - number)};
    frame.insert(frame.end(), data.begin(), data.end());
    const WORD crc = ModemCrc(data.data(), 128);
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    return frame;
}

// The line's bytes move the transfer on as they arrive, not at the next timer tick: a
// receive answers a block, a send starts its first block, from the port notice that the
// line brought them (only WM_COMMNOTIFY is taken here; with none asked for the wait could
// never end). The block arrives in two parts: the first wakes the program for the rest.
// (The bulk of a block is gathered by the timer: a notice is asked for within two timer
// periods of the line from its end.)
TEST(Transfer, WhatTheLineBringsIsAnsweredFromItsPortNotice) {
    const std::vector<uint8_t> block = Frame(1, Bytes("hello"));
    const struct {
        const char* name;
        WORD command;
        std::vector<uint8_t> first, rest;  // what the far end sends
        uint8_t answer;                    // the first byte it gets back
    } rows[] = {
        {"receive", ID_RECEIVE_XMODEM, {block.begin(), block.end() - 1}, {block.end() - 1, block.end()},
         0x06},
        {"send", ID_SEND_XMODEM, Bytes("C"), {}, 0x01},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFileBytes(dir.File("data.bin"), Bytes("hello"));
        Program program;
        const bool sending = row.command == ID_SEND_XMODEM;
        ScriptFileDialog(row.command, Wide(dir.File(sending ? "data.bin" : "got.bin")));
        program.Command(row.command);
        program.Tick();
        program.pty().Receive(0, 50);  // the receiver's 'C'
        std::vector<uint8_t> answer;
        for (const std::vector<uint8_t>* part : {&row.first, &row.rest}) {
            if (part->empty()) continue;
            ASSERT_TRUE(program.pty().Send(*part));
            MSG m{};
            ASSERT_EQ(GetMessageW(&m, nullptr, WM_COMMNOTIFY, WM_COMMNOTIFY), TRUE);
            EXPECT_EQ(m.lParam, CN_RECEIVE);
            DispatchMessageW(&m);
            answer = program.pty().Receive(0, 50);
            if (part == &row.first && !row.rest.empty()) {
                EXPECT_TRUE(answer.empty()) << "half a block answered";
            }
        }
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer[0], row.answer);
        DropTransfer(program.hwnd());
    }
}

// What the far end sends right behind the end of a transfer (EOT) is the terminal's again:
// shown once, nothing of it lost, nothing of the transfer shown.
TEST(Transfer, BytesBehindTheEndAreShownOnce) {
    TempDir dir;
    Program program;
    const size_t before = History().size();
    headless::ScriptSaveDialog(Wide(dir.File("got.bin")));
    program.Command(ID_RECEIVE_XMODEM);
    program.Tick();
    EXPECT_EQ(program.pty().Receive(1, 1000), Bytes("C"));
    program.Receive(Frame(1, Bytes("hello")));
    for (int i = 0; i < 20 && program.pty().Receive(0, 0).empty(); ++i) program.Tick();
    std::vector<uint8_t> tail = {0x04};
    const std::vector<uint8_t> text = Bytes("login: ");
    tail.insert(tail.end(), text.begin(), text.end());
    program.Receive(tail);
    program.Tick();
    EXPECT_FALSE(TransferRuns());
    EXPECT_EQ(program.pty().Receive(1, 1000), std::vector<uint8_t>{0x06});
    EXPECT_EQ(ReadFileBytes(dir.File("got.bin")), "hello");
    const std::u16string added = AddedSince(before);
    const std::u16string head = u"Empfange got.bin per XMODEM: fertig, 5 Bytes, ";
    EXPECT_EQ(added.substr(0, head.size()), head);
    // The rate's figure varies: compare what follows it.
    const size_t rate = added.find(u" kB/s\r");
    ASSERT_NE(rate, std::u16string::npos);
    EXPECT_EQ(added.substr(rate + 6), u"login: ");
}

// A sender that breaks the protocol: the receive ends with a line that says how, tells the
// sender (CAN CAN ...), and the terminal is back.
TEST(Transfer, ASenderThatBreaksTheProtocolEndsTheReceive) {
    struct Row {
        const char* name;
        std::vector<std::vector<uint8_t>> sent;  // each after the receiver's last answer
        std::u16string line;
    };
    std::vector<uint8_t> broken = Frame(1, Bytes("data"));
    broken[10] ^= 0x01;
    const Row rows[] = {
        {"a block out of step", {Frame(2, Bytes("data"))}, u"Blockfolge gestört, abgebrochen\r"},
        {"a block broken every time", std::vector<std::vector<uint8_t>>(MODEM_RETRIES, broken),
         u"zu viele Fehler, abgebrochen nach 0 Bytes\r"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        Program program;
        // Short waits, long enough that no request times out between two frames.
        terminal.fileTransfer.timeoutMs = 300;
        headless::ScriptSaveDialog(Wide(dir.File("got.bin")));
        program.Command(ID_RECEIVE_XMODEM);
        program.Tick();
        std::vector<uint8_t> answers = program.pty().Receive(1, 1000);
        for (const std::vector<uint8_t>& frame : r.sent) {
            ASSERT_TRUE(TransferRuns());
            program.Receive(frame);
            std::vector<uint8_t> more;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (more.empty() && TransferRuns() && std::chrono::steady_clock::now() < end) {
                program.Tick();
                more = program.pty().Receive(0, 0);
            }
            answers.insert(answers.end(), more.begin(), more.end());
        }
        ASSERT_TRUE(RunAlone(program));
        const std::u16string history = History();
        EXPECT_EQ(history.substr(history.size() - std::min(history.size(), r.line.size())), r.line);
        const std::vector<uint8_t> rest = program.pty().Receive(0, 50);
        answers.insert(answers.end(), rest.begin(), rest.end());
        ASSERT_GE(answers.size(), 16u);
        EXPECT_EQ(std::vector<uint8_t>(answers.end() - 16, answers.end() - 8),
                  std::vector<uint8_t>(8, 0x18));
        ExpectTerminalBack(program);
    }
}

// A speed or port chosen during a transfer closes the port under it: the transfer is
// cancelled first (its CANs written), its line ends, and the terminal goes on.
TEST(Transfer, ReopeningThePortEndsTheTransfer) {
    TempDir dir;
    WriteFileBytes(dir.File("a.bin"), Content(3000));
    Program program;
    headless::ScriptOpenDialog(Wide(dir.File("a.bin")));
    program.Command(ID_SEND_XMODEM);
    program.Tick();
    ASSERT_TRUE(TransferRuns());
    program.Choose(terminal.hBaudCombo, ID_BAUD_COMBO, 5);
    EXPECT_FALSE(TransferRuns());
    const std::u16string history = History();
    EXPECT_TRUE(Contains(history, u"Sende a.bin per XMODEM: abgebrochen nach 0 Bytes\r"));
    EXPECT_TRUE(Contains(history, u"Port geöffnet.\r"));
    ExpectTerminalBack(program);
}

// While a transfer runs a progress bar lies over the band above the status line and
// follows the bytes done; it goes with the transfer.
TEST(Transfer, AProgressBarFollowsTheTransfer) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("far"));
    WriteFileBytes(dir.File("data.bin"), Content(1024 * 1024));
    Program program;
    headless::ScriptOpenDialog(Wide(dir.File("data.bin")));
    program.Command(ID_SEND_XMODEM);
    const HWND bar = terminal.fileTransfer.hProgress;
    ASSERT_NE(bar, nullptr);
    const RECT client = ClientArea(program.hwnd());
    EXPECT_TRUE(SameRect(bar->rect, RECT{client.left, client.bottom - 2 * terminal.lineHeight,
                                         client.right, client.bottom - terminal.lineHeight}));
    EXPECT_EQ(bar->progressHigh, 1000);
    Peer peer({"rx", "-b", "-c", "got.bin"}, dir.File("far"));
    std::vector<int> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TransferRuns() && std::chrono::steady_clock::now() < end) {
        program.Tick();
        peer.Relay(program.pty());
        if (!TransferRuns()) break;
        const int pos = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
        if (seen.empty() || seen.back() != pos) seen.push_back(pos);
        usleep(500);  // a slower line, so the bar is seen between its ends
    }
    ASSERT_FALSE(TransferRuns());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.size(), 3u) << "the bar did not move along";
    EXPECT_EQ(terminal.fileTransfer.hProgress, nullptr);
    EXPECT_FALSE(platform::IsLiveWindow(bar));
}

// A YMODEM batch of several files from sb: each arrives under its own name, and the status
// line names the last.
TEST(Transfer, AYmodemBatchOfSeveralFilesArrivesWhole) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    const size_t sizes[] = {0, 1500, 129, 70000};
    std::vector<std::string> argv = {"sb", "-b"};
    for (size_t size : sizes) {
        const std::string name = "part-" + std::to_string(size);
        WriteFileBytes(dir.File(name), Content(size));
        argv.push_back(name);
    }
    Program program;
    Peer peer(argv, dir.File(""));
    headless::ScriptSaveDialog(Wide(dir.File("in/any")));
    program.Command(ID_RECEIVE_YMODEM);
    ASSERT_TRUE(RunWithPeer(program, peer));
    EXPECT_EQ(peer.exitCode(), 0);
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(FileBytes(dir.File("in/part-" + std::to_string(size))) == Content(size));
    }
    EXPECT_TRUE(Contains(History(), u"Empfange part-70000 per YMODEM: fertig, 71629 Bytes"));
}

}  // namespace

namespace {

// "HH:MM:SS.mmm " at `at` of `text`.
bool StampAt(const std::string& text, size_t at) {
    static const char kShape[] = "00:00:00.000 ";
    if (text.size() < at + 13) return false;
    for (size_t i = 0; i < 13; ++i) {
        const char c = text[at + i];
        if (kShape[i] == '0' ? (c < '0' || c > '9') : c != kShape[i]) return false;
    }
    return true;
}

// The lines of a text file ("\n" ends each).
std::vector<std::string> Lines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

// A YMODEM batch chosen file by file: after each file the user is asked whether another
// joins it; rb receives them all, each exactly, and the status line counts them together.
TEST(Transfer, AYmodemBatchChosenFileByFileReachesRbWhole) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("far"));
    const size_t sizes[] = {0, 1500, 129, 70000};
    Program program;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "part-" + std::to_string(sizes[i]);
        WriteFileBytes(dir.File(name), Content(sizes[i]));
        headless::ScriptOpenDialog(Wide(dir.File(name)));
        headless::ScriptMessageBox(i + 1 < std::size(sizes) ? IDYES : IDNO);
    }
    program.Command(ID_SEND_YMODEM);
    ASSERT_TRUE(TransferRuns());
    ASSERT_EQ(headless::OpenDialogCalls().size(), std::size(sizes));
    EXPECT_EQ(std::u16string(headless::OpenDialogCalls()[0].lpstrTitle), u"Senden per YMODEM");
    EXPECT_EQ(headless::MessageBoxes().size(), std::size(sizes));
    Peer peer({"rb", "-b"}, dir.File("far"));
    ASSERT_TRUE(RunWithPeer(program, peer));
    EXPECT_EQ(peer.exitCode(), 0);
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(FileBytes(dir.File("far/part-" + std::to_string(size))) == Content(size));
    }
    EXPECT_TRUE(Contains(History(), u"per YMODEM: fertig, 71629 Bytes"));
}

// With time stamps on and a stamped text log: the log notes the transfer in two lines (its
// start and its end), never its progress or its bytes; the capture log gets nothing of it;
// the view's status line keeps its stamp each time it is rewritten.
TEST(Transfer, TheStampedLogNotesATransferInTwoLines) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    WriteFileBytes(dir.File("data.bin"), Content(1024 * 1024));
    Program program;
    terminal.timeStamps = 1;
    terminal.timeStampsInLog = 1;
    program.LogTo(dir.File("capture.log"));
    Peer peer({"sx", "-b", "-k", "data.bin"}, dir.File(""));
    headless::ScriptSaveDialog(Wide(dir.File("in/got.bin")));
    program.Command(ID_RECEIVE_XMODEM);
    ASSERT_TRUE(TransferRuns());
    int rewrites = 0;
    uint64_t shownAt = terminal.fileTransfer.shownAt;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TransferRuns() && std::chrono::steady_clock::now() < end) {
        program.Tick();
        peer.Relay(program.pty());
        if (TransferRuns() && terminal.fileTransfer.shownAt != shownAt) {
            ++rewrites;
            shownAt = terminal.fileTransfer.shownAt;
            const std::u16string history = History();
            const size_t line = history.find_last_of(u"\r\n") + 1;
            EXPECT_TRUE(StampAt(std::string(history.begin() + line, history.end()), 0))
                << "a rewritten status line without its stamp";
        }
        usleep(500);  // a slower line, so the status line is rewritten on the way
    }
    ASSERT_FALSE(TransferRuns());
    EXPECT_GE(rewrites, 1);
    program.Command(ID_CLOSE_LOGFILE);

    const std::u16string history = History();
    const size_t last = history.find_last_of(u"\r\n", history.size() - 2) + 1;
    const std::u16string line = history.substr(last);
    EXPECT_TRUE(StampAt(std::string(line.begin(), line.end()), 0)) << "the last status line";
    const std::string done =
        "Empfange got.bin per XMODEM: fertig, " +
        std::to_string(WithoutTrailingSub(Content(1024 * 1024)).size()) + " Bytes";
    EXPECT_EQ(line.find(Wide(done)), 13u);

    EXPECT_EQ(FileBytes(dir.File("capture.log")), std::vector<uint8_t>{});
    const std::vector<std::string> lines = Lines(FileBytes(dir.File("capture.log.stamped.txt")));
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    // The log's own lines (the file named, logging on), then the transfer's two.
    ASSERT_GE(lines.size(), 2u) << all;
    const size_t n = lines.size();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("XMODEM") != l.npos; }),
              2)
        << all;
    EXPECT_TRUE(StampAt(lines[n - 2], 0) && StampAt(lines[n - 1], 0)) << all;
    EXPECT_EQ(lines[n - 2].substr(13), "Empfange got.bin per XMODEM: beginnt");
    EXPECT_EQ(lines[n - 1].substr(13, done.size()), done);
}
