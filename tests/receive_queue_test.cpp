// The hand-over rule of a serial handle's receive queue: which look hands the filling to the
// reader thread, and when the reader hands it back to the program's looks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/posix/receive_queue.h"

namespace {

using platform::serial::JudgeReaderWindow;
using platform::serial::LookStartsReader;
using platform::serial::ReaderWindow;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The rows pin the threshold from both sides: a look of 4094 bytes leaves the filling with the
// program, while 4095 bytes (the tty's whole buffer) or more hands it to the reader thread, and an
// empty look never does.
TEST(SerialReceiveQueue, OnlyALookThatFindsTheTtyFullStartsTheReader) {
    struct Row {
        const char* name;
        size_t got;
        bool starts;
    };
    const Row rows[] = {
        {"nothing", 0, false},
        {"one byte short of the tty's buffer", 4094, false},
        {"the tty's whole buffer (4095 bytes in raw mode)", 4095, true},
        {"a whole look of 4 KiB", 4096, true},
    };
    // SCOPED_TRACE tags any failure with the row's name, so the loop reports which case broke.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(LookStartsReader(r.got), r.starts);
    }
}

// Before 50 ms the window stays Open whatever has arrived, even 1 MiB. From 50 ms on, 8192 bytes
// or more keeps the line with the reader, and 8191 or fewer hands it back, however long the window
// ran, as the 2000 ms row shows.
TEST(SerialReceiveQueue, TheReaderHandsTheLineBackBelow8KiBIn50Ms) {
    struct Row {
        const char* name;
        uint64_t bytes;
        // The microsecond rows sit one microsecond either side of 50 ms, to fix which side the
        // boundary falls on.
        std::chrono::steady_clock::duration spent;
        ReaderWindow expected;
    };
    const Row rows[] = {
        {"nothing yet, just begun", 0, milliseconds(0), ReaderWindow::Open},
        {"nothing, a window just under 50 ms", 0, microseconds(49'999), ReaderWindow::Open},
        {"a flood, a window just under 50 ms", 1 << 20, microseconds(49'999), ReaderWindow::Open},
        {"exactly 8 KiB in 50 ms", 8192, milliseconds(50), ReaderWindow::Keep},
        {"just under 8 KiB in 50 ms", 8191, milliseconds(50), ReaderWindow::HandBack},
        {"exactly 8 KiB, a window just over 50 ms", 8192, microseconds(50'001),
         ReaderWindow::Keep},
        {"just under 8 KiB, a window just over 50 ms", 8191, microseconds(50'001),
         ReaderWindow::HandBack},
        {"nothing in a window overrun (the thread ran late)", 0, milliseconds(2000),
         ReaderWindow::HandBack},
        {"a flood in 50 ms", 1 << 20, milliseconds(50), ReaderWindow::Keep},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(JudgeReaderWindow(r.bytes, r.spent), r.expected);
    }
}

}  // namespace
