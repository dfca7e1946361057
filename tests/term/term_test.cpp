// kavlon-term in a real terminal (tmux), with pseudo-terminals as its serial devices: what
// it shows, what the keys and the mouse do, the menus, boxes and dialogs, logging, resizing,
// and leaving (the log's pending bytes written, the terminal given back as it was found).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>

#include "line_speed.h"
#include "pty.h"
#include "support/files.h"
#include "support/lrzsz_peer.h"
#include "support/ser2net.h"
#include "tmux.h"

namespace {

using termtest::Screen;
using termtest::Session;

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// How a cell shows a unit of the history: Latin-1 as itself, every other unit as the
// placeholder (U+FFFD).
std::string Shown(uint8_t unit) {
    const bool asItself = (unit >= 0x20 && unit <= 0x7E) || unit >= 0xA0;
    return termtest::Encode(std::u32string(1, asItself ? char32_t(unit) : U'\uFFFD'));
}

// Walks a row of `capture-pane -e`: each SGR sequence (ESC [ ... m) goes to `sgr` as its
// numbers (none: 0), each other character to `cell`; other sequences are skipped.
void WalkRow(const std::string& line, const std::function<void(const std::vector<int>&)>& sgr,
             const std::function<void(char32_t)>& cell) {
    const std::u32string text = termtest::Decode(line);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != U'\x1b' || i + 1 >= text.size() || text[i + 1] != U'[') {
            cell(text[i]);
            continue;
        }
        size_t end = i + 2;
        while (end < text.size() && !(text[end] >= U'@' && text[end] <= U'~')) ++end;
        if (end < text.size() && text[end] == U'm') {
            std::vector<int> numbers;
            std::istringstream in(termtest::Encode(text.substr(i + 2, end - i - 2)));
            std::string v;
            while (std::getline(in, v, ';')) numbers.push_back(v.empty() ? 0 : std::stoi(v));
            if (numbers.empty()) numbers.push_back(0);
            sgr(numbers);
        }
        i = end;
    }
}

// A row of `capture-pane -e` as cells with the attributes tmux reports.
struct AttrCell {
    char32_t ch;
    bool underline;
    bool reverse;
    bool other;  // any other attribute or colour
};
std::vector<AttrCell> ParseAttributes(const std::string& line) {
    std::vector<AttrCell> cells;
    bool underline = false, reverse = false, other = false;
    WalkRow(
        line,
        [&](const std::vector<int>& numbers) {
            for (const int v : numbers) {
                if (v == 0)
                    underline = reverse = other = false;
                else if (v == 4)
                    underline = true;
                else if (v == 24)
                    underline = false;
                else if (v == 7)
                    reverse = true;
                else if (v == 27)
                    reverse = false;
                else
                    other = true;
            }
        },
        [&](char32_t ch) { cells.push_back({ch, underline, reverse, other}); });
    return cells;
}

// A row of `capture-pane -e` as cells with their colours: a terminal colour number, or -1
// for the terminal's own.
struct ColourCell {
    char32_t ch;
    int fg;
    int bg;
};
std::vector<ColourCell> ParseColours(const std::string& line) {
    std::vector<ColourCell> cells;
    int fg = -1, bg = -1;
    WalkRow(
        line,
        [&](const std::vector<int>& p) {
            for (size_t k = 0; k < p.size(); ++k) {
                const int c = p[k];
                if (c == 0) fg = bg = -1;
                else if (c >= 30 && c <= 37) fg = c - 30;
                else if (c >= 90 && c <= 97) fg = c - 90 + 8;
                else if (c == 39) fg = -1;
                else if (c >= 40 && c <= 47) bg = c - 40;
                else if (c >= 100 && c <= 107) bg = c - 100 + 8;
                else if (c == 49) bg = -1;
                else if ((c == 38 || c == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                    (c == 38 ? fg : bg) = p[k + 2];
                    k += 2;
                }
            }
        },
        [&](char32_t ch) { cells.push_back({ch, fg, bg}); });
    return cells;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class KavlonTerm : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(termtest::Run({"tmux", "-V"}), 0)
            << "these tests need tmux as their terminal (apt-get install tmux)";
        ASSERT_TRUE(line_.ok());
        ASSERT_TRUE(line2_.ok());
    }

    // kavlon-term with COM1 the first pty (or `com1`), COM2 the second, COM3 and COM4 absent.
    // With `readLineAfterExit` the shell reads a line from the terminal after the program.
    std::unique_ptr<Session> Start(int width = 100, int height = 30, std::string com1 = {},
                                   bool readLineAfterExit = false) {
        Session::Options options;
        options.width = width;
        options.height = height;
        options.readLineAfterExit = readLineAfterExit;
        options.environment = {"KAVLON_COM1=" + (com1.empty() ? line_.Path() : com1),
                               "KAVLON_COM2=" + line2_.Path(), "KAVLON_COM3=/nonexistent/COM3",
                               "KAVLON_COM4=/nonexistent/COM4"};
        auto session = std::make_unique<Session>(options);
        EXPECT_TRUE(session->Started()) << "tmux did not start a session";
        return session;
    }
    // Started, with the port open and the command bar in place.
    std::unique_ptr<Session> StartReady(int width = 100, int height = 30,
                                        bool readLineAfterExit = false) {
        auto session = Start(width, height, {}, readLineAfterExit);
        session->WaitFor([](const Screen& s) { return s.Has("Port geöffnet.") && s.Has("COM1:"); },
                         "the start screen");
        return session;
    }

    // Chooses File > New Logfile, types `name` into the save dialog, and starts logging.
    // Returns the log's path (the default extension added).
    std::string StartLogging(Session& s, const std::string& name) {
        s.Keys({"M-f"});
        s.WaitForText("Open Logfile");
        s.Keys({"n"});
        s.WaitForText("Select LogFile");
        s.Keys({"C-u"});
        s.Type(s.Dir() + "/" + name);
        s.Keys({"Enter"});
        const std::string path = s.Dir() + "/" + name + ".log";
        s.WaitForText("New Logfile = " + path);
        s.Keys({"M-l"});
        s.WaitForText("Start Logging");
        s.Keys({"s"});
        s.WaitForText("ist aktiviert.");
        return path;
    }

    // Sends lines "L01" .. "Ln" from the far end and waits until the last is shown.
    void SendLines(Session& s, int count) {
        std::string data;
        char line[16];
        for (int i = 1; i <= count; ++i) {
            std::snprintf(line, sizeof line, "L%02d\r\n", i);
            data += line;
        }
        line_.Send(data);
        std::snprintf(line, sizeof line, "L%02d", count);
        const std::string last = line;
        s.WaitFor([&](const Screen& screen) { return screen.Text(-2) == last; },
                  last + " at the bottom");
    }

    // Transfer > Send by XMODEM... (`letter` "x") or YMODEM ("y"), with `path` typed into
    // the open dialog.
    void ChooseToSend(Session& s, const std::string& letter, const std::string& path) {
        s.Keys({"M-t"});
        s.WaitForText("Send by XMODEM...");
        s.Keys({letter});
        s.WaitForText("File name:");
        s.Keys({"C-u"});
        s.Type(path);
        s.Keys({"Enter"});
    }

    Pty line_{0};
    Pty line2_{0};
};

