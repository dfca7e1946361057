// Kept settings: the registry values of the port, the line and the display switches, read
// at the start and written at each change; and the command line that sets them for a run.
#include "line/settings.h"

#include "app/state.h"
#include "log/commands.h"
#include "ui/commandbar.h"
#include "view/history.h"
#include "view/scrollback.h"

namespace {

// A kept number: its value name, the record's field, and which values it may take.
struct KeptNumber {
    // The KEEP_* bit that makes KeepSettings write this row; the three framing rows share
    // KEEP_FRAMING, so one bit writes data bits, parity and stop bits together.
    DWORD bit;
    LPCWSTR name;
    DWORD TerminalState::*field;
    // Checked only when reading: a kept value it refuses is passed over and the record keeps what
    // it had.
    BOOL (*fits)(DWORD);
};
// An on/off setting kept as a REG_DWORD; reading takes only 0 or 1, so any other stored number
// leaves the record's start value in place.
struct KeptSwitch {
    DWORD bit;
    LPCWSTR name;
    BOOL TerminalState::*field;
};

BOOL SpeedFits(DWORD v) { return v >= 50 && v <= 4000000; }
BOOL ByteSizeFits(DWORD v) { return v >= 5 && v <= 8; }
BOOL ParityFits(DWORD v) { return v <= SPACEPARITY; }
// ONESTOPBIT and TWOSTOPBITS only; 1.5 stop bits is never taken from the registry.
BOOL StopBitsFit(DWORD v) { return v == ONESTOPBIT || v == TWOSTOPBITS; }
BOOL FlowFits(DWORD v) { return v <= FLOW_XONXOFF; }
BOOL EnterFits(DWORD v) { return v <= ENTER_CRLF; }
BOOL CharDelayFits(DWORD v) { return v <= CHAR_DELAY_MAX_MS; }
BOOL LineDelayFits(DWORD v) { return v <= LINE_DELAY_MAX_MS; }

// Read and written in table order, so framing is read whole before ReadKeptLine checks data bits
// against stop bits.
const KeptNumber kNumbers[] = {
    {KEEP_SPEED, u"Speed", &TerminalState::baudRate, SpeedFits},
    {KEEP_FRAMING, u"DataBits", &TerminalState::byteSize, ByteSizeFits},
    {KEEP_FRAMING, u"Parity", &TerminalState::parity, ParityFits},
    {KEEP_FRAMING, u"StopBits", &TerminalState::stopBits, StopBitsFit},
    {KEEP_FLOW, u"Flow", &TerminalState::flow, FlowFits},
    {KEEP_ENTER_SENDS, u"EnterSends", &TerminalState::enterSends, EnterFits},
    {KEEP_PACING, u"CharDelay", &TerminalState::charDelayMs, CharDelayFits},
    {KEEP_PACING, u"LineDelay", &TerminalState::lineDelayMs, LineDelayFits},
};
// The line's switches are read before the first open, the display's after it.
const KeptSwitch kLineSwitches[] = {
    {KEEP_DTR, u"DTR", &TerminalState::dtrOn},
    {KEEP_RTS, u"RTS", &TerminalState::rtsOn},
};
const KeptSwitch kDisplaySwitches[] = {
    {KEEP_LOCAL_ECHO, u"LocalEcho", &TerminalState::localEcho},
    {KEEP_INPUT_FILTER, u"InputFilter", &TerminalState::inputFilter},
    {KEEP_HEXDUMP, u"HexDump", &TerminalState::hexDump},
    {KEEP_TIME_STAMPS_IN_LOG, u"TimeStampsInLog", &TerminalState::timeStampsInLog},
    {KEEP_NEWLINE_ON_LF, u"NewLineOnLF", &TerminalState::newLineOnLf},
    {KEEP_UTF8, u"UTF8", &TerminalState::utf8},
    {KEEP_ANSI_COLOURS, u"AnsiColours", &TerminalState::ansiColours},
    {KEEP_TIME_STAMPS, u"TimeStamps", &TerminalState::timeStamps},
    {KEEP_SEND_LINE_ENDS, u"SendLineEnds", &TerminalState::sendLineEnds},
};
const WCHAR kPortValue[] = u"Port";
const WCHAR kScrollBackValue[] = u"ScrollBack";
// Indexed by the parity value, NOPARITY 0 to SPACEPARITY 4: 'E' at index 2 is EVENPARITY; the
// terminator also ends ParseFraming's search.
const WCHAR kParityLetters[] = u"NOEMS";

// Opens or creates the key on first use and keeps it in the record; if that fails the handle stays
// null and the next call tries again.
HKEY SettingsKey() {
    if (terminal.hSettingsKey == nullptr) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
            terminal.hSettingsKey = key;
    }
    return terminal.hSettingsKey;
}

