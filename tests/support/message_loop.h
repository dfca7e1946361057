// The program's message loop as WinMain runs it, for tests and benchmarks that drive the
// program step by step: the one copy every harness (headless, Qt, real time) builds on.
#pragma once

#include <chrono>
#include <functional>

#include "platform/core/core.h"
#include "platform/wince.h"

namespace testloop {

// What WinMain's loop does with one message it took: accelerators first, then
// TranslateMessage and DispatchMessageW. False for WM_QUIT, whose code goes to *quitCode.
inline bool Dispatch(MSG& msg, HACCEL accel, int* quitCode) {
    if (msg.message == WM_QUIT) {
        if (quitCode != nullptr) *quitCode = static_cast<int>(msg.wParam);
        return false;
    }
    if (accel == nullptr || TranslateAcceleratorW(msg.hwnd, accel, &msg) == 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// Dispatches what is queued or due, without waiting, until nothing is left. `beforeTake`
// runs before each look at the queue (the Qt harness lets Qt deliver its events there).
// False once WM_QUIT was taken.
inline bool RunUntilIdle(HACCEL accel = nullptr, int* quitCode = nullptr,
                         const std::function<void()>& beforeTake = {}) {
    for (;;) {
        if (beforeTake) beforeTake();
        MSG msg{};
        if (!platform::TakeMessage(&msg)) return true;
        if (!Dispatch(msg, accel, quitCode)) return false;
    }
}

// Runs the loop in real time through GetMessageW, waiting as WinMain waits, for `ms`
// milliseconds or until WM_QUIT. Returns the number of WM_TIMER messages dispatched.
inline int RunFor(HACCEL accel, int ms, int* quitCode = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int ticks = 0;
    MSG msg{};
    while (std::chrono::steady_clock::now() < end) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            if (quitCode != nullptr) *quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (msg.message == WM_TIMER) ++ticks;
        Dispatch(msg, accel, quitCode);
    }
    return ticks;
}

}  // namespace testloop
