// Test helper: runs the program on the headless backend through WinMain's own start-up
// steps, with a real pseudo-terminal as COM1: when wanted, and drives it as a user would.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "platform/headless/headless.h"
#include "pty.h"
#include "support/device_folders.h"
#include "support/far_end.h"
#include "support/files.h"
#include "support/history.h"
#include "support/message_loop.h"
#include "ui/resource_ids.h"
#include "view/history.h"

// The program only hands its instance back to the platform.
inline HINSTANCE TestInstance() { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(1)); }

// A device path that never exists: a COMn: pointed here cannot be opened.
inline const char* AbsentDevice() { return "/nonexistent/kavlon-absent-port"; }

// Points COMn: at a device that cannot be opened, for as long as it lives.
class AbsentPort {
public:
    explicit AbsentPort(int n) : name_("KAVLON_COM" + std::to_string(n)) {
        setenv(name_.c_str(), AbsentDevice(), 1);
    }
    ~AbsentPort() { unsetenv(name_.c_str()); }
    AbsentPort(const AbsentPort&) = delete;
    AbsentPort& operator=(const AbsentPort&) = delete;

private:
    std::string name_;
};

enum class Com1 { Absent, Pty };

// The whole client area, as the program invalidates it for a full repaint.
inline RECT ClientArea(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Points XDG_CONFIG_HOME at a fresh folder of its own for as long as it lives, so a
// program started meanwhile finds nothing kept and keeps nothing for the next one.
class ScratchConfig {
public:
    ScratchConfig() : was_(std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "") {
        setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    }
    ~ScratchConfig() { setenv("XDG_CONFIG_HOME", was_.c_str(), 1); }
    ScratchConfig(const ScratchConfig&) = delete;
    ScratchConfig& operator=(const ScratchConfig&) = delete;
    // The registry file a program keeps its settings in here.
    std::string File() const { return dir_.File("config/kavlon/registry.txt"); }

private:
    TempDir dir_;
    std::string was_;
};

// A started program. Construction follows WinMain: headless backend, start-up defaults
// (static storage is zero when a process starts), InitInstance, InitCommonControls and
// the accelerator table, with settings kept in a scratch folder of its own (unless the
// test set one up before: `keepConfig`). Destruction closes the main window, so port and
// log file are released before the next test.
class Program {
public:
    // `beforeStart` runs after the backend is installed and before InitInstance, to set
    // the backend's client size, text height or command-bar height.
    explicit Program(Com1 com1 = Com1::Pty, const std::function<void()>& beforeStart = {},
                     bool keepConfig = false) {
        if (!keepConfig) config_ = std::make_unique<ScratchConfig>();
        // The port box lists the serial devices present: this machine's stay out of it
        // (and out of reach) unless the test made device folders of its own.
        noDevices_ = std::make_unique<NoDevices>();
        headless::Install();
        terminal = TerminalState{};
        if (com1 == Com1::Pty) {
            pty_ = std::make_unique<Pty>(1);
        } else {
            absent_ = std::make_unique<AbsentPort>(1);
        }
        if (beforeStart) beforeStart();
        started_ = InitInstance(TestInstance(), SW_SHOW) != 0;
        InitCommonControls();
        accel_ = LoadAcceleratorsW(TestInstance(), MAKEINTRESOURCEW(ID_ACCEL));
    }
    ~Program() { Close(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_; }
    HWND hwnd() const { return terminal.hMainWnd; }
    HACCEL accel() const { return accel_; }
    Pty& pty() { return *pty_; }
    bool quit() const { return quit_; }
    int exitCode() const { return exitCode_; }

    // Runs the message loop until nothing is queued or due. False once WM_QUIT was taken.
    bool Run() {
        if (quit_) return false;
        if (!testloop::RunUntilIdle(accel_, &exitCode_)) quit_ = true;
        return !quit_;
    }
    // One timer tick: the receive pump runs.
    void Tick() {
        headless::FireTimers();
        Run();
    }
    // A key press as the keyboard delivers it, then the loop runs.
    void Key(UINT virtualKey, bool alt = false, const std::u16string& typed = u"") {
        headless::PostKey(hwnd(), virtualKey, alt, typed);
        Run();
    }
    // Types one character (a key that types it, without Alt).
    void Type(char16_t ch) { Key(0x41, false, std::u16string(1, ch)); }

    // The far end sends `bytes`; once they wait in the device's queue a tick takes them.
    void Receive(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(pty_->Send(bytes));
        ASSERT_TRUE(pty_->WaitQueued(bytes.size()));
        Tick();
    }
    void Receive(const std::string& s) { Receive(Bytes(s)); }

    // Reads at the far end everything sent up to and including `sentinel`, which is typed
    // first; returns what came before it.
    std::vector<uint8_t> SentBefore(char sentinel) {
        Type(static_cast<char16_t>(sentinel));
        // A typed character is written at once: nothing to run, only to wait for.
        return FarEndBefore(*pty_, sentinel, 100, [](const std::function<bool()>& arrived) {
            for (int round = 0; round < 50 && !arrived(); ++round) {
            }
        });
    }

    LRESULT Command(WORD id, WORD code = 0) {
        return SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(id, code), 0);
    }
    // Chooses `path` in New Logfile's dialog, then starts logging, as the user does.
    void LogTo(const std::string& path) {
        headless::ScriptSaveDialog(std::u16string(path.begin(), path.end()));
        Command(ID_NEW_LOGFILE);
        Command(ID_START_LOGGING);
    }
    // The user picks entry `index` of a command-bar combo box.
    LRESULT Choose(HWND combo, WORD id, int index) {
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        return Command(id, CBN_SELENDOK);
    }

    std::vector<headless::DrawCall> Paint() { return headless::Paint(hwnd()); }
    // The texts the next paint draws, by band from the bottom of the client area up;
    // bands left blank are "" and the list ends with the highest band that got text.
    // Every text must sit exactly on a band, one line high and as wide as the client
    // area, drawn bottom-up as one vertically centred line.
    std::vector<std::u16string> Bands() { return BandTexts(Paint(), ClientArea(hwnd())); }

    static std::vector<std::u16string> BandTexts(const std::vector<headless::DrawCall>& calls,
                                                 const RECT& client) {
        const LONG h = terminal.lineHeight;
        std::vector<std::u16string> texts;
        for (const headless::DrawCall& call : calls) {
            const LONG fromBottom = client.bottom - call.band.bottom;
            EXPECT_TRUE(h > 0 && fromBottom >= 0 && fromBottom % h == 0)
                << "text off the bands: bottom " << call.band.bottom;
            EXPECT_TRUE(SameRect(call.band, RECT{client.left, call.band.bottom - h, client.right,
                                                 call.band.bottom}));
            EXPECT_EQ(call.format, static_cast<UINT>(DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX));
            const size_t band = h > 0 ? static_cast<size_t>(fromBottom / h) : 0;
            EXPECT_GE(band, texts.size()) << "bands not drawn bottom-up";
            if (band >= texts.size()) texts.resize(band + 1);
            texts[band] = call.text;
        }
        // Blank bands above the oldest text drawn say nothing: leave them out.
        while (!texts.empty() && texts.back().empty()) texts.pop_back();
        return texts;
    }

    static bool Checked(WORD id) {
        return (GetMenuState(terminal.hMenu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    // The invalidations since the last call (and forgets them).
    static std::vector<headless::Invalidation> TakeInvalidations() {
        std::vector<headless::Invalidation> got = headless::Invalidations();
        headless::ClearInvalidations();
        return got;
    }

    // Closes the main window (as Exit does) and lets the loop take WM_QUIT.
    void Close() {
        if (quit_ || !started_) return;
        DestroyWindow(terminal.hMainWnd);
        Run();
    }

private:
    std::unique_ptr<ScratchConfig> config_;
    std::unique_ptr<NoDevices> noDevices_;
    std::unique_ptr<Pty> pty_;
    std::unique_ptr<AbsentPort> absent_;
    bool started_ = false;
    bool quit_ = false;
    int exitCode_ = -1;
    HACCEL accel_ = nullptr;
};
