// The terminal's one state record: every mutable field of the program lives here.
#pragma once

#include "platform/wince.h"
#include "transfer/transfer.h"

#define HISTORY_CAPACITY 5000
// The history's own block: its text slides through the capacity and a quarter more.
#define HISTORY_HOME_UNITS (HISTORY_CAPACITY + HISTORY_CAPACITY / 4 + 1)
#define RX_BUFFER_SIZE 1032
#define RX_REFILL_MAX 1023
#define LOG_BUFFER_SIZE 512
#define LOG_FILE_NAME_UNITS 260
#define STAMP_LOG_BUFFER_SIZE 1024
// A whole device path (/dev/serial/by-id/...) fits.
#define PORT_NAME_UNITS MAX_PATH

// Send Text File reads a piece of this size at a time; with its line ends doubled (LF
// sent as CR LF) it fills the buffer's other half.
#define SEND_PIECE 4096
#define SEND_BUFFER_SIZE (2 * SEND_PIECE + 2)

// Which transfer holds the line (terminal.transfer). While one does, typed keys wait
// behind it, and Escape or Transfer > Cancel Transfer (ID_CANCEL_TRANSFER) ends it
// (send/send.h: CancelTransfer). Each transfer sets it as it starts and clears it, to
// TRANSFER_NONE, as it ends, however it ends.
#define TRANSFER_NONE 0
#define TRANSFER_TEXT_FILE 1  // Send Text File
#define TRANSFER_HEX 2        // Send Hex

// A soft line break inserted by the receive pump; never comes from data.
#define WRAP_MARK 0x010D
// ReadPortByte's answer when no byte is available.
#define NO_BYTE 0xFFFF

struct TerminalState {
    // Window and view.
    HINSTANCE hInst;
    HWND hMainWnd;
    HWND hCommandBar;
    HMENU hMenu;
    HWND hBaudCombo;
    HWND hPortCombo;
    int32_t commandBarHeight;
    uint32_t timerId;
    HFONT hFont;
    int32_t lineHeight;
    int32_t viewLine;

    // Text. The history (view/history.h) is a zero-terminated text of historyLength units,
    // a window that slides through historyBlock: trimming moves its start, and the text
    // goes back to the block's front only when an append would pass the block's end. The
    // block is historyHome while the capacity is HISTORY_CAPACITY, else a LocalAlloc block.
    WCHAR* history;
    WCHAR* historyBlock;
    uint32_t historyCapacity;  // units including the terminator; 0 until the history is set up
    uint32_t historyLength;    // units in the text
    uint32_t historyLines;     // units below 0x20 in the text: the hard line ends
    // The colours of each history unit (view/colours.h), beside it at the same index (a
    // window at the same place in historyColourBlock); null until a unit with colours of
    // its own is appended (the view's colours throughout).
    WORD* historyColours;
    WORD* historyColourBlock;
    // The colour pairs units refer to (view/colours.h): a LocalAlloc table of
    // COLOUR_TABLE_SIZE entries, null until the first pair other than the view's own.
    struct UnitColours* colourTable;
    WORD colourCount;  // entries in use; entry 0 is the view's own colours
    // Units dropped from the history's front since the start: a unit's place counted from
    // the first unit ever appended is historyDropped + its index, which trimming keeps.
    uint64_t historyDropped;
    // Hard line ends dropped with them: the nth line end of the text is the end numbered
    // historyLinesDropped + n counted from the first ever appended.
    uint64_t historyLinesDropped;
    // Where the painter's last skip back landed, so the next paint of a larger history
    // walks only the lines between (view/paint.cpp): a line end's number as above, and its
    // place (historyDropped + index); 0 when there is none.
    uint64_t paintAnchorEnd;
    uint64_t paintAnchorPlace;
    WCHAR historyHome[HISTORY_HOME_UNITS];
    // The text Find found (absolute places, see historyDropped); none when foundUnits is 0.
    uint64_t foundStart;
    DWORD foundUnits;
    int32_t column;

