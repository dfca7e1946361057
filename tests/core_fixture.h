// Test helper for the platform core: the headless backend installed fresh for each test,
// and a window class whose procedure logs every message and can be given a handler.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/core/core.h"
#include "platform/headless/headless.h"
#include "support/message_loop.h"

struct Logged {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Logged&) const = default;
};

// Every message that reached a window of the test class, in order.
inline std::vector<Logged> messageLog;
// Optional: decides the result of a message (after it is logged). Unset: DefWindowProcW.
inline std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> messageHandler;

inline LRESULT LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    messageLog.push_back({hwnd, message, wParam, lParam});
    if (messageHandler) return messageHandler(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline const WCHAR kTestClass[] = u"CORETEST";

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        messageLog.clear();
        messageHandler = nullptr;
        WNDCLASSW wc{};
        wc.lpfnWndProc = LoggingProc;
        wc.lpszClassName = kTestClass;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override {
        messageHandler = nullptr;
        headless::SetIdleHook(nullptr);
    }

    // A top-level window of the test class (the program's main window has these styles).
    static HWND MakeWindow(HWND parent = nullptr, DWORD style = WS_VISIBLE | WS_VSCROLL) {
        return CreateWindowExW(0, kTestClass, u"Test", style, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, nullptr);
    }
    static HWND MakeChild(HWND parent, int id = 0) {
        return CreateWindowExW(0, kTestClass, u"Child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr,
                               nullptr);
    }

    // The messages logged for one window, without their parameters.
    static std::vector<UINT> MessagesOf(HWND hwnd) {
        std::vector<UINT> out;
        for (const Logged& l : messageLog) {
            if (l.hwnd == hwnd) out.push_back(l.message);
        }
        return out;
    }
    static size_t Count(HWND hwnd, UINT message) {
        size_t n = 0;
        for (const Logged& l : messageLog) n += l.hwnd == hwnd && l.message == message;
        return n;
    }

    // Takes every message that is ready without blocking.
    static std::vector<MSG> Drain() {
        std::vector<MSG> out;
        MSG m;
        while (platform::TakeMessage(&m)) out.push_back(m);
        return out;
    }
};
