// The terminal through ncursesw: setting it up and giving it back (also from a crash), the
// signals that wake the loop, reading keys, mouse presses and pastes, and showing a frame.
#include "platform/term/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/core/errors.h"
#include "platform/term/keys.h"
#include "platform/term/text.h"

namespace termui {

namespace {

// What the resize handler shares with the loop. It only records and wakes.
int g_wakePipe[2] = {-1, -1};
volatile sig_atomic_t g_resized = 0;

// What a fatal signal needs to give the terminal back without calling into curses (which
// may be what crashed, and is not safe in a handler): the modes found at the start and the
// terminal's strings that leave the alternate screen, show the cursor, end the keypad's
// application mode, the mouse reports and any attribute. Written before they are armed.
struct termios g_foundModes;
char g_resetText[512];
size_t g_resetLength = 0;
volatile sig_atomic_t g_armed = 0;

const int kClosingSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// The closing signals' handlers as the start-up code set them.
struct sigaction g_closingActions[3];

// Keys that start with ESC wait this long for the rest of their sequence.
const int kEscapeDelayMs = 25;

// Bracketed paste (xterm's mode 2004): the terminal sends a paste between ESC [ 200 ~ and
// ESC [ 201 ~, so that it is not taken for typed keys.
const char kPasteMarksOn[] = "\033[?2004h";
const char kPasteMarksOff[] = "\033[?2004l";
constexpr std::u32string_view kPasteEnd = U"\x1b[201~";
// Characters of a paste read in one call: a long paste comes in over several, and the
// program's timers run between them.
const size_t kPastePiece = 16384;

void Wake() {
    const int saved = errno;
    const ssize_t n = write(g_wakePipe[1], "w", 1);
    (void)n;  // a full pipe already wakes the loop
    errno = saved;
}

void OnResizeSignal(int) {
    g_resized = 1;
    Wake();
}

void RestoreFound() {
    if (!g_armed) return;
    g_armed = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_foundModes);
    size_t done = 0;
    while (done < g_resetLength) {
        const ssize_t n = write(STDOUT_FILENO, g_resetText + done, g_resetLength - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

void OnFatalSignal(int signal) {
    // SA_RESETHAND has put back the default action; raised again, the signal ends the
    // program as it would have (core dump included).
    RestoreFound();
    raise(signal);
}

// exit() while curses has the terminal (a library giving up, say): outside a signal
// handler curses itself can give it back.
void AtExit() {
    if (!g_armed) return;
    g_armed = 0;
    mousemask(0, nullptr);
    curs_set(1);
    endwin();
    std::fputs(kPasteMarksOff, stdout);
    std::fflush(stdout);
    platform::ReleaseStderr();
}

// Runs the start-up code's handler of a closing signal. That handler ends the process at
// a second signal, by raising it with its default action, which takes effect when this
// handler returns: the terminal is given back first.
void OnClosingSignal(int signal) {
    for (size_t i = 0; i < std::size(kClosingSignals); ++i) {
        if (kClosingSignals[i] != signal) continue;
        const struct sigaction& own = g_closingActions[i];
        if (own.sa_handler == SIG_IGN) return;
        if (own.sa_handler == SIG_DFL) {
            // Nobody asked for this signal: it ends the process, as it would have.
            RestoreFound();
            ::signal(signal, SIG_DFL);
            raise(signal);
            return;
        }
        own.sa_handler(signal);
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        if (now.sa_handler == SIG_DFL) RestoreFound();  // the handler is ending the process
        return;
    }
}

void Install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

// Appends a terminfo string without its padding marks ("$<5>"), which only tputs reads.
void AppendCapability(const char* name) {
    const char* text = tigetstr(name);
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
    for (size_t i = 0; text[i] != 0; ++i) {
        if (text[i] == '$' && text[i + 1] == '<') {
            const char* end = std::strchr(text + i, '>');
            if (end != nullptr) {
                i = static_cast<size_t>(end - text);
                continue;
            }
        }
        if (g_resetLength + 1 < sizeof g_resetText) g_resetText[g_resetLength++] = text[i];
    }
}

void AppendText(const char* text) {
    for (size_t i = 0; text[i] != 0 && g_resetLength + 1 < sizeof g_resetText; ++i)
        g_resetText[g_resetLength++] = text[i];
}

bool UsesUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

attr_t CursesAttr(uint8_t attr) {
    attr_t a = A_NORMAL;
    if (attr & kReverse) a |= A_REVERSE;
    if (attr & kUnderline) a |= A_UNDERLINE;
    if (attr & kBold) a |= A_BOLD;
    if (attr & kDim) a |= A_DIM;
    return a;
}

// The first sixteen colours as xterm shows them by default; received colours are mostly
// these, and a colour that is one of them is shown as that colour of the terminal (which
// the user's palette may render otherwise).
const uint8_t kSixteen[16][3] = {
    {0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},
    {0, 0, 238},     {205, 0, 205},   {0, 205, 205},   {229, 229, 229},
    {127, 127, 127}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
    {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

int Distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

// The terminal's colour nearest `c` among its `count` colours; -1 (the terminal's own) for
// CLR_INVALID. With 256 colours, the 6x6x6 cube and the grey ramp xterm defines from 16 on.
short NearestColour(COLORREF c, int count) {
    if (c == CLR_INVALID) return -1;
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    const int basic = std::min(count, 16);
    for (int i = 0; i < basic; ++i) {
        if (Distance(r, g, b, kSixteen[i][0], kSixteen[i][1], kSixteen[i][2]) == 0)
            return static_cast<short>(i);
    }
    if (count >= 256) {
        auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
        auto value = [](int l) { return l == 0 ? 0 : 55 + 40 * l; };
        const int lr = level(r), lg = level(g), lb = level(b);
        const int cube = 16 + 36 * lr + 6 * lg + lb;
        const int average = (r + g + b) / 3;
        const int step = std::clamp((average - 3) / 10, 0, 23);
        const int grey = 8 + 10 * step;
        return static_cast<short>(
            Distance(r, g, b, value(lr), value(lg), value(lb)) <=
                    Distance(r, g, b, grey, grey, grey)
                ? cube
                : 232 + step);
    }
    int best = 0;
    for (int i = 1; i < basic; ++i) {
        if (Distance(r, g, b, kSixteen[i][0], kSixteen[i][1], kSixteen[i][2]) <
            Distance(r, g, b, kSixteen[best][0], kSixteen[best][1], kSixteen[best][2]))
            best = i;
    }
    return static_cast<short>(best);
}

// The key functions curses knows for the terminal, learnt when it is opened.
FunctionKeys g_functionKeys;

}  // namespace

Terminal::~Terminal() { Close(); }

bool Terminal::Open(std::string* error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *error = "standard input and output must be a terminal";
        return false;
    }
    // The screen is written in UTF-8 whatever the locale says about other things.
    std::setlocale(LC_ALL, "");
    if (!UsesUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!UsesUtf8()) {
        *error = "no UTF-8 locale (C.UTF-8) is available";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &g_foundModes) != 0) {
        *error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return false;
    }
    if (g_wakePipe[0] < 0 && pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    // Ours before curses starts, so that curses leaves these signals to us.
    for (size_t i = 0; i < std::size(kClosingSignals); ++i) {
        struct sigaction current {};
        sigaction(kClosingSignals[i], nullptr, &current);
        if (current.sa_handler == OnClosingSignal) continue;
        g_closingActions[i] = current;
        Install(kClosingSignals[i], OnClosingSignal, SA_RESTART);
    }
    Install(SIGWINCH, OnResizeSignal, SA_RESTART);

    const char* type = std::getenv("TERM");
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        *error = "unknown terminal type \"" + platform::EscapeControls(type ? type : "") +
                 "\" (set TERM, for example TERM=xterm-256color)";
        return false;
    }
    open_ = true;
    // A line on stderr now would land in the middle of the screen: it waits for Close.
    platform::HoldStderr();
    raw();  // Ctrl+C, Ctrl+S, Ctrl+Z are keys to type, not signals or flow control
    noecho();
    nonl();  // Enter reads as CR
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    curs_set(0);
    leaveok(stdscr, TRUE);
    // Colours where the terminal has them, over its own foreground and background.
    colourCount_ = 0;
    pairs_.clear();
    nextPair_ = 1;
    if (has_colors() && start_color() == OK) {
        use_default_colors();
        colourCount_ = COLORS >= 256 ? 256 : COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
        pairLimit_ = std::min(COLOR_PAIRS, 32767);
    }
    // Every button event, though only presses of the first button and the wheel are used:
    // curses reads on past an event outside the mask without looking whether more input
    // is there, so a release that came alone would block the loop in that read until the
    // next key.
    const bool mouse = mousemask(ALL_MOUSE_EVENTS, nullptr) != 0;
    mouseinterval(0);
    // Straight to the terminal (a terminal without the mode ignores it): curses would hold
    // it until the terminal is given back.
    std::fputs(kPasteMarksOn, stdout);
    std::fflush(stdout);
    g_functionKeys.Learn();

    g_resetLength = 0;
    if (mouse) AppendText("\033[?1000l\033[?1002l\033[?1006l");
    AppendText(kPasteMarksOff);
    AppendCapability("sgr0");
    AppendCapability("rmkx");
    AppendCapability("cnorm");
    AppendCapability("rmcup");
    for (int s : kFatalSignals) Install(s, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
    static bool atExitInstalled = false;
    if (!atExitInstalled) atExitInstalled = std::atexit(AtExit) == 0;
    g_armed = 1;
    return true;
}

void Terminal::Close() {
    if (!open_) return;
    open_ = false;
    g_armed = 0;
    mousemask(0, nullptr);
    curs_set(1);
    endwin();
    std::fputs(kPasteMarksOff, stdout);
    // Whatever stdout still buffers goes before the held lines, so they come after the
    // alternate screen is left, on the screen that stays.
    std::fflush(stdout);
    platform::ReleaseStderr();
    for (int s : kFatalSignals) Install(s, SIG_DFL, 0);
}

int Terminal::Rows() const { return open_ ? LINES : 0; }
int Terminal::Cols() const { return open_ ? COLS : 0; }

int Terminal::PairOf(COLORREF text, COLORREF back) {
    if (colourCount_ == 0) return 0;
    const short fg = NearestColour(text, colourCount_), bg = NearestColour(back, colourCount_);
    if (fg < 0 && bg < 0) return 0;
    const uint32_t key = static_cast<uint32_t>(fg + 1) << 16 | static_cast<uint32_t>(bg + 1);
    if (auto it = pairs_.find(key); it != pairs_.end()) return it->second;
    if (nextPair_ >= pairLimit_) return -1;
    const auto pair = static_cast<short>(nextPair_);
    if (init_pair(pair, fg, bg) != OK) return 0;
    ++nextPair_;
    pairs_.emplace(key, pair);
    return pair;
}

void Terminal::Show(const Frame& frame, int cursorRow, int cursorCol) {
    if (!open_ || gone_) return;
    const int rows = std::min(frame.Rows(), LINES), cols = std::min(frame.Cols(), COLS);
    // Each cell's pair; when they run out, all are made anew for this frame (a pair redefined
    // changes the cells showing it, and every cell is written again below).
    std::vector<short> pairs(static_cast<size_t>(rows) * static_cast<size_t>(std::max(cols, 0)));
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool full = false;
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < cols; ++col) {
                const Cell& cell = frame.At(row, col);
                const int pair = PairOf(cell.text, cell.back);
                full = full || pair < 0;
                pairs[static_cast<size_t>(row * cols + col)] = static_cast<short>(std::max(pair, 0));
            }
        }
        if (!full) break;
        pairs_.clear();
        nextPair_ = 1;
    }
    std::vector<cchar_t> line(static_cast<size_t>(std::max(cols, 1)));
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const Cell& cell = frame.At(row, col);
            const wchar_t text[2] = {cell.ch, 0};
            setcchar(&line[static_cast<size_t>(col)], text, CursesAttr(cell.attr),
                     pairs[static_cast<size_t>(row * cols + col)], nullptr);
        }
        mvadd_wchnstr(row, 0, line.data(), cols);
    }
    const int shown = cursorRow >= 0 ? 1 : 0;
    if (shown != cursorShown_) {
        curs_set(shown);
        leaveok(stdscr, shown ? FALSE : TRUE);
        cursorShown_ = shown;
    }
    if (shown) move(cursorRow, cursorCol);
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::Wait(int64_t timeoutMs, int port) {
    pollfd fds[4] = {{g_wakePipe[0], POLLIN, 0},
                     {closingFd_, POLLIN, 0},
                     {port, POLLIN, 0},
                     {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = gone_ || !open_ ? 3 : 4;  // a negative descriptor is left out
    const int timeout =
        timeoutMs < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX));
    poll(fds, count, timeout);  // EINTR: a signal came, which Read takes in
}

