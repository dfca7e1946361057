// The logging commands of the File and Logging menus.
#pragma once

#include "platform/wince.h"

void PrepareLogDialog();
void OnLogCommand(HWND hwnd, WORD id);
// Opens logFileName (named on the command line) as New Logfile opens a chosen file, with
// its history line, then starts logging as Start Logging does.
void StartLogToNamedFile(HWND hwnd);
