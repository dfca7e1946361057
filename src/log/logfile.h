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

// The stamped text log (Time Stamps in Log): logFileName with STAMP_LOG_SUFFIX appended,
// opened or created exclusively and positioned at its end. A path that would not fit
// LOG_FILE_NAME_UNITS, or a file that cannot be opened, is reported in the history
// ("Stamped Logfile = <path> ...Fehler!"); the capture log is not touched either way.
// Nothing when it is open already.
#define STAMP_LOG_SUFFIX u".stamped.txt"
void OpenStampLog();
// Writes its pending bytes and closes it; nothing when it is not open.
void CloseStampLog();
// Writes its pending bytes. A write that fails (a full disk) is reported in the history
// and closes the stamped text log; the capture log goes on.
void FlushStampLog();
