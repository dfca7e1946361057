// The whole program under a flood: tens of megabytes of every byte value through a real
// pty as fast as the pty takes them, with logging on, ticks back to back, and (in one row)
// local echo of characters typed between the ticks. The log must hold exactly the byte
// stream the pump took, the history the stream's newest text, and memory must stay flat.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "program_fixture.h"
#include "support/sanitizer.h"
#include "view/pump.h"


namespace {

// SHA-256, small and plain: fingerprints of the sent stream and of the log file.
class Sha256 {
public:
    void Add(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            block_[fill_++] = data[i];
            if (fill_ == 64) {
                Compress();
                fill_ = 0;
            }
        }
        bits_ += static_cast<uint64_t>(size) * 8;
    }
    std::string Hex() {
        const uint64_t bits = bits_;
        const uint8_t one = 0x80, zero = 0;
        Add(&one, 1);
        while (fill_ != 56) Add(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        Add(length, 8);
        char out[65];
        for (int i = 0; i < 8; ++i) snprintf(out + 8 * i, 9, "%08x", h_[i]);
        return out;
    }

private:
    static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void Compress() {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(block_[4 * i]) << 24 |
                   static_cast<uint32_t>(block_[4 * i + 1]) << 16 |
                   static_cast<uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                 h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 =
                (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        const uint32_t add[8] = {a, b, c, d, e, f, g, h};
        for (int i = 0; i < 8; ++i) h_[i] += add[i];
    }
    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t fill_ = 0;
    uint64_t bits_ = 0;
};

// The far end's byte stream: every byte value, in an order no simple mistake (a lost,
// doubled or swapped block) can reproduce. Two generators with the same seed agree.
class Stream {
public:
    uint8_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<uint8_t>((state_ * 0x2545F4914F6CDD1DULL) >> 56);
    }

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// How much the far end sends: 50 MB unless KAVLON_FLOOD_MB says otherwise (the sanitizer
// run uses less, as it is several times slower).
size_t FloodBytes() {
    const char* mb = getenv("KAVLON_FLOOD_MB");
    const long n = mb != nullptr ? atol(mb) : 0;
    return static_cast<size_t>(n > 0 ? n : 50) << 20;
}

// A number from /proc/self/status, in kB.
long StatusKb(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, field, n) == 0 && line[n] == ':') kb = atol(line + n + 1);
    }
    fclose(f);
    return kb;
}

// The far end: writes the stream at the pty master as fast as the pty takes it, and reads
// back what the program sends (the typed characters) so the line never stalls.
class FarEnd {
public:
    FarEnd(int master, size_t total) : master_(master), total_(total) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FarEnd() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    bool AllSent() const { return sent_ == total_; }
    // Ends the thread; the stream's fingerprint and values are read after this.
    void Finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::string SentSha() { return sha_.Hex(); }
    std::bitset<256> SentValues() const { return values_; }
    std::vector<uint8_t> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void Run() {
        Stream stream;
        std::array<uint8_t, 65536> chunk{};
        size_t filled = 0, at = 0;
        while (!stop_) {
            if (at == filled && sent_ + filled < total_) {
                const size_t want = std::min(chunk.size(), total_ - sent_ - filled);
                for (size_t i = 0; i < want; ++i) chunk[i] = stream.Next();
                sha_.Add(chunk.data(), want);
                for (size_t i = 0; i < want; ++i) values_.set(chunk[i]);
                filled += want;
            }
            pollfd p{master_, static_cast<short>(POLLIN | (at < filled ? POLLOUT : 0)), 0};
            poll(&p, 1, 20);
            if (p.revents & POLLIN) {
                uint8_t back[4096];
                const ssize_t n = read(master_, back, sizeof back);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.insert(received_.end(), back, back + n);
                }
            }
            if (at < filled) {
                const ssize_t n = write(master_, chunk.data() + at, filled - at);
                if (n > 0) at += static_cast<size_t>(n);
                if (at == filled) {
                    sent_ += filled;
                    at = filled = 0;
                }
            }
        }
    }

    int master_;
    size_t total_;
    std::atomic<size_t> sent_{0};
    std::atomic<bool> stop_{false};
    Sha256 sha_;
    std::bitset<256> values_;
    std::mutex mutex_;
    std::vector<uint8_t> received_;
    std::thread thread_;
};

// What the log must hold: the far end's stream with each echoed byte inserted at the
// position the pump reached when it was typed; and what the history must end with: the
// newest units that stream shows in text mode with the filter off.
class Expected {
public:
    // An echoed byte that goes into the stream at `position` (counted in the merged stream).
    void Echo(size_t position, uint8_t b) { echoes_.push_back({position, b}); }

