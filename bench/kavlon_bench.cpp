// Benchmarks of the terminal view on the headless backend, each next to a yardstick run in
// the same program: AppendHistory on a full history against memmove of the same bytes,
// the receive pump draining a real pty against a plain read() loop on that pty, and the
// paint of a full history against one scan and copy of the drawn text.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_program.h"
#include "log/logfile.h"
#include "view/history.h"
#include "view/paint.h"
#include "view/pump.h"

namespace {

// The longest batch the receive pump appends.
const size_t kBatch = 132;

// ---------------------------------------------------------------------------------------
// AppendHistory on a full history: every append takes the trimming path.

void BM_AppendHistory_Full(benchmark::State& state) {
    terminal = TerminalState{};
    bench::FillHistory(80);
    std::u16string batch(kBatch, u'x');
    for (size_t i = 0; i < kBatch; ++i) batch[i] = static_cast<char16_t>(0x20 + i % 90);
    for (auto _ : state) {
        AppendHistory(batch.c_str());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
    state.SetLabel("units appended");
}
BENCHMARK(BM_AppendHistory_Full);

// Yardstick: the bytes a trimming append must move, moved with memmove and memcpy.
void BM_Yardstick_Memmove(benchmark::State& state) {
    std::vector<char16_t> buffer(HISTORY_CAPACITY, u'a');
    std::u16string batch(kBatch, u'x');
    const size_t keep = HISTORY_CAPACITY - kBatch;
    for (auto _ : state) {
        memmove(buffer.data(), buffer.data() + kBatch, keep * sizeof(char16_t));
        memcpy(buffer.data() + keep - 1, batch.data(), kBatch * sizeof(char16_t));
        buffer[HISTORY_CAPACITY - 1] = 0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
    state.SetLabel("units moved");
}
BENCHMARK(BM_Yardstick_Memmove);

// ---------------------------------------------------------------------------------------
// The receive pump on a real pty that a writer thread keeps full; ticks back to back.

struct PumpRig {
    std::unique_ptr<bench::HeadlessProgram> program;
    std::string dir;
    std::string logPath;
    ~PumpRig() {
        if (!logPath.empty()) unlink(logPath.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

PumpRig& Rig() {
    static PumpRig rig;
    if (!rig.program) {
        rig.program = std::make_unique<bench::HeadlessProgram>();
        char dir[] = "/tmp/kavlon-bench-XXXXXX";
        if (mkdtemp(dir)) {
            rig.dir = dir;
            rig.logPath = rig.dir + "/pump.log";
        }
    }
    return rig;
}

// A fresh, empty log file, open and capturing (as New Logfile then Start Logging leave it).
bool StartFreshLog(PumpRig& rig) {
    CloseLogFile();
    unlink(rig.logPath.c_str());
    std::u16string name(rig.logPath.begin(), rig.logPath.end());
    if (name.size() >= LOG_FILE_NAME_UNITS) return false;
    memset(terminal.logFileName, 0, sizeof terminal.logFileName);
    memcpy(terminal.logFileName, name.c_str(), name.size() * sizeof(char16_t));
    if (!OpenLogFile()) return false;
    terminal.loggingOn = 1;
    return true;
}

// What is left in the pty after the writer stopped is dropped, so runs start alike.
void DropQueued(Pty& pty) { tcflush(pty.keeper(), TCIFLUSH); }

void RunPump(benchmark::State& state, bool hex, const std::string& pattern) {
    PumpRig& rig = Rig();
    if (!rig.program->ok()) {
        state.SkipWithError("no pty as COM1:");
        return;
    }
    terminal.hexDump = hex ? 1 : 0;
    if (!hex && !StartFreshLog(rig)) {
        state.SkipWithError("log file not opened");
        return;
    }
    const HWND hwnd = rig.program->hwnd();
    uint64_t taken = 0;
    {
        bench::Writer writer(rig.program->pty().master(), pattern);
        const uint64_t before = writer.written();
        int ticks = 0;
        for (auto _ : state) {
            PumpReceivedData(hwnd);
            // The headless backend records every invalidation; keep that record short.
            if (++ticks % 256 == 0) headless::ClearInvalidations();
        }
        taken = writer.written() - before;
    }
    headless::ClearInvalidations();
    CloseLogFile();
    unlink(rig.logPath.c_str());  // tens of megabytes per run
    terminal.hexDump = 0;
    DropQueued(rig.program->pty());
    state.SetBytesProcessed(static_cast<int64_t>(taken));
}

void BM_Pump_TextWithLog(benchmark::State& state) { RunPump(state, false, bench::TextPattern()); }
BENCHMARK(BM_Pump_TextWithLog)->UseRealTime()->MinTime(2.0);

void BM_Pump_Hex(benchmark::State& state) { RunPump(state, true, bench::BinPattern()); }
BENCHMARK(BM_Pump_Hex)->UseRealTime()->MinTime(2.0);

// Yardstick: a plain read() loop draining the same pty under the same writer.
void BM_Yardstick_ReadLoop(benchmark::State& state) {
    PumpRig& rig = Rig();
    if (!rig.program->ok()) {
        state.SkipWithError("no pty as COM1:");
        return;
    }
    Pty& pty = rig.program->pty();
    uint64_t taken = 0;
    {
        bench::Writer writer(pty.master(), bench::TextPattern());
        const uint64_t before = writer.written();
        char buf[4096];
        for (auto _ : state) {
            ssize_t n = read(pty.keeper(), buf, sizeof buf);
            benchmark::DoNotOptimize(n);
        }
        taken = writer.written() - before;
    }
    DropQueued(pty);
    state.SetBytesProcessed(static_cast<int64_t>(taken));
}
BENCHMARK(BM_Yardstick_ReadLoop)->UseRealTime()->MinTime(2.0);

// ---------------------------------------------------------------------------------------
// Painting a full history into a tall client area (81 bands of 12 pixels).

const int kTallClient = 26 + 81 * 12;

void BM_PaintHistory_Headless(benchmark::State& state) {
    // A program of its own: the client area is set before start-up.
    Rig().program.reset();
    bench::HeadlessProgram program(640, kTallClient);
    bench::FillHistory(80);
    size_t drawn = 0;
    for (auto _ : state) {
        std::vector<headless::DrawCall> calls = headless::Paint(program.hwnd());
        drawn = calls.size();
        benchmark::DoNotOptimize(calls.data());
    }
    state.counters["bands"] = static_cast<double>(drawn);
    state.SetLabel("time per paint");
}
BENCHMARK(BM_PaintHistory_Headless);

// Yardstick: one scan of the history to its end and a copy of each drawn line, as the
// headless backend records them; what any paint of this text must at least do.
void BM_Yardstick_ScanAndCopy(benchmark::State& state) {
    terminal = TerminalState{};
    bench::FillHistory(80);
    for (auto _ : state) {
        std::vector<headless::DrawCall> calls;
        const char16_t* text = terminal.history;
        size_t end = std::char_traits<char16_t>::length(text);
        RECT band{0, kTallClient - 12, 640, kTallClient};
        while (band.top >= 26) {
            size_t start = end;
            while (start > 0 && text[start - 1] >= 0x20) --start;
            calls.push_back({std::u16string(text + start, end - start), band, 0});
            end = start > 0 ? start - 1 : 0;
            band.bottom = band.top;
            band.top -= 12;
        }
        benchmark::DoNotOptimize(calls.data());
    }
    state.SetLabel("time per paint");
}
BENCHMARK(BM_Yardstick_ScanAndCopy);

// ---------------------------------------------------------------------------------------
// The largest scroll-back, 16 Mi units, full: appending (the trim moves the window's start;
// a quarter of the size appended moves the text back to the block's front once), and
// painting with the view at the newest line, a quarter back and in the middle (the skip
// walks from the nearer end of the text).

// A full 16 Mi history of lines like FillHistory's, in the record as it stands.
void FillLargeHistory() {
    SetHistoryCapacity(HISTORY_CAPACITY_MAX);
    ClearHistory();
    const uint64_t dropped = terminal.historyDropped;
    std::u16string line;
    for (size_t n = 0; terminal.historyDropped == dropped; ++n) {
        line.clear();
        for (int i = 0; i < 82; ++i) line.push_back(static_cast<char16_t>(0x21 + (n + i) % 94));
        line.push_back(u'\r');
        AppendHistory(line.c_str());
    }
}

void BM_AppendHistory_Full_16Mi(benchmark::State& state) {
    terminal = TerminalState{};
    FillLargeHistory();
    std::u16string batch(kBatch, u'x');
    for (size_t i = 0; i < kBatch; ++i) batch[i] = static_cast<char16_t>(0x20 + i % 90);
    for (auto _ : state) {
        AppendHistory(batch.c_str());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
    state.SetLabel("units appended");
    SetHistoryCapacity(HISTORY_CAPACITY);
}
BENCHMARK(BM_AppendHistory_Full_16Mi);

// Argument: the view's place in per cent of the lines back from the newest.
void BM_PaintHistory_Headless_16Mi(benchmark::State& state) {
    Rig().program.reset();
    bench::HeadlessProgram program(640, kTallClient);
    FillLargeHistory();
    const int32_t newest = NewestViewLine();
    terminal.viewLine = newest - static_cast<int32_t>(int64_t{newest} * state.range(0) / 100);
    size_t drawn = 0;
    for (auto _ : state) {
        std::vector<headless::DrawCall> calls = headless::Paint(program.hwnd());
        drawn = calls.size();
        benchmark::DoNotOptimize(calls.data());
    }
    state.counters["bands"] = static_cast<double>(drawn);
    state.counters["lines"] = newest;
    state.SetLabel("time per paint");
    SetHistoryCapacity(HISTORY_CAPACITY);
}
BENCHMARK(BM_PaintHistory_Headless_16Mi)->Arg(0)->Arg(25)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
