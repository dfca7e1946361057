// The program's resource table, for the start-up code that registers it with the platform
// (platform::RegisterResources) before WinMain.
#pragma once

#include "platform/wince.h"

extern const RESOURCEENTRY g_resourceTable[];
extern const int g_resourceCount;