    uint8_t Next() {
        uint8_t b;
        if (!echoes_.empty() && echoes_.front().first == produced_) {
            b = echoes_.front().second;
            echoes_.pop_front();
        } else {
            b = stream_.Next();
        }
        ++produced_;
        sha_.Add(&b, 1);
        Show(b);
        return b;
    }
    std::string Sha() { return sha_.Hex(); }
    size_t EchoesLeft() const { return echoes_.size(); }
    std::u16string ShownTail(size_t units) const {
        return std::u16string(shown_.end() - static_cast<long>(std::min(units, shown_.size())),
                              shown_.end());
    }

private:
    void Show(uint8_t b) {
        if (b < 0x20) {
            if (b == 0x0D) {
                Keep(0x0D);
                column_ = 0;
            }
        } else {
            Keep(b > 252 ? u'.' : static_cast<char16_t>(b));
            ++column_;
        }
        if (column_ > 81) {
            Keep(static_cast<char16_t>(WRAP_MARK));
            column_ = 0;
        }
    }
    void Keep(char16_t unit) {
        shown_.push_back(unit);
        if (shown_.size() > HISTORY_CAPACITY) shown_.pop_front();
    }

    Stream stream_;
    Sha256 sha_;
    std::deque<std::pair<size_t, uint8_t>> echoes_;
    size_t produced_ = 0;
    std::deque<char16_t> shown_;
    int column_ = 0;
};

// Reads the log file as it grows and compares every byte with the expected stream.
class LogReader {
public:
    explicit LogReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~LogReader() {
        if (fd_ >= 0) close(fd_);
    }
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Takes what was appended since the last call. False at the first byte that differs.
    bool Follow(Expected& expected) {
        uint8_t buf[65536];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return true;
            sha_.Add(buf, static_cast<size_t>(n));
            for (ssize_t i = 0; i < n; ++i) {
                const uint8_t want = expected.Next();
                if (buf[i] != want) {
                    ADD_FAILURE() << "log byte " << size_ << " is " << int{buf[i]} << ", expected "
                                  << int{want};
                    return false;
                }
                ++size_;
            }
        }
    }
    size_t size() const { return size_; }
    std::string Sha() { return sha_.Hex(); }

private:
    int fd_;
    size_t size_ = 0;
    Sha256 sha_;
};

// A character to type: every value from U+0001 to U+00FF except LF (which is neither sent
// nor echoed), in turn.
char16_t Typed(size_t k) {
    const size_t v = 1 + k % 254;
    return static_cast<char16_t>(v < 10 ? v : v + 1);
}

// Bytes the program has taken into its stream: captured (written or pending) plus staged
// and not yet handed out. An echo typed now goes right after them.
size_t StreamPosition(const std::string& path) {
    return static_cast<size_t>(std::filesystem::file_size(path)) +
           static_cast<size_t>(terminal.logCount) +
           static_cast<size_t>(terminal.rxCount - terminal.rxIndex);
}