// Only a REG_DWORD that fits four bytes is taken; on any failure *value is left untouched.
BOOL ReadNumber(LPCWSTR name, DWORD* value) {
    DWORD type = 0, size = sizeof(DWORD), got = 0;
    if (RegQueryValueExW(SettingsKey(), name, nullptr, &type, reinterpret_cast<BYTE*>(&got),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    *value = got;
    return 1;
}

void WriteNumber(LPCWSTR name, DWORD value) {
    RegSetValueExW(SettingsKey(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
}

void ReadSwitches(const KeptSwitch* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        DWORD on = 0;
        if (ReadNumber(rows[i].name, &on) && on <= 1) terminal.*rows[i].field = static_cast<BOOL>(on);
    }
}

// The kept port: COMn: or a device path that fits portName.
void ReadPort() {
    // Zeroed, and `size` leaves the last unit out of the query, so a stored string without its own
    // terminator still ends inside `name`; a longer value fails the query and the port in force
    // stays.
    WCHAR name[PORT_NAME_UNITS] = {};
    DWORD type = 0, size = sizeof name - sizeof(WCHAR);  // room for a terminator of our own
    if (RegQueryValueExW(SettingsKey(), kPortValue, nullptr, &type, reinterpret_cast<BYTE*>(name),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ || name[0] == 0)
        return;
    wcscpy(terminal.portName, name);
}

// Port, numbers, the framing fix-up, then DTR and RTS: all before the first open, so it opens with
// the kept line.
void ReadKeptLine() {
    ReadPort();
    for (const KeptNumber& k : kNumbers) {
        DWORD value = 0;
        if (ReadNumber(k.name, &value) && k.fits(value)) terminal.*k.field = value;
    }
    // Two stop bits with five data bits would be 1.5: not one of ours.
    if (terminal.byteSize == 5) terminal.stopBits = ONESTOPBIT;
    ReadSwitches(kLineSwitches, sizeof kLineSwitches / sizeof kLineSwitches[0]);
}

// Exact, case-sensitive match: "--port" against "--portx" stops at index 6, where 0 differs from
// 'x', so the result is false.
bool Same(LPCWSTR a, LPCWSTR b) {
    size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

// Applies the command line's options after what was kept; returns the KEEP_* bits it set.
// The start-up code has refused bad values already; one that slips through is passed over.
DWORD ApplyCommandLine() {
    // Each option but --defaults takes the next argument as its value; an unknown option swallows
    // its value, and an option with no value ends the parse.
    DWORD set = 0;
    LPCWSTR at = terminal.commandLine;
    WCHAR option[32];
    WCHAR value[MAX_PATH];
    while (NextArgument(&at, option, sizeof option / sizeof option[0])) {
        if (Same(option, u"--defaults")) continue;
        if (!NextArgument(&at, value, sizeof value / sizeof value[0])) break;
        if (Same(option, u"--port") && value[0] != 0) {
            wcscpy(terminal.portName, value);
            set |= KEEP_PORT;
        } else if (Same(option, u"--speed") && ParseSpeed(value, &terminal.baudRate)) {
            set |= KEEP_SPEED;
        } else if (Same(option, u"--framing") &&
                   ParseFraming(value, &terminal.byteSize, &terminal.parity, &terminal.stopBits)) {
            set |= KEEP_FRAMING;
        } else if (Same(option, u"--flow") && ParseFlow(value, &terminal.flow)) {
            set |= KEEP_FLOW;
        } else if (Same(option, u"--log") && value[0] != 0 && wcslen(value) < LOG_FILE_NAME_UNITS) {
            wcscpy(terminal.logFileName, value);
            terminal.logAtStart = 1;
        }
    }
    return set;
}

BOOL HasDefaultsOption() {
    LPCWSTR at = terminal.commandLine;
    WCHAR option[32];
    while (NextArgument(&at, option, sizeof option / sizeof option[0]))
        if (Same(option, u"--defaults")) return 1;
    return 0;
}

}  // namespace

// --defaults skips the kept line, but the command line is still applied and its settings kept, as
// a change made in the window would be.
void RestoreLineSettings() {
    terminal.startFromDefaults = HasDefaultsOption();
    if (!terminal.startFromDefaults) ReadKeptLine();
    KeepSettings(ApplyCommandLine());
}

void RestoreSwitches(HWND hwnd) {
    if (!terminal.startFromDefaults) {
        ReadSwitches(kDisplaySwitches, sizeof kDisplaySwitches / sizeof kDisplaySwitches[0]);
        // A kept size out of range is passed over; one that no longer fits in memory leaves
        // the first size, and the history says so.
        DWORD units = 0;
        // ScrollBack is applied only after the display switches, and only when ScrollBackFits
        // accepts it.
        if (ReadNumber(kScrollBackValue, &units) && ScrollBackFits(units)) ApplyScrollBack(units);
    }
    ShowSwitchMarks();
    if (terminal.logAtStart) StartLogToNamedFile(hwnd);
}

// `which` 0 or a key that cannot be opened writes nothing; every value is written from the record
// as it is now.
void KeepSettings(DWORD which) {
    if (which == 0 || SettingsKey() == nullptr) return;
    if (which & KEEP_PORT) {
        // Size in bytes with the terminator: "COM1:" is (5 + 1) * 2 = 12 bytes.
        RegSetValueExW(terminal.hSettingsKey, kPortValue, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(terminal.portName),
                       static_cast<DWORD>((wcslen(terminal.portName) + 1) * sizeof(WCHAR)));
    }
    for (const KeptNumber& k : kNumbers)
        if (which & k.bit) WriteNumber(k.name, terminal.*k.field);
    for (const KeptSwitch& k : kLineSwitches)
        if (which & k.bit) WriteNumber(k.name, terminal.*k.field != 0 ? 1 : 0);
    for (const KeptSwitch& k : kDisplaySwitches)
        if (which & k.bit) WriteNumber(k.name, terminal.*k.field != 0 ? 1 : 0);
    // Written from the history's capacity, not from a field of the record.
    if (which & KEEP_SCROLLBACK) WriteNumber(kScrollBackValue, HistoryCapacity());
}

BOOL ReadKeptText(LPCWSTR name, WCHAR* text, DWORD units) {
    if (terminal.startFromDefaults || units == 0 || SettingsKey() == nullptr) return 0;
    // Read aside first: a value of another type must not touch `text`.
    WCHAR* got = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, units * sizeof(WCHAR)));
    if (got == nullptr) return 0;
    DWORD type = 0, size = units * sizeof(WCHAR);
    const BOOL read = RegQueryValueExW(terminal.hSettingsKey, name, nullptr, &type,
                                       reinterpret_cast<BYTE*>(got), &size) == ERROR_SUCCESS &&
                      type == REG_SZ;
    if (read) {
        // A stored string that fills all `units` without a terminator is cut at units - 1; shorter
        // ones already end in the zeroed buffer.
        got[units - 1] = 0;
        wcscpy(text, got);
    }
    LocalFree(got);
    return read;
}

void KeepText(LPCWSTR name, LPCWSTR text) {
    if (SettingsKey() == nullptr) return;
    RegSetValueExW(terminal.hSettingsKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR)));
}

