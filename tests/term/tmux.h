// Test helper: kavlon-term running in a real terminal, a detached tmux session on a private
// socket. The test types with send-keys, clicks with the terminal's mouse reports, reads the
// screen with capture-pane, and sends signals to the program. A shell around the program
// records the terminal's modes before and after it and its exit status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace termtest {

// How long a wait for the screen (or the program) may take before the test fails. Long,
// so that a loaded machine does not fail a test; a passing test never waits this long.
constexpr auto kDeadline = std::chrono::seconds(30);

// Runs a program (no shell) and returns its exit status (-1 when it could not run); its
// standard output goes to *out when given. Without `out` nothing is read from it: the tmux
// server that a first tmux command starts would keep a pipe open for good.
inline int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
    int pipeFds[2] = {-1, -1};
    if (out != nullptr && pipe(pipeFds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(out != nullptr ? pipeFds[1] : devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        if (out != nullptr) close(pipeFds[0]);
        unsetenv("TMUX");
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (out != nullptr) {
        close(pipeFds[1]);
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        close(pipeFds[0]);
        *out = text;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// UTF-8 to code points; a cell of the screen is one code point.
inline std::u32string Decode(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0   ? c
                      : extra == 1 ? (c & 0x1F)
                      : extra == 2 ? (c & 0x0F)
                                   : (c & 0x07);
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        out += cp;
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

inline std::string Encode(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What the pane shows: one string of code points a row, padded to the pane's width.
struct Screen {
    std::vector<std::u32string> rows;
    int width = 0;

    int Height() const { return static_cast<int>(rows.size()); }
    // A row; negative counts from the bottom (-1 is the last row).
    const std::u32string& Row(int row) const {
        return rows[static_cast<size_t>(row < 0 ? Height() + row : row)];
    }
    // A row of the view (without the scroll bar's column) as UTF-8, trailing spaces cut.
    std::string Text(int row) const {
        std::u32string r = Row(row).substr(0, static_cast<size_t>(width - 1));
        while (!r.empty() && r.back() == U' ') r.pop_back();
        return Encode(r);
    }
    // The scroll bar's cell of a row.
    char32_t Bar(int row) const { return Row(row)[static_cast<size_t>(width - 1)]; }
    // The row that holds the text, or -1.
    int Find(const std::string& text) const {
        for (int r = 0; r < Height(); ++r)
            if (Encode(rows[static_cast<size_t>(r)]).find(text) != std::string::npos) return r;
        return -1;
    }
    bool Has(const std::string& text) const { return Find(text) >= 0; }
    // The column where the text starts in its row, or -1.
    int Column(const std::string& text) const {
        const int r = Find(text);
        if (r < 0) return -1;
        const std::u32string needle = Decode(text);
        return static_cast<int>(rows[static_cast<size_t>(r)].find(needle));
    }
    // The thumb's row in the scroll bar, or -1.
    int Thumb() const {
        for (int r = 0; r < Height(); ++r)
            if (Bar(r) == U'█') return r;
        return -1;
    }
    std::string Dump() const {
        std::string s;
        for (const std::u32string& r : rows) s += "|" + Encode(r) + "|\n";
        return s;
    }
};

// The terminal description tmux gives the program: tmux's own, where this machine has it.
inline std::string TerminalType() {
    for (const char* type : {"tmux-256color", "screen-256color", "screen"}) {
        if (Run({"infocmp", type}) == 0) return type;
    }
    return "screen";
}

class Session {
public:
    struct Options {
        int width = 100;
        int height = 30;
        std::vector<std::string> environment;   // "NAME=value" for the program
        std::vector<std::string> arguments;     // the program's command line
        std::string configHome;                 // XDG_CONFIG_HOME; empty: the session's own
        std::string terminal = TerminalType();  // the TERM the program runs under
        // After the program the shell reads one line from the terminal (see LineAfterExit).
        bool readLineAfterExit = false;
        std::string program = KAVLON_TERM_PROGRAM;  // the program the session runs
    };

    explicit Session(const Options& options) : width_(options.width), height_(options.height) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/kavlon-term-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        {
            std::ofstream conf(dir_ + "/tmux.conf");
            conf << "set -g default-terminal " << options.terminal << "\n"
                 << "set -g remain-on-exit on\n"
                 << "set -g status off\n";
        }
        std::vector<std::string> args = {"tmux",
                                         "-S",
                                         dir_ + "/socket",
                                         "-f",
                                         dir_ + "/tmux.conf",
                                         "new-session",
                                         "-d",
                                         "-c",
                                         dir_,
                                         "-x",
                                         std::to_string(width_),
                                         "-y",
                                         std::to_string(height_),
                                         "-e",
                                         "LANG=C.UTF-8",
                                         // kept settings stay in a scratch folder
                                         "-e",
                                         "XDG_CONFIG_HOME=" + (options.configHome.empty()
                                                                   ? dir_ + "/config"
                                                                   : options.configHome)};
        for (const std::string& e : options.environment) {
            args.push_back("-e");
            args.push_back(e);
        }
        // The shell records the terminal's modes around the program and its exit status.
        std::string script =
            "a=$1 b=$2 s=$3; shift 3; stty -g > \"$a\"; \"$0\" \"$@\"; "
            "code=$?; stty -g > \"$b\"; "
            "echo $code > \"$s.part\"; mv \"$s.part\" \"$s\"";
        if (options.readLineAfterExit)
            script +=
                "; IFS= read -r line; printf %s \"$line\" > \"$s.line.part\"; "
                "mv \"$s.line.part\" \"$s.line\"";
        args.insert(args.end(), {"sh", "-c", script, options.program, dir_ + "/stty-before",
                                 dir_ + "/stty-after", dir_ + "/status"});
        args.insert(args.end(), options.arguments.begin(), options.arguments.end());
        started_ = Run(args) == 0;
    }

    ~Session() {
        EndProgram();
        Tmux({"kill-server"});
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Started() const { return started_; }
    const std::string& Dir() const { return dir_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    int Tmux(std::vector<std::string> args, std::string* out = nullptr) const {
        if (dir_.empty()) return -1;
        args.insert(args.begin(), {"tmux", "-S", dir_ + "/socket"});
        return Run(args, out);
    }

    // What the pane shows now; with `escapes` the text keeps its attribute sequences.
    Screen Capture() const {
        std::string text;
        Tmux({"capture-pane", "-p"}, &text);
        Screen screen;
        screen.width = width_;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::u32string row = Decode(line);
            if (row.size() < static_cast<size_t>(width_))
                row.resize(static_cast<size_t>(width_), U' ');
            screen.rows.push_back(row);
        }
        return screen;
    }
    std::string CaptureEscapes() const {
        std::string text;
        Tmux({"capture-pane", "-p", "-e"}, &text);
        return text;
    }
    // A tmux format for the pane (#{pane_title}, #{alternate_on}, ...).
    std::string Format(const std::string& format) const {
        std::string text;
        Tmux({"display-message", "-p", format}, &text);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // Keys by tmux's names ("F10", "M-x", "C-c", "Enter"), in one write.
    void Keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> args = {"send-keys"};
        args.insert(args.end(), keys.begin(), keys.end());
        Tmux(args);
    }
    // Text typed as it is (UTF-8).
    void Type(const std::string& text) const { Tmux({"send-keys", "-l", text}); }
    // A press and release of the first mouse button, as the terminal reports it, in one
    // write.
    void Click(int row, int col) const { Mouse({0x20, 0x23}, row, col); }
    // The press alone, and the release alone: a hand's click comes as two writes, the
    // release after the program has taken the press.
    void Press(int row, int col) const { Mouse({0x20}, row, col); }
    void Release(int row, int col) const { Mouse({0x23}, row, col); }
    // X10 mouse reports (ESC [ M, button + 32, column + 33, row + 33), one per button code.
    void Mouse(const std::vector<int>& buttons, int row, int col) const {
        auto hex = [](int v) {
            char b[8];
            std::snprintf(b, sizeof b, "%02x", v);
            return std::string(b);
        };
        std::vector<std::string> args = {"send-keys", "-H"};
        for (int button : buttons)
            args.insert(args.end(), {"1b", "5b", "4d", hex(button), hex(33 + col), hex(33 + row)});
        Tmux(args);
    }
    // Pastes `text` as the terminal does (tmux's paste-buffer): in bracketed-paste marks
    // when the program asked for them, each LF sent as CR unless `keepLineFeeds`; with
    // `bracketed` false the text goes without marks whatever the program asked.
    void Paste(const std::string& text, bool keepLineFeeds = false, bool bracketed = true) const {
        {
            std::ofstream file(dir_ + "/paste", std::ios::binary);
            file << text;
        }
        Tmux({"load-buffer", "-b", "test", dir_ + "/paste"});
        std::vector<std::string> args = {"paste-buffer", "-b", "test"};
        if (bracketed) args.push_back("-p");
        if (keepLineFeeds) args.push_back("-r");
        Tmux(args);
    }
    void Resize(int width, int height) {
        width_ = width;
        height_ = height;
        Tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
    }

    // Waits until the screen satisfies `ready`; fails the test (showing the screen) if it
    // never does.
    bool WaitFor(const std::function<bool(const Screen&)>& ready, const std::string& what) const {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        Screen screen;
        for (;;) {
            screen = Capture();
            if (screen.Height() > 0 && ready(screen)) return true;
            if (std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the screen never showed " << what << ":\n" << screen.Dump();
        return false;
    }
    bool WaitForText(const std::string& text) const {
        return WaitFor([&](const Screen& s) { return s.Has(text); }, "\"" + text + "\"");
    }
    bool WaitForGone(const std::string& text) const {
        return WaitFor([&](const Screen& s) { return !s.Has(text); }, "no \"" + text + "\"");
    }

    // The program's process (the child of the recording shell), or -1.
    pid_t ProgramPid() const {
        const std::string shell = Format("#{pane_pid}");
        if (shell.empty()) return -1;
        std::istringstream children(ReadFile("/proc/" + shell + "/task/" + shell + "/children"));
        pid_t pid = -1;
        children >> pid;
        return pid;
    }

    // Sends a signal to the program.
    void Signal(int signal) const {
        const pid_t pid = ProgramPid();
        ASSERT_GT(pid, 0) << "no program to signal";
        kill(pid, signal);
    }

    // Ends a program that is still running while its terminal is there: killing the server
    // first would end it through a hang-up, and in the sanitizer build the leak check at
    // exit then waits for ever on a process whose terminal has gone, spinning on a core.
    // One that does not end on SIGTERM is killed.
    void EndProgram() const {
        struct stat st {};
        if (dir_.empty() || stat((dir_ + "/status").c_str(), &st) == 0) return;
        const pid_t pid = ProgramPid();
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stat((dir_ + "/status").c_str(), &st) != 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (stat((dir_ + "/status").c_str(), &st) != 0) kill(pid, SIGKILL);
    }

    // Waits for the program to end; its exit status as the shell saw it (128 + n for
    // signal n), or nullopt when it did not end.
    std::optional<int> WaitExit() const {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            struct stat st {};
            if (stat((dir_ + "/status").c_str(), &st) == 0)
                return std::stoi(ReadFile(dir_ + "/status"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "kavlon-term did not end:\n" << Capture().Dump();
        return std::nullopt;
    }
    // The line the shell read after the program ended (Options::readLineAfterExit), as the
    // terminal sent it; nullopt when none came.
    std::optional<std::string> LineAfterExit() const {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            struct stat st {};
            if (stat((dir_ + "/status.line").c_str(), &st) == 0)
                return ReadFile(dir_ + "/status.line");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the shell read no line after the program";
        return std::nullopt;
    }
    // The terminal's modes before the program started and after it ended (stty -g).
    std::string ModesBefore() const { return ReadFile(dir_ + "/stty-before"); }
    std::string ModesAfter() const { return ReadFile(dir_ + "/stty-after"); }

private:
    int width_;
    int height_;
    std::string dir_;
    bool started_ = false;
};

}  // namespace termtest
