// Shared by the Qt test programs: one QApplication (offscreen) and the Qt backend for the
// whole program, and the program's message loop run the way WinMain runs it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/core/core.h"
#include "platform/qt/backend.h"
#include "platform/wince.h"
#include "support/message_loop.h"

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = new QApplication(argc_, argv_);
        backend_ = new qtui::QtBackend;
        platform::SetBackend(backend_);
    }
    void TearDown() override {
        platform::ResetPlatform();
        platform::SetBackend(nullptr);
        delete backend_;
        delete app_;
    }

private:
    int argc_ = 1;
    char name_[8] = "qt_test";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
    qtui::QtBackend* backend_ = nullptr;
};

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

inline HINSTANCE TestInstance() { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(1)); }

// Handles Qt's pending events, then every queued message and due timer as WinMain's loop
// does (accelerators, TranslateMessage, DispatchMessageW), until nothing is left.
// False when WM_QUIT was taken; its code then goes to *quitCode.
inline bool RunUntilIdle(HACCEL accel = nullptr, int* quitCode = nullptr) {
    return testloop::RunUntilIdle(accel, quitCode, [] { QCoreApplication::processEvents(); });
}

// Runs the loop, waiting through the backend between rounds, until `done` holds. False
// when it did not within `limitMs` (a guard against hanging, not a measure of speed) or
// the loop quit first.
inline bool RunUntil(const std::function<bool()>& done, HACCEL accel = nullptr,
                     int limitMs = 10000) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (!RunUntilIdle(accel)) return done();
        if (done()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        const int64_t next = platform::NextTimerDueMs();
        platform::Backend()->Wait(next >= 0 ? std::min<int64_t>(next, left)
                                            : std::min<int64_t>(50, left),
                                  -1);
    }
}

// Calls `step` from Qt's event loop (also the nested loops of modal dialogs) every few
// milliseconds until it returns true.
inline void Watch(QObject* context, const std::function<bool()>& step) {
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (step()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

// True when the pixel is clearly darker than the white background (text).
inline bool IsDark(QRgb pixel) { return qGray(pixel) < 128; }

// Dark pixels in rows [top, bottom) of an image.
inline int DarkPixels(const QImage& image, int top, int bottom) {
    int dark = 0;
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) dark += IsDark(image.pixel(x, y)) ? 1 : 0;
    }
    return dark;
}
