// Fuzz target: the display history and the paint walk over it, without a port. Each input
// gives the history a size (the first, 5,000 units, or a few larger ones) and arbitrary
// text of up to that size, then runs a sequence of appends, paints, view lines, text
// heights (zero and negative ones included), client and command-bar sizes, scroll keys,
// scroll-bar codes and stray writes into the text. After every step it checks what the
// code must keep:
//   - an append writes nothing outside the history's fields (AddressSanitizer cannot see a
//     write into the next field of the same record, so the whole record is compared: the
//     home block lies inside it), leaves the text terminated at its kept length, and holds
//     exactly what the trimming rule gives: the old text less as many of its oldest units
//     as the text appended is long (when it would reach the size), then the text;
//   - a paint ends, changes nothing but `lineHeight`, draws nothing for a height of 0 or
//     less and otherwise exactly the bands from the bottom edge up to the command bar,
//     each drawn text lies inside the history's text, holds no line separator, and lies
//     before the one drawn below it;
//   - keys and scroll-bar codes keep the view line within 0..NewestViewLine().
// The program's main window runs on the headless backend; a thin wrapper around that
// backend records where each drawn text points.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "fuzz_input.h"
#include "platform/core/backend.h"
#include "platform/core/core.h"
#include "platform/headless/headless.h"
#include "ui/resources/resources.h"
#include "view/history.h"
#include "view/paint.h"

namespace {

using fuzz::Check;

// The sizes an input may give the history: the first, one more, and a few larger ones.
const uint32_t kCapacities[] = {HISTORY_CAPACITY, HISTORY_CAPACITY + 1, 6250, 8192};
// Steps per input. Each paint or append walks up to the whole history (and every
// comparison in that walk reports to the fuzzer), so a few steps an input keep it at
// thousands of inputs a second; a step's effect on the next is still explored.
const int kMostSteps = 8;
// The headless backend derives the ascent as (height * 4 + 2) / 5, which overflows an
// int32 beyond this height; no font is that tall.
const int32_t kTallestText = (1 << 29) - 1;
// Client heights up to this many pixels: a band of one pixel is one DrawTextW call.
const int32_t kHighestClient = 2048;

struct Drawn {
    const WCHAR* text;
    int count;
    RECT band;
};

// The headless backend, with each DrawText's pointer and count recorded on the way.
class RecordingBackend final : public platform::DisplayBackend {
public:
    void Wrap(platform::DisplayBackend* inner) { inner_ = inner; }
    std::vector<Drawn> drawn;

    void WindowCreated(HWND hwnd) override { inner_->WindowCreated(hwnd); }
    void WindowDestroyed(HWND hwnd) override { inner_->WindowDestroyed(hwnd); }
    void WindowChanged(HWND hwnd, platform::Change what) override {
        inner_->WindowChanged(hwnd, what);
    }
    RECT ClientRect(HWND hwnd) override { return inner_->ClientRect(hwnd); }
    RECT WindowRect(HWND hwnd) override { return inner_->WindowRect(hwnd); }
    int CommandBarHeight(HWND bar) override { return inner_->CommandBarHeight(bar); }
    void Invalidate(HWND hwnd, const RECT& rect, bool erase) override {
        inner_->Invalidate(hwnd, rect, erase);
    }
    void Update(HWND hwnd) override { inner_->Update(hwnd); }
    void Focus(HWND hwnd) override { inner_->Focus(hwnd); }
    void TextMetrics(HDC hdc, HFONT font, TEXTMETRICW* metrics) override {
        inner_->TextMetrics(hdc, font, metrics);
    }
    void DrawText(HDC hdc, HFONT font, const WCHAR* text, int count, const RECT& rect,
                  UINT format) override {
        drawn.push_back({text, count, rect});
        inner_->DrawText(hdc, font, text, count, rect, format);
    }
    void FontDeleted(HFONT font) override { inner_->FontDeleted(font); }
    int MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) override {
        return inner_->MessageBox(owner, text, caption, type);
    }
    bool SaveFileName(const OPENFILENAMEW& ofn, std::u16string* path) override {
        return inner_->SaveFileName(ofn, path);
    }
    bool OpenFileName(const OPENFILENAMEW& ofn, std::u16string* path) override {
        return inner_->OpenFileName(ofn, path);
    }
    void Wait(int64_t timeoutMs, int port) override { inner_->Wait(timeoutMs, port); }
    void PollEvents() override { inner_->PollEvents(); }

private:
    platform::DisplayBackend* inner_ = nullptr;
};

