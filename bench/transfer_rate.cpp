// The XMODEM and YMODEM transfer rate against lrzsz on a line of a given speed.
//
// A pty carries bytes as fast as both ends take them, whatever speed is set on it. So a
// relay between the pty's far end and the lrzsz program paces each direction at the
// line's rate (baud / 10 bytes a second: 8N1), as a real line would: the figure is the
// share of the line's speed the transfer uses, turnarounds, the tick period and the
// protocol's own bytes included. The program runs on the headless backend in real time,
// its loop waiting in GetMessageW as WinMain's does.
//
//   kavlon_transfer_rate [baud ...]     (default: 115200 921600)
// prints, per speed and direction, the bytes, the time from the first block's
// acknowledgement to the last's, the rate and its share of the line's speed.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_program.h"
#include "transfer/transfer.h"
#include "ui/commandbar.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a relay saw: when the line, idle, took the writer's next bytes, and when the
// reader had all it had been sent so far. A turnaround is the time from the end of what
// one side was sent to the start of its reply.
struct LineTrace {
    std::vector<Clock::time_point> started;  // the line was idle and the writer wrote
    std::vector<Clock::time_point> drained;  // everything written so far has arrived
};

// One direction of the line: moves bytes from `from` to `to` as a line of `rate` bytes a
// second would. A byte starts on the line when it is written and the line is free, and
// arrives one byte's time later; the relay hands each byte over as soon as it has arrived,
// waking when the next one is due rather than in fixed steps, so a lone answer byte takes
// its 11 µs at 921600 baud and the last byte of a block comes no sooner, and hardly later,
// than on a real line. An idle line saves nothing up.
class PacedPipe {
public:
    PacedPipe(int from, int to, double rate, LineTrace* trace)
        : from_(from), to_(to), rate_(rate), trace_(trace) {
        thread_ = std::thread([this] { Run(); });
    }
    ~PacedPipe() {
        stop_ = true;
        thread_.join();
    }

private:
    // What the writer may have on the line's way at once: its device's buffer.
    static constexpr size_t kHeld = 64 * 1024;

    // Bytes read together, on the line one after the other from `start`.
    struct Burst {
        Clock::time_point start;
        std::vector<uint8_t> bytes;
        size_t handed = 0;
        Clock::time_point Due(size_t i, Clock::duration byteTime) const {
            return start + byteTime * static_cast<Clock::rep>(i + 1);
        }
    };

    void Run() {
        // The relay's waits end when the next byte is due, not up to 50 µs later.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        const Clock::duration byteTime =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate_));
        std::deque<Burst> runs;  // read, not yet all handed over
        size_t held = 0;
        Clock::time_point lineFree{};  // when the last byte read has arrived
        uint8_t buf[4096];
        while (!stop_) {
            Clock::time_point now = Clock::now();
            // Hand over what has arrived.
            while (!runs.empty() && !stop_) {
                Burst& r = runs.front();
                size_t due = r.handed;
                while (due < r.bytes.size() && r.Due(due, byteTime) <= now) ++due;
                if (due == r.handed) break;
                const ssize_t n = write(to_, r.bytes.data() + r.handed, due - r.handed);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                r.handed += static_cast<size_t>(n);
                held -= static_cast<size_t>(n);
                if (r.handed < r.bytes.size()) continue;
                runs.pop_front();
                if (runs.empty()) trace_->drained.push_back(Clock::now());
            }
            now = Clock::now();
            // Wait for the writer's bytes or the next byte's arrival, whichever is first
            // (a tenth of a second at most, to notice the end).
            Clock::duration wait = std::chrono::milliseconds(100);
            if (!runs.empty())
                wait = std::max(Clock::duration::zero(), runs.front().Due(runs.front().handed, byteTime) - now);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            pollfd p{from_, static_cast<short>(held < kHeld ? POLLIN : 0), 0};
            if (ppoll(&p, 1, &timeout, nullptr) <= 0 || (p.revents & POLLIN) == 0) {
                if (p.revents & (POLLHUP | POLLERR)) usleep(1000);  // the writer is gone
                continue;
            }
            const ssize_t n = read(from_, buf, std::min(sizeof buf, kHeld - held));
            if (n <= 0) continue;
            // The bytes go on the line once it is free, one after the other.
            now = Clock::now();
            if (now > lineFree) trace_->started.push_back(now);
            const Clock::time_point start = std::max(now, lineFree);
            lineFree = start + byteTime * static_cast<Clock::rep>(n);
            runs.push_back({start, std::vector<uint8_t>(buf, buf + n)});
            held += static_cast<size_t>(n);
        }
    }

