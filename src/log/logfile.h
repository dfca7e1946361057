// The capture log file: opened for appending, closed with the pending bytes written.
#pragma once

#include "platform/wince.h"

BOOL OpenLogFile();
void CloseLogFile();