RecordingBackend recorder;

// What the test sets and the paint must follow.
struct Geometry {
    int32_t clientWidth = 640;
    int32_t clientHeight = 240;
    int32_t textHeight = 12;
};
Geometry geometry;

HWND MainWindow() { return terminal.hMainWnd; }

bool IsDrawSeparator(WCHAR unit) { return unit < 0x20 || unit == WRAP_MARK; }

size_t Capacity() { return HistoryCapacity(); }

// The state record outside the fields a step may change must be byte for byte as before.
// `mayChange` lists the fields (by offset and size) the step owns besides the history.
struct Field {
    size_t offset;
    size_t size;
};
void CheckRecordKept(const TerminalState& before, std::initializer_list<Field> mayChange,
                     const char* what) {
    TerminalState after;
    std::memcpy(&after, &terminal, sizeof after);
    auto* a = reinterpret_cast<unsigned char*>(&after);
    const auto* b = reinterpret_cast<const unsigned char*>(&before);
    for (const Field& f : mayChange) std::memcpy(a + f.offset, b + f.offset, f.size);
    Check(std::memcmp(a, b, sizeof after) == 0, what);
}
#define FIELD(name) Field{offsetof(TerminalState, name), sizeof(TerminalState::name)}

// ----------------------------------------------------------------------------------------
// The history the input starts from.

void BuildHistory(fuzz::Input& in) {
    SetHistoryCapacity(in.Pick(kCapacities));
    ClearHistory();
    // Any units; a zero among them ends the text there, as it ends any text appended.
    const size_t wanted = static_cast<size_t>(in.Range(0, Capacity() - 1));
    const size_t given = std::min(wanted, in.left() / 2);
    std::vector<WCHAR> text(given + 1, 0);
    for (size_t i = 0; i < given; ++i) text[i] = in.U16();
    AppendHistory(text.data());
}

// ----------------------------------------------------------------------------------------
// Steps.

std::vector<WCHAR> MakeText(fuzz::Input& in) {
    std::vector<WCHAR> text;
    if (in.Bit()) {
        // Units from the input, as short lines are appended by the program.
        const size_t n = std::min(static_cast<size_t>(in.Range(0, 300)), in.left() / 2);
        text.resize(n + 1);
        for (size_t i = 0; i < n; ++i) text[i] = in.U16();
    } else {
        // A long run of units, up to past the whole history.
        const size_t n = static_cast<size_t>(in.Range(0, Capacity() + 2000));
        const WCHAR first = in.U16();
        const WCHAR step = in.Byte();
        text.resize(n + 1);
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<WCHAR>(first + i * step);
    }
    // Sized exactly, the terminator last: AddressSanitizer sees a read past it.
    text.back() = 0;
    return text;
}