std::vector<Input> Terminal::Read() {
    std::vector<Input> out;
    TakeSignals(&out);
    if (open_ && !gone_) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // A hung-up terminal: reading gives nothing more, and polling it would never wait.
            gone_ = true;
            out.push_back(Input{Input::Gone, {}, 0, 0, {}});
        } else {
            ReadKeys(&out);
        }
    }
    return out;
}

void Terminal::TakeSignals(std::vector<Input>* out) {
    char drain[64];
    while (read(g_wakePipe[0], drain, sizeof drain) > 0) {
    }
    if (g_resized) {
        g_resized = 0;
        Resize(out);
    }
    pollfd closing{closingFd_, POLLIN, 0};
    if (closingFd_ >= 0 && poll(&closing, 1, 0) > 0 && (closing.revents & POLLIN) != 0)
        out->push_back(Input{Input::EndWanted, {}, 0, 0, {}});
}

void Terminal::Resize(std::vector<Input>* out) {
    if (!open_) return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);  // what the terminal shows after its resize is not known
    out->push_back(Input{Input::Resized, {}, 0, 0, {}});
}

// The rest of ESC '[' ... (up to a final character) or of ESC 'O' (one character). The
// terminal sends a sequence in one write; one cut short is Alt with the introducer.
void Terminal::ReadSequence(char32_t introducer, std::vector<Input>* out) {
    std::u32string body;
    for (;;) {
        wint_t c = 0;
        if (get_wch(&c) != OK) {
            if (body.empty())
                out->push_back(Input{Input::Key, CharacterKey(introducer, true), 0, 0, {}});
            return;
        }
        body += static_cast<char32_t>(c);
        if (introducer == U'O' || (c >= 0x40 && c <= 0x7E) || body.size() > 32) break;
    }
    if (introducer == U'[' && body == U"200~") {
        // A paste starts. Its text is read as it comes: no key sequences are looked for in it.
        paste_ = PasteRead{};
        paste_.open = true;
        keypad(stdscr, FALSE);
        return;
    }
    if (std::optional<KeyPress> k = SequenceKey(introducer, body))
        out->push_back(Input{Input::Key, *k, 0, 0, {}});
}

