// The scroll bar in the terminal's last column: whether it shows and where its thumb is.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/core/core.h"

namespace termui {

inline bool HasScrollBar(HWND main) {
    return (main->style & WS_VSCROLL) != 0 && main->scrollMax > main->scrollMin;
}

// The thumb's row: the track lies between the arrows (rows 1 .. rows - 2).
inline int ThumbRow(HWND main, int rows) {
    const int track = rows - 2;
    if (track <= 0 || !HasScrollBar(main)) return -1;
    const int64_t range = main->scrollMax - main->scrollMin;
    const int64_t at =
        std::clamp(main->scrollPos, main->scrollMin, main->scrollMax) - main->scrollMin;
    return 1 + static_cast<int>((at * (track - 1) * 2 + range) / (2 * range));
}

}  // namespace termui