void Append(fuzz::Input& in) {
    const std::vector<WCHAR> text = MakeText(in);
    const std::u16string appended(text.data());
    const size_t count = appended.size();
    const size_t capacity = Capacity();
    TerminalState before;
    std::memcpy(&before, &terminal, sizeof before);
    const std::u16string old(terminal.history, terminal.historyLength);

    AppendHistory(text.data());

    CheckRecordKept(before,
                    {FIELD(history), FIELD(historyLength), FIELD(historyLines),
                     FIELD(historyColours), FIELD(historyDropped), FIELD(historyLinesDropped),
                     FIELD(historyHome), FIELD(viewLine)},
                    "an append wrote outside the history");
    Check(terminal.viewLine == before.viewLine || capacity != HISTORY_CAPACITY,
          "an append at the first size moved the view");
    const std::u16string now(terminal.history, terminal.historyLength);
    Check(terminal.history[terminal.historyLength] == 0, "the text is not terminated");
    Check(terminal.history >= terminal.historyBlock &&
              terminal.history + terminal.historyLength < terminal.historyBlock +
                                                            HistoryBlockUnits(HistoryCapacity()),
          "the text lies outside its block");
    std::u16string expected;
    if (count >= capacity) {
        expected = appended.substr(count - (capacity - 1));
    } else if (old.size() + count >= capacity) {
        expected = old.substr(std::min(count, old.size())) + appended;
    } else {
        expected = old + appended;
    }
    Check(now == expected, "the history is not the old text trimmed by the rule, then the text");
    Check(terminal.historyDropped - before.historyDropped == old.size() + count - now.size(),
          "historyDropped does not count the units dropped");
}

void Paint() {
    TerminalState before;
    std::memcpy(&before, &terminal, sizeof before);
    recorder.drawn.clear();
    int surface = 0;
    platform::DispatchPaint(MainWindow(), &surface);
    CheckRecordKept(before, {FIELD(lineHeight), FIELD(paintAnchorEnd), FIELD(paintAnchorPlace)},
                    "a paint changed the state record");

    const int32_t height = geometry.textHeight;
    Check(terminal.lineHeight == height, "lineHeight is not the font's height");
    const std::vector<Drawn>& drawn = recorder.drawn;
    if (height <= 0) {
        Check(drawn.empty(), "a paint with a line height of 0 or less drew");
        return;
    }
    // Bands from the bottom edge while the next one's top is at or below the command bar,
    // the bottom band whatever the sizes.
    const int64_t bottom = geometry.clientHeight;
    const int64_t bar = terminal.commandBarHeight;
    const int64_t room = bottom - bar;
    const int64_t bands = room < height ? 1 : room / height;
    Check(static_cast<int64_t>(drawn.size()) == bands,
          "the paint drew another number of bands than fit between bottom and command bar");

    const WCHAR* history = terminal.history;
    const size_t held = terminal.historyLength;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Drawn& d = drawn[i];
        const int64_t bandBottom = bottom - static_cast<int64_t>(i) * height;
        Check(d.band.bottom == bandBottom && d.band.top == bandBottom - height,
              "a band is not where the one below it ends");
        Check(d.band.left == 0 && d.band.right == geometry.clientWidth,
              "a band does not span the client area");
        if (i > 0) Check(d.band.top >= bar && d.band.top >= 0, "a band reaches above the command bar");
        Check(d.count >= 0 && d.text >= history && d.text + d.count <= history + held,
              "a drawn text lies outside the history's text");
        for (int k = 0; k < d.count; ++k)
            Check(!IsDrawSeparator(d.text[k]), "a drawn text holds a line separator");
        if (i > 0)
            Check(d.text + d.count <= drawn[i - 1].text,
                  "a band shows text that is not before the band below it");
    }
    // At the newest line the bottom band ends where the text does.
    if (terminal.viewLine >= NewestViewLine() && held > 0 && !IsDrawSeparator(history[held - 1]))
        Check(drawn[0].text + drawn[0].count == history + held,
              "the newest line is not in the bottom band");
}

// Keys and the bar start from a view line the program itself can have.
void ViewLineInRange() {
    const uint32_t lines = static_cast<uint32_t>(NewestViewLine()) + 1;
    if (terminal.viewLine < 0 || terminal.viewLine >= static_cast<int32_t>(lines))
        terminal.viewLine = static_cast<int32_t>(static_cast<uint32_t>(terminal.viewLine) % lines);
}

