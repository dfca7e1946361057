// Network ports: the Telnet layer on its own (a table of byte streams cut every way), and
// rfc2217:// and tcp:// ports against a real ser2net on 127.0.0.1 serving a pseudo-terminal:
// the settings as the device gets them, every byte value both ways, a refused connection,
// a server that never answers, and a dropped connection and its return in the program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/errors.h"
#include "platform/posix/telnet.h"
#include "platform/posix/testing.h"
#include "line/settings.h"
#include "platform/wince.h"
#include "port/port.h"
#include "program_fixture.h"
#include "pty.h"
#include "support/line_state.h"
#include "support/ser2net.h"

namespace {

using platform::telnet::ComPortAnswer;
using platform::telnet::Session;

std::string S(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

const int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

// The Telnet layer takes the server's bytes in whatever pieces the socket gives them: the
// line's data comes out exactly, what is owed is answered once, unknown options are
// refused, and nothing answers an answer (no negotiation loops).
TEST(Telnet, TakesTheServersBytesInAnyPieces) {
    struct Row {
        const char* name;
        bool offerFirst;                  // the client's offers went out before these bytes
        std::vector<std::string> pieces;  // as the reads bring them
        std::string data;
        std::string reply;
        std::vector<ComPortAnswer> answers;
        bool agreed;  // the server agreed to the COM-PORT-OPTION
    };
    const Row rows[] = {
        {"plain data", true, {"abc", "def"}, "abcdef", "", {}, false},
        {"IAC IAC split across reads", true, {"a" + S({IAC}), S({IAC}) + "b"}, "a\xff" "b", "", {}, false},
        {"a run of 0xFF, split inside", true, {S({IAC, IAC, IAC}), S({IAC, IAC}), S({IAC})},
         S({IAC, IAC, IAC}), "", {}, false},
        {"NOP and GA are no data", true, {"a" + S({IAC, 241}) + "b" + S({IAC}), S({249}) + "c"},
         "abc", "", {}, false},
        {"an answer split across reads",
         true,
         {S({IAC, SB, 44, 101, 0}), S({1, 194, 0, IAC}), S({SE})},
         "",
         "",
         {{1, 115200}},
         false},
        {"a doubled 0xFF in a value, split between its halves",
         true,
         {S({IAC, SB, 44, 101, 0, 0, IAC}), S({IAC, 0, IAC, SE}) + "x"},
         "x",
         "",
         {{1, 0xFF00}},
         false},
        {"answers to our own offers are not answered",
         true,
         {S({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 44})},
         "",
         "",
         {},
         true},
        {"ser2net's greeting: only its ECHO is refused",
         true,
         {S({IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0, IAC, WILL, 0, IAC,
             DO, 44})},
         "",
         S({IAC, DONT, 1}),
         {},
         true},
        {"unknown options refused, each time asked",
         true,
         {S({IAC, WILL, 1, IAC, DO, 24}), S({IAC, DO, 24})},
         "",
         S({IAC, DONT, 1, IAC, WONT, 24, IAC, WONT, 24}),
         {},
         false},
        {"a refusal of what is off is not answered", true, {S({IAC, WONT, 24, IAC, DONT, 31})}, "", "",
         {}, false},
        {"DO COM-PORT before the client offered it",
         false,
         {S({IAC, DO, 44})},
         "",
         S({IAC, WILL, 44}),
         {},
         true},
        {"a withdrawn option is answered once",
         true,
         {S({IAC, DO, 44, IAC, DONT, 44}), S({IAC, DONT, 44})},
         "",
         S({IAC, WONT, 44}),
         {},
         false},
        {"NOTIFY-MODEMSTATE and other options' subnegotiations are no data",
         true,
         {S({IAC, SB, 44, 107, 0x30, IAC, SE, IAC, SB, 24, 1, IAC}), S({SE}) + "z"},
         "z",
         "",
         {{7, 0x30}},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session session(true);
        if (row.offerFirst) session.Offer();
        std::string data, reply;
        std::vector<ComPortAnswer> answers;
        for (const std::string& piece : row.pieces)
            session.Receive(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), &data,
                            &reply, &answers);
        EXPECT_EQ(data, row.data);
        EXPECT_EQ(reply, row.reply);
        EXPECT_EQ(answers, row.answers);
        EXPECT_EQ(session.ComPortAgreed(), row.agreed);
        // Offers made after the server's DO are not made twice.
        if (!row.offerFirst) {
            EXPECT_EQ(session.Offer().find(S({IAC, WILL, 44})), std::string::npos);
        }
    }
}

TEST(Telnet, DoublesEvery0xFFItSends) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"", ""},
        {"abc", "abc"},
        {S({IAC}), S({IAC, IAC})},
        {"a" + S({IAC, IAC}) + "b" + S({IAC}), "a" + S({IAC, IAC, IAC, IAC}) + "b" + S({IAC, IAC})},
    };
    for (const Row& row : rows) {
        std::string out;
        Session::Escape(reinterpret_cast<const uint8_t*>(row.in.data()), row.in.size(), &out);
        EXPECT_EQ(out, row.out);
    }
    EXPECT_EQ(Session::SetBaudRate(0x0001FFFF), S({IAC, SB, 44, 1, 0, 1, IAC, IAC, IAC, IAC, IAC, SE}));
}

