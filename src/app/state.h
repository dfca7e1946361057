// The terminal's one state record: every mutable field of the program lives here.
#pragma once

#include "platform/wince.h"
#include "transfer/transfer.h"

#define HISTORY_CAPACITY 5000
#define RX_BUFFER_SIZE 1032
#define RX_REFILL_MAX 1023
#define LOG_BUFFER_SIZE 512
#define LOG_FILE_NAME_UNITS 260
// A whole device path (/dev/serial/by-id/...) fits.
#define PORT_NAME_UNITS MAX_PATH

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

    // Text.
    WCHAR history[HISTORY_CAPACITY];
    // The colours of each history unit (view/colours.h), beside it at the same index; null
    // until a unit with colours of its own is appended (the view's colours throughout).
    WORD* historyColours;
    // The colour pairs units refer to (view/colours.h): a LocalAlloc table of
    // COLOUR_TABLE_SIZE entries, null until the first pair other than the view's own.
    struct UnitColours* colourTable;
    WORD colourCount;  // entries in use; entry 0 is the view's own colours
    // Units dropped from the history's front since the start: a unit's place counted from
    // the first unit ever appended is historyDropped + its index, which trimming keeps.
    uint64_t historyDropped;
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
    // A port whose device went away (an adapter pulled, a board re-enumerating).
    BOOL portGone;          // a call found the device gone; the pump closes and reports it
    BOOL portWatch;         // closed that way: the timer watches for the device's return
    uint32_t watchTicks;    // ticks since the watch began
    uint32_t deviceBackAt;  // watchTicks when the device was found back; 0 while absent
    // Typing that waits for the line: a paste, and keys typed behind it or while the line
    // did not take them. Units in a LocalAlloc block (null when empty), pasted line ends
    // already CR; each tick types at most TYPE_TICK_UNITS of them (see FeedTyping).
    WCHAR* typeAhead;
    DWORD typeAheadCount;     // units in the block
    DWORD typeAheadSent;      // of them, units already typed
    DWORD typeAheadCapacity;  // units the block has room for

    // A file transfer (XMODEM, YMODEM) while one runs: the ticks feed it, not the pump.
    TransferState transfer;

    // Capture log.
    WCHAR logFileName[LOG_FILE_NAME_UNITS];
    OPENFILENAMEW logDialog;
    HANDLE hLogFile;
    BYTE logBuffer[LOG_BUFFER_SIZE];
    int32_t logCount;
    BOOL loggingOn;

    // Kept settings and the command line.
    LPCWSTR commandLine;     // WinMain's; null or "" when there is none
    HKEY hSettingsKey;       // HKEY_CURRENT_USER\Software\Kavlon, opened at the first use
    BOOL startFromDefaults;  // --defaults: what was kept is not read
    BOOL logAtStart;         // --log: logFileName is opened and logging started
};

extern TerminalState terminal;