void Terminal::ReadKeys(std::vector<Input>* out) {
    auto key = [out](const KeyPress& k) { out->push_back(Input{Input::Key, k, 0, 0, {}}); };
    // A key read after ESC that was not a part of it, to be looked at on its own next.
    bool carried = false;
    int carriedResult = ERR;
    wint_t carriedChar = 0;
    for (;;) {
        if (paste_.open && !carried) {
            if (!ReadPaste(out)) break;
            continue;
        }
        wint_t ch = 0;
        int result;
        if (carried) {
            result = carriedResult;
            ch = carriedChar;
            carried = false;
        } else {
            result = get_wch(&ch);
        }
        if (result == ERR) break;
        bool alt = false;
        if (result == OK && ch == 27) {
            // Terminals send Alt with a key as ESC and the key, in one write.
            wint_t next = 0;
            const int after = get_wch(&next);
            if (after == ERR) {
                key(CharacterKey(27, false));
                continue;
            }
            if (after == OK && next == 27) {
                key(CharacterKey(27, false));
                carried = true;
                carriedResult = after;
                carriedChar = next;
                continue;
            }
            if (after == OK && (next == U'[' || next == U'O')) {
                // A key sequence curses did not take as a key: read it to its end.
                ReadSequence(static_cast<char32_t>(next), out);
                continue;
            }
            alt = true;
            result = after;
            ch = next;
        }
        if (result == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                Resize(out);
            } else if (ch == KEY_MOUSE) {
                MEVENT event{};
                if (getmouse(&event) == OK) {
                    Input in{Input::Click, {}, event.y, event.x, {}};
                    if (event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) {
                        out->push_back(in);
                    } else if (event.bstate & BUTTON4_PRESSED) {
                        in.kind = Input::WheelUp;
                        out->push_back(in);
                    } else if (event.bstate & BUTTON5_PRESSED) {
                        in.kind = Input::WheelDown;
                        out->push_back(in);
                    }
                }
            } else if (std::optional<KeyPress> k = g_functionKeys.Find(static_cast<int>(ch), alt)) {
                key(*k);
            }
            continue;
        }
        key(CharacterKey(static_cast<char32_t>(ch), alt));
    }
}