// --- against ser2net ------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

std::u16string Wide16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Opens a network port as the program does: CreateFileW, then SetCommState asked again
// until the server has answered (a guard of 15 s against hanging, no measure of speed).
HANDLE OpenNetwork(const std::string& path, const DCB& wanted, DWORD* error) {
    const std::u16string name = Wide16(path);
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    *error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (h == INVALID_HANDLE_VALUE) return h;
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end) {
        if (SetCommState(h, &wanted)) return h;
        *error = GetLastError();
        if (*error != ERROR_IO_PENDING) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
}

DCB Settings(DWORD baud, BYTE size, BYTE parity, BYTE stop, DWORD flow) {
    DCB d{};
    d.DCBlength = sizeof d;
    d.BaudRate = baud;
    d.ByteSize = size;
    d.Parity = parity;
    d.StopBits = stop;
    d.fBinary = 1;
    d.fOutxCtsFlow = flow == FLOW_RTSCTS;
    d.fRtsControl = flow == FLOW_RTSCTS ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    d.fOutX = d.fInX = flow == FLOW_XONXOFF;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    return d;
}

// The speed, framing and flow control a program sets on an rfc2217:// port reach the
// device behind the server: read back there with TCGETS2 (speed, stop bits, handshake),
// and, since a pseudo-terminal forces 8 bits without parity, the character size and parity
// as the server answered them. A tcp:// port sends none of it: the device keeps its own.
TEST(NetworkPort, SettingsReachTheDeviceBehindTheServer) {
    struct Row {
        const char* name;
        DWORD baud;
        BYTE size, parity, stop;
        DWORD flow;
    };
    const Row rows[] = {
        {"115200 8N1", 115200, 8, NOPARITY, ONESTOPBIT, FLOW_NONE},
        {"1500000 7E2 RTS/CTS", 1500000, 7, EVENPARITY, TWOSTOPBITS, FLOW_RTSCTS},
        {"an odd speed, 5O1 XON/XOFF", 12345, 5, ODDPARITY, ONESTOPBIT, FLOW_XONXOFF},
        {"300 6S2", 300, 6, SPACEPARITY, TWOSTOPBITS, FLOW_NONE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty device;
        ASSERT_TRUE(device.ok());
        Ser2net server(device.Path());
        ASSERT_TRUE(server.running());
        platform::testing::ForgetComPortAnswers();
        DWORD error = 0;
        const DCB wanted = Settings(row.baud, row.size, row.parity, row.stop, row.flow);
        const HANDLE h = OpenNetwork(server.Rfc2217(), wanted, &error);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << "error " << error << ": " << platform::FailureDetail();
        LineState line;
        ASSERT_TRUE(ReadLineState(device.keeper(), &line));
        EXPECT_EQ(line.ospeed, row.baud);
        EXPECT_EQ(line.twoStopBits, row.stop == TWOSTOPBITS);
        EXPECT_EQ(line.rtsCts, row.flow == FLOW_RTSCTS);
        EXPECT_EQ(line.xonOut, row.flow == FLOW_XONXOFF);
        const std::vector<ComPortAnswer> answers = platform::testing::ComPortAnswers();
        const uint32_t parity = row.parity + 1u;  // the protocol counts from 1 (none)
        for (const ComPortAnswer& expected :
             {ComPortAnswer{1, row.baud}, ComPortAnswer{2, row.size}, ComPortAnswer{3, parity}})
            EXPECT_NE(std::find(answers.begin(), answers.end(), expected), answers.end())
                << "no answer " << int(expected.command) << " = " << expected.value;
        DCB got{};
        ASSERT_TRUE(GetCommState(h, &got));
        EXPECT_EQ(got.BaudRate, row.baud);
        EXPECT_EQ(got.ByteSize, row.size);
        EXPECT_EQ(got.Parity, row.parity);
        CloseHandle(h);

        // The same settings on the raw port leave the device as it was.
        LineState before;
        ASSERT_TRUE(ReadLineState(device.keeper(), &before));
        const HANDLE raw = OpenNetwork(server.Raw(), Settings(50, 8, NOPARITY, ONESTOPBIT, FLOW_RTSCTS), &error);
        ASSERT_NE(raw, INVALID_HANDLE_VALUE) << platform::FailureDetail();
        LineState after;
        ASSERT_TRUE(ReadLineState(device.keeper(), &after));
        EXPECT_NE(after.ospeed, 50u);
        EXPECT_FALSE(after.rtsCts && !before.rtsCts);
        CloseHandle(raw);
    }
}

// Every byte value, 0xFF runs included, a megabyte each way, exactly: the client doubles
// 0xFF on the way out and undoes the server's doubling on the way in, across every read.
TEST(NetworkPort, EveryByteGoesBothWaysExactly) {
    std::vector<uint8_t> pattern(1 << 20);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = (i / 4096) % 3 == 1 && i % 97 < 40 ? 0xFF : static_cast<uint8_t>(i * 7 + i / 256);
    for (bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217://" : "tcp://");
        Pty device;
        ASSERT_TRUE(device.ok());
        Ser2net server(device.Path());
        DWORD error = 0;
        const HANDLE h = OpenNetwork(rfc2217 ? server.Rfc2217() : server.Raw(),
                                     Settings(1500000, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), &error);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << platform::FailureDetail();

        // Out: the far end of the device reads while the port writes.
        std::vector<uint8_t> arrived;
        std::thread reader([&] { arrived = device.Receive(pattern.size(), 60000); });
        size_t sent = 0;
        while (sent < pattern.size()) {
            DWORD written = 0;
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(30000, pattern.size() - sent));
            ASSERT_TRUE(WriteFile(h, pattern.data() + sent, piece, &written, nullptr));
            sent += written;
        }
        reader.join();
        EXPECT_TRUE(arrived == pattern) << arrived.size() << " bytes arrived";

        // In: the device's far end writes while the port reads.
        std::thread writer([&] { device.Send(pattern); });
        std::vector<uint8_t> got;
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (got.size() < pattern.size() && Clock::now() < end) {
            COMSTAT stat{};
            DWORD errors = 0;
            ASSERT_TRUE(ClearCommError(h, &errors, &stat));
            EXPECT_EQ(errors, 0u);
            if (stat.cbInQue == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::vector<uint8_t> buf(std::min<DWORD>(stat.cbInQue, 1023));
            DWORD n = 0;
            ASSERT_TRUE(ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr));
            ASSERT_EQ(n, buf.size()) << "ReadFile gave fewer than ClearCommError counted";
            got.insert(got.end(), buf.begin(), buf.end());
        }
        writer.join();
        EXPECT_TRUE(got == pattern) << got.size() << " bytes came";
        CloseHandle(h);
    }
}

