// Benchmark helpers: the program started on the headless backend the way WinMain starts
// it, a real pseudo-terminal as COM1:, a writer thread that keeps the pty full, and the
// data patterns the load harness sends.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "platform/core/core.h"
#include "platform/headless/headless.h"
#include "support/message_loop.h"
#include "pty.h"
#include "ui/resource_ids.h"
#include "ui/resources/resources.h"
#include "view/history.h"

namespace bench {

inline HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(1)); }

// 95 different lines of 78 printable characters (0x20..0x7E rotating) and CR LF: the
// harness's "text" pattern, 7,600 bytes.
inline std::string TextPattern() {
    std::string s;
    for (int line = 0; line < 95; ++line) {
        for (int i = 0; i < 78; ++i) s.push_back(static_cast<char>(0x20 + (line + i) % 95));
        s += "\r\n";
    }
    return s;
}

// Every byte value once: the harness's "bin" pattern.
inline std::string BinPattern() {
    std::string s;
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

// The program on the headless backend with a pty as COM1:, started as WinMain starts it.
class HeadlessProgram {
public:
    explicit HeadlessProgram(int clientWidth = 640, int clientHeight = 240) {
        platform::RegisterResources(g_resourceTable, g_resourceCount);
        headless::Install();
        headless::SetClientSize(clientWidth, clientHeight);
        terminal = TerminalState{};
        pty_ = std::make_unique<Pty>(1);
        started_ = InitInstance(Instance(), SW_SHOW) != 0;
        InitCommonControls();
        testloop::RunUntilIdle();
    }
    ~HeadlessProgram() {
        if (started_) {
            DestroyWindow(terminal.hMainWnd);
            testloop::RunUntilIdle();
        }
    }
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    bool ok() const { return started_ && pty_->ok() && terminal.hPort != INVALID_HANDLE_VALUE; }
    HWND hwnd() const { return terminal.hMainWnd; }
    Pty& pty() { return *pty_; }

private:
    std::unique_ptr<Pty> pty_;
    bool started_ = false;
};

// Keeps the master of a pty full with a repeating pattern for as long as it lives, and
// counts what the kernel took. Blocks in poll() while the pty is full: no busy waiting.
class Writer {
public:
    Writer(int master, std::string pattern) : master_(master), pattern_(std::move(pattern)) {
        while (chunk_.size() < 65536) chunk_ += pattern_;
        thread_ = std::thread([this] { Run(); });
    }
    ~Writer() {
        stop_ = true;
        thread_.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    uint64_t written() const { return written_.load(std::memory_order_relaxed); }

private:
    void Run() {
        size_t offset = 0;  // where in the pattern the next write starts
        while (!stop_) {
            pollfd p{master_, POLLOUT, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const size_t len = chunk_.size() - pattern_.size();
            ssize_t n = write(master_, chunk_.data() + offset, len);
            if (n > 0) {
                written_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
                offset = (offset + static_cast<size_t>(n)) % pattern_.size();
            }
        }
    }

    int master_;
    std::string pattern_;
    std::string chunk_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> written_{0};
    std::thread thread_;
};

// A history of `lines` lines of 82 printable characters each, ended by CR, trimmed to
// the newest 4,999 units as the program keeps it.
inline void FillHistory(int lines) {
    ClearHistory();
    std::u16string line;
    for (int n = 0; n < lines; ++n) {
        line.clear();
        for (int i = 0; i < 82; ++i) line.push_back(static_cast<char16_t>(0x21 + (n + i) % 94));
        line.push_back(u'\r');
        AppendHistory(line.c_str());
    }
}

}  // namespace bench