    // Serial port and display switches.
    HANDLE hPort;
    WCHAR portName[PORT_NAME_UNITS];
    uint32_t baudRate;
    DWORD byteSize;  // 5..8
    DWORD parity;    // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY
    DWORD stopBits;  // ONESTOPBIT or TWOSTOPBITS
    DWORD flow;      // FLOW_NONE, FLOW_RTSCTS, FLOW_XONXOFF (line/settings.h)
    BOOL dtrOn;
    BOOL rtsOn;      // not driven by us under RTS/CTS flow
    BOOL breakOn;    // Send Break holds the line in the break state until ID_BREAK_TIMER
    BYTE rxBuffer[RX_BUFFER_SIZE];
    int32_t rxCount;
    int32_t rxIndex;
    DWORD pumpBudgetMs;  // how long a tick keeps taking from the port (PUMP_TICK_BUDGET_MS)
    COMSTAT comStat;
    DWORD commErrors;
    BOOL localEcho;
    BOOL inputFilter;
    BOOL hexDump;
    // Reading switches of the View menu (and Logging's stamped text log), all off at a
    // first start: with them off the pump shows what it always showed.
    BOOL newLineOnLf;      // LF ends a line as CR does (CR LF and LF CR stay one line end)
    BOOL utf8;             // received bytes are decoded as UTF-8; typing sends UTF-8
    BOOL ansiColours;      // escape sequences are read, SGR colours what follows
    BOOL timeStamps;       // each line begins with the time its first byte arrived
    BOOL timeStampsInLog;  // a second, stamped text log beside the capture log
    // What the decoder (view/decode.h) carries from one received byte to the next, so a
    // sequence split across ticks is joined. Kept while its switch is off.
    BYTE lineEndByte;  // CR or LF that just ended a line (its partner joins it), else 0
    BYTE utf8Need;     // continuation bytes a UTF-8 character still needs
    BYTE utf8Lower;    // the range the next continuation byte must lie in (overlongs,
    BYTE utf8Upper;    // surrogates and code points above U+10FFFF fall outside it)
    DWORD utf8Code;    // the bits of the character gathered so far
    BYTE escState;     // where in an escape sequence the reader is (ESC_NONE: text)
    BYTE escLength;    // bytes of the sequence so far, ESC included; at most ESC_MAX_BYTES
    BYTE escParams;    // of escBytes, how many a CSI sequence's parameters fill
    BYTE escBytes[64];  // a CSI sequence's parameter and intermediate bytes
    // The colours SGR set, for text and back: 0 (the view's own), SGR_INDEX | n or
    // SGR_RGB | rgb (view/decode.h).
    DWORD sgrText;
    DWORD sgrBack;
    BOOL sgrBold;       // bold shows the 8 colours bright
    BOOL sgrReverse;    // text and back exchanged
    WORD rxColours;     // the colour pair (view/colours.h) of received text from here on
    // Typing UTF-8: a high surrogate typed waits here for its low one (0: none waits), and
    // the bytes of a unit the line took in part before it stopped taking them.
    WCHAR typedHighSurrogate;
    BYTE typedBytesSent;
    // Time stamps (view/stamps.h), kept only while timeStamps or the stamped text log is on.
    DWORD rxArrived[RX_BUFFER_SIZE];  // ms after local midnight each staged byte arrived
    BOOL rxTimed;                     // rxArrived holds the times of the staged bytes
    BOOL portArrivalTimes;  // the open port keeps arrival times (SetCommArrivalTimes)
    BOOL stampsLive;        // timeStamps as last acted on; stampLineStart is kept while on
    BOOL stampLineStart;    // the history ends where a line starts: its next unit gets a stamp
    // A port whose device went away (an adapter pulled, a board re-enumerating).
    BOOL portGone;          // a call found the device gone; the pump closes and reports it
    BOOL portWatch;         // closed that way: the timer watches for the device's return
    uint32_t watchTicks;    // ticks since the watch began
    uint32_t deviceBackAt;  // watchTicks when the device was found back; 0 while absent
    // A port whose open waits for the far end (a network port connecting and agreeing on
    // the settings): each tick asks again (FinishPortOpen); INVALID_HANDLE_VALUE otherwise.
    HANDLE hOpening;
    BOOL openQuiet;    // the watch's attempt: a connection not made is not reported
    uint32_t watchRetryAt;  // watchTicks before which the watch tries no network port again
    BOOL openAtStart;  // the start-up's open: its failure gets the start-up's message box
    // Typing that waits for the line: a paste, and keys typed behind it or while the line
    // did not take them. Units in a LocalAlloc block (null when empty), pasted line ends
    // already CR; each tick types at most TYPE_TICK_UNITS of them (see FeedTyping).
    WCHAR* typeAhead;
    DWORD typeAheadCount;     // units in the block
    DWORD typeAheadSent;      // of them, units already typed
    DWORD typeAheadCapacity;  // units the block has room for