void Key(fuzz::Input& in) {
    ViewLineInRange();
    const int32_t newest = NewestViewLine();
    static const UINT kKeys[] = {VK_END, VK_HOME, VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT, VK_LEFT, 0};
    UINT key = in.Pick(kKeys);
    if (key == 0) key = in.U16();
    const bool alt = in.Bit();
    const int32_t was = terminal.viewLine;
    SendMessageW(MainWindow(), WM_KEYDOWN, key, alt ? static_cast<LPARAM>(KF_ALTDOWN_BIT) : 0);
    const int32_t now = terminal.viewLine;
    Check(now >= 0 && now <= newest, "a key left the view line outside 0..NewestViewLine()");
    const int32_t step = alt ? 10 : 1;
    switch (key) {
        case VK_END: Check(now == newest, "End is not the newest line"); break;
        case VK_HOME: Check(now == 0, "Home is not the oldest line"); break;
        case VK_UP: Check(now <= was && was - now <= step, "Up moved too far"); break;
        case VK_DOWN: Check(now >= was && now - was <= step, "Down moved too far"); break;
        default: Check(now == was, "a key without a scroll action moved the view"); break;
    }
}

void Scroll(fuzz::Input& in) {
    ViewLineInRange();
    const WORD code = in.Bit() ? static_cast<WORD>(in.Range(0, 9)) : in.U16();
    const WORD position = in.U16();
    SendMessageW(MainWindow(), WM_VSCROLL, MAKEWPARAM(code, position), 0);
    Check(terminal.viewLine >= 0 && terminal.viewLine <= NewestViewLine(),
          "a scroll-bar code left the view line outside 0..NewestViewLine()");
}

// A unit of the text overwritten behind the history's back. The unit keeps its kind (a
// hard line end or not), which the history counts as units come and go; anything else a
// stray write may do, the painter must survive.
void StrayWrite(fuzz::Input& in) {
    if (terminal.historyLength == 0) return;
    WCHAR& unit = terminal.history[in.Range(0, terminal.historyLength - 1)];
    const WCHAR value = in.U16();
    if ((value < 0x20) == (unit < 0x20)) unit = value;
}

void Step(fuzz::Input& in) {
    switch (in.Byte() % 10) {
        case 0:
        case 1: Append(in); break;
        case 2:
        case 3: Paint(); break;
        case 4: terminal.viewLine = in.Bit() ? in.I32() : static_cast<int32_t>(in.Range(-5, 205)); break;
        case 5:
            geometry.textHeight = static_cast<int32_t>(
                in.Bit() ? in.Range(-20, 40) : in.Range(-kTallestText, kTallestText));
            headless::SetTextHeight(geometry.textHeight);
            break;
        case 6:
            geometry.clientWidth = in.I32();
            geometry.clientHeight = static_cast<int32_t>(in.Range(-300, kHighestClient));
            headless::SetClientSize(geometry.clientWidth, geometry.clientHeight);
            break;
        case 7: terminal.commandBarHeight = static_cast<int32_t>(in.Range(0, kHighestClient + 100)); break;
        case 8:
            if (in.Bit())
                Key(in);
            else
                Scroll(in);
            break;
        case 9: StrayWrite(in); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The program runs once per process: its main window is what every input paints. COM1:
    // leads nowhere, so the start-up's open fails at once and no port is involved.
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    setenv("KAVLON_COM1", "/nonexistent/kavlon-fuzz-no-port", 1);
    headless::Install();
    recorder.Wrap(platform::Backend());
    platform::SetBackend(&recorder);
    terminal = TerminalState{};
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(1));
    if (InitInstance(instance, SW_SHOW) == 0) fuzz::Fail("start-up");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    headless::ClearInvalidations();
    headless::ClearBackendEvents();
    geometry = Geometry{};
    headless::SetClientSize(geometry.clientWidth, geometry.clientHeight);
    headless::SetTextHeight(geometry.textHeight);
    terminal.commandBarHeight = 26;
    terminal.viewLine = 199;
    terminal.lineHeight = 12;
    // The field after the home block: an append that writes past the block changes it.
    terminal.column = 0x5A5A5A5A;
    BuildHistory(in);
    for (int step = 0; step < kMostSteps && !in.empty(); ++step) Step(in);
    // Every input ends with a paint of what it left.
    Paint();
    return 0;
}
