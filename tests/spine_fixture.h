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

// Resets the record the way start-up does: static storage is zero, then the start values
// in the order InitInstance sets them.
inline void ResetTerminalAsStartUp() {
    memset(&terminal, 0, sizeof terminal);
    SetStartValues(nullptr);
}

inline std::u16string History() { return std::u16string(terminal.history); }

inline void SetHistory(const std::u16string& text) {
    memset(terminal.history, 0, sizeof terminal.history);
    text.copy(terminal.history, HISTORY_CAPACITY - 1);
}

// An ASCII path as the UTF-16 text the program keeps.
inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline void SetLogFileName(const std::string& path) {
    memset(terminal.logFileName, 0, sizeof terminal.logFileName);
    Wide(path).copy(terminal.logFileName, LOG_FILE_NAME_UNITS - 1);
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A directory of its own under the system's temp dir, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavlon-spine-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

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
