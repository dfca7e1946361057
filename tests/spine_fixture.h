// Test fixture for the port, history, pump and log procedures: the state record reset as
// start-up leaves it, the headless backend, a plain window 100 px high, and small helpers
// for temporary files. POSIX is allowed here (tests, not program code).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "log/logfile.h"
#include "platform/headless/headless.h"
#include "port/port.h"
#include "support/files.h"
#include "support/history.h"

// Resets the record the way start-up does: static storage is zero, then the start values
// in the order InitInstance sets them.
inline void ResetTerminalAsStartUp() {
    memset(&terminal, 0, sizeof terminal);
    SetStartValues(nullptr);
}

inline void SetLogFileName(const std::string& path) {
    memset(terminal.logFileName, 0, sizeof terminal.logFileName);
    Wide(path).copy(terminal.logFileName, LOG_FILE_NAME_UNITS - 1);
}

class SpineTest : public ::testing::Test {
protected:
    static constexpr int kClientWidth = 640;
    static constexpr int kClientHeight = 100;

    void SetUp() override {
        ResetTerminalAsStartUp();
        headless::Install();
        headless::SetClientSize(kClientWidth, kClientHeight);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"SPINETEST";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, u"SPINETEST", u"spine", WS_VISIBLE | WS_VSCROLL, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        terminal.hMainWnd = hwnd;
        headless::ClearInvalidations();
    }
    void TearDown() override {
        ClosePort();
        CloseLogFile();
    }

    // The rectangles the program asked to repaint, each checked for the window and erase.
    std::vector<RECT> Invalidated() const {
        std::vector<RECT> rects;
        for (const headless::Invalidation& inv : headless::Invalidations()) {
            EXPECT_EQ(inv.hwnd, hwnd);
            EXPECT_TRUE(inv.erase);
            rects.push_back(inv.rect);
        }
        return rects;
    }
    static RECT WholeArea() { return {0, 0, kClientWidth, kClientHeight}; }
    static RECT BottomBand() { return {0, kClientHeight - 12, kClientWidth, kClientHeight}; }

    HWND hwnd = nullptr;
};

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
