// The serial port: open, close, send, and received bytes handed out one at a time.
#pragma once

#include "platform/wince.h"

BOOL OpenPort();
BOOL ClosePort();
DWORD SendPortBytes(const BYTE* bytes);
DWORD QueryInputQueue();
WORD ReadPortByte();