// The cells shown in reverse in the row that holds `text` (a box's focused button).
std::string Reversed(const Session& s, const std::string& text) {
    for (const std::string& line : Lines(s.CaptureEscapes())) {
        const std::vector<AttrCell> cells = ParseAttributes(line);
        std::u32string row, reversed;
        for (const AttrCell& c : cells) {
            row += c.ch;
            if (c.reverse) reversed += c.ch;
        }
        if (termtest::Encode(row).find(text) != std::string::npos)
            return termtest::Encode(reversed);
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// What the terminal shows

TEST_F(KavlonTerm, StartsWithThePortOpenAndTheBarOnTop) {
    auto s = StartReady();
    const Screen screen = s->Capture();
    EXPECT_EQ(screen.Text(-3), "Öffne COM1: 8N1");
    EXPECT_EQ(screen.Text(-2), "Port geöffnet.");
    EXPECT_EQ(screen.Text(-1), "");
    const std::string bar = screen.Text(0);
    for (const char* part :
         {"File", "Logging", "Port", "Transfer", "View", "Help", "9600 Baud", "COM1:"})
        EXPECT_NE(bar.find(part), std::string::npos) << part << " in: " << bar;
    EXPECT_LT(bar.find("Help"), bar.find("9600 Baud"));
    EXPECT_LT(bar.find("9600 Baud"), bar.find("COM1:"));

    // The whole bar in reverse video, the menus' mnemonic letters underlined.
    const std::vector<AttrCell> cells = ParseAttributes(Lines(s->CaptureEscapes())[0]);
    std::u32string underlined;
    for (size_t c = 0; c + 1 < cells.size(); ++c) {
        EXPECT_TRUE(cells[c].reverse) << "column " << c;
        if (cells[c].underline) underlined += cells[c].ch;
    }
    EXPECT_EQ(underlined, U"FLPTVH");

    // The scroll bar: arrows at both ends, the thumb at the newest line (position 200).
    EXPECT_EQ(screen.Bar(0), U'▲');
    EXPECT_EQ(screen.Bar(-1), U'▼');
    EXPECT_EQ(screen.Thumb(), screen.Height() - 2);
}

TEST_F(KavlonTerm, ShowsReceivedLinesAsTheWindowDoes) {
    struct Row {
        const char* name;
        std::string received;
        std::vector<std::string> bottom;  // the rows at the bottom, last row last
    };
    const std::string digits100 =
        "0123456789012345678901234567890123456789012345678901234567890123456789"
        "012345678901234567890123456789";
    const Row rows[] = {
        {"CR LF ends lines", "one\r\ntwo\r\n", {"one", "two", ""}},
        {"a lone CR starts a line, LF and other controls are dropped",
         "a\rb\nc\x01\x1b"
         "d\r\n",
         {"a", "bcd", ""}},
        {"a line wraps after 82 columns",
         digits100 + "\r\n",
         {digits100.substr(0, 82), digits100.substr(82), ""}},
        {"a line without its end stays at the bottom", "tail", {digits100.substr(82), "tail"}},
    };
    auto s = StartReady();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        line_.Send(r.received);
        s->WaitFor(
            [&](const Screen& screen) {
                const int n = static_cast<int>(r.bottom.size());
                for (int i = 0; i < n; ++i)
                    if (screen.Text(i - n) != r.bottom[static_cast<size_t>(i)]) return false;
                return true;
            },
            "the received lines at the bottom");
    }
}

TEST_F(KavlonTerm, EveryByteValueIsShownAsItselfOrAPlaceholderAndNeverDrivesTheTerminal) {
    auto s = StartReady();
    const std::string title = s->Format("#{pane_title}");
    const std::string modes = s->Format("#{cursor_flag}#{insert_flag}#{wrap_flag}#{origin_flag}");
    std::vector<uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    // Sequences that would set the title, clear the screen, colour the text, reset the
    // terminal, move and show the cursor and switch to insert mode if they were written to
    // it as they came.
    const std::string attack =
        "\x1b]2;TAKEN\x07\x9b"
        "2J\x1b[31mRED\x1b"
        "c\x9b"
        "1;1H\x1b[?25h\x9b"
        "4h\r\n";
    line_.Send(all);
    line_.Send("\r\n" + attack);

    // 0x00..0x1F are controls (CR ends the first, empty line); 0x20..0xFF come on one line,
    // wrapped after 82 units; the pump shows units above 0xFC as '.'.
    std::vector<std::string> expected(3);
    for (int b = 0x20; b <= 0xFF; ++b) {
        const std::string cell = b > 0xFC ? "." : Shown(static_cast<uint8_t>(b));
        expected[static_cast<size_t>((b - 0x20) / 82)] += cell;
    }
    const std::string attackShown =
        "]2;TAKEN" + Shown(0x9B) + "2J[31mREDc" + Shown(0x9B) + "1;1H[?25h" + Shown(0x9B) + "4h";
    s->WaitFor(
        [&](const Screen& screen) {
            return screen.Text(-6) == "" && screen.Text(-5) == expected[0] &&
                   screen.Text(-4) == expected[1] && screen.Text(-3) == expected[2] &&
                   screen.Text(-2) == attackShown && screen.Text(-1) == "";
        },
        "every byte value, then the would-be control sequences as text");

    // Nothing reached the terminal: the start lines are still there (no clear), the title
    // and the terminal's modes are unchanged, and the view's rows carry no attribute.
    const Screen screen = s->Capture();
    EXPECT_TRUE(screen.Has("Port geöffnet."));
    EXPECT_EQ(s->Format("#{pane_title}"), title);
    EXPECT_EQ(s->Format("#{cursor_flag}#{insert_flag}#{wrap_flag}#{origin_flag}"), modes);
    EXPECT_EQ(s->Format("#{alternate_on}"), "1");
    const std::vector<std::string> lines = Lines(s->CaptureEscapes());
    ASSERT_EQ(static_cast<int>(lines.size()), screen.Height());
    for (int row = 1; row < screen.Height(); ++row) {
        const std::vector<AttrCell> cells = ParseAttributes(lines[static_cast<size_t>(row)]);
        for (size_t c = 0; c < cells.size() && c + 1 < static_cast<size_t>(screen.width); ++c)
            EXPECT_TRUE(!cells[c].underline && !cells[c].reverse && !cells[c].other)
                << "row " << row << " column " << c;
    }
    for (int row = 1; row < screen.Height(); ++row) {
        for (char32_t c : screen.Row(row).substr(0, static_cast<size_t>(screen.width - 1))) {
            const bool latin1 = (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF);
            EXPECT_TRUE(latin1 || c == U'\uFFFD')
                << "row " << row << " shows U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

// Lines in colours and text past Latin-1, put into the history as the pump appends them:
// the colours show as the nearest the terminal has (none without colours), characters one
// cell wide show as themselves, and every other unit as the placeholder, one cell a unit.
TEST_F(KavlonTerm, HistoryColoursAndCharactersPastLatin1Show) {
    struct Span {
        size_t from, to;  // columns of the coloured row
        int fg, bg;       // the terminal's colour numbers; -1 its own
    };
    struct Row {
        const char* name;
        std::string terminal;
        std::vector<Span> spans;
    };
    // The row: "red" in xterm's red, " own " in the view's colours, "on blue" white on blue,
    // " ", "orange" (no colour of the sixteen), then nothing.
    const Row rows[] = {
        {"256 colours: the sixteen as themselves, orange from the cube",
         termtest::TerminalType(),
         {{0, 3, 1, -1}, {3, 8, -1, -1}, {8, 15, 15, 4}, {15, 16, -1, -1}, {16, 22, 208, -1},
          {22, 40, -1, -1}}},
        {"8 colours: the nearest of them", "screen",
         {{0, 3, 1, -1}, {3, 8, -1, -1}, {8, 15, 7, 4}, {15, 16, -1, -1}, {16, 22, 3, -1},
          {22, 40, -1, -1}}},
        {"no colours", "xterm-mono", {{0, 40, -1, -1}}},
    };
    const std::string placeholder = termtest::Encode(U"\uFFFD");
    const std::string unicode = "Привет αβγ ─";
    const std::string unsafe = "C1[" + placeholder + "] CJK[" + placeholder + "] pair[" +
                               placeholder + placeholder + "] c" + placeholder + " bidi[" +
                               placeholder + "]";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Session::Options options;
        options.program = KAVLON_TERM_COLOURED;
        options.terminal = r.terminal;
        options.environment = {"KAVLON_COM1=" + line_.Path(), "KAVLON_COM2=/nonexistent/COM2",
                               "KAVLON_COM3=/nonexistent/COM3", "KAVLON_COM4=/nonexistent/COM4"};
        Session s(options);
        ASSERT_TRUE(s.Started());
        s.WaitFor(
            [&](const Screen& screen) {
                return screen.Text(-4) == "red own on blue orange" &&
                       screen.Text(-3) == unicode && screen.Text(-2) == unsafe &&
                       screen.Text(-1) == "";
            },
            "the coloured line, the Cyrillic line and the placeholders");

        const std::vector<std::string> lines = Lines(s.CaptureEscapes());
        ASSERT_EQ(static_cast<int>(lines.size()), s.Height());
        const std::vector<ColourCell> cells = ParseColours(lines[lines.size() - 4]);
        ASSERT_GE(cells.size(), 40u);
        for (const Span& span : r.spans) {
            for (size_t c = span.from; c < span.to; ++c) {
                EXPECT_EQ(cells[c].fg, span.fg) << "column " << c;
                EXPECT_EQ(cells[c].bg, span.bg) << "column " << c;
            }
        }
        // The other rows of the view carry no colour.
        for (int row = 1; row < s.Height(); ++row) {
            if (row == s.Height() - 4) continue;
            const std::vector<ColourCell> plain = ParseColours(lines[static_cast<size_t>(row)]);
            for (size_t c = 0; c + 1 < plain.size() && c + 1 < static_cast<size_t>(s.Width()); ++c)
                EXPECT_TRUE(plain[c].fg == -1 && plain[c].bg == -1)
                    << "row " << row << " column " << c;
        }
        s.Keys({"M-x"});
        EXPECT_EQ(s.WaitExit(), 0);
    }
}

// A device's coloured log from the line, with ANSI Colours and New Line on LF chosen from
// the View menu: each line in the terminal's colour for it (bold red as bright red, a colour
// of the 256 as itself, 24-bit orange from the cube), the prompts in the terminal's own, and
// no escape text: neither the colours' sequences nor the cursor query after the prompt.
TEST_F(KavlonTerm, AColouredLogFromTheLineShowsInColoursWithoutEscapeText) {
    // The log's rows, the prompt first and last; the colours the terminal shows them in.
    const std::string texts[] = {"root@dev:~#",         "I (123) boot: ok", "E (124) fail",
                                 "W (125) 256 colours", "D (126) 24-bit",   "root@dev:~#"};
    struct Row {
        const char* name;
        std::string terminal;
        int fg[6];  // the terminal's colour numbers, one a row; -1 its own
    };
    // The history holds the colours as the window shows them on white (green a deep green,
    // bold red a light red); the terminal shows the nearest it has.
    const Row rows[] = {
        {"256 colours", termtest::TerminalType(), {-1, 28, 160, 33, 208, -1}},
        {"8 colours", "screen", {-1, 2, 1, 6, 3, -1}},
        {"no colours", "xterm-mono", {-1, -1, -1, -1, -1, -1}},
    };
    const int n = static_cast<int>(std::size(texts));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Session::Options options;
        options.terminal = r.terminal;
        options.environment = {"KAVLON_COM1=" + line_.Path(), "KAVLON_COM2=/nonexistent/COM2",
                               "KAVLON_COM3=/nonexistent/COM3", "KAVLON_COM4=/nonexistent/COM4"};
        Session s(options);
        ASSERT_TRUE(s.Started());
        s.WaitForText("Port geöffnet.");
        for (const char* letter : {"c", "l"}) {
            s.Keys({"M-v"});
            s.WaitForText("ANSI Colours");
            s.Keys({letter});
            s.WaitForGone("Scroll-back...");
        }
        line_.Send(std::string("root@dev:~# \x1b[6n\n"
                               "\x1b[0;32mI (123) boot: ok\x1b[0m\n"
                               "\x1b[1;31mE (124) fail\x1b[0m\n"
                               "\x1b[38;5;33mW (125) 256 colours\x1b[0m\n"
                               "\x1b[38;2;255;128;0mD (126) 24-bit\x1b[0m\n"
                               "root@dev:~# \x1b[6n"));
        s.WaitFor(
            [&](const Screen& screen) {
                for (int i = 0; i < n; ++i)
                    if (screen.Text(i - n) != texts[i]) return false;
                return true;
            },
            "the log's lines at the bottom, without escape text");
        const Screen shown = s.Capture();
        EXPECT_FALSE(shown.Has("[6n"));
        EXPECT_FALSE(shown.Has("[0;32m"));
        EXPECT_FALSE(shown.Has("[0m"));

        const std::vector<std::string> lines = Lines(s.CaptureEscapes());
        ASSERT_EQ(static_cast<int>(lines.size()), s.Height());
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(texts[i]);
            const std::vector<ColourCell> cells =
                ParseColours(lines[lines.size() - static_cast<size_t>(n - i)]);
            ASSERT_GE(cells.size(), texts[i].size() + 2);
            for (size_t c = 0; c < texts[i].size(); ++c) {
                EXPECT_EQ(cells[c].fg, r.fg[i]) << "column " << c;
                EXPECT_EQ(cells[c].bg, -1) << "column " << c;
            }
            // Nothing after the text is coloured (the query left no mark either).
            for (size_t c = texts[i].size() + 1; c + 1 < cells.size() && c + 1 < size_t(s.Width());
                 ++c)
                EXPECT_TRUE(cells[c].fg == -1 && cells[c].bg == -1) << "column " << c;
        }
        s.Keys({"M-x"});
        EXPECT_EQ(s.WaitExit(), 0);
    }
}

TEST_F(KavlonTerm, HexDisplayThroughTheMenuWithItsCheckMark) {
    auto s = StartReady();
    s->Keys({"M-l"});
    s->WaitForText("do  HexDump");
    EXPECT_FALSE(s->Capture().Has("√ do  HexDump"));
    s->Keys({"h"});
    s->WaitForGone("do  HexDump");
    line_.Send(std::vector<uint8_t>{'A', 'B', 0x00, 0x7F, 0x9B, 0xFF, '\r', '\n'});
    s->WaitFor([](const Screen& screen) { return screen.Text(-1) == "41 42 00 7F 9B FF 0D 0A"; },
               "the bytes in hex");
    s->Keys({"M-l"});
    s->WaitForText("√ do  HexDump");
}

// The Port menu: RTS greyed (dim, and choosing it does nothing) under RTS/CTS flow, DTR
// switched with its check mark.
TEST_F(KavlonTerm, PortMenuGreysRtsUnderRtsCtsFlowAndSwitchesDtr) {
    Session::Options options;
    options.environment = {"KAVLON_COM1=" + line_.Path(), "KAVLON_COM2=/nonexistent/COM2",
                           "KAVLON_COM3=/nonexistent/COM3", "KAVLON_COM4=/nonexistent/COM4"};
    options.arguments = {"--flow", "rtscts"};
    Session s(options);
    ASSERT_TRUE(s.Started());
    s.WaitForText("Port geöffnet.");
    s.Keys({"M-p"});
    s.WaitForText("Send Break");
    Screen screen = s.Capture();
    EXPECT_FALSE(screen.Has("√ DTR")) << screen.Dump();
    const std::vector<std::string> lines = Lines(s.CaptureEscapes());
    // Dim (another attribute than reverse and underline) on RTS's row alone.
    for (const char* item : {"RTS", "DTR"}) {
        SCOPED_TRACE(item);
        const int row = screen.Find(item);
        const int col = screen.Column(item);
        ASSERT_GE(row, 0);
        const std::vector<AttrCell> cells = ParseAttributes(lines[static_cast<size_t>(row)]);
        ASSERT_GT(cells.size(), static_cast<size_t>(col));
        EXPECT_EQ(cells[static_cast<size_t>(col)].other, std::string(item) == "RTS");
    }
    s.Keys({"r"});  // greyed: the menu stays open, nothing is chosen
    s.Keys({"d"});
    s.WaitForGone("Send Break");
    s.Keys({"M-p"});
    s.WaitForText("√ DTR");
    EXPECT_TRUE(s.Capture().Has("√ RTS"));
}

// ---------------------------------------------------------------------------------------
// Keys

// A network port (here raw TCP through a real ser2net, as COM1:) works in kavlon-term as in
// the window: the open names the endpoint and says the line is raw, received lines show,
// typed keys reach the device behind the server.
TEST_F(KavlonTerm, ANetworkPortOpensAndCarriesTheLine) {
    Ser2net server(line_.Path());
    ASSERT_TRUE(server.running());
    auto s = Start(100, 30, server.Raw());
    const std::string opening = "Öffne COM1: = " + server.Raw() + " raw";
    s->WaitFor([&](const Screen& sc) { return sc.Text(-3) == opening && sc.Text(-2) == "Port geöffnet."; },
               "the network port open");
    line_.Send(std::string("over the network\r\n"));
    s->WaitFor([](const Screen& sc) { return sc.Text(-2) == "over the network"; }, "the received line");
    s->Type("q");
    EXPECT_EQ(Text(line_.Receive(1, 30000)), "q");
}

TEST_F(KavlonTerm, TypedKeysReachTheLineAsInTheWindow) {
    struct Row {
        const char* name;
        std::vector<std::string> keys;  // tmux key names; empty: `literal` is typed
        std::string literal;
        std::string sent;  // what the far end receives
    };
    const Row rows[] = {
        {"a letter", {}, "a", "a"},
        {"a-umlaut as one byte", {}, "ä", "\xE4"},
        {"Enter is CR", {"Enter"}, "", "\r"},
        {"Ctrl+C", {"C-c"}, "", "\x03"},
        {"Ctrl+Z", {"C-z"}, "", "\x1A"},
        {"Tab", {"Tab"}, "", "\t"},
        {"Backspace types 0x08", {"BSpace"}, "", "\x08"},
        {"Escape", {"Escape"}, "", "\x1B"},
        {"Ctrl+J (LF) is not sent", {"C-j"}, "", ""},
        {"Alt with a letter types nothing", {"M-a"}, "", ""},
        {"Up only scrolls", {"Up"}, "", ""},
        {"F5 does nothing", {"F5"}, "", ""},
        {"a key sequence of no known key types nothing",
         {"-H", "1b", "5b", "39", "39", "7a"},
         "",
         ""},
    };
    auto s = StartReady();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.keys.empty()) {
            s->Type(r.literal);
        } else {
            s->Keys(r.keys);
        }
        std::vector<uint8_t> got;
        // A key read right after ESC would be Alt with it: the next key waits for the first.
        if (!r.sent.empty()) got = line_.Receive(r.sent.size(), 30000);
        s->Type(".");
        const std::vector<uint8_t> rest = line_.Receive(1, 30000);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(Text(got), r.sent + ".");
    }
}