bool Terminal::ReadPaste(std::vector<Input>* out) {
    for (size_t read = 0; read < kPastePiece; ++read) {
        wint_t c = 0;
        const int result = get_wch(&c);
        if (result == ERR) return false;
        if (result == KEY_CODE_YES) {  // with the keypad off only a resize comes as a code
            if (c == KEY_RESIZE) Resize(out);
            continue;
        }
        const auto ch = static_cast<char32_t>(c);
        if (ch == kPasteEnd[paste_.endMatched]) {
            if (++paste_.endMatched < kPasteEnd.size()) continue;
            keypad(stdscr, TRUE);
            if (!paste_.tooLong && !paste_.text.empty())
                out->push_back(Input{Input::Paste, {}, 0, 0, std::move(paste_.text)});
            paste_ = PasteRead{};
            return true;
        }
        // What looked like the start of the end mark was text; an ESC may start it anew.
        AddPasted(kPasteEnd.substr(0, paste_.endMatched), out);
        paste_.endMatched = ch == kPasteEnd[0] ? 1 : 0;
        if (paste_.endMatched == 0) AddPasted(std::u32string_view(&ch, 1), out);
    }
    return false;
}

void Terminal::AddPasted(std::u32string_view text, std::vector<Input>* out) {
    if (paste_.tooLong) return;
    for (char32_t c : text) paste_.text += FromCodePoint(c);
    if (paste_.text.size() <= kPasteLimit) return;
    // Refused now, not at its end, which may never come: nothing more of it is kept.
    paste_.tooLong = true;
    paste_.text.clear();
    paste_.text.shrink_to_fit();
    out->push_back(Input{Input::PasteTooLong, {}, 0, 0, {}});
}

}  // namespace termui
