// Time stamps: "HH:MM:SS.mmm " in front of each line of the history, received or status,
// with the local time its first byte arrived (or the status text was appended), and the
// same lines in the stamped text log.
#pragma once

#include "app/state.h"
#include "platform/wince.h"

// "HH:MM:SS.mmm ": the units a stamp takes. They are not counted as columns: a stamped
// line still wraps after 82 shown characters.
#define STAMP_UNITS 13

// Whether arrival times are wanted: for the view's stamps or for the stamped text log.
// The receive path asks it once per refill and once per tick; with both off nothing of
// this file runs.
inline BOOL StampsWanted() { return terminal.timeStamps || terminal.stampLogOn; }

// Milliseconds after midnight of a local time, and of the local time now.
DWORD MsOfDay(const SYSTEMTIME* time);
DWORD NowMsOfDay();

// Writes the stamp of `ms` (after midnight) as STAMP_UNITS units at `out`, unterminated.
void FormatStamp(WCHAR* out, DWORD ms);

// Brings the stamps in line with the switches: a Time Stamps just switched on finds the
// line start from the history's end; a Time Stamps in Log switched while a log file is open
// opens or closes the stamped text log. Cheap to call when nothing changed (see the inline
// check in StampsChanged).
void SyncStamps();
inline BOOL StampsChanged() {
    return terminal.timeStamps != terminal.stampsLive ||
           terminal.timeStampsInLog != terminal.stampLogSynced;
}

// The hook for each unit put into the history while StampsWanted(), called just before
// the unit is stored at `at`: a CR or LF ends a line; any other unit that begins a line
// gets the stamp of `arrivedMs` in front of it, written at `at` (returns STAMP_UNITS, the
// units written; else 0). A soft wrap (WRAP_MARK) is never passed here: it begins no
// stamped line. With `logged`, the unit also goes to the stamped text log, if it is open.
int StampUnit(WCHAR* at, WCHAR unit, DWORD arrivedMs, BOOL logged);

// AppendHistory while StampsWanted(): the status text, each line it begins stamped with
// the time now, into the history and, with `logged`, the stamped text log.
void AppendStampedStatus(const WCHAR* text, BOOL logged);
// A status text into the stamped text log only (if it is open), stamped with the time now:
// what the history shows rewritten in place is noted there once.
void LogStampedStatus(const WCHAR* text);