TEST_F(KavlonTerm, ScrollKeysAltAndTheScrollBarMoveTheViewAndTheThumb) {
    enum Thumb { AtBottom, NotLower, Higher, AtTop };
    struct Row {
        const char* name;
        std::function<void(Session&, const Screen&)> act;  // from the newest line
        std::string bottom;                                // the bottom row of the view afterwards
        Thumb thumb;
    };
    auto keys = [](std::vector<std::string> k) {
        return [k](Session& s, const Screen&) { s.Keys(k); };
    };
    const Row rows[] = {
        {"Up: one line", keys({"Up"}), "L60", NotLower},
        {"Up twice", keys({"Up", "Up"}), "L59", NotLower},
        {"Alt+Up: ten lines", keys({"M-Up"}), "L51", Higher},
        {"Alt+Up twice and Down", keys({"M-Up", "M-Up", "Down"}), "L42", Higher},
        {"Alt+Up and Alt+Down", keys({"M-Up", "M-Down"}), "", AtBottom},
        {"Home: the oldest text", keys({"Home"}), "", AtTop},
        {"the bar's up arrow: a line",
         [](Session& s, const Screen& sc) { s.Click(0, sc.width - 1); }, "L60", NotLower},
        {"the bar's track above the thumb: a page",
         [](Session& s, const Screen& sc) { s.Click(sc.Thumb() - 3, sc.width - 1); }, "L53",
         Higher},
    };
    auto s = StartReady();
    SendLines(*s, 60);
    const int newestThumb = s->Capture().Thumb();
    EXPECT_EQ(newestThumb, s->Height() - 2);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        s->Keys({"End"});
        s->WaitFor([&](const Screen& sc) { return sc.Text(-1).empty() && sc.Text(-2) == "L60"; },
                   "the newest line");
        r.act(*s, s->Capture());
        if (r.thumb == AtTop) {
            s->WaitFor([](const Screen& sc) { return sc.Thumb() == 1; }, "the thumb at the top");
            EXPECT_FALSE(s->Capture().Has("L60"));
            continue;
        }
        s->WaitFor([&](const Screen& sc) { return sc.Text(-1) == r.bottom; },
                   "\"" + r.bottom + "\" at the bottom");
        const int thumb = s->Capture().Thumb();
        if (r.thumb == AtBottom) {
            EXPECT_EQ(thumb, newestThumb);
        } else if (r.thumb == NotLower) {
            EXPECT_LE(thumb, newestThumb);
        } else {
            EXPECT_LT(thumb, newestThumb);
        }
    }
}

TEST_F(KavlonTerm, AltWithTheCursorKeysUnderEachTerminalDescription) {
    // screen's description lacks the modified cursor keys (kUP3): the sequences tmux sends
    // for them are read as xterm defines them.
    for (const char* type : {"tmux-256color", "screen-256color", "xterm-256color"}) {
        SCOPED_TRACE(type);
        if (termtest::Run({"infocmp", type}) != 0) continue;  // not on this machine
        Session::Options options;
        options.environment = {"KAVLON_COM1=" + line_.Path()};
        options.terminal = type;
        Session s(options);
        ASSERT_TRUE(s.Started());
        s.WaitForText("Port geöffnet.");
        SendLines(s, 30);
        s.Keys({"M-Up"});
        s.WaitFor([](const Screen& sc) { return sc.Text(-1) == "L21"; }, "ten lines back");
        s.Keys({"M-Down", "Up"});
        s.WaitFor([](const Screen& sc) { return sc.Text(-1) == "L30"; }, "one line back");
        s.Keys({"F10"});
        s.WaitForText("Open Logfile");
        s.Keys({"Escape"});
        s.WaitForGone("Open Logfile");
        s.Type(".");
        EXPECT_EQ(Text(line_.Receive(1, 30000)), ".");  // nothing else was typed
    }
}

// ---------------------------------------------------------------------------------------
// Pasting

// The terminal marks a paste (bracketed paste) and the program takes it whole, typing it a
// piece per tick with its line ends (CR LF, LF, CR) as CR. Escape sequences in it are text,
// never keys; each row ends with a typed key, which must come after the whole paste.
TEST_F(KavlonTerm, APasteReachesTheLineExactlyWithItsLineEndsAsCR) {
    std::string lines, linesSent;
    for (int i = 0; lines.size() < 60000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of a long paste";
        lines += line + "\n";
        linesSent += line + "\r";
    }
    struct Row {
        const char* name;
        std::string text;
        bool keepLineFeeds;  // the terminal sends LF as it is (else as CR, as tmux does)
        std::string sent;    // what the far end receives
    };
    const Row rows[] = {
        {"line ends as the terminal sends them", "one\ntwo\n", false, "one\rtwo\r"},
        {"LF becomes CR", "a\nb\n", true, "a\rb\r"},
        {"CR LF becomes one CR", "a\r\nb", true, "a\rb"},
        {"Latin-1 as one byte each", "äöü", false, "\xE4\xF6\xFC"},
        {"escape sequences and a cut end mark are text", "x\x1b[Ay\x1b[201z", false,
         "x\x1b[Ay\x1b[201z"},
        {"ESC at its end", "q\x1b", false, "q\x1b"},
        {"long, over many reads", lines, false, linesSent},
    };
    auto s = StartReady();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        s->Paste(r.text, r.keepLineFeeds);
        std::vector<uint8_t> got = line_.Receive(r.sent.size(), 60000);
        s->Type(".");
        const std::vector<uint8_t> rest = line_.Receive(1, 30000);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(Text(got), r.sent + ".") << got.size() << " bytes";
    }
}

