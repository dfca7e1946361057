// Start-up code shared by the executables.
#include "platform/startup/startup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/state.h"
#include "line/settings.h"
#include "platform/core/core.h"
#include "platform/core/errors.h"
#include "platform/core/utf8.h"
#include "platform/posix/devices.h"
#include "platform/posix/network.h"
#include "platform/posix/registry.h"
#include "platform/startup/blurb.h"  // generated

namespace startup {

const char* ProductBlurb() { return kBlurb; }

std::string VersionText() {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
    auto version = static_cast<const VERSIONDATA*>(LoadResource(nullptr, found));
    if (version == nullptr) return "";
    const WORD* v = version->fileVersion;
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
           "." + std::to_string(v[3]);
}

std::string DescribePort(int n) {
    const std::string name = "KAVLON_COM" + std::to_string(n);
    const bool set = std::getenv(name.c_str()) != nullptr;
    const std::string path = platform::devices::ResolveComPort(n);
    if (path.empty()) return set ? "no device (" + name + " is empty)" : "no device present";
    // Shown on a terminal (--help) and in a tooltip: a control byte in the path the user
    // set is shown escaped, never sent to the terminal.
    const std::string shown = platform::EscapeControls(path);
    if (!set) return shown;
    // Whether a network port's server is there is known only by connecting.
    if (platform::network::IsNetworkPath(path)) return shown + "  (from " + name + ")";
    return shown + (access(path.c_str(), F_OK) == 0 ? "  (from " + name + ")"
                                                    : "  (from " + name + ", not present)");
}

std::string DeviceLines() {
    std::string lines;
    for (int n = 1; n <= 4; ++n) lines += "  COM" + std::to_string(n) + ":  " + DescribePort(n) + "\n";
    return lines;
}

namespace {

// What --help and --version printed must have reached standard output: a full disk, a
// closed descriptor or a dead pipe is a failure the caller learns from the exit code.
int FinishOutput(const char* program) {
    const bool failed = std::ferror(stdout) != 0;  // an earlier write; the buffer is kept
    errno = 0;
    if (std::fflush(stdout) != 0 || failed || std::fclose(stdout) != 0) {
        const int why = errno;
        std::fprintf(stderr, "%s: write error%s%s\n", program, why != 0 ? ": " : "",
                     why != 0 ? std::strerror(why) : "");
        return 1;
    }
    return 0;
}

}  // namespace

namespace {

// The program's own options: how each is written in the help text, what it accepts (said
// in the help text and in the line that refuses a value), and the check of a value, which
// also gives it in UTF-16. `check` is null for an option that takes no value.
struct ProgramOption {
    const char* name;
    const char* valueName;
    const char* accepted;
    bool (*check)(const std::string& value, std::u16string* wide);
};

// A value in UTF-16 that fits `units` with its terminator.
bool FitsUnits(const std::string& value, size_t units, std::u16string* wide) {
    std::optional<std::u16string> text = platform::FromUtf8(value);
    if (!text || text->empty() || text->size() >= units) return false;
    *wide = std::move(*text);
    return true;
}

// COM1: to COM4:, a network port (rfc2217://HOST:PORT, tcp://HOST:PORT), or a path (it
// holds a '/'); a relative path is made absolute.
bool CheckPort(const std::string& value, std::u16string* wide) {
    if (platform::network::IsNetworkPath(value)) {
        platform::network::Endpoint endpoint;
        std::string why;
        return platform::network::ParseEndpoint(value, &endpoint, &why) &&
               FitsUnits(value, PORT_NAME_UNITS, wide);
    }
    std::string path = value;
    if (value.find('/') != std::string::npos && value[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr) return false;
        path = std::string(here) + "/" + value;
    }
    if (!FitsUnits(path, PORT_NAME_UNITS, wide)) return false;
    return platform::devices::ComPortNumber(wide->c_str()) != 0 || path.find('/') != std::string::npos;
}
bool CheckSpeed(const std::string& value, std::u16string* wide) {
    DWORD baud = 0;
    return FitsUnits(value, 16, wide) && ParseSpeed(wide->c_str(), &baud);
}
bool CheckFraming(const std::string& value, std::u16string* wide) {
    DWORD bits = 0, parity = 0, stop = 0;
    return FitsUnits(value, 16, wide) && ParseFraming(wide->c_str(), &bits, &parity, &stop);
}
bool CheckFlow(const std::string& value, std::u16string* wide) {
    DWORD flow = 0;
    return FitsUnits(value, 16, wide) && ParseFlow(wide->c_str(), &flow);
}
bool CheckLog(const std::string& value, std::u16string* wide) {
    return FitsUnits(value, LOG_FILE_NAME_UNITS, wide);
}

const ProgramOption kProgramOptions[] = {
    {"--port", "COMn:|PATH",
     "COM1: to COM4:, a device path (/dev/ttyUSB0, a by-id link), rfc2217://HOST:PORT or "
     "tcp://HOST:PORT",
     CheckPort},
    {"--speed", "N", "a whole number of baud, 50 to 4000000", CheckSpeed},
    {"--framing", "8N1", "data bits 5-8, parity N, O, E, M or S, stop bits 1 or 2 (8N1, 7E1)",
     CheckFraming},
    {"--flow", "MODE", "none, rtscts or xonxoff", CheckFlow},
    {"--log", "FILE", "a file name (UTF-8), appended to with logging on from the start",
     CheckLog},
    {"--defaults", nullptr, "start from the defaults without reading the saved settings",
     nullptr},
};

// The help text's lines for the program's own options.
std::string OptionLines() {
    std::string lines;
    for (const ProgramOption& o : kProgramOptions) {
        std::string head = std::string("  ") + o.name + (o.valueName ? " " : "") +
                           (o.valueName ? o.valueName : "");
        head.resize(std::max<size_t>(head.size() + 2, 23), ' ');
        lines += head + o.accepted + "\n";
    }
    return lines;
}

// Reads the program's options from argv into *commandLine; the exit code for a refused
// one (having said why), or -1.
int ReadProgramOptions(int argc, char** argv, const char* program, std::u16string* commandLine) {
    std::u16string line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const ProgramOption* option = nullptr;
        for (const ProgramOption& o : kProgramOptions) {
            if (name == o.name) option = &o;
        }
        if (option == nullptr) {
            std::fprintf(stderr, "%s: unknown option '%s'. Try '%s --help'.\n", program,
                         platform::EscapeControls(arg).c_str(), program);
            return 2;
        }
        if (option->check == nullptr) {
            if (equals != std::string::npos) {
                std::fprintf(stderr, "%s: %s takes no value (%s)\n", program, option->name,
                             option->accepted);
                return 2;
            }
            line += (line.empty() ? u"" : u" ") + std::u16string(name.begin(), name.end());
            continue;
        }
        // Separated from its value, a next argument that is an option is a value forgotten.
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "%s: %s needs a value: %s\n", program, option->name,
                         option->accepted);
            return 2;
        }
        std::u16string wide;
        if (!option->check(value, &wide)) {
            std::fprintf(stderr, "%s: invalid value '%s' for %s: %s\n", program,
                         platform::EscapeControls(value).c_str(), option->name, option->accepted);
            return 2;
        }
        std::u16string quoted;
        for (const char16_t c : wide) quoted += c == u'"' ? u"\"\"" : std::u16string(1, c);
        line += (line.empty() ? u"" : u" ") + std::u16string(name.begin(), name.end()) + u" \"" +
                quoted + u"\"";
    }
    *commandLine = line;
    return -1;
}

}  // namespace

