// The logging commands of the File and Logging menus.
#pragma once

#include "platform/wince.h"

void PrepareLogDialog();
void OnLogCommand(HWND hwnd, WORD id);