// A server that takes the connection and never reads: a write with a total time-out (as
// typing's) gives back what the connection took, fewer than asked once it is full, and
// never fails or waits on; the bytes not taken stay the caller's.
TEST(NetworkPort, AWriteToAServerThatDoesNotReadGivesUpWithWhatWent) {
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent, 1), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &size), 0);
    DWORD error = 0;
    const HANDLE h = OpenNetwork("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)),
                                 Settings(9600, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), &error);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << platform::FailureDetail();
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = 5;
    ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
    const std::vector<uint8_t> block(1 << 20, 'x');
    DWORD written = 0;
    uint64_t total = 0;
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr));
        total += written;
        if (written < block.size()) break;
    }
    EXPECT_LT(written, block.size()) << "a server that never reads took " << total << " bytes";
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
    EXPECT_GT(stat.cbOutQue, 0u);
    CloseHandle(h);
    close(silent);
}

// --- the program on a network port ---------------------------------------------------------

constexpr int kTicksPerSecond = 1000 / 36;

// Ticks as the timer would, a tick each 36 ms, until `done` holds: the ticks it took, or -1
// after `seconds` (a guard against waiting forever, not a measure of speed).
int TickUntil(Program& program, const std::function<bool()>& done, int seconds) {
    for (int ticks = 1; ticks <= seconds * kTicksPerSecond; ++ticks) {
        program.Tick();
        if (done()) return ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(36));
    }
    return -1;
}