TEST(Flood, EveryReceivedAndEchoedByteReachesTheLogAndMemoryStaysFlat) {
    struct Row {
        const char* name;
        bool echo;
        int typedPerTick;  // characters typed between two ticks
    };
    const Row rows[] = {
        {"received bytes only", false, 0},
        {"with echo of characters typed between the ticks", true, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t total = FloodBytes();
        TempDir dir;
        const std::string path = dir.File("flood.log");
        Program program;
        ASSERT_TRUE(program.pty().ok());
        program.LogTo(path);
        ASSERT_EQ(terminal.loggingOn, 1);
        if (row.echo) program.Command(ID_LOCAL_ECHO);
        LogReader log(path);
        ASSERT_TRUE(log.ok());
        Expected expected;
        std::vector<uint8_t> typed;

        FarEnd farEnd(program.pty().master(), total);
        long rssAt10 = -1, hwmAt10 = -1;
        // The guard only ends a run that would otherwise hang (a lost byte is never
        // captured); it asserts no speed.
        using Clock = std::chrono::steady_clock;
        size_t progress = 0;
        auto lastProgress = Clock::now();
        bool same = true;
        for (;;) {
            for (int i = 0; i < row.typedPerTick && !farEnd.AllSent(); ++i) {
                const char16_t ch = Typed(typed.size());
                const size_t at = StreamPosition(path);
                const int32_t stagedBefore = terminal.rxCount - terminal.rxIndex;
                SendMessageW(program.hwnd(), WM_CHAR, ch, 0);
                ASSERT_EQ(terminal.rxCount - terminal.rxIndex, stagedBefore + 1)
                    << "echo not staged";
                expected.Echo(at, static_cast<uint8_t>(ch));
                typed.push_back(static_cast<uint8_t>(ch));
            }
            program.Tick();
            headless::ClearInvalidations();
            same = log.Follow(expected);
            if (!same) break;
            if (rssAt10 < 0 && log.size() >= std::min(size_t{10} << 20, total / 5)) {
                rssAt10 = StatusKb("VmRSS");
                hwmAt10 = StatusKb("VmHWM");
            }
            const size_t captured = log.size() + static_cast<size_t>(terminal.logCount);
            if (farEnd.AllSent() && captured == total + typed.size()) break;
            if (captured != progress) {
                progress = captured;
                lastProgress = Clock::now();
            }
            ASSERT_LT(Clock::now() - lastProgress, std::chrono::seconds(30))
                << "stuck at " << captured << " of " << total + typed.size() << " bytes";
        }
        ASSERT_TRUE(same);
        const long rssEnd = StatusKb("VmRSS"), hwmEnd = StatusKb("VmHWM");
        EXPECT_EQ(terminal.loggingOn, 1);
        EXPECT_EQ(terminal.rxIndex, terminal.rxCount);

        // The last pending bytes reach the file when it is closed.
        program.Command(ID_CLOSE_LOGFILE);
        ASSERT_TRUE(log.Follow(expected));
        EXPECT_EQ(log.size(), total + typed.size());
        EXPECT_EQ(expected.EchoesLeft(), 0u);
        const std::string logSha = log.Sha();
        EXPECT_EQ(logSha, expected.Sha());

        // The history holds the stream's newest text, between 4,999 - 131 and 4,999 units.
        const std::u16string held = History();
        EXPECT_LE(held.size(), 4999u);
        EXPECT_GE(held.size(), 4999u - 131u);
        EXPECT_EQ(held, expected.ShownTail(held.size()));

        // Every typed character reached the far end, in order.
        if (row.echo) {
            std::vector<uint8_t> back;
            for (int round = 0; round < 200 && back.size() < typed.size(); ++round) {
                back = farEnd.Received();
                usleep(10000);
            }
            EXPECT_EQ(back, typed);
        }
        farEnd.Finish();
        // Without echo the log is the far end's stream, fingerprinted as it was sent.
        if (!row.echo) {
            EXPECT_EQ(logSha, farEnd.SentSha());
        }
        EXPECT_TRUE(farEnd.SentValues().all()) << "not every byte value was sent";

        // Memory does not grow with the amount received. AddressSanitizer keeps freed blocks
        // out of use for a while (up to 256 MB), so there only its leak check speaks.
        ASSERT_GT(rssAt10, 0);
        if (!kAddressSanitizer) {
            EXPECT_LE(rssEnd, rssAt10 + 2048) << "VmRSS grew from " << rssAt10 << " kB";
            EXPECT_LE(hwmEnd, hwmAt10 + 2048) << "VmHWM grew from " << hwmAt10 << " kB";
        }
    }
}

// A tick keeps taking from the line only for its time budget, even while the line never
// pauses, so the loop gets its turn between ticks for keys and painting. A table of budgets:
// each tick ends within its budget (plus one refill's work and the paint request; the
// margin is generous because the machine may be busy), and over the run every byte taken
// is captured. The wall time is measured around exactly the tick, as the timer delivers it.
TEST(Flood, ATickEndsWithinItsBudgetWhileTheLineNeverPauses) {
    struct Row {
        DWORD budgetMs;
    };
    const Row rows[] = {{1}, {5}, {PUMP_TICK_BUDGET_MS}, {30}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.budgetMs);
        TempDir dir;
        const std::string path = dir.File("share.log");
        Program program;
        ASSERT_TRUE(program.pty().ok());
        ASSERT_EQ(terminal.pumpBudgetMs, PUMP_TICK_BUDGET_MS);
        terminal.pumpBudgetMs = row.budgetMs;
        program.LogTo(path);
        ASSERT_EQ(terminal.loggingOn, 1);
        auto captured = [&] {
            return static_cast<size_t>(std::filesystem::file_size(path)) +
                   static_cast<size_t>(terminal.logCount);
        };

        FarEnd farEnd(program.pty().master(), size_t{1} << 30);
        ASSERT_TRUE(program.pty().WaitQueued(1));
        size_t total = 0;
        int64_t longestMs = 0;
        for (int tick = 0; tick < 20; ++tick) {
            const size_t before = captured();
            const auto start = std::chrono::steady_clock::now();
            SendMessageW(program.hwnd(), WM_TIMER, ID_POLL_TIMER, 0);
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            headless::ClearInvalidations();
            longestMs = std::max<int64_t>(longestMs, spent.count());
            total += captured() - before;
        }
        farEnd.Finish();
        EXPECT_GT(total, 0u);
        EXPECT_LE(longestMs, static_cast<int64_t>(row.budgetMs) + 50)
            << "a tick outlasted its budget of " << row.budgetMs << " ms";
        EXPECT_EQ(terminal.loggingOn, 1);
    }
}

}  // namespace