    int from_, to_;
    double rate_;
    LineTrace* trace_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The CPU time the calling thread has used, in seconds.
double ThreadCpu() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The turnarounds of the side that writes to `replies` and reads from `asked`, in µs:
// from each time it had all it was sent to the start of its reply.
std::vector<double> Turnarounds(const LineTrace& asked, const LineTrace& replies) {
    std::vector<double> us;
    size_t d = 0;
    Clock::time_point lastStart{};
    for (const Clock::time_point& start : replies.started) {
        while (d + 1 < asked.drained.size() && asked.drained[d + 1] <= start) ++d;
        if (d < asked.drained.size() && asked.drained[d] <= start && asked.drained[d] > lastStart)
            us.push_back(std::chrono::duration<double, std::micro>(start - asked.drained[d]).count());
        lastStart = start;
    }
    std::sort(us.begin(), us.end());
    return us;
}

std::string Spread(const std::vector<double>& us) {
    if (us.empty()) return "-";
    char text[80];
    std::snprintf(text, sizeof text, "%4.0f/%4.0f/%5.0f", us[us.size() / 2], us[us.size() * 9 / 10],
                  us.back());
    return text;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, int* toPeer,
            int* fromPeer) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    *toPeer = in[1];
    *fromPeer = out[0];
    return pid;
}

struct Direction {
    const char* name;
    WORD command;
    std::vector<std::string> peer;
};

void Measure(uint32_t baud, const Direction& d, size_t size, const std::string& dir) {
    const double rate = baud / 10.0;
    std::filesystem::remove_all(dir + "/in");
    std::filesystem::create_directories(dir + "/in");
    std::vector<uint8_t> content(size);
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>(i * 167 + i / 256 + 3);
    std::ofstream(dir + "/data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(size));

    bench::HeadlessProgram program;
    if (!program.ok()) {
        std::printf("no program\n");
        return;
    }
    // The user sets the program's speed to the line's in the speed box.
    const auto entry = std::find(std::begin(baudRates), std::end(baudRates), baud);
    if (entry != std::end(baudRates)) {
        platform::ComboChosen(terminal.hBaudCombo, static_cast<int>(entry - std::begin(baudRates)));
        testloop::RunUntilIdle();
    }
    const int master = program.pty().master();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) & ~O_NONBLOCK);
    const bool sending = d.command == ID_SEND_XMODEM || d.command == ID_SEND_YMODEM;
    const std::u16string path(dir.begin(), dir.end());
    headless::ScriptSaveDialog(path + (sending ? u"/data.bin" : u"/in/got.bin"));
    int toPeer = -1, fromPeer = -1;
    std::vector<std::string> argv = d.peer;
    const pid_t pid = Spawn(argv, sending ? dir + "/in" : dir, &toPeer, &fromPeer);
    LineTrace toward, from;
    Clock::time_point first{}, last{};
    double cpuFirst = 0, cpuLast = 0;
    uint64_t firstDone = 0;
    {
        PacedPipe out(master, toPeer, rate, &toward);
        PacedPipe in(fromPeer, master, rate, &from);
        SendMessageW(program.hwnd(), WM_COMMAND, MAKEWPARAM(d.command, 0), 0);
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(120);
        while (TransferRuns() && Clock::now() < limit) {
            testloop::RunFor(nullptr, 2);
            const uint64_t done = terminal.fileTransfer.modem.allDone;
            if (firstDone == 0 && done > 0) {
                firstDone = done;
                first = Clock::now();
                cpuFirst = ThreadCpu();
            }
            if (done >= size && last == Clock::time_point{}) {
                last = Clock::now();
                cpuLast = ThreadCpu();
            }
        }
        // Let the peer finish its end before the pipes go.
        for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) testloop::RunFor(nullptr, 10);
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    const double got = static_cast<double>(size - firstDone);
    std::printf("%7u baud  %-26s %7zu bytes %6.2f s %6.0f B/s %5.1f %% of %5.0f B/s (%s)"
                "  turnaround µs median/90%%/max: program %s, peer %s; program's CPU %.0f %%\n",
                baud, d.name, size, seconds, got / seconds, 100.0 * got / seconds / rate, rate,
                terminal.fileTransfer.modem.result == 1 ? "ok" : "FAILED",
                Spread(Turnarounds(from, toward)).c_str(), Spread(Turnarounds(toward, from)).c_str(),
                100.0 * (cpuLast - cpuFirst) / seconds);
    std::fflush(stdout);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(toPeer);
    close(fromPeer);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::vector<uint32_t> bauds;
    for (int i = 1; i < argc; ++i) bauds.push_back(static_cast<uint32_t>(std::stoul(argv[i])));
    if (bauds.empty()) bauds = {115200, 921600};
    const std::string dir = (std::filesystem::temp_directory_path() / "kavlon-transfer-rate").string();
    std::filesystem::create_directories(dir);
    const Direction directions[] = {
        {"send XMODEM-1K (rx -c)", ID_SEND_XMODEM, {"rx", "-b", "-c", "got.bin"}},
        {"receive XMODEM-1K (sx -k)", ID_RECEIVE_XMODEM, {"sx", "-b", "-k", "data.bin"}},
        {"send YMODEM (rb)", ID_SEND_YMODEM, {"rb", "-b"}},
        {"receive YMODEM (sb -k)", ID_RECEIVE_YMODEM, {"sb", "-b", "-k", "data.bin"}},
    };
    for (uint32_t baud : bauds) {
        // About ten seconds of line each.
        const size_t size = static_cast<size_t>(baud) / 10 * 10;
        for (const Direction& d : directions) Measure(baud, d, size, dir);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
