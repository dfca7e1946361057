// What a program sent to the far end of its line (a pseudo-terminal), up to a marker typed
// after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "pty.h"

// Collects what reaches the far end of `line` until `marker` (just typed by the caller)
// arrives. `runUntil(arrived)` keeps the program going until arrived() holds or it gives
// up; each arrived() reads what came, waiting up to `readWaitMs` for a byte (0: not at
// all). Returns what came before the marker; a marker that never came is a test failure.
inline std::vector<uint8_t> FarEndBefore(
    Pty& line, char marker, int readWaitMs,
    const std::function<void(const std::function<bool()>&)>& runUntil) {
    std::vector<uint8_t> got;
    const auto arrived = [&] {
        std::vector<uint8_t> more = line.Receive(readWaitMs > 0 ? 1 : 0, readWaitMs);
        got.insert(got.end(), more.begin(), more.end());
        return !got.empty() && got.back() == static_cast<uint8_t>(marker);
    };
    runUntil(arrived);
    if (got.empty() || got.back() != static_cast<uint8_t>(marker)) {
        ADD_FAILURE() << "the marker never reached the far end";
        return got;
    }
    got.pop_back();
    return got;
}