// Over a box a paste is typed into it key by key: a path pasted into the save dialog.
TEST_F(KavlonTerm, APasteIntoTheSaveDialogIsTypedThere) {
    auto s = StartReady();
    s->Keys({"M-f"});
    s->WaitForText("Open Logfile");
    s->Keys({"n"});
    s->WaitForText("Select LogFile");
    s->Keys({"C-u"});
    const std::string path = s->Dir() + "/pasted";
    s->Paste(path);
    s->Keys({"Enter"});
    s->WaitForText("New Logfile = " + path + ".log");
    s->Type(".");
    EXPECT_EQ(Text(line_.Receive(1, 30000)), ".");
}

// More than 1 MiB would take the line minutes to type and is likely a mistake; the window
// asks, but kavlon-term keeps no more than 1 MiB of a paste, so here it is refused with a
// message as soon as it passes the limit, even when its end mark never comes, and nothing
// of it is sent.
TEST_F(KavlonTerm, APasteOverOneMiBIsRefusedWithAMessageAndNothingSent) {
    struct Row {
        const char* name;
        bool endMarked;  // the terminal marks its end before the message is answered
    };
    const Row rows[] = {{"a paste from the terminal", true},
                        {"a paste whose end mark comes late", false}};
    const std::string big(1024 * 1024 + 1, 'x');
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady();
        if (r.endMarked) {
            s->Paste(big);
        } else {
            s->Keys({"-H", "1b", "5b", "32", "30", "30", "7e"});  // ESC [ 200 ~
            s->Paste(big, false, false);
        }
        s->WaitForText("more than 1 MiB");
        if (!r.endMarked) s->Keys({"-H", "1b", "5b", "32", "30", "31", "7e"});  // ESC [ 201 ~
        s->Keys({"Enter"});
        s->WaitForGone("more than 1 MiB");
        s->Type(".");
        const std::string got = Text(line_.Receive(1, 30000));
        EXPECT_TRUE(got == ".") << got.size() << " bytes, starting " << got.substr(0, 20);
    }
}

// ---------------------------------------------------------------------------------------
// Menus, boxes and dialogs

TEST_F(KavlonTerm, F10AndAltLettersOpenTheMenusAndArrowsWalkOnToTheBoxes) {
    struct Row {
        const char* name;
        std::vector<std::string> keys;
        std::string shows;  // an entry of the menu or list that opened
    };
    const Row rows[] = {
        {"F10 opens File", {"F10"}, "Open Logfile"},
        {"Right walks to Logging", {"F10", "Right"}, "Start Logging"},
        {"and to Port", {"F10", "Right", "Right"}, "Send Break"},
        {"and to Transfer", {"F10", "Right", "Right", "Right"}, "Send Pacing..."},
        {"and to View", {"F10", "Right", "Right", "Right", "Right"}, "Scroll-back..."},
        {"and to Help", {"F10", "Right", "Right", "Right", "Right", "Right"}, "About"},
        {"and to the speed box",
         {"F10", "Right", "Right", "Right", "Right", "Right", "Right"},
         "115200 Baud"},
        {"and to the port box",
         {"F10", "Right", "Right", "Right", "Right", "Right", "Right", "Right"},
         "COM4:"},
        {"Left goes round to the port box", {"F10", "Left"}, "COM4:"},
        {"Alt+L", {"M-l"}, "Input Filter"},
        {"Alt+H", {"M-h"}, "About"},
        {"Alt+P", {"M-p"}, "Send Break"},
        {"Alt+V", {"M-v"}, "ANSI Colours"},
        {"Alt+T", {"M-t"}, "Cancel Transfer"},
    };
    auto s = StartReady();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        s->Keys(r.keys);
        s->WaitForText(r.shows);
        s->Keys({"Escape"});
        s->WaitForGone(r.shows);
    }
}

// Ctrl+F asks for a text in a framed box; Enter brings the newest match above the view to
// the view's bottom row and then the older one, the Newer button the newer one, and "not
// found" is said in the box; with the box closed F3 and Shift+F3 go on.
TEST_F(KavlonTerm, FindBringsTheMatchIntoViewAndF3GoesOn) {
    auto s = StartReady();
    std::string data = "needle one\r\n";
    for (int i = 1; i <= 40; ++i) data += "A" + std::to_string(i) + "\r\n";
    data += "NEEDLE two\r\n";
    for (int i = 1; i <= 40; ++i) data += "B" + std::to_string(i) + "\r\n";
    line_.Send(data);
    s->WaitFor([](const Screen& sc) { return sc.Text(-2) == "B40"; }, "the lines");
    auto bottom = [&](const std::string& text) {
        s->WaitFor([&](const Screen& sc) { return sc.Text(-1) == text; },
                   "\"" + text + "\" at the bottom");
    };
    s->Keys({"C-f"});
    s->WaitForText("Find what:");
    s->Type("Needle");
    s->Keys({"Enter"});
    bottom("NEEDLE two");
    s->Keys({"Enter"});
    bottom("needle one");
    s->Keys({"Enter"});
    s->WaitForText("Nicht gefunden.");
    EXPECT_EQ(s->Capture().Text(-1), "needle one") << "no match moves nothing";
    s->Keys({"Tab", "Tab", "Enter"});  // the Newer button
    bottom("NEEDLE two");
    EXPECT_FALSE(s->Capture().Has("Nicht gefunden.")) << s->Capture().Dump();
    s->Keys({"Escape"});
    s->WaitForGone("Find what:");
    s->Keys({"F3"});
    bottom("needle one");
    s->Keys({"S-F3"});
    bottom("NEEDLE two");
    s->Keys({"End"});
    bottom("");
    EXPECT_EQ(s->Capture().Text(-2), "B40");
    s->Type("q");
    EXPECT_EQ(Text(line_.Receive(1, 30000)), "q") << "the keyboard is the line's again";
}

// An open View menu chooses its items by their marked letters: the switches get their
// check marks, Find opens its box.
TEST_F(KavlonTerm, TheViewMenusLettersChooseItsItems) {
    struct Row {
        const char* letter;
        std::string shows;  // what shows afterwards (a switch: in the menu opened again)
        bool reopen;
    };
    const Row rows[] = {
        {"l", "√ New Line on LF", true}, {"u", "√ UTF-8", true},     {"c", "√ ANSI Colours", true},
        {"t", "√ Time Stamps ", true},   {"f", "Find what:", false},
    };
    auto s = StartReady();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.letter);
        s->Keys({"M-v"});
        s->WaitForText("ANSI Colours");
        s->Keys({r.letter});
        s->WaitForGone("Scroll-back...");
        if (r.reopen) s->Keys({"M-v"});
        s->WaitForText(r.shows);
        s->Keys({"Escape"});
        s->WaitForGone(r.shows);
    }
}

// Port > Settings...: a framed box of fields; Tab walks them, Up and Down change a list,
// Enter is OK. (A pty refuses a framing with parity: the parity shown is put back to None
// and the line is opened with two stop bits, which a pty holds.)
TEST_F(KavlonTerm, PortSettingsAreChosenInAFramedBoxOfFields) {
    auto s = StartReady();
    s->Keys({"M-p"});
    s->WaitForText("Settings...");
    s->Keys({"s"});
    s->WaitForText("Port Settings");
    EXPECT_TRUE(s->Capture().Has("[None")) << "the parity in force";
    EXPECT_TRUE(s->Capture().Has("9600")) << "the speed in force";
    s->Keys({"Tab", "Tab", "Tab", "Down", "Down"});  // device, speed, data bits: parity
    s->WaitForText("[Even");
    s->Keys({"Up", "Up", "Tab", "Down"});  // parity back to None; stop bits: 2
    s->WaitFor([](const Screen& sc) { return sc.Has("[None") && sc.Has("[2"); },
               "parity None, two stop bits");
    s->Keys({"BTab", "BTab", "Tab", "Tab"});  // Shift+Tab goes back, Tab on again
    s->Keys({"Enter"});
    s->WaitForText("Öffne COM1: 8N2");
    s->WaitForGone("Port Settings");
    s->WaitForText("Port geöffnet.");
    EXPECT_TRUE(termtest::TwoStopBits(line_.keeper()));
}

// A wrong speed keeps the box open and its note says why; Escape leaves all as it was.
TEST_F(KavlonTerm, AWrongSpeedInTheSettingsIsToldAndEscapeCancels) {
    auto s = StartReady();
    s->Keys({"M-p"});
    s->WaitForText("Settings...");
    s->Keys({"s"});
    s->WaitForText("Port Settings");
    s->Keys({"Tab", "BSpace", "BSpace", "BSpace", "BSpace"});
    s->Type("4x9");  // the letter does not go into the field
    s->Keys({"Enter"});
    s->WaitForText("Speed: 50 to 4000000 baud");
    EXPECT_TRUE(s->Capture().Has("Port Settings")) << "the box stays";
    EXPECT_TRUE(s->Capture().Has("49 ")) << "digits only";
    s->Keys({"Escape"});
    s->WaitForGone("Port Settings");
    EXPECT_FALSE(s->Capture().Has("8N2"));
    EXPECT_EQ(termtest::LineSpeed(line_.keeper()), 9600u);
}

// Transfer > Send Hex...: a framed box that says what an entry sends, or where it is wrong,
// as it is typed; Enter sends the bytes exactly.
TEST_F(KavlonTerm, SendHexIsAFramedBoxThatShowsTheBytesFirst) {
    auto s = StartReady();
    s->Keys({"M-t"});
    s->WaitForText("Send Hex...");
    s->Keys({"h"});
    s->WaitForText("Bytes in hex");
    s->Type("41 0x42,0d 0G");
    s->WaitForText("Position 13: not a hex digit");
    s->Keys({"BSpace"});
    s->WaitForText("4 bytes: 41 42 0D 00");
    s->Keys({"Enter"});
    s->WaitForGone("Bytes in hex");
    EXPECT_EQ(line_.Receive(4), (std::vector<uint8_t>{0x41, 0x42, 0x0D, 0x00}));
}

