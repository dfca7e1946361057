// Start-up code shared by the executables.
#include "platform/startup/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/core.h"
#include "platform/posix/devices.h"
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
    if (!set) return path;
    return path + (access(path.c_str(), F_OK) == 0 ? "  (from " + name + ")"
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

int AnswerOptions(int argc, char** argv, const char* program, const std::string& about,
                  bool refuseUnknown) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf(
                "Usage: %s\n\n%s\n"
                "It has no options of its own besides --help and --version; speed, port,\n"
                "display and logging are chosen in its command bar.\n\n"
                "Ports, looked up afresh each time one is opened (now):\n%s\n"
                "Environment:\n"
                "  KAVLON_COM1 .. KAVLON_COM4  the device path for COM1: .. COM4:; when one is\n"
                "                              not set, COMn: is the n-th serial device present\n"
                "                              (ttyUSB*, then ttyACM*, then ttyS* with a UART)\n\n"
                "  --help     print this and exit\n"
                "  --version  print the version and exit\n",
                program, about.c_str(), DeviceLines().c_str());
            return FinishOutput(program);
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", program, VersionText().c_str());
            return FinishOutput(program);
        }
    }
    if (refuseUnknown && argc > 1) {
        std::fprintf(stderr, "%s: unknown option '%s'. Try '%s --help'.\n", program, argv[1],
                     program);
        return 2;
    }
    return -1;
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