void CloseSettings() {
    if (terminal.hSettingsKey != nullptr) RegCloseKey(terminal.hSettingsKey);
    // Cleared so that a later SettingsKey opens the key afresh.
    terminal.hSettingsKey = nullptr;
}

// byteSize 8, EVENPARITY (2) and ONESTOPBIT give "8E1"; parity above SPACEPARITY shows '?', and
// any stop value but TWOSTOPBITS shows '1'.
void FramingText(WCHAR* text) {
    text[0] = static_cast<WCHAR>(u'0' + terminal.byteSize);
    text[1] = terminal.parity <= SPACEPARITY ? kParityLetters[terminal.parity] : u'?';
    text[2] = terminal.stopBits == TWOSTOPBITS ? u'2' : u'1';
    text[3] = 0;
}

BOOL ParseSpeed(LPCWSTR text, DWORD* baud) {
    DWORD value = 0;
    size_t i = 0;
    for (; text[i] != 0; ++i) {
        // At most 7 digits, so the value stays at or below 9999999 and cannot overflow; leading
        // zeros count, so "0000050" gives 50.
        if (text[i] < u'0' || text[i] > u'9' || i >= 7) return 0;
        value = value * 10 + static_cast<DWORD>(text[i] - u'0');
    }
    // An empty text fails here, as does 4000001.
    if (i == 0 || !SpeedFits(value)) return 0;
    *baud = value;
    return 1;
}