// Transfer > Send Text File...: the path typed into the open box, then the line-end check
// box ticked with Space or clicked, and Send; the far end gets the file's bytes, its line
// ends as Enter's (CR) only when the box shows "[x]".
TEST_F(KavlonTerm, SendTextFilesLineEndBoxTicksByKeyboardAndMouse) {
    struct Row {
        const char* name;
        bool mouse;
        std::string shown;  // the box before the user's act
        std::string after;  // and after it
        std::string sent;
    };
    const std::string file = "a\r\nb\nc\rd\r";
    const Row rows[] = {
        {"Space ticks it", false, "[ ] Send line ends", "[x] Send line ends", "a\rb\rc\rd\r"},
        {"a click unticks it", true, "[x] Send line ends", "[ ] Send line ends", file},
    };
    auto s = StartReady();
    const std::string path = s->Dir() + "/send.txt";
    std::ofstream(path, std::ios::binary) << file;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        s->Keys({"M-t"});
        s->WaitForText("Send Hex...");
        s->Keys({"t"});
        s->WaitForText("Send Text File");
        s->Keys({"C-u"});
        s->Type(path);
        s->Keys({"Enter"});
        ASSERT_TRUE(s->WaitForText(r.shown));
        if (r.mouse) {
            const Screen box = s->Capture();
            s->Click(box.Find(r.shown), box.Column(r.shown) + 1);
        } else {
            s->Keys({"Space"});
        }
        ASSERT_TRUE(s->WaitForText(r.after));
        if (r.mouse) {
            const Screen box = s->Capture();
            s->Click(box.Find("Send   >"), box.Column("Send   >"));
        } else {
            s->Keys({"Enter"});
        }
        s->WaitForGone("Send line ends");
        EXPECT_EQ(Text(line_.Receive(r.sent.size())), r.sent);
    }
}

TEST_F(KavlonTerm, MenusByMouse) {
    auto s = StartReady();
    const Screen screen = s->Capture();
    s->Click(0, screen.Column("Logging") + 1);
    s->WaitForText("do  HexDump");
    const Screen menu = s->Capture();
    s->Click(menu.Find("do  HexDump"), menu.Column("do  HexDump") + 2);
    s->WaitForGone("do  HexDump");
    line_.Send("AB\r\n");
    s->WaitFor([](const Screen& sc) { return sc.Text(-1) == "41 42 0D 0A"; }, "hex");
    // A press outside an open menu only closes it.
    s->Click(0, screen.Column("Help") + 1);
    s->WaitForText("About");
    s->Click(15, 50);
    s->WaitForGone("About");
}

