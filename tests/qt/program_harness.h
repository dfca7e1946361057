// For Qt tests of the whole program: started as WinMain starts it, up to its message loop,
// and driven through its real widgets.
#pragma once

#include <QWidget>
#include <stdlib.h>

#include <functional>
#include <string>

#include "app/app.h"
#include "app/state.h"
#include "platform/qt/widgets.h"
#include "qt_harness.h"
#include "support/device_folders.h"
#include "support/files.h"
#include "ui/resource_ids.h"

inline std::u16string History() { return std::u16string(terminal.history); }
inline bool HistoryEndsWith(const std::u16string& tail) {
    const std::u16string h = History();
    return h.size() >= tail.size() && h.compare(h.size() - tail.size(), tail.size(), tail) == 0;
}

inline qtui::TerminalView* View() {
    return dynamic_cast<qtui::TerminalView*>(qtui::ClientWidget(terminal.hMainWnd));
}

// The program's kept settings go to a folder of its own, so none leak from one test into
// the next.
class StartedProgram {
public:
    StartedProgram() {
        setenv("XDG_CONFIG_HOME", config_.File("config").c_str(), 1);
        platform::ResetPlatform();
        terminal = TerminalState{};
        ok_ = InitInstance(TestInstance(), SW_SHOW) != 0;
        InitCommonControls();
        accel_ = LoadAcceleratorsW(TestInstance(), MAKEINTRESOURCEW(ID_ACCEL));
    }
    ~StartedProgram() {
        if (!quit_ && platform::IsLiveWindow(terminal.hMainWnd)) {
            DestroyWindow(terminal.hMainWnd);
            RunUntilIdle(accel_);
        }
        platform::ResetPlatform();
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool ok() const { return ok_; }
    // Runs the loop until nothing is left; false once the program quit.
    bool Run() {
        if (!quit_ && !RunUntilIdle(accel_)) quit_ = true;
        return !quit_;
    }
    bool RunFor(const std::function<bool()>& done) { return RunUntil(done, accel_); }
    // One timer tick now: the receive pump takes what waits.
    void Tick() {
        platform::MakeTimersDue();
        Run();
    }

private:
    TempDir config_;
    NoDevices noDevices_;  // this machine's devices stay out of the port box
    bool ok_ = false;
    bool quit_ = false;
    HACCEL accel_ = nullptr;
};