BOOL ParseFraming(LPCWSTR text, DWORD* byteSize, DWORD* parity, DWORD* stopBits) {
    // "7E2": '7' passes, the search stops at 'E' with p = 2 (EVENPARITY), '2' gives TWOSTOPBITS; a
    // lower-case "7e2" finds no letter and fails.
    if (wcslen(text) != 3 || text[0] < u'5' || text[0] > u'8') return 0;
    DWORD p = 0;
    while (kParityLetters[p] != 0 && kParityLetters[p] != text[1]) ++p;
    if (kParityLetters[p] == 0 || (text[2] != u'1' && text[2] != u'2')) return 0;
    // 5 data bits with "2" would be 1.5 stop bits on the line: not offered.
    if (text[0] == u'5' && text[2] == u'2') return 0;
    *byteSize = static_cast<DWORD>(text[0] - u'0');
    *parity = p;
    *stopBits = text[2] == u'2' ? TWOSTOPBITS : ONESTOPBIT;
    return 1;
}

BOOL ParseFlow(LPCWSTR text, DWORD* flow) {
    // The index is the FLOW_* value: none 0, rtscts 1, xonxoff 2.
    const LPCWSTR names[] = {u"none", u"rtscts", u"xonxoff"};
    for (DWORD i = 0; i < 3; ++i) {
        if (Same(text, names[i])) {
            *flow = i;
            return 1;
        }
    }
    return 0;
}

BOOL NextArgument(LPCWSTR* at, WCHAR* arg, size_t units) {
    LPCWSTR p = *at;
    if (p == nullptr) return 0;
    while (*p == u' ') ++p;
    if (*p == 0) {
        *at = p;
        return 0;
    }
    size_t n = 0;
    auto put = [&](WCHAR c) {
        // Units past units - 1 are dropped, but p still moves over the whole argument, so the next
        // call starts after it.
        if (n + 1 < units) arg[n++] = c;
    };
    if (*p == u'"') {
        // Quoted: runs to the lone closing quote; a doubled quote stands for one.
        for (++p; *p != 0; ++p) {
            if (*p == u'"' && p[1] == u'"') {
                put(u'"');
                ++p;
            } else if (*p == u'"') {
                ++p;
                break;
            } else {
                put(*p);
            }
        }
    } else {
        for (; *p != 0 && *p != u' '; ++p) put(*p);
    }
    // With `units` 0 nothing is written to `arg`.
    if (units > 0) arg[n] = 0;
    *at = p;
    return 1;
}