    // Sending: what Enter sends, pacing, and a transfer that holds the line (send/send.h).
    DWORD enterSends;        // ENTER_CR (a first start), ENTER_LF or ENTER_CRLF
    BOOL lineEndHalfSent;    // a CR LF's CR went out, its LF waits for the line
    DWORD charDelayMs;       // pacing: a wait after each character sent (0: none)
    DWORD lineDelayMs;       // and after each line end (0: none)
    DWORD pacedAt;           // GetTickCount from which the next paced character may go
    DWORD transfer;          // TRANSFER_NONE, or which transfer holds the line
    BOOL sendLineEnds;       // Send Text File: the file's line ends go as Enter's
    HANDLE hSendFile;        // the file Send Text File reads, a piece at a time
    BOOL sendFileAtEnd;      // everything of it has been read
    BOOL sendCrPending;      // the last piece read ended in a CR being sent as a line end
    uint64_t sendWritten;    // bytes the line took since the transfer started
    WCHAR sendFileName[MAX_PATH];
    // The bytes ready for the line (a piece of the file, converted, or Send Hex's bytes).
    BYTE sendBuffer[SEND_BUFFER_SIZE];
    DWORD sendCount;  // bytes in sendBuffer
    DWORD sendSent;   // of them, bytes the line took
    // A file transfer (XMODEM, YMODEM) while one runs: the ticks feed it, not the pump.
    TransferState fileTransfer;

    // Capture log.
    WCHAR logFileName[LOG_FILE_NAME_UNITS];
    OPENFILENAMEW logDialog;
    HANDLE hLogFile;
    BYTE logBuffer[LOG_BUFFER_SIZE];
    int32_t logCount;
    BOOL loggingOn;
    // The stamped text log beside it (Time Stamps in Log): logFileName + ".stamped.txt",
    // opened and closed with the log file while the switch is on.
    BOOL stampLogOn;       // it is open: hStampLog is its handle
    BOOL stampLogSynced;   // timeStampsInLog as last acted on
    HANDLE hStampLog;
    BYTE stampLogBuffer[STAMP_LOG_BUFFER_SIZE];
    int32_t stampLogCount;
    BOOL stampLogLineStart;  // the next shown unit begins a line of the file: stamp first
    BOOL stampLogAfterCr;    // the last unit was CR: an LF now ends no second line
    BOOL stampLogFresh;      // nothing shown since it opened: a line end writes nothing yet
    WCHAR stampLogHigh;      // a high surrogate waiting for its low half, or 0

    // Kept settings and the command line.
    LPCWSTR commandLine;     // WinMain's; null or "" when there is none
    HKEY hSettingsKey;       // HKEY_CURRENT_USER\Software\Kavlon, opened at the first use
    BOOL startFromDefaults;  // --defaults: what was kept is not read
    BOOL logAtStart;         // --log: logFileName is opened and logging started

    // Find: the text searched for last (view/find.h), kept while the program runs.
#define FIND_TEXT_UNITS 128
    WCHAR findText[FIND_TEXT_UNITS];
};

extern TerminalState terminal;
