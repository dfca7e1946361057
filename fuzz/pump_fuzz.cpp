// Fuzz target: drives the running program (headless backend, a real pty as COM1:) with
// arbitrary received bytes interleaved with the display and reading switches, local echo, typing,
// logging on and off, scroll keys, scroll-bar codes, resizes and paints, and checks the
// state record's invariants after every step. At the end the log file must hold every
// byte the pump took while logging was on, exactly once and in order.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "platform/headless/headless.h"
#include "pty.h"
#include "platform/core/core.h"
#include "ui/resource_ids.h"
#include "ui/resources/resources.h"

namespace {

HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(1)); }

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

void CheckInvariants() {
    size_t length = 0;
    while (length < HISTORY_CAPACITY && terminal.history[length] != 0) ++length;
    if (length >= HISTORY_CAPACITY) Fail("history not zero-terminated within 4,999 units");
    if (terminal.viewLine < 0 || terminal.viewLine > 199) Fail("viewLine outside 0..199");
    if (terminal.rxIndex < 0 || terminal.rxIndex > terminal.rxCount) Fail("rxIndex > rxCount");
    if (terminal.rxCount > RX_BUFFER_SIZE) Fail("rxCount past the staging buffer");
    if (terminal.logCount < 0 || terminal.logCount > LOG_BUFFER_SIZE) Fail("logCount outside 0..512");
    if (terminal.loggingOn && terminal.hLogFile == INVALID_HANDLE_VALUE)
        Fail("logging on without a log file");
    if (terminal.escLength > 64 || terminal.escParams > 64) Fail("escape sequence past 64 bytes");
    if (terminal.utf8Need > 3) Fail("a UTF-8 character of more than four bytes");
}

// Reads and drops what the program sent to the line, so the pty never fills up.
void DrainFarEnd(Pty& pty) {
    uint8_t buf[4096];
    while (read(pty.master(), buf, sizeof buf) > 0) {
    }
}

struct Run {
    Pty pty{1};
    std::string logPath;
    std::vector<uint8_t> echoed;  // staged by local echo since the last tick
    std::vector<uint8_t> fed;     // sent at the far end since the last tick
    std::string expectedLog;      // what the pump must have captured

    HWND hwnd() const { return terminal.hMainWnd; }
    LRESULT Send(UINT message, WPARAM w, LPARAM l = 0) { return SendMessageW(hwnd(), message, w, l); }

    void Tick() {
        bool capture = terminal.loggingOn;
        Send(WM_TIMER, ID_POLL_TIMER);
        // Staged echo bytes are handed out before the pty's queue is read.
        if (capture) {
            expectedLog.append(echoed.begin(), echoed.end());
            expectedLog.append(fed.begin(), fed.end());
        }
        echoed.clear();
        fed.clear();
    }

    void Type(WCHAR ch) {
        // With UTF-8 on only ASCII is typed, which is one byte either way.
        if (terminal.utf8) ch &= 0x7F;
        bool full = terminal.rxCount == RX_BUFFER_SIZE && terminal.rxIndex < terminal.rxCount;
        // A unit the Latin-1 line cannot carry is neither sent nor echoed.
        bool echo = terminal.localEcho && ch != 10 && ch <= 0xFF && !full;
        Send(WM_CHAR, ch);
        if (echo) echoed.push_back(static_cast<uint8_t>(ch & 0xFF));
        DrainFarEnd(pty);
    }

    // The far end sends a chunk; it waits in the device's queue until the next tick. The
    // queue holds about 4 KB, so a tick takes what is queued before it could fill up.
    void Feed(const uint8_t* data, size_t n) {
        if (fed.size() + n > 2048) Tick();
        std::vector<uint8_t> bytes(data, data + n);
        if (!pty.Send(bytes) || !pty.WaitQueued(fed.size() + n)) Fail("pty feed");
        fed.insert(fed.end(), bytes.begin(), bytes.end());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    headless::Install();
    headless::SetClientSize(400, 100 + (size % 200));
    terminal = TerminalState{};
    Run run;
    if (!run.pty.ok()) Fail("no pty");
    if (InitInstance(Instance(), SW_SHOW) == 0) Fail("start-up");

    char dir[] = "/tmp/kavlon-fuzz-XXXXXX";
    if (!mkdtemp(dir)) Fail("temp dir");
    run.logPath = std::string(dir) + "/capture.log";
    headless::ScriptSaveDialog(std::u16string(run.logPath.begin(), run.logPath.end()));
    run.Send(WM_COMMAND, MAKEWPARAM(ID_NEW_LOGFILE, 0));
    CheckInvariants();

    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        switch (next() % 15) {
            case 0: {  // the far end sends a chunk
                size_t n = next() % 64 + 1;
                n = std::min(n, size - i);
                run.Feed(data + i, n);
                i += n;
                break;
            }
            case 1: run.Tick(); break;
            case 2: run.Send(WM_COMMAND, ID_LOCAL_ECHO); break;
            case 3: run.Send(WM_COMMAND, ID_INPUT_FILTER); break;
            case 4: run.Send(WM_COMMAND, ID_HEXDUMP); break;
            case 5: {
                WCHAR ch = static_cast<WCHAR>(next() | (next() % 4 == 0 ? next() << 8 : 0));
                run.Type(ch);
                break;
            }
            case 6: {
                static const UINT keys[] = {VK_END, VK_HOME, VK_UP, VK_DOWN, VK_PRIOR, VK_LEFT};
                uint8_t k = next();
                run.Send(WM_KEYDOWN, keys[k % 6], (k & 0x80) ? KF_ALTDOWN_BIT : 0);
                break;
            }
            case 7: {
                WORD code = next() % 10;
                WORD pos = static_cast<WORD>(next() | (next() << 8));
                run.Send(WM_VSCROLL, MAKEWPARAM(code, pos));
                break;
            }
            case 8: headless::Paint(run.hwnd()); break;
            case 9: run.Send(WM_COMMAND, ID_START_LOGGING); break;
            case 10: run.Send(WM_COMMAND, ID_END_LOGGING); break;
            case 11: run.Send(WM_SIZE, 0); break;
            case 12: {  // many echoed characters without a tick
                int n = next() * 8;
                for (int k = 0; k < n; ++k) run.Type(static_cast<WCHAR>('a' + k % 26));
                break;
            }
            case 13: headless::SetTextHeight(next() % 30 + 1); break;
            case 14: {  // a reading switch
                static const WORD switches[] = {ID_NEWLINE_ON_LF, ID_UTF8, ID_ANSI_COLOURS};
                run.Send(WM_COMMAND, switches[next() % 3]);
                break;
            }
        }
        CheckInvariants();
    }
    run.Tick();
    CheckInvariants();

    DestroyWindow(run.hwnd());  // closes the port and the log file, writing what is pending
    std::string got;
    if (FILE* f = fopen(run.logPath.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
        fclose(f);
    }
    if (got != run.expectedLog) Fail("log file differs from the bytes captured");
    unlink(run.logPath.c_str());
    rmdir(dir);
    return 0;
}