bool Opening() { return terminal.hOpening != INVALID_HANDLE_VALUE; }
bool Open() { return terminal.hPort != INVALID_HANDLE_VALUE; }

// A program started on `path`: given with --port (named so in the history), or as COM1:
// through KAVLON_COM1 (the history names both).
std::u16string startCommandLine;
std::unique_ptr<Program> StartOn(const std::string& path, bool asCom1 = false,
                                 const std::u16string& moreOptions = u"") {
    startCommandLine = u"--port \"" + std::u16string(path.begin(), path.end()) + u"\"" + moreOptions;
    return std::make_unique<Program>(Com1::Absent, [&] {
        if (asCom1) {
            setenv("KAVLON_COM1", path.c_str(), 1);
        } else {
            terminal.commandLine = startCommandLine.c_str();
        }
    });
}

std::u16string Named(const std::string& path, bool asCom1) {
    return asCom1 ? u"COM1: = " + Wide16(path) : Wide16(path);
}

// The program opens a network port without holding a tick, names the endpoint (and says a
// tcp:// line is raw), and the bytes go both ways through it.
TEST(NetworkPort, TheProgramOpensItAndTalksThroughIt) {
    struct Row {
        const char* name;
        bool rfc2217;
        bool asCom1;
        bool ipv6;
    };
    const Row rows[] = {{"rfc2217:// by --port", true, false, false},
                        {"tcp:// by --port", false, false, false},
                        {"rfc2217:// as COM1:", true, true, false},
                        {"tcp:// as COM1:", false, true, false},
                        {"tcp://[::1]", false, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty device;
        Ser2net server(device.Path());
        if (row.ipv6 && server.Raw6().empty()) continue;  // no IPv6 loopback here
        const std::string path = row.rfc2217 ? server.Rfc2217() : row.ipv6 ? server.Raw6() : server.Raw();
        std::unique_ptr<Program> program = StartOn(path, row.asCom1);
        EXPECT_EQ(History(), u"\nÖffne " + Named(path, row.asCom1));
        ASSERT_GT(TickUntil(*program, Open, 10), 0) << platform::FailureDetail();
        EXPECT_EQ(History(), u"\nÖffne " + Named(path, row.asCom1) +
                                 (row.rfc2217 ? u" 8N1" : u" raw") + u"\rPort geöffnet.\r");
        EXPECT_TRUE(headless::MessageBoxes().empty());
        program->Type(u'\xff');  // typed as the byte 0xFF
        program->Type(u'k');
        EXPECT_EQ(device.Receive(2), Bytes("\xffk"));
        ASSERT_TRUE(device.Send(std::string("hello\r")));
        ASSERT_GT(TickUntil(*program, [] { return History().find(u"hello") != std::u16string::npos; }, 10), 0);
        // Time stamps: a network port's bytes are stamped with the time they were read.
        terminal.timeStamps = 1;
        ASSERT_TRUE(device.Send(std::string("again\r")));
        ASSERT_GT(TickUntil(*program, [] { return History().find(u"again") != std::u16string::npos; }, 10), 0);
        const std::u16string history = History();
        const size_t at = history.find(u"again");
        ASSERT_GE(at, 13u);
        const std::u16string stamp = history.substr(at - 13, 13);
        for (size_t i = 0; i < stamp.size(); ++i) {
            const char16_t shape = u"00:00:00.000 "[i];
            if (shape == u'0') {
                EXPECT_TRUE(stamp[i] >= u'0' && stamp[i] <= u'9') << "unit " << i;
            } else {
                EXPECT_EQ(stamp[i], shape) << "unit " << i;
            }
        }
    }
}

// A connection refused and a server that accepts and never answers: the open fails as an
// absent device's does (the start-up's box, the reason kept), while the program goes on
// ticking; the silent server's only once its answers are overdue.
TEST(NetworkPort, AnOpenThatCannotBeMadeFailsWhileTheProgramTicks) {
    // A listening socket of the test's own that accepts (its queue does) and says nothing.
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &size), 0);
    struct Row {
        const char* name;
        std::string path;
        const char* reason;
        double atLeastSeconds;
    };
    const Row rows[] = {
        {"refused", "rfc2217://127.0.0.1:" + std::to_string(FreeLocalPort()), "Connection refused", 0},
        {"silent", "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "within 3 s", 2.9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto start = Clock::now();
        std::unique_ptr<Program> program = StartOn(row.path);
        const int ticks = TickUntil(*program, [] { return !Opening(); }, 10);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_GT(ticks, 0) << "the open never ended";
        EXPECT_GE(took, row.atLeastSeconds);
        if (row.atLeastSeconds > 0) {
            EXPECT_GT(ticks, 2 * kTicksPerSecond) << "ticks were held";
        }
        EXPECT_FALSE(Open());
        EXPECT_EQ(History(), u"\nÖffne " + Wide16(row.path) + u" ...Fehler!\r");
        ASSERT_EQ(headless::MessageBoxes().size(), 1u);
        EXPECT_EQ(headless::MessageBoxes()[0].text, u"Kann COM Port nicht öffnen");
        EXPECT_NE(platform::FailureDetail().find(row.reason), std::string::npos)
            << platform::FailureDetail();
        EXPECT_EQ(terminal.localEcho, 0);
    }
    close(silent);
}

