// The receive pump: drains the port into the history and the log buffer every tick.
#pragma once

#include "platform/wince.h"

void PumpReceivedData(HWND hwnd);
void FlushLogBuffer();
