// The command bar: menu bar, speed box and port box; rebuilt at every resize.
#pragma once

#include "platform/wince.h"

extern const DWORD baudRates[17];

void CreateCommandBar(HWND hwnd);