int AnswerOptions(int argc, char** argv, const char* program, const std::string& about,
                  std::u16string* commandLine) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            const std::string settings = platform::registry::FilePath();
            std::printf(
                "Usage: %s [OPTION]...\n\n%s\n"
                "Port, speed, framing, display and logging are chosen in the window and kept\n"
                "for the next start; these options set them for a start (and are kept as a\n"
                "change made in the window is):\n%s"
                "  --help               print this and exit\n"
                "  --version            print the version and exit\n"
                "A value may also follow an equals sign (--speed=115200). A bad value ends the\n"
                "program with exit code 2.\n\n"
                "Ports, looked up afresh each time one is opened (now):\n%s\n"
                "Network ports (wherever a device path is taken; unencrypted, see README):\n"
                "  rfc2217://HOST:PORT  a serial server speaking RFC 2217 (ser2net's\n"
                "                       telnet(rfc2217), a network serial server): speed,\n"
                "                       framing, flow, DTR, RTS and break are set there\n"
                "  tcp://HOST:PORT      the line's bytes as they are, nothing else sent\n"
                "  HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1])\n\n"
                "Environment:\n"
                "  KAVLON_COM1 .. KAVLON_COM4  the device path for COM1: .. COM4:; when one is\n"
                "                              not set, COMn: is the n-th serial device present\n"
                "                              (ttyUSB*, then ttyACM*, then ttyS* with a UART)\n"
                "  XDG_CONFIG_HOME             where the settings are kept (else ~/.config)\n\n"
                "Settings are kept in %s\n",
                program, about.c_str(), OptionLines().c_str(), DeviceLines().c_str(),
                settings.empty() ? "(no home folder: nothing is kept)" : settings.c_str());
            return FinishOutput(program);
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", program, VersionText().c_str());
            return FinishOutput(program);
        }
    }
    std::u16string ignored;
    return ReadProgramOptions(argc, argv, program, commandLine ? commandLine : &ignored);
}

namespace {

static_assert(std::atomic<int64_t>::is_always_lock_free, "the handler needs a lock-free clock");

int closingPipe[2] = {-1, -1};
// When the first closing signal came (CLOCK_MONOTONIC, ms); 0 before any.
std::atomic<int64_t> firstClosingMs{0};

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void OnClosingSignal(int sig) {
    const int saved = errno;
    const int64_t now = MonotonicMs();
    int64_t first = 0;
    if (!firstClosingMs.compare_exchange_strong(first, now)) {
        // A logout sends SIGTERM and SIGHUP together, a second Ctrl+C follows at once:
        // the close under way takes those. Only the user who insists once the close had
        // its chance ends the process now, without it.
        if (now - first >= kInsistAfterMs) {
            signal(sig, SIG_DFL);
            raise(sig);
        }
        errno = saved;
        return;
    }
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(closingPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool CatchClosingSignals() {
    if (closingPipe[0] < 0 && pipe2(closingPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnClosingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(sig, &action, nullptr) != 0) return false;
    }
    return true;
}

int ClosingFd() { return closingPipe[0]; }

bool CloseMainWindowOnSignal() {
    char drain[16];
    bool any = false;
    while (closingPipe[0] >= 0 && read(closingPipe[0], drain, sizeof drain) > 0) any = true;
    if (!any) return false;
    if (HWND main = platform::MainWindow()) platform::CloseRequested(main);
    return true;
}

}  // namespace startup
