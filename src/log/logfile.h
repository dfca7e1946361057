// The capture log file: opened for appending, closed with the pending bytes written.
#pragma once

#include "platform/wince.h"

// Closes an open log file first (which switches logging off), empties the log buffer and
// opens or creates logFileName exclusively, positioned at its end. 1 on success; 0 when
// the file cannot be opened or its end cannot be reached (no log file is open then).
BOOL OpenLogFile();
// Switches logging off, writes the pending bytes (a failed write is reported in the
// history and the file is closed all the same) and closes the file; an error the close
// reports is reported as a failed write is, unless the write was reported already.
// Nothing else happens when no log file is open.
void CloseLogFile();