// A server that answers the settings with other values than asked (it could not set them):
// the open fails as a refused speed does, the values asked and answered in the reason.
// (ser2net answers what it was asked, so this server is the test's own, on 127.0.0.1.)
TEST(NetworkPort, AServerThatSetsOtherValuesFailsTheOpen) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
    std::thread server([listener] {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        const std::string agree = S({IAC, DO, 44});
        send(c, agree.data(), agree.size(), MSG_NOSIGNAL);
        // Once the client asks for a speed, the answers of a port stuck at 9600 8N1.
        std::string got;
        char buf[512];
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (got.find(S({IAC, SB, 44, 1})) == std::string::npos && Clock::now() < end) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        const std::string answers = S({IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}) +
                                    S({IAC, SB, 44, 102, 8, IAC, SE, IAC, SB, 44, 103, 1, IAC, SE}) +
                                    S({IAC, SB, 44, 104, 1, IAC, SE, IAC, SB, 44, 105, 1, IAC, SE});
        send(c, answers.data(), answers.size(), MSG_NOSIGNAL);
        while (recv(c, buf, sizeof buf, 0) > 0) {
        }
        close(c);
    });
    const std::string path = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    {
        std::unique_ptr<Program> program = StartOn(path, false, u" --framing 7E1");
        ASSERT_GT(TickUntil(*program, [] { return !Opening(); }, 10), 0);
        EXPECT_FALSE(Open());
        EXPECT_EQ(History(), u"\nÖffne " + Wide16(path) + u" ...Fehler!\r");
        EXPECT_EQ(headless::MessageBoxes().size(), 1u);
        EXPECT_NE(platform::FailureDetail().find(
                      "refused 9600 baud 7E1 flow none (the server answered 9600 baud 8N1 flow none)"),
                  std::string::npos)
            << platform::FailureDetail();
    }
    server.join();
    close(listener);
}