TEST_F(KavlonTerm, SpeedAndPortBoxesByKeyboardAndMouseReachTheDevice) {
    struct Row {
        const char* name;
        bool mouse;
        std::vector<std::string> keys;  // opens the box and picks the entry
        std::string open;               // the bar's text of the box (mouse)
        std::string entry;              // the entry to pick
        bool port;
    };
    const Row rows[] = {
        {"speed by keyboard (no B constant)",
         false,
         {"F10", "Right", "Right", "Right", "Right", "Right", "Right", "Down"},
         "",
         "14400 Baud",
         false},
        {"speed by mouse", true, {}, "9600 Baud", "57600 Baud", false},
        {"port by keyboard", false, {"F10", "Left", "Down"}, "", "COM2:", true},
        {"port by mouse", true, {}, "COM1:", "COM2:", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady();
        if (r.mouse) {
            s->Click(0, s->Capture().Column(r.open) + 1);
            s->WaitFor([&](const Screen& sc) { return sc.Find(r.entry) > 0; }, "the box's list");
            const Screen list = s->Capture();
            s->Click(list.Find(r.entry), list.Column(r.entry) + 1);
        } else {
            s->Keys(r.keys);
            s->WaitForText(r.port ? "COM4:" : "115200 Baud");
            s->Keys({"Enter"});
        }
        s->WaitFor([&](const Screen& sc) { return sc.Text(0).find(r.entry) != std::string::npos; },
                   "the choice in the bar");
        if (r.port) {
            s->WaitForText("Öffne COM2: 8N1");
            s->Type("z");
            EXPECT_EQ(Text(line2_.Receive(1, 30000)), "z");
        } else {
            const unsigned speed = static_cast<unsigned>(std::stoul(r.entry));
            s->WaitFor([&](const Screen&) { return termtest::LineSpeed(line_.keeper()) == speed; },
                       "the speed on the device");
            EXPECT_EQ(termtest::LineSpeed(line_.keeper()), speed);
        }
    }
}

// A hand's click is a press and, in a later write, a release. Whatever the press chose,
// the release that follows must not keep the program from its ticks: received bytes show
// without a key being pressed.
TEST_F(KavlonTerm, ReceivedBytesShowWithoutAKeyAfterAChoiceByMouse) {
    struct Row {
        const char* name;
        std::function<void(Session&)> open;                // brings up what is pressed on
        std::function<std::pair<int, int>(const Screen&)> at;  // where the press goes
        std::function<bool(const Screen&)> chosen;           // the press has done its work
        std::string sent;                                  // then from the far end
        std::string bottom;                                // the view's bottom row afterwards
    };
    auto cell = [](const std::string& text, int right) {
        return [text, right](const Screen& sc) {
            return std::pair<int, int>{sc.Find(text), sc.Column(text) + right};
        };
    };
    const Row rows[] = {
        {"a menu item",
         [](Session& s) {
             s.Click(0, s.Capture().Column("Logging") + 1);
             s.WaitForText("do  HexDump");
         },
         cell("do  HexDump", 2), [](const Screen& sc) { return !sc.Has("do  HexDump"); }, "AB",
         "41 42"},
        {"an entry of the speed box",
         [](Session& s) {
             s.Click(0, s.Capture().Column("9600 Baud") + 1);
             s.WaitFor([](const Screen& sc) { return sc.Find("57600 Baud") > 0; }, "the list");
         },
         cell("57600 Baud", 1),
         [](const Screen& sc) {
             return sc.Find("57600 Baud") == 0 && sc.Text(-2) == "Port geöffnet.";
         },
         "AB", "AB"},
        {"the scroll bar's up arrow",
         [](Session&) {}, [](const Screen& sc) { return std::pair<int, int>{0, sc.width - 1}; },
         [](const Screen& sc) { return sc.Text(-1) == "Port geöffnet."; }, "AB\r\n", "AB"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady();
        r.open(*s);
        const auto [row, col] = r.at(s->Capture());
        s->Press(row, col);
        ASSERT_TRUE(s->WaitFor(r.chosen, "the choice made"));
        s->Release(row, col);
        line_.Send(r.sent);
        s->WaitFor([&](const Screen& sc) { return sc.Text(-1) == r.bottom; },
                   "\"" + r.bottom + "\" at the bottom without a key");
    }
}

TEST_F(KavlonTerm, AboutBoxFromItsTemplateEndsByEnterEscapeOrItsOkButton) {
    // Template 103: 125 x 55 dialog units are 31 x 7 cells inside the frame, centred over
    // the 99 x 30 view; its texts where their dialog units put them.
    const std::vector<std::string> box = {
        "┌ About Kavlon ────────────[OK]─┐", "│                               │",
        "│    Kavlon,  Version 1.0       │", "│                               │",
        "│          V.24 Terminal für    │", "│           HP Jornada 710      │",
        "│                               │", "│                               │",
        "└───────────────────────────────┘",
    };
    struct Row {
        const char* name;
        bool click;
        std::string key;
    };
    const Row rows[] = {
        {"Enter", false, "Enter"}, {"Escape", false, "Escape"}, {"its OK button", true, ""}};
    auto s = StartReady();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        s->Keys({"M-?"});
        s->WaitForText("About Kavlon");
        const Screen screen = s->Capture();
        const int top = screen.Find("About Kavlon");
        EXPECT_EQ(top, (30 - 9) / 2);
        for (size_t i = 0; i < box.size(); ++i) {
            const std::u32string& row = screen.Row(top + static_cast<int>(i));
            EXPECT_EQ(termtest::Encode(row.substr((99 - 33) / 2, 33)), box[i]);
        }
        if (r.click) {
            s->Click(top, screen.Column("[OK]") + 1);
        } else {
            s->Keys({r.key});
        }
        s->WaitForGone("About Kavlon");
    }
}

TEST_F(KavlonTerm, MessageBoxWhenThePortCannotBeOpened) {
    struct Row {
        const char* name;
        bool click;
    };
    for (const Row& r : {Row{"Enter", false}, Row{"a click on OK", true}}) {
        SCOPED_TRACE(r.name);
        auto s = Start(100, 30, "/nonexistent/kavlon-test-COM1");
        s->WaitForText("(!) Kann COM Port nicht öffnen");
        const Screen screen = s->Capture();
        EXPECT_TRUE(screen.Has("COM Port Fehler"));
        if (r.click) {
            s->Click(screen.Find("[ OK ]"), screen.Column("[ OK ]") + 2);
        } else {
            s->Keys({"Enter"});
        }
        s->WaitForGone("Kann COM Port");
        s->WaitForText("Öffne COM1: ...Fehler!");
    }
}

// A Yes/No question (here: another file for the YMODEM batch?) offers both buttons, Yes
// focused first; the focus is shown in reverse with the cursor on it. Yes opens the open
// dialog again, No starts the transfer with the one file.
TEST_F(KavlonTerm, AYesNoQuestionIsAnsweredByKeysOrAClick) {
    struct Row {
        const char* name;
        std::vector<std::string> moves;  // keys that move the focus first
        std::string focused;             // the button with the focus then
        std::string press;               // the key that answers, or the button clicked
        bool click;
        bool yes;
    };
    const Row rows[] = {
        {"Enter on the default", {}, "Yes", "Enter", false, true},
        {"y", {}, "Yes", "y", false, true},
        {"j", {}, "Yes", "j", false, true},
        {"n", {}, "Yes", "n", false, false},
        {"Escape", {}, "Yes", "Escape", false, false},
        {"Right, Enter", {"Right"}, "No", "Enter", false, false},
        {"Tab, Space", {"Tab"}, "No", "Space", false, false},
        {"Right, Left, Space", {"Right", "Left"}, "Yes", "Space", false, true},
        {"a click on No", {}, "Yes", "No", true, false},
        {"a click on Yes", {"Right"}, "No", "Yes", true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady();
        const std::string path = s->Dir() + "/a.bin";
        std::ofstream(path) << "data";
        ChooseToSend(*s, "y", path);
        s->WaitForText("1 Datei(en) im Stapel. Eine weitere dazunehmen?");
        s->WaitForText("[ Yes ]  [ No ]");
        if (!r.moves.empty()) s->Keys(r.moves);
        const std::string button = "[ " + r.focused + " ]";
        s->WaitFor([&](const Screen&) { return Reversed(*s, "[ Yes ]") == button; },
                   button + " in reverse");
        const Screen screen = s->Capture();
        EXPECT_EQ(
            s->Format("#{cursor_y} #{cursor_x}"),
            std::to_string(screen.Find(button)) + " " + std::to_string(screen.Column(button) + 2));
        if (r.click) {
            const std::string target = "[ " + r.press + " ]";
            s->Click(screen.Find(target), screen.Column(target) + 2);
        } else {
            s->Keys({r.press});
        }
        s->WaitForGone("dazunehmen?");
        if (r.yes) {
            s->WaitForText("Senden per YMODEM: weitere Datei");
            s->Keys({"Escape"});  // Cancel there sends what was chosen
        }
        s->WaitForText("Sende a.bin per YMODEM: ");
        EXPECT_FALSE(s->Capture().Has("weitere Datei"));
    }
}

// Why a port failed goes to stderr, which is the terminal the screen is drawn on: the line
// waits until the terminal is given back, and then shows the device name's control bytes
// escaped. Here the name would clear the screen and retitle the pane if written raw.
TEST_F(KavlonTerm, AFailedPortsLineWaitsForTheTerminalAndShowsItsControlsEscaped) {
    const std::string com2 = "/nonexistent/\x1b]2;hijacked\x07\x1b[2J\x1b[H-COM2";
    Session::Options options;
    options.environment = {"KAVLON_COM1=" + line_.Path(), "KAVLON_COM2=" + com2,
                           "KAVLON_COM3=/nonexistent/COM3", "KAVLON_COM4=/nonexistent/COM4"};
    Session s(options);
    ASSERT_TRUE(s.Started());
    s.WaitFor([](const Screen& sc) { return sc.Has("Port geöffnet."); }, "the start screen");
    const std::string title = s.Format("#{pane_title}");
    s.Keys({"F10", "Left", "Down"});
    s.WaitForText("COM4:");
    s.Keys({"Enter"});
    s.WaitForText("Öffne COM2: ...Fehler!");
    line_.Send("after\r\n");  // a tick later, to be sure the screen is as it stays
    const Screen screen = s.Capture();
    EXPECT_EQ(screen.Text(0).rfind(" File  Logging  Port  Transfer  View  Help", 0), 0u) << screen.Dump();
    EXPECT_FALSE(screen.Has("cannot open")) << screen.Dump();
    EXPECT_FALSE(screen.Has("hijacked")) << screen.Dump();
    EXPECT_EQ(s.Format("#{pane_title}"), title);

    s.Keys({"M-x"});
    EXPECT_EQ(s.WaitExit(), 0);
    // The pane with its history: tmux's "Pane is dead" at the bottom may scroll the line up.
    const std::string line =
        "kavlon-term: COM2: cannot open /nonexistent/\\x1b]2;hijacked\\x07\\x1b[2J\\x1b[H-COM2: "
        "No such file or directory\n";
    std::string pane;
    const auto end = std::chrono::steady_clock::now() + termtest::kDeadline;
    while (pane.find(line) == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Tmux({"capture-pane", "-p", "-J", "-S", "-"}, &pane);
    }
    EXPECT_NE(pane.find(line), std::string::npos) << pane;
    EXPECT_EQ(pane.find("hijacked", pane.find("hijacked") + 1), std::string::npos) << pane;
    EXPECT_EQ(s.Format("#{pane_title}"), title);
}

TEST_F(KavlonTerm, SaveDialogRefusesAPathTheProgramCannotStoreAndStaysOpen) {
    // The log's name field holds 260 units with its terminator: with ".log" added, a path of
    // 259 units fits, one of 260 does not.
    struct Row {
        const char* name;
        size_t length;  // of the path as stored, ".log" included
        bool accepted;
    };
    const Row rows[] = {
        {"259 units fit", 259, true},
        {"260 units are refused", 260, false},
        {"300 units are refused", 300, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady();
        const std::string dir = s->Dir() + "/";
        const std::string name = std::string(r.length - dir.size() - 4, 'n');
        s->Keys({"M-f"});
        s->WaitForText("Open Logfile");
        s->Keys({"n"});
        s->WaitForText("Select LogFile");
        s->Keys({"C-u"});
        s->Type(dir + name);
        s->Keys({"Enter"});
        if (r.accepted) {
            s->WaitForGone("Select LogFile");
            s->WaitForText("New Logfile = ");
            EXPECT_TRUE(std::filesystem::exists(dir + name + ".log"));
            continue;
        }
        s->WaitForText("Path too long");
        EXPECT_TRUE(s->Capture().Has("Select LogFile"));
        s->Keys({"Escape"});
        s->WaitForGone("Select LogFile");
        EXPECT_FALSE(s->Capture().Has("New Logfile = "));
        std::error_code error;  // a name over 255 bytes cannot be asked about, nor exist
        EXPECT_FALSE(std::filesystem::exists(dir + name + ".log", error));
    }
}

TEST_F(KavlonTerm, SaveDialogTabCompletesAFileNameAndEnterConfirmsIt) {
    auto s = StartReady();
    std::ofstream(s->Dir() + "/capture-target.log") << "";
    s->Keys({"M-f"});
    s->WaitForText("Open Logfile");
    s->Keys({"o"});
    s->WaitForText("Select LogFile");
    // The field starts with the folder a name goes into.
    s->WaitForText(s->Dir() + "/");
    s->Type("capt");
    s->Keys({"Tab"});
    s->WaitForText(s->Dir() + "/capture-target.log");
    // A key typed right after Enter is the program's again, not the closing dialog's.
    s->Keys({"Enter", "q"});
    s->WaitForText("Open Logfile = " + s->Dir() + "/capture-target.log");
    EXPECT_EQ(Text(line_.Receive(1, 30000)), "q");
}

TEST_F(KavlonTerm, DataKeepsArrivingAndBeingLoggedWhileADialogIsOpen) {
    struct Row {
        const char* name;
        std::vector<std::string> open;
        std::string shows;
        std::string close;
    };
    const Row rows[] = {
        {"About box", {"M-?"}, "About Kavlon", "Enter"},
        {"save dialog", {"M-f", "o"}, "Select LogFile", "Escape"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady();
        const std::string log = StartLogging(*s, "during");
        s->Keys(r.open);
        s->WaitForText(r.shows);
        line_.Send("while open\r\n");
        s->WaitFor([](const Screen& sc) { return sc.Text(-2) == "while open"; }, "the data");
        EXPECT_TRUE(s->Capture().Has(r.shows));
        s->Keys({r.close});
        s->WaitForGone(r.shows);
        s->Keys({"M-x"});
        EXPECT_EQ(s->WaitExit(), 0);
        EXPECT_EQ(termtest::ReadFile(log), "while open\r\n");
    }
}

TEST_F(KavlonTerm, AResizeRebuildsTheBarAndKeepsTheNewestTextAtTheBottom) {
    struct Row {
        int width, height;
    };
    auto s = StartReady();
    SendLines(*s, 40);
    for (const Row& r : {Row{60, 15}, Row{120, 40}, Row{40, 10}}) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        s->Keys({"M-Up"});  // scrolled back: the rebuilt bar shows the newest text again
        s->WaitFor([](const Screen& sc) { return sc.Text(-1) != ""; }, "the view scrolled back");
        s->Resize(r.width, r.height);
        s->WaitFor(
            [&](const Screen& sc) {
                if (sc.Height() != r.height || static_cast<int>(sc.Row(0).size()) != r.width)
                    return false;
                const std::string bar = sc.Text(0);
                for (const char* part : {"9600 Baud", "COM1:"})
                    if (bar.find(part) == std::string::npos) return false;
                // Where the five menus' names do not fit beside the boxes (40 columns),
                // each menu shows its marked letter.
                const bool narrow = r.width < 60;
                for (const char* part : {"File", "Logging", "Port", "View", "Help"}) {
                    const std::string shown = narrow ? std::string(1, part[0]) + " " : part;
                    if (bar.find(shown) == std::string::npos) return false;
                }
                return sc.Text(-2) == "L40" && sc.Text(-1) == "" && sc.Bar(0) == U'▲' &&
                       sc.Bar(-1) == U'▼' && sc.Thumb() == r.height - 2;
            },
            "the rebuilt bar and the newest text at the bottom");
    }
}

// ---------------------------------------------------------------------------------------
// File transfers

// The far end as an XMODEM-CRC receiver that takes one block at a time, so that the test
// looks at the screen between blocks while the sender waits for the ACK.
class XmodemReceiver {
public:
    enum Got { kBlock, kEnd, kBad };
    explicit XmodemReceiver(Pty& line) : line_(line) {}

    void Start() { line_.Send("C"); }
    // Reads the next block (checked and ACKed: kBlock) or EOT (ACKed: kEnd); kBad fails
    // the test.
    Got Next() {
        const std::string head = Take(1);
        if (head == "\x04") {
            line_.Send("\x06");
            return kEnd;
        }
        if (head != "\x02" && head != "\x01") return Bad("no block: " + Hex(head));
        const size_t size = head == "\x02" ? 1024 : 128;
        const std::string rest = Take(2 + size + 2);
        if (rest.size() != 2 + size + 2) return Bad("a short block");
        const auto number = static_cast<uint8_t>(rest[0]);
        if (number != block_ || static_cast<uint8_t>(rest[1]) != static_cast<uint8_t>(~number))
            return Bad("block " + std::to_string(number) + ", not " + std::to_string(block_));
        const std::string data = rest.substr(2, size);
        const unsigned crc =
            static_cast<uint8_t>(rest[2 + size]) << 8 | static_cast<uint8_t>(rest[3 + size]);
        if (crc != Crc(data)) return Bad("a wrong CRC in block " + std::to_string(number));
        data_ += data;
        ++block_;
        line_.Send("\x06");
        return kBlock;
    }
    const std::string& Data() const { return data_; }
    // Everything the sender wrote after the last block taken (CAN CAN... after a cancel).
    std::string Rest() {
        const std::vector<uint8_t> more = line_.Receive(2, 30000);
        pending_.append(more.begin(), more.end());
        return pending_;
    }

private:
    std::string Take(size_t n) {
        while (pending_.size() < n) {
            const std::vector<uint8_t> more = line_.Receive(1, 30000);
            if (more.empty()) break;
            pending_.append(more.begin(), more.end());
        }
        const std::string taken = pending_.substr(0, n);
        pending_.erase(0, taken.size());
        return taken;
    }
    static unsigned Crc(const std::string& data) {
        unsigned crc = 0;
        for (const char c : data) {
            crc ^= static_cast<unsigned>(static_cast<uint8_t>(c)) << 8;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
            crc &= 0xFFFF;
        }
        return crc;
    }
    static std::string Hex(const std::string& bytes) {
        std::string out;
        char b[4];
        for (const char c : bytes) {
            std::snprintf(b, sizeof b, "%02X ", static_cast<uint8_t>(c));
            out += b;
        }
        return out;
    }
    Got Bad(const std::string& what) {
        ADD_FAILURE() << "the XMODEM receiver got " << what;
        return kBad;
    }

    Pty& line_;
    std::string pending_;
    std::string data_;
    uint8_t block_ = 1;
};

// The progress row's cells, done (solid) and still to do (shaded), in a row of the view.
struct ProgressRow {
    int done = 0;
    int toDo = 0;
};
ProgressRow Progress(const Screen& screen, int row) {
    ProgressRow p;
    if (row < 0) return p;
    for (const char32_t c : termtest::Decode(screen.Text(row))) {
        p.done += c == U'█';
        p.toDo += c == U'░';
    }
    return p;
}

// An lrzsz program (Peer) on the far end of `line`, relayed by a thread of its own.
class RelayedPeer {
public:
    RelayedPeer(const std::vector<std::string>& argv, const std::string& dir, Pty& line)
        : peer_(argv, dir), relay_([this, &line] {
              while (relaying_) {
                  peer_.Relay(line);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~RelayedPeer() { Stop(); }
    RelayedPeer(const RelayedPeer&) = delete;
    RelayedPeer& operator=(const RelayedPeer&) = delete;

    // Waits for the program to end; its exit code, or -1 when it did not end.
    int Wait() {
        const auto end = std::chrono::steady_clock::now() + termtest::kDeadline;
        while (!peer_.Exited() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Stop();
        return peer_.Exited() ? peer_.exitCode() : -1;
    }

private:
    void Stop() {
        relaying_ = false;
        if (relay_.joinable()) relay_.join();
    }

    Peer peer_;
    std::atomic<bool> relaying_{true};
    std::thread relay_;
};

// 8 KiB of every byte value, in the session's folder as data.bin; its path.
std::string EveryByteFile(const Session& s, std::string* bytes) {
    bytes->resize(8192);
    for (size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<char>(i % 256);
    const std::string path = s.Dir() + "/data.bin";
    std::ofstream(path, std::ios::binary) << *bytes;
    return path;
}

// An XMODEM send from the Transfer menu: after each block the status line above says how
// far it is, and the progress row above it has grown by as much; at the end the status
// line says "fertig" and the row is gone. The receiver got the file exactly.
TEST_F(KavlonTerm, AnXmodemSendShowsItsProgressRowGrowAndEndsFertig) {
    auto s = StartReady();
    std::string file;
    ChooseToSend(*s, "x", EveryByteFile(*s, &file));
    const int width = s->Width() - 1;  // the view, without the scroll bar
    const std::string head = "Sende data.bin per XMODEM: ";
    XmodemReceiver far(line_);
    far.Start();
    size_t done = 0;
    for (;;) {
        const std::string status = head + std::to_string(done) + " von 8192 Bytes";
        const int solid = static_cast<int>(width * done / 8192);
        s->WaitFor(
            [&](const Screen& screen) {
                const int row = screen.Find(status);
                const ProgressRow p = Progress(screen, row - 1);
                return row > 0 && p.done == solid && p.done + p.toDo == width;
            },
            status + " under " + std::to_string(solid) + " solid cells of " +
                std::to_string(width));
        const XmodemReceiver::Got got = far.Next();
        if (got != XmodemReceiver::kBlock) {
            EXPECT_EQ(got, XmodemReceiver::kEnd);
            break;
        }
        done = far.Data().size();
    }
    EXPECT_EQ(done, 8192u);
    EXPECT_TRUE(far.Data() == file) << far.Data().size() << " bytes";
    s->WaitForText(head + "fertig, 8192 Bytes");
    const Screen screen = s->Capture();
    const ProgressRow p = Progress(screen, screen.Find(head) - 1);
    EXPECT_EQ(p.done + p.toDo, 0) << screen.Dump();
}

// Escape during a send cancels it: the receiver hears CAN CAN, the status line says after
// how many bytes, and the progress row is gone.
TEST_F(KavlonTerm, EscapeCancelsAnXmodemSend) {
    auto s = StartReady();
    std::string file;
    ChooseToSend(*s, "x", EveryByteFile(*s, &file));
    const std::string head = "Sende data.bin per XMODEM: ";
    XmodemReceiver far(line_);
    far.Start();
    ASSERT_EQ(far.Next(), XmodemReceiver::kBlock);
    ASSERT_EQ(far.Next(), XmodemReceiver::kBlock);
    s->WaitForText(head + "2048 von 8192 Bytes");
    s->Keys({"Escape"});
    s->WaitForText(head + "abgebrochen nach 2048 Bytes");
    EXPECT_NE(far.Rest().find("\x18\x18"), std::string::npos);
    // The row goes when the sender has let the line fall quiet.
    s->WaitFor(
        [&](const Screen& screen) {
            const ProgressRow p = Progress(screen, screen.Find(head) - 1);
            return p.done + p.toDo == 0;
        },
        "no progress row");
}

// A YMODEM batch chosen file by file: the first file in the open dialog, Yes to "another?",
// the second, No. lrzsz's rb on the far end receives both, exactly.
TEST_F(KavlonTerm, AYmodemBatchChosenWithYesAndNoReachesRb) {
    auto s = StartReady();
    const std::string far = s->Dir() + "/far";
    std::filesystem::create_directory(far);
    struct File {
        std::string name;
        std::string bytes;
    };
    File files[] = {{"first.bin", std::string(3000, '\0')},
                    {"second.bin", std::string(5000, '\0')}};
    for (File& f : files) {
        for (size_t i = 0; i < f.bytes.size(); ++i)
            f.bytes[i] = static_cast<char>(i * 167 + f.bytes.size());
        std::ofstream(s->Dir() + "/" + f.name, std::ios::binary) << f.bytes;
    }
    ChooseToSend(*s, "y", s->Dir() + "/" + files[0].name);
    s->WaitForText("1 Datei(en) im Stapel. Eine weitere dazunehmen?");
    s->Keys({"y"});
    s->WaitForText("Senden per YMODEM: weitere Datei");
    s->Keys({"C-u"});
    s->Type(s->Dir() + "/" + files[1].name);
    s->Keys({"Enter"});
    s->WaitForText("2 Datei(en) im Stapel. Eine weitere dazunehmen?");
    s->Keys({"n"});
    s->WaitForText("Sende first.bin per YMODEM: ");

    RelayedPeer rb({"rb", "-b"}, far, line_);
    s->WaitForText("per YMODEM: fertig, 8000 Bytes");
    EXPECT_EQ(rb.Wait(), 0);
    for (const File& f : files)
        EXPECT_TRUE(termtest::ReadFile(far + "/" + f.name) == f.bytes) << f.name;
}

// Receiving by XMODEM into a file that exists asks whether to overwrite it: Yes writes
// over it, No keeps it and writes the file as name.1. lrzsz's sx sends.
TEST_F(KavlonTerm, ReceivingOverAnExistingFileAsksYesOrNo) {
    struct Row {
        const char* name;
        std::string answer;
        std::string writtenTo;  // where the received bytes go
    };
    const Row rows[] = {{"Yes overwrites", "y", "got.bin"}, {"No keeps it", "n", "got.bin.1"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady();
        std::string sent(2048, '\0');
        for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 167 + 3);
        std::ofstream(s->Dir() + "/data.bin", std::ios::binary) << sent;
        std::ofstream(s->Dir() + "/got.bin") << "kept";
        RelayedPeer sx({"sx", "-b", "data.bin"}, s->Dir(), line_);
        s->Keys({"M-t"});
        s->WaitForText("Receive by XMODEM...");
        s->Keys({"r"});
        s->WaitForText("File name:");
        s->Keys({"C-u"});
        s->Type(s->Dir() + "/got.bin");
        s->Keys({"Enter"});
        s->WaitForText("Die Datei got.bin gibt es schon. Überschreiben?");
        s->Keys({r.answer});
        s->WaitForText("per XMODEM: fertig, 2048 Bytes");
        EXPECT_EQ(sx.Wait(), 0);
        EXPECT_TRUE(termtest::ReadFile(s->Dir() + "/" + r.writtenTo) == sent);
        if (r.writtenTo != "got.bin") {
            EXPECT_EQ(termtest::ReadFile(s->Dir() + "/got.bin"), "kept");
        }
    }
}

// ---------------------------------------------------------------------------------------
// Leaving

TEST_F(KavlonTerm, LeavingWritesTheLogAndGivesTheTerminalBack) {
    struct Row {
        const char* name;
        std::function<void(Session&)> leave;
    };
    auto signal = [](int sig) { return [sig](Session& s) { s.Signal(sig); }; };
    const Row rows[] = {
        {"Exit in the File menu",
         [](Session& s) {
             s.Keys({"M-f"});
             s.WaitForText("Open Logfile");
             s.Keys({"x"});
         }},
        {"Alt+x", [](Session& s) { s.Keys({"M-x"}); }},
        {"SIGINT", signal(SIGINT)},
        {"SIGTERM", signal(SIGTERM)},
        {"SIGHUP", signal(SIGHUP)},
    };
    // 100 bytes, every kind among them, ending in text that shows they were all taken in.
    std::vector<uint8_t> data;
    for (int i = 0; i < 97; ++i) data.push_back(static_cast<uint8_t>(i * 89 + 7));
    for (char c : std::string("END")) data.push_back(static_cast<uint8_t>(c));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady();
        const std::string log = StartLogging(*s, "leave");
        line_.Send(data);
        s->WaitFor([](const Screen& sc) { return sc.Text(-1).ends_with("END"); }, "the data");
        r.leave(*s);
        EXPECT_EQ(s->WaitExit(), 0);
        const std::string written = termtest::ReadFile(log);
        EXPECT_EQ(written, Text(data)) << written.size() << " bytes in the log";
        EXPECT_EQ(s->ModesAfter(), s->ModesBefore());
        EXPECT_EQ(s->Format("#{alternate_on}"), "0");
        EXPECT_EQ(s->Format("#{mouse_any_flag}#{mouse_standard_flag}#{keypad_cursor_flag}"), "000");
        EXPECT_FALSE(s->Capture().Has("Logging"));
    }
}

// Bracketed paste is the program's: after it, however it ended, a paste into the shell is
// plain text again.
TEST_F(KavlonTerm, LeavingEndsBracketedPaste) {
    struct Row {
        const char* name;
        std::function<void(Session&)> leave;
        int status;
    };
    const Row rows[] = {
        {"Alt+x", [](Session& s) { s.Keys({"M-x"}); }, 0},
        {"a crash", [](Session& s) { s.Signal(SIGSEGV); }, 128 + SIGSEGV},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = StartReady(100, 30, true);
        r.leave(*s);
        EXPECT_EQ(s->WaitExit(), r.status);
        s->Paste("after\n");
        EXPECT_EQ(s->LineAfterExit(), "after");
    }
}

TEST_F(KavlonTerm, AVanishedTerminalEndsTheProgramWithTheLogWritten) {
    // In the sanitizer build, LeakSanitizer's check at exit stops the process with ptrace
    // and waits for it for ever once the process's terminal has gone; the program's own
    // leaving is what this test is about, so that check is left out here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string savedAsan = asan != nullptr ? asan : "";
    setenv("ASAN_OPTIONS", (savedAsan + ":detect_leaks=0").c_str(), 1);
    struct RestoreAsan {
        std::string value;
        bool had;
        ~RestoreAsan() {
            if (had) setenv("ASAN_OPTIONS", value.c_str(), 1);
            else unsetenv("ASAN_OPTIONS");
        }
    } restore{savedAsan, asan != nullptr};
    auto s = StartReady();
    const std::string log = StartLogging(*s, "vanished");
    line_.Send("kept\r\n");
    s->WaitFor([](const Screen& sc) { return sc.Text(-2) == "kept"; }, "the data");
    const pid_t pid = s->ProgramPid();
    ASSERT_GT(pid, 0);
    s->Tmux({"kill-server"});  // the terminal hangs up
    const auto end = std::chrono::steady_clock::now() + termtest::kDeadline;
    auto running = [pid] {
        const std::string stat = termtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
    };
    while (running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running());
    EXPECT_EQ(termtest::ReadFile(log), "kept\r\n");
}

TEST_F(KavlonTerm, TwoSignalsTogetherCloseAsExitDoesAndGiveTheTerminalBack) {
    auto s = StartReady();
    const pid_t pid = s->ProgramPid();
    ASSERT_GT(pid, 0);
    // Two closing signals that reach the program together (it is stopped while they are
    // sent), as a logout sends them: the first asks the window to close, the second is
    // taken by that close (only one 3 s later would end the process at once).
    kill(pid, SIGSTOP);
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    const std::optional<int> status = s->WaitExit();
    EXPECT_EQ(status, 0) << status.value_or(-1);
    EXPECT_EQ(s->ModesAfter(), s->ModesBefore());
    EXPECT_EQ(s->Format("#{alternate_on}"), "0");
    EXPECT_EQ(s->Format("#{mouse_any_flag}#{mouse_standard_flag}#{keypad_cursor_flag}"), "000");
}

TEST_F(KavlonTerm, ACrashGivesTheTerminalBack) {
    auto s = StartReady();
    s->Signal(SIGSEGV);
    EXPECT_EQ(s->WaitExit(), 128 + SIGSEGV);
    EXPECT_EQ(s->ModesAfter(), s->ModesBefore());
    EXPECT_EQ(s->Format("#{alternate_on}"), "0");
    EXPECT_EQ(s->Format("#{mouse_any_flag}#{mouse_standard_flag}#{keypad_cursor_flag}"), "000");
}

// The serial layer's reader thread takes in a flood between ticks; a fault there gives the
// terminal back as one on the main thread does. The fault's signal is sent to that thread
// alone, as the kernel sends a fault's.
TEST_F(KavlonTerm, ACrashOnTheSerialReaderThreadGivesTheTerminalBack) {
    auto s = StartReady();
    const pid_t pid = s->ProgramPid();
    ASSERT_GT(pid, 0);
    auto otherThread = [pid]() -> pid_t {
        std::error_code ignored;
        for (const auto& task : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(pid) + "/task", ignored)) {
            const pid_t tid = std::stoi(task.path().filename().string());
            if (tid != pid) return tid;
        }
        return -1;
    };
    // Lines faster than the ticks take them, until the reader thread is there.
    const std::string chunk = [] {
        std::string c;
        while (c.size() < 65536) c += "flood of lines to start the reader\r\n";
        return c;
    }();
    const auto end = std::chrono::steady_clock::now() + termtest::kDeadline;
    pid_t reader = -1;
    while ((reader = otherThread()) < 0 && std::chrono::steady_clock::now() < end)
        line_.Send(chunk);
    ASSERT_GT(reader, 0) << "no reader thread started";
    ASSERT_EQ(syscall(SYS_tgkill, pid, reader, SIGSEGV), 0);
    EXPECT_EQ(s->WaitExit(), 128 + SIGSEGV);
    EXPECT_EQ(s->ModesAfter(), s->ModesBefore());
    EXPECT_EQ(s->Format("#{alternate_on}"), "0");
    EXPECT_EQ(s->Format("#{mouse_any_flag}#{mouse_standard_flag}#{keypad_cursor_flag}"), "000");
}

// ---------------------------------------------------------------------------------------
// The command line: what it sets opens the port for this run and is kept for the next

class KavlonTermCommandLine : public KavlonTerm {
protected:
    // kavlon-term with COM1: absent (so only --port can name the pty), the settings in
    // config_, and `arguments`.
    std::unique_ptr<Session> StartWith(const std::vector<std::string>& arguments,
                                       const std::string& com1 = "/nonexistent/COM1") {
        Session::Options options;
        options.environment = {"KAVLON_COM1=" + com1, "KAVLON_COM2=/nonexistent/COM2",
                               "KAVLON_COM3=/nonexistent/COM3", "KAVLON_COM4=/nonexistent/COM4"};
        options.arguments = arguments;
        options.configHome = config_.File("config");
        auto session = std::make_unique<Session>(options);
        EXPECT_TRUE(session->Started()) << "tmux did not start a session";
        return session;
    }
    // Ends the program as Alt+x does; true when it ended with exit code 0.
    static bool Exit(Session& s) {
        s.Keys({"M-x"});
        return s.WaitExit() == 0;
    }
    // Puts the pty back to 9600 baud, so that a speed read later was set by the program.
    void ResetSpeed() {
        termios t{};
        ASSERT_EQ(tcgetattr(line_.keeper(), &t), 0);
        cfsetspeed(&t, B9600);
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        ASSERT_EQ(tcsetattr(line_.keeper(), TCSANOW, &t), 0);
    }
    std::string KeptFile() const { return config_.File("config") + "/kavlon/registry.txt"; }

    TempDir config_;
};

// A run with --port, --speed and --framing opens the pty with them; a run without options
// opens with what the first kept. A pty keeps the speed and stop bits set on it but forces
// 8 bits without parity (7E1 is refused there; the serial layer's own tests check it), so
// the framing here is 8N2.
TEST_F(KavlonTermCommandLine, SetsTheLineForThisRunAndKeepsItForTheNext) {
    const std::string opened = "Öffne " + line_.Path() + " 8N2";
    auto ready = [&](const Screen& screen) {
        return screen.Has(opened) && screen.Has("Port geöffnet.");
    };
    auto twoStopBits = [&] {
        termios t{};
        return tcgetattr(line_.keeper(), &t) == 0 && (t.c_cflag & CSTOPB) != 0;
    };
    {
        auto s = StartWith({"--port", line_.Path(), "--speed", "57600", "--framing=8N2"});
        s->WaitFor(ready, opened);
        EXPECT_EQ(termtest::LineSpeed(line_.keeper()), 57600u);
        EXPECT_TRUE(twoStopBits());
        EXPECT_TRUE(Exit(*s));
    }
    const std::string kept = termtest::ReadFile(KeptFile());
    EXPECT_NE(kept.find("\"Speed\"=dword:0000e100\n"), std::string::npos) << kept;
    ResetSpeed();
    ASSERT_EQ(termtest::LineSpeed(line_.keeper()), 9600u);
    ASSERT_FALSE(twoStopBits());
    auto s = StartWith({});
    s->WaitFor(ready, opened + " in the second run");
    EXPECT_EQ(termtest::LineSpeed(line_.keeper()), 57600u);
    EXPECT_TRUE(twoStopBits());
    EXPECT_TRUE(Exit(*s));
}

// --log FILE appends to FILE and logs from the start: 10 kB of every byte value from the
// far end reach it exactly, after what it held.
TEST_F(KavlonTermCommandLine, LogsToTheNamedFileFromTheStart) {
    const std::string log = config_.File("capture.log");
    {
        std::ofstream before(log, std::ios::binary);
        before << "kept before\n";
    }
    auto s = StartWith({"--port=" + line_.Path(), "--log", log});
    s->WaitFor([&](const Screen& screen) {
        return screen.Has("Port geöffnet.") && screen.Has("ist aktiviert.");
    }, "the log started");
    EXPECT_TRUE(s->Capture().Has("New Logfile = " + log)) << s->Capture().Dump();
    std::string data;
    for (size_t i = 0; i < 10240; ++i) data += static_cast<char>((i * 7 + i / 256) & 0xFF);
    data += "\r\nall sent\r\n";
    ASSERT_TRUE(line_.Send(data));
    s->WaitForText("all sent");
    EXPECT_TRUE(Exit(*s));
    const std::string logged = termtest::ReadFile(log);
    EXPECT_EQ(logged.size(), data.size() + 12);
    EXPECT_TRUE(logged == "kept before\n" + data) << "the log differs from what was sent";
}

// --defaults starts from the defaults without reading the kept file (and leaves it as it
// was); without it the same file is what the run opens with.
TEST_F(KavlonTermCommandLine, DefaultsPassOverTheKeptFile) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string opened;
        unsigned speed;
    };
    const Row rows[] = {
        {"--defaults", {"--defaults"}, "Öffne COM1: 8N1", 9600},
        {"no options", {}, "Öffne " + line2_.Path() + " 8N2", 600},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string kept =
            "[HKEY_CURRENT_USER\\Software\\Kavlon]\n\"Port\"=\"" + line2_.Path() +
            "\"\n\"Speed\"=dword:00000258\n\"StopBits\"=dword:00000002\n";
        std::filesystem::create_directories(config_.File("config") + "/kavlon");
        {
            std::ofstream file(KeptFile(), std::ios::binary | std::ios::trunc);
            file << kept;
        }
        ResetSpeed();
        auto s = StartWith(r.arguments, line_.Path());
        s->WaitFor([&](const Screen& screen) {
            return screen.Has(r.opened) && screen.Has("Port geöffnet.");
        }, r.opened);
        const int opened = r.speed == 600 ? line2_.keeper() : line_.keeper();
        EXPECT_EQ(termtest::LineSpeed(opened), r.speed);
        EXPECT_TRUE(Exit(*s));
        if (r.speed == 9600) {
            EXPECT_EQ(termtest::ReadFile(KeptFile()), kept);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Start-up

TEST(KavlonTermStart, AnswersItsOptionsAndNeedsATerminal) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string printed;  // the start of what it prints on standard output
    };
    const Row rows[] = {
        {"--version", {"--version"}, 0, "kavlon-term 1.0.0.1\n"},
        {"--help", {"--help"}, 0, "Usage: kavlon-term [OPTION]...\n"},
        {"an unknown option", {"--colour"}, 2, ""},
        {"no terminal on standard input and output", {}, 1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = {KAVLON_TERM_PROGRAM};
        args.insert(args.end(), r.args.begin(), r.args.end());
        std::string out;
        EXPECT_EQ(termtest::Run(args, &out), r.exitCode);
        if (r.printed.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out.substr(0, r.printed.size()), r.printed);
        }
    }
}

}  // namespace