// A server of the test's own on 127.0.0.1 that agrees to RFC 2217, answers each setting
// with the value asked, and keeps every byte the client sent.
class RecordingServer {
public:
    RecordingServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RecordingServer() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::string Path() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    // Everything the client sent so far.
    std::string Got() {
        std::lock_guard<std::mutex> hold(lock_);
        return got_;
    }

private:
    void Serve() {
        const int c = accept(listener_, nullptr, nullptr);
        if (c < 0) return;
        const std::string agree = S({IAC, DO, 44});
        send(c, agree.data(), agree.size(), MSG_NOSIGNAL);
        size_t answered = 0;  // of got_, the part whose settings were answered
        char buf[512];
        for (;;) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            std::lock_guard<std::mutex> hold(lock_);
            got_.append(buf, static_cast<size_t>(n));
            // Each SET-* command 1..5 is answered with its own value (+100).
            for (size_t at; (at = got_.find(S({IAC, SB, 44}), answered)) != std::string::npos;) {
                const size_t end = got_.find(S({IAC, SE}), at);
                if (end == std::string::npos) break;
                std::string answer = got_.substr(at, end + 2 - at);
                const uint8_t command = static_cast<uint8_t>(answer[3]);
                if (command >= 1 && command <= 5) {
                    answer[3] = static_cast<char>(command + 100);
                    send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
                answered = end + 2;
            }
        }
        close(c);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::string got_;
};

// An rfc2217:// open first empties the server's buffers (PURGE-DATA), then asks for the
// settings; DTR, RTS and a break each go to the server as their SET-CONTROL.
TEST(NetworkPort, ModemLinesAndBreakGoToTheServer) {
    RecordingServer server;
    DWORD error = 0;
    DCB wanted = Settings(115200, 8, NOPARITY, ONESTOPBIT, FLOW_NONE);
    wanted.fDtrControl = DTR_CONTROL_DISABLE;
    const HANDLE h = OpenNetwork(server.Path(), wanted, &error);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << platform::FailureDetail();
    const std::string atOpen = server.Got();
    const size_t purge = atOpen.find(S({IAC, SB, 44, 12, 3, IAC, SE}));
    ASSERT_NE(purge, std::string::npos);
    EXPECT_LT(purge, atOpen.find(S({IAC, SB, 44, 1})));
    EXPECT_NE(atOpen.find(S({IAC, SB, 44, 5, 12, IAC, SE})), std::string::npos) << "DTR off";
    EXPECT_NE(atOpen.find(S({IAC, SB, 44, 5, 14, IAC, SE})), std::string::npos) << "RTS on";
    struct Row {
        DWORD function;
        int value;
    };
    const Row rows[] = {{SETDTR, 11}, {CLRDTR, 12}, {SETRTS, 14}, {CLRRTS, 15}, {SETBREAK, 8}, {CLRBREAK, 9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const size_t before = server.Got().size();
        ASSERT_TRUE(EscapeCommFunction(h, row.function));
        const std::string expected = S({IAC, SB, 44, 5, row.value, IAC, SE});
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (server.Got().size() < before + expected.size() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(server.Got().substr(before), expected);
    }
    DCB got{};
    ASSERT_TRUE(GetCommState(h, &got));
    EXPECT_EQ(got.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(got.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    CloseHandle(h);
}

// The server goes away mid-stream: the bytes that came first are shown and logged, the loss
// is said once, and once the server is back the port opens again by itself (at most one
// attempt a second); the log holds every byte once, across the gap.
TEST(NetworkPort, ADroppedConnectionIsAPulledAdapter) {
    Pty device;
    Ser2net server(device.Path());
    const std::string path = server.Rfc2217();
    std::unique_ptr<Program> program = StartOn(path, true);
    ASSERT_GT(TickUntil(*program, Open, 10), 0) << platform::FailureDetail();
    TempDir scratch;
    const std::string log = scratch.File("capture.log");
    program->LogTo(log);
    ASSERT_TRUE(device.Send(std::string("before the drop\r\n")));
    ASSERT_GT(TickUntil(*program, [] { return History().find(u"drop") != std::u16string::npos; }, 10), 0);

    const std::u16string opened = u"\nÖffne " + Named(path, true) + u" 8N1\rPort geöffnet.\r";
    const std::u16string lost = u"\nVerbindung zu COM1: getrennt!\r";
    SetHistory(u"");
    server.Stop();
    ASSERT_GT(TickUntil(*program, [] { return !Open(); }, 10), 0);
    EXPECT_EQ(History(), lost);
    // Away a while: said once, nothing more.
    TickUntil(*program, [] { return false; }, 2);
    EXPECT_EQ(History(), lost);

    ASSERT_TRUE(server.Start());
    ASSERT_GT(TickUntil(*program, Open, 15), 0) << "the port never opened again";
    EXPECT_EQ(History(), lost + opened);
    ASSERT_TRUE(device.Send(std::string("after the return\r\n")));
    ASSERT_GT(TickUntil(*program, [] { return History().find(u"return") != std::u16string::npos; }, 10), 0);
    program->Command(ID_CLOSE_LOGFILE);
    EXPECT_EQ(ReadFileBytes(log), "before the drop\r\nafter the return\r\n");
}

}  // namespace
