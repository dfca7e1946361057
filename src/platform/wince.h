// The one header the program includes: the Windows CE types, constants and services
// that Kavlon calls, supplied on Linux by our own layer (core/, posix/, qt/, headless/).
//
// Every function documents what it gives, what it returns and what stays untouched when
// it fails. Where ours differs from the device's, the comment says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Basic types

using BYTE = uint8_t;
using WORD = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using WCHAR = char16_t;
using ATOM = uint16_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using LONG_PTR = intptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using COLORREF = DWORD;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Handles. Window-system handles point at objects of the platform core; file and device
// handles index the core's handle table. INVALID_HANDLE_VALUE has all bits set.
using HANDLE = void*;
struct HWND__;
struct HMENU__;
struct HINSTANCE__;
struct HGDIOBJ__;
struct HDC__;
struct HICON__;
struct HACCEL__;
struct HRSRC__;
using HWND = HWND__*;
using HMENU = HMENU__*;
using HINSTANCE = HINSTANCE__*;
using HGDIOBJ = HGDIOBJ__*;
using HFONT = HGDIOBJ__*;
using HBRUSH = HGDIOBJ__*;
using HDC = HDC__*;
using HICON = HICON__*;
using HCURSOR = HICON__*;
using HACCEL = HACCEL__*;
using HRSRC = HRSRC__*;
using HGLOBAL = const void*;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0)))

inline constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
// A resource number in place of a name, as on the device.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};

// ---------------------------------------------------------------------------------------
// Wide-string run-time over WCHAR (UTF-16). The program's texts are u"..." literals.

size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
// Formats into dst, writing at most `count` units including the terminator; the result is
// always terminated when count > 0. Understands %d %i %u %x %X %s (a WCHAR string; null
// prints "(null)") %c %%, with an optional width and the '0' and '-' flags; an 'l' size is
// accepted and means 32 bits, as on the device. There is no precision: a '.' makes the
// conversion unknown, and an unknown conversion is copied as it stands. Returns the units
// written without the terminator, or -1 when the text had to be cut (count 0 writes nothing
// and returns -1). Padding stops where the buffer ends: a width wider than the buffer (read
// as at most INT_MAX, however many digits it has) fills it and returns -1 at once. At most
// INT_MAX units are written whatever count says; a longer text is cut. Unlike the device's
// swprintf it takes the buffer size.
int swprintf(WCHAR* dst, size_t count, const WCHAR* format, ...);

// ---------------------------------------------------------------------------------------
// Errors

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_SHARING_VIOLATION 32
#define ERROR_HANDLE_DISK_FULL 39
#define ERROR_NOT_SUPPORTED 50
#define ERROR_DEV_NOT_EXIST 55
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_DIRECTORY 267
#define ERROR_GEN_FAILURE 31
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_NAME 123
#define ERROR_ALREADY_EXISTS 183
#define ERROR_TIMEOUT 1460
#define ERROR_IO_PENDING 997
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_NO_MORE_ITEMS 259

// The longest path the program keeps, in units with its terminator.
#define MAX_PATH 260

// The error of the calling thread's last failing call. (The program has one thread; the
// layer keeps one value.) Where a system call failed, its errno is mapped in one place
// (platform/core/errors.h).
DWORD GetLastError();
void SetLastError(DWORD error);

// ---------------------------------------------------------------------------------------
// Files and serial devices

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_DEVICE 0x40
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

// Opens a file, or a serial device when the name is exactly "COM1:" to "COM4:" (any other
// name, "COM1" or "com1:" included, is a path) or a path to a terminal device
// (/dev/ttyUSB0, a /dev/serial/by-id/ link, a pty's slave), which opens exactly as a COMn:
// does, its failure line naming the path; other character devices (/dev/null) are files.
// A COMn: name resolves at each open: the environment variable KAVLON_COMn (a device
// path) if set, even empty, else the n-th serial device present (/dev/ttyUSB*, then
// /dev/ttyACM*, then /dev/ttyS* whose /sys/class/tty/ttySk/type names a UART; each by
// number). The device is opened without becoming the controlling tty, non-blocking, and
// put into raw binary mode (no echo, no canonical input, no signals, no CR/LF
// translation, no XON/XOFF, no CTS handshake, 8-bit clean, receiver on, modem lines
// ignored, reads return at once); speed, character size, parity and stop bits unchanged.
// No device: ERROR_FILE_NOT_FOUND. Not a tty: ERROR_NOT_SUPPORTED. The disposition is
// ignored for devices (they are never created).
// A device open that fails also says why on stderr, in one line naming the port, the
// device path it resolved to (or that none is present) and the system's reason, with the
// remedy for a permission error (the dialout group) and a note for a device another
// program holds; while the same port keeps failing the same way the line is not repeated.
// Control characters of the path (and of the program's name) are shown escaped, as \x1b,
// never written raw. While a display draws on the terminal stderr goes to (kavlon-term),
// the line waits until the terminal is given back. The platform keeps the line for a
// display to show (platform/core/errors.h).
// Files: the UTF-16 path is converted to UTF-8 (a lone surrogate: ERROR_INVALID_NAME).
// OPEN_EXISTING and TRUNCATE_EXISTING need the file; OPEN_ALWAYS and CREATE_ALWAYS create
// it when missing, and on success GetLastError says ERROR_ALREADY_EXISTS when it was there
// (ERROR_SUCCESS otherwise); CREATE_NEW fails on an existing file (ERROR_FILE_EXISTS).
// Truncating needs GENERIC_WRITE (else ERROR_ACCESS_DENIED) and happens only once the lock
// is held. Access 0 opens for reading. A directory or an unwritable place gives
// ERROR_ACCESS_DENIED, a path through a plain file ERROR_PATH_NOT_FOUND, a missing file or
// directory ERROR_FILE_NOT_FOUND, an over-long path or name ERROR_FILENAME_EXCED_RANGE;
// a failed call creates nothing. Pipes are opened non-blocking, so opening never hangs.
// share 0 opens exclusively (an exclusive flock, and TIOCEXCL on a device): a second open
// of the same file or device, here or in another program that takes a flock (or, unless
// it runs as root, opens a tty held with TIOCEXCL), fails with ERROR_SHARING_VIOLATION, and
// the settings of a device held that way are left untouched.
// share != 0 takes a shared flock: such opens coexist, but not with an exclusive one.
// A tty another program made exclusive (TIOCEXCL) is refused the same way, also when
// running as root (whom the system would let through), and its mode is left as it was.
// Security attributes, file attributes and the template are ignored.
// Returns the handle (never null), or INVALID_HANDLE_VALUE with GetLastError set.
//
// Network ports. A name (or KAVLON_COMn's value) rfc2217://HOST:PORT or tcp://HOST:PORT,
// HOST a name, an IPv4 address or an IPv6 address in brackets, opens a serial handle that
// speaks to a TCP connection: to a server of RFC 2217 (Telnet COM Port Control: ser2net,
// a network serial server), which sets the speed, framing, flow control, DTR, RTS and
// break of its line as the handle is told to, or to one that carries the line's bytes as
// they are (tcp://; nothing else is sent). The call returns at once: the name is resolved
// and the server reached in the background, within 5 s. Every serial call takes the
// handle; SetCommState is where the open ends (see there). A malformed name fails here
// with ERROR_INVALID_NAME, the reason told and kept as for a device. Nothing listens.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD attributes, HANDLE templateFile);

// Whether a file or device is there now, without opening it: one stat of the path (a
// symbolic link is followed). "COM1:" to "COM4:" stand for KAVLON_COMn when it is set;
// without it, for the device that COMn: was last found at by CreateFileW (or by this
// call), and only while none was ever found is /dev scanned as CreateFileW scans it. So a
// program can watch for a pulled adapter's return at the cost of a stat: the adapter comes
// back under its old name, and another device that takes the n-th place meanwhile is not
// taken for it.
// Returns FILE_ATTRIBUTE_DIRECTORY for a directory, FILE_ATTRIBUTE_DEVICE for a character
// or block device, FILE_ATTRIBUTE_NORMAL for anything else; unlike the device's, no other
// attribute (read-only, hidden, archive) is reported. INVALID_FILE_ATTRIBUTES when there
// is nothing: ERROR_FILE_NOT_FOUND (a COMn: with no device, a missing path or a symbolic
// link to one), ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_NAME (a lone
// surrogate), ERROR_INVALID_PARAMETER (a null name). A network port (by name or as a
// COMn:) gives FILE_ATTRIBUTE_DEVICE without a look at the network: whether its server is
// there is known only by connecting.
DWORD GetFileAttributesW(LPCWSTR name);

// Reads up to `want` bytes. On a serial device it never blocks: it copies what is queued
// (possibly nothing), first the bytes the driver already holds (see ClearCommError).
// A file is read up to `want` or its end; an empty pipe gives 0.
// TRUE: *got = bytes copied (may be 0; 0 also at end of a file).
// FALSE: *got = 0, `buf` untouched, GetLastError set: ERROR_INVALID_HANDLE, or
// ERROR_ACCESS_DENIED without GENERIC_READ. A serial device that has vanished (hung up,
// unplugged) fails with ERROR_DEV_NOT_EXIST; the platform then releases its descriptor at
// once (so a re-plugged adapter gets its old name back), while the handle stays valid
// until CloseHandle. Bytes the driver held when the device went are still handed out;
// once none are left every call fails that way, at once. A network port whose server closed
// or reset the connection has vanished the same way. `overlapped` is ignored.
BOOL ReadFile(HANDLE h, LPVOID buf, DWORD want, DWORD* got, OVERLAPPED* overlapped);

// Writes all `count` bytes, continuing after partial writes, interruptions and a full
// output queue. Unlike the device's, it never waits forever: when not one more byte could
// be written for 2 seconds (a line held by XOFF or CTS, a far end that does not read) it
// fails with ERROR_TIMEOUT. A serial device given a total write time-out (SetCommTimeouts)
// waits no longer than that instead: TRUE with *written = the bytes the line took in time,
// possibly fewer than count, possibly 0.
// TRUE: *written = count (or fewer, as said, after a total write time-out). FALSE: *written = the bytes that did reach the file or device
// before the failure, GetLastError set: ERROR_DISK_FULL when the disk is full or the file
// cannot grow, ERROR_DEV_NOT_EXIST for a vanished device (see ReadFile), ERROR_WRITE_FAULT
// for a pipe without reader (no SIGPIPE reaches the program), ERROR_ACCESS_DENIED without
// GENERIC_WRITE, ERROR_INVALID_HANDLE. `overlapped` is ignored.
BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD count, DWORD* written, OVERLAPPED* overlapped);

// Closes the handle and releases its descriptor, its lock and the TIOCEXCL this handle set
// on a device (the handle of a vanished device closes with TRUE). A serial device's bytes
// that WriteFile took but the line has not sent are given at most 0.5 s to go out, then
// discarded: Linux's close would wait for them up to 30 s while the far end holds the line
// (CTS, XOFF), holding the program's exit. A pseudo-terminal's are all handed on (its close
// never waits). FALSE for an unknown or already closed
// handle (ERROR_INVALID_HANDLE), and when the system reports a late write error at close
// (the handle is closed all the same).
BOOL CloseHandle(HANDLE h);

// Size of a file in bytes (low 32 bits; the high 32 bits into *high when given).
// On success GetLastError is ERROR_SUCCESS (a size whose low word is 0xFFFFFFFF is told
// apart that way). INVALID_FILE_SIZE on failure, *high untouched: ERROR_INVALID_HANDLE
// also for a serial device.
DWORD GetFileSize(HANDLE h, DWORD* high);

// Moves the file position from the start, the current position or the end (FILE_BEGIN,
// FILE_CURRENT, FILE_END). With distanceHigh the two words are one signed 64-bit distance,
// and *distanceHigh receives the new position's high word; without it, `distance` is a
// signed 32-bit distance. Returns the new position's low 32 bits with GetLastError
// ERROR_SUCCESS, or INVALID_SET_FILE_POINTER on failure with *distanceHigh untouched
// (ERROR_INVALID_PARAMETER for a position before the start or an unknown method,
// ERROR_INVALID_HANDLE also for a serial device).
DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method);

// Serial device control block, as on the device.
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2
#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_TOGGLE 3

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};

// Line-error flags of ClearCommError.
#define CE_RXOVER 0x0001
#define CE_OVERRUN 0x0002
#define CE_RXPARITY 0x0004
#define CE_FRAME 0x0008
#define CE_BREAK 0x0010

// Reads the device's settings into *dcb (all of it: fields not named here are 0).
// TRUE on success; FALSE leaves *dcb untouched (ERROR_INVALID_HANDLE for a handle that is
// not a serial device, ERROR_DEV_NOT_EXIST for a vanished one, ERROR_INVALID_PARAMETER for
// a null dcb). On Linux: DCBlength = sizeof(DCB), fBinary 1, the speed from termios2,
// ByteSize/Parity/StopBits from the character size, parity and stop-bit flags (two stop
// bits with 5-bit characters read as ONE5STOPBITS), fParity from INPCK, fOutxCtsFlow from
// CRTSCTS, fRtsControl RTS_CONTROL_HANDSHAKE with CRTSCTS else RTS_CONTROL_ENABLE, fOutX/
// fInX from IXON/IXOFF, XonChar/XoffChar from VSTART/VSTOP, fDtrControl and (without
// CRTSCTS) fRtsControl from the DTR and RTS lines where the device has modem lines and
// otherwise (a pseudo-terminal) as last set by SetCommState or EscapeCommFunction (RTS
// raised at the open).
BOOL GetCommState(HANDLE h, DCB* dcb);

// Applies *dcb: any speed is really set in both directions (standard speeds by their B
// constant, any other — 7200, 14400, 56000, 1234567 — through BOTHER), ByteSize 5..8,
// Parity NOPARITY/ODDPARITY/EVENPARITY/MARKPARITY/SPACEPARITY (mark and space through
// CMSPAR), StopBits ONESTOPBIT, TWOSTOPBITS (not with 5 bits) or ONE5STOPBITS (only with
// 5 bits), fParity as INPCK, fOutxCtsFlow as CRTSCTS (which is both: CTS holds the output,
// the driver drives RTS), fOutX/fInX as IXON/IXOFF with XonChar/XoffChar; then the DTR
// line as fDtrControl says and, without CRTSCTS, the RTS line: lowered for
// RTS_CONTROL_DISABLE, raised otherwise (Linux has no handshake on input alone), after
// termios since some drivers raise DTR on any change. A
// device without modem lines (a pseudo-terminal) is not a failure. fTXContinueOnXoff,
// fErrorChar, fNull, fAbortOnError, the limits and the other characters are not applied.
// The settings are read back: a driver that did not take them (a speed more than 2 % off,
// other stop bits, handshake or character size and parity) counts as refusing them, which
// is also told in one line on stderr naming the device, speed and framing (kept as the
// failure detail, platform/core/errors.h). On a pseudo-terminal (socat, a QEMU console, a
// device server's pty) the character size and parity are not read back: its driver forces
// 8 bits without parity on every set, so any framing is taken there as asked for (the far
// end decides what the bytes mean), and GetCommState then says 8 bits, no parity.
// FALSE leaves the device's previous settings: ERROR_INVALID_PARAMETER for a speed of 0,
// a size, parity or stop-bit value outside the above, XonChar equal to XoffChar with
// XON/XOFF on, or settings the driver refused; ERROR_NOT_SUPPORTED for DSR handshake,
// DSR sensitivity, DTR handshake or RTS toggling (Linux has none); ERROR_INVALID_HANDLE /
// ERROR_DEV_NOT_EXIST as for GetCommState.
// On a network port (see CreateFileW) it never waits: FALSE with ERROR_IO_PENDING while the
// connection is being made or the server's answers are due; the caller asks again with the
// same *dcb (a later tick) until it gets TRUE or another error. An rfc2217:// port, once
// the server has agreed to the COM-PORT-OPTION, empties the server's buffers (PURGE-DATA,
// at the first call only) and sends SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE,
// SET-CONTROL for the flow control (none, XON/XOFF for fOutX or fInX, hardware for
// fOutxCtsFlow), DTR and, without CTS handshake, RTS; it is TRUE once the server answered
// the first five with the values sent. A server that answers other values could not set
// them: ERROR_INVALID_PARAMETER, the values asked and answered told on stderr and kept as
// the failure detail. A tcp:// port is TRUE once connected, and sends nothing. The failures
// of the open itself, each told the same way: ERROR_FILE_NOT_FOUND when the server could
// not be reached within 5 s (a name not found, a connection refused), ERROR_TIMEOUT when
// it did not answer within 3 s of the connection, ERROR_NOT_SUPPORTED when it refuses RFC
// 2217; every later call on the handle fails the same way.
BOOL SetCommState(HANDLE h, const DCB* dcb);

// *errors = the CE_* line errors counted by the driver since the last call (or, on the
// first call, since the open): frame, overrun, parity, break and buffer-overflow counters
// of TIOCGICOUNT; 0 where the driver keeps no counters (a pseudo-terminal). *stat is
// cleared and gets cbInQue = bytes waiting to be read, cbOutQue = bytes not yet sent.
// cbInQue counts the bytes in the handle's receive queue (it holds up to 2 MiB): a
// ReadFile of that many always gets them, and more may be waiting in the device behind
// them. Only a call that finds the queue empty asks the device, once and without waiting:
// it takes what the tty holds (one read of up to 4 KiB) into the queue. When that read
// finds the tty's buffer full, the line delivers faster than the program looks (a flood
// from a fast USB board or a pseudo-terminal; a line at the 17 speeds brings far less
// between two ticks): a reader thread then fills the queue as the bytes arrive, until the
// line brings less than 8 KiB in 50 ms. A full queue is not read further, so the far end
// is held up (a pty's writer waits, a real driver throttles): nothing is dropped.
// Either output may be null. Bytes that arrived before a hang-up are still counted while
// the driver holds them; once none are left the device counts as vanished.
// FALSE on a vanished device (ERROR_DEV_NOT_EXIST; see ReadFile) or a handle that is not a
// serial device (ERROR_INVALID_HANDLE); outputs untouched.
BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat);

// Time-outs of a serial device, in milliseconds.
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

// Sets the device's time-outs. A WriteFile of n bytes then waits at most
// WriteTotalTimeoutMultiplier * n + WriteTotalTimeoutConstant ms for the line to take them
// and returns TRUE with what it took (see WriteFile); both 0 (the state after opening)
// means no total time-out. The read fields are kept but change nothing: ReadFile on a
// device never waits. FALSE for a null pointer (ERROR_INVALID_PARAMETER), a handle that is
// not a serial device (ERROR_INVALID_HANDLE) or a vanished one (ERROR_DEV_NOT_EXIST); the
// previous time-outs stay.
BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts);

// WM_COMMNOTIFY's lParam: the receive queue holds what was asked for.
#define CN_RECEIVE 0x0001

// Asks for one WM_COMMNOTIFY (wParam the port's handle, lParam CN_RECEIVE) to `hwnd` as soon
// as the receive queue of serial device `h` holds at least `inQueue` bytes, or the device
// fails or hangs up (the next ReadFile meets that). The message loop's wait (GetMessageW)
// ends when the device brings bytes, so the message comes within microseconds of the byte
// that completes the count, not at the next timer tick; while it waits the loop takes what
// the device brings into the receive queue, so a count not yet reached wakes no window.
// One request at a time, for one message: a new request replaces the last, and after the
// message the program asks again. Null `hwnd` or `inQueue` 0 withdraws the request; so does
// closing the handle or destroying the window. A modal dialog's loop (MessageBoxW, the file
// dialogs) does not post it: the timers serve there. TRUE; FALSE for a handle that is not a
// serial device (ERROR_INVALID_HANDLE), a vanished one (ERROR_DEV_NOT_EXIST), and a network
// port (ERROR_NOT_SUPPORTED: its bytes come through the timer ticks only).
BOOL EnableCommNotification(HANDLE h, HWND hwnd, DWORD inQueue);

// A calendar time, to the millisecond.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 Sunday .. 6 Saturday
    WORD wDay;        // 1..31
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The local time now (the system's time zone, as `localtime` sees it).
void GetLocalTime(SYSTEMTIME* time);

// Arrival times of received bytes, for time stamps. Keeping them on a serial device
// (keep TRUE) makes the device watched as its bytes come: the handle's reader thread takes
// every block the driver hands over as soon as it arrives, and notes the time it came, so
// bytes that arrive 50 ms apart between two looks of the program are told apart. While
// kept, the reader never hands the filling back to the program's looks (a slow line wakes
// it once per block); keep FALSE (the state after opening) gives the filling back and
// forgets the times. Bytes already queued when keeping starts count as arrived then. The
// times of up to 4,096 blocks not yet read are kept; beyond that a new block joins the
// newest one and shares its time. FALSE for a handle that is not a serial device
// (ERROR_INVALID_HANDLE), a vanished one (ERROR_DEV_NOT_EXIST), or when no reader thread
// can be had (ERROR_NOT_ENOUGH_MEMORY; the device is then read at the program's looks).
// A network port (rfc2217://, tcp://) answers TRUE and keeps nothing: its bytes are taken
// from the connection when the program reads them, and ReadCommBlock gives that time.
BOOL SetCommArrivalTimes(HANDLE h, BOOL keep);

// ReadFile for one arrival block of a serial device: reads up to `want` bytes, never past
// the last byte of the block the first one came with, and gives in *arrived the local time
// that block arrived (see SetCommArrivalTimes). Without arrival times kept, or for bytes
// queued before they were, the time is that of this call. Otherwise as ReadFile on the
// device (never blocks; a vanished device fails with ERROR_DEV_NOT_EXIST once its queue is
// empty); *arrived is untouched when nothing is read. Any other handle: ERROR_INVALID_HANDLE.
BOOL ReadCommBlock(HANDLE h, LPVOID buf, DWORD want, DWORD* got, SYSTEMTIME* arrived);

// What the DOS device `deviceName` stands for now: for "COM1" to "COM4" (the trailing
// colon may be given) the device path COMn: resolves to, as GetFileAttributesW looks it up
// (KAVLON_COMn, else the device COMn: was last found at), which may be a network port
// (rfc2217://HOST:PORT, tcp://HOST:PORT). Written to targetPath as a list of one: the path
// and two terminators. Returns the units written; 0 with ERROR_FILE_NOT_FOUND for another
// name or a COMn: with no device, ERROR_INSUFFICIENT_BUFFER when `max` units do not hold
// it, ERROR_INVALID_PARAMETER for a null pointer.
DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD max);

// EscapeCommFunction's functions.
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6
#define SETBREAK 8
#define CLRBREAK 9

// Does one thing to the line at once: SETDTR/CLRDTR raise and lower DTR, SETRTS/CLRRTS
// RTS (TIOCMBIS/TIOCMBIC), SETBREAK holds the line in the break state until CLRBREAK
// (TIOCSBRK/TIOCCBRK). The line set is what GetCommState reports afterwards. A device
// without modem lines (a pseudo-terminal, whose driver refuses the modem-line requests)
// is not a failure: the line counts as set, as SetCommState counts it.
// FALSE, the line untouched: ERROR_INVALID_PARAMETER for another function (SETXON and
// SETXOFF are not offered) and for SETRTS/CLRRTS while the CTS handshake is on (the driver
// drives RTS then); ERROR_INVALID_HANDLE / ERROR_DEV_NOT_EXIST as for GetCommState.
// An rfc2217:// port sends the matching SET-CONTROL to its server (a tcp:// port has no
// line control: ERROR_NOT_SUPPORTED).
BOOL EscapeCommFunction(HANDLE h, DWORD function);

// ---------------------------------------------------------------------------------------
// Device manager: the serial devices present, for a program that lists them by name.
//
// Windows CE's FindFirstDevice family, over what Linux shows of serial devices: the
// ttyUSB<k>, ttyACM<k> and (where a UART stands behind them) ttyS<k> nodes of /dev, in the
// order COMn: counts them (see CreateFileW). Nothing is opened. The record's fields carry,
// as on the device, a device's short name, its path and the name its bus knows it by; the
// device key, which on the device names the driver's registry key, carries instead the
// description a person would want to see, since Linux keeps no such key:
//   szLegacyName  the name under /dev, "ttyUSB0"
//   szDeviceName  the path CreateFileW opens, "/dev/ttyUSB0"
//   szBusName     its stable name, the link under /dev/serial/by-id that udev makes for a
//                 USB adapter ("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-
//                 port0"): it names the same adapter after it is pulled and plugged back in,
//                 whatever ttyUSB<k> it gets; "" when there is none
//   szDeviceKey   "FTDI FT232R USB UART (0403:6001) serial A50285BI": the USB maker,
//                 product, vendor and product ids and serial number, where sysfs has them;
//                 "" otherwise
// hDevice and hParentDevice are null. A name or path that does not fit its field leaves
// the device out.

#define DEVICE_NAME_UNITS 32

enum DeviceSearchType {
    DeviceSearchByLegacyName,
    DeviceSearchByDeviceName,
    DeviceSearchByBusName,
    DeviceSearchByGuid,
    DeviceSearchByParent,
};

struct DEVMGR_DEVICE_INFORMATION {
    DWORD dwSize;  // sizeof(DEVMGR_DEVICE_INFORMATION), set by the caller
    HANDLE hDevice;
    HANDLE hParentDevice;
    WCHAR szLegacyName[DEVICE_NAME_UNITS];
    WCHAR szDeviceKey[MAX_PATH];
    WCHAR szDeviceName[MAX_PATH];
    WCHAR szBusName[MAX_PATH];
};

// Starts a search of the devices present, looked up afresh now: DeviceSearchByLegacyName
// with a name ("ttyUSB0") or a name's beginning followed by "*" ("ttyUSB*"; "*" for every
// device). Fills *info with the first device found and returns the search's handle, which
// FindNextDevice goes on with and FindClose ends (it is no file handle: CloseHandle refuses
// it). INVALID_HANDLE_VALUE, *info untouched: ERROR_NO_MORE_ITEMS when nothing matches,
// ERROR_INVALID_PARAMETER for a null pattern or info, or a dwSize other than the record's,
// ERROR_NOT_SUPPORTED for the other search types.
HANDLE FindFirstDevice(DeviceSearchType type, LPCVOID searchParam,
                       DEVMGR_DEVICE_INFORMATION* info);
// The next device of the search into *info. FALSE, *info untouched: ERROR_NO_MORE_ITEMS
// after the last, ERROR_INVALID_HANDLE for a handle that is no live search,
// ERROR_INVALID_PARAMETER as for FindFirstDevice.
BOOL FindNextDevice(HANDLE search, DEVMGR_DEVICE_INFORMATION* info);
// Ends a search. FALSE (ERROR_INVALID_HANDLE) for a handle that is no live search.
BOOL FindClose(HANDLE search);

// ---------------------------------------------------------------------------------------
// Registry: the current user's keys and values, kept between runs.
//
// On Linux the keys under HKEY_CURRENT_USER live in one text file a person can read and
// edit, $XDG_CONFIG_HOME/kavlon/registry.txt (an XDG_CONFIG_HOME that is not an absolute
// path is ignored; without it, ~/.config/kavlon/registry.txt):
//     [HKEY_CURRENT_USER\Software\Kavlon]
//     "Speed"=dword:00002580
//     "Port"="COM1:"
// Lines starting with '#' or ';' and blank lines are comments; in a quoted text \\, \"
// and \xHH stand for a backslash, a quote and a control byte; key and value names ignore
// the case of A-Z. Only REG_DWORD and REG_SZ values are kept. Unlike Windows, only
// HKEY_CURRENT_USER is offered, a key is not written until it holds a value, and a value
// is written to the disk before RegSetValueExW returns.
// Every call returns ERROR_SUCCESS or an ERROR_* value (not through GetLastError).

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2
#define REG_NONE 0
#define REG_SZ 1
#define REG_DWORD 4
#define ERROR_MORE_DATA 234

// Opens the key `subKey` of `parent` (HKEY_CURRENT_USER or a key opened from it; null or
// "" opens `parent` itself again), making it when it is not there; *disposition (if given)
// says REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Reads the file: a missing file is
// an empty registry; an unreadable or garbled one (a line that is none of the above,
// text that is not UTF-8) counts as empty too, and one line on stderr names the file and
// what is wrong with it (the same fault is not told again); the call still succeeds.
// Class, options, access and security are ignored. ERROR_INVALID_HANDLE for an unknown
// parent, ERROR_INVALID_PARAMETER for a null result or a name holding '[', ']', a line
// break, a lone surrogate or a leading or trailing backslash; *result untouched then.
LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                     REGSAM access, SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
// As RegCreateKeyExW, but a key that is not in the file is not made: ERROR_FILE_NOT_FOUND.
LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
// The value `name` of the key, as the file was when the key was opened or this program
// last changed it: *type (if given) REG_DWORD or REG_SZ; the bytes into `data` (a REG_SZ
// as UTF-16 with its terminator); *size in: the room at `data`, out: the bytes the value
// takes. With data null only *type and *size are given. ERROR_FILE_NOT_FOUND for a value
// that is not there; ERROR_MORE_DATA when it does not fit (*size says what it needs, data
// untouched); ERROR_INVALID_HANDLE for a key not open. Outputs are untouched on failure.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
// Sets the value `name` of the key (REG_DWORD: `size` 4; REG_SZ: UTF-16 units, up to the
// first terminator) and writes the file whole: under a lock on the folder the file is read
// afresh (a change another program made meanwhile is kept; a garbled file is replaced),
// changed, written to a new file with a unique name in the same folder, synced and renamed
// over the old one, so a reader never sees a torn file, also with two programs saving at
// once. The folder is made (mode 0700) when missing. ERROR_ACCESS_DENIED (ERROR_DISK_FULL
// for a full disk) when it cannot be written: the file stays as it was, and one line on
// stderr says nothing is kept; it is not repeated until a change has been saved again.
// ERROR_NOT_SUPPORTED for another type; ERROR_INVALID_PARAMETER for a null data, a wrong
// size or a lone surrogate; ERROR_INVALID_HANDLE for a key not open.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// Frees the key's handle. ERROR_INVALID_HANDLE for a key not open.
LONG RegCloseKey(HKEY key);

// ---------------------------------------------------------------------------------------
// Window messages and styles

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_COMMNOTIFY 0x0044
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_VSCROLL 0x0115
#define WM_PASTE 0x0302
#define WM_USER 0x0400

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_BORDER 0x00800000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_EX_LEFT 0x00000000u
#define WS_EX_CAPTIONOKBTN 0x80000000u
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004

// Vertical scroll bar.
#define SB_VERT 1
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F3 0x72
// Bit 29 of a key message's lParam: the Alt key is held.
#define KF_ALTDOWN_BIT (1u << 29)

// Combo boxes.
#define CBS_DROPDOWNLIST 0x0003
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CBN_SELCHANGE 1
#define CBN_DROPDOWN 7
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// Menus.
#define MF_BYCOMMAND 0x0000
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_STRING 0x0000
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_SEPARATOR 0x0800
#define MF_END 0x0080
// A menu item whose check is a radio mark (a dot where the display draws one). Set in a
// menu resource's flags, or by CheckMenuRadioItem on the item it checks; the Qt window
// groups the items so marked when it builds the menu bar.
#define MFT_RADIOCHECK 0x0200

// Message boxes and dialog results.
#define MB_OK 0x0000
#define MB_YESNO 0x0004
#define MB_ICONQUESTION 0x0020
#define MB_ICONWARNING 0x0030
// With MB_YESNO: No, not Yes, is the default button (the one Enter presses at first).
#define MB_DEFBUTTON2 0x0100
#define IDOK 1
#define IDYES 6
#define IDNO 7
#define IDCANCEL 2

// Dialog styles.
#define DS_MODALFRAME 0x80
#define DS_SETFONT 0x40
#define SS_LEFT 0x0000
#define SS_CENTER 0x0001
#define SS_ICON 0x0003
#define SS_TYPEMASK 0x001F  // the type (SS_LEFT, SS_CENTER, SS_ICON, ...) among the styles
#define SS_NOPREFIX 0x0080
#define BS_PUSHBUTTON 0x0000
#define BS_DEFPUSHBUTTON 0x0001
#define BS_AUTOCHECKBOX 0x0003
#define BS_TYPEMASK 0x000F
#define ES_LEFT 0x0000
#define ES_AUTOHSCROLL 0x0080
#define ES_NUMBER 0x2000

// Control notifications (WM_COMMAND's high word) and edit messages.
#define BN_CLICKED 0
#define EN_CHANGE 0x0300
#define EM_LIMITTEXT 0x00C5

// Drawing.
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_VCENTER 0x0004
#define DT_SINGLELINE 0x0020
#define DT_NOPREFIX 0x0800

// Colours: 0x00BBGGRR. CLR_INVALID is the answer of a colour call that failed.
#define RGB(r, g, b) \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
#define CLR_INVALID 0xFFFFFFFFu
// SetBkMode: TRANSPARENT draws the glyphs only, OPAQUE fills each glyph's cell with the
// back colour first.
#define TRANSPARENT 1
#define OPAQUE 2
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define SYSTEM_FONT 13
#define FW_NORMAL 400
#define ANSI_CHARSET 0
#define FIXED_PITCH 1
#define LF_FACESIZE 32

// Accelerators.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// ---------------------------------------------------------------------------------------
// Records

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// A message. `typed`, `shift` and `control` are ours: the UTF-16 text that the key press of
// a WM_KEYDOWN produced, which TranslateMessage turns into WM_CHAR (0 when none), and
// whether Shift and Control were held with it (a dialog's Shift+Tab goes back, Ctrl+F and
// Shift+F3 are accelerators; GetKeyState tells the procedures).
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
    WCHAR typed[2];
    BOOL shift;
    BOOL control;
};

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

#define OFN_HIDEREADONLY 0x00000004
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_LONGNAMES 0x00200000

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
};

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

// ---------------------------------------------------------------------------------------
// Resources: the program's own data, registered with the platform's resource table.
// These record types are ours; the device's binary resource formats are not used.

#define RT_ICON_ID 3
#define RT_MENU_ID 4
#define RT_DIALOG_ID 5
#define RT_ACCELERATOR_ID 9
#define RT_VERSION_ID 16
#define RT_ICON MAKEINTRESOURCEW(RT_ICON_ID)
#define RT_MENU MAKEINTRESOURCEW(RT_MENU_ID)
#define RT_DIALOG MAKEINTRESOURCEW(RT_DIALOG_ID)
#define RT_ACCELERATOR MAKEINTRESOURCEW(RT_ACCELERATOR_ID)
#define RT_VERSION MAKEINTRESOURCEW(RT_VERSION_ID)

#define LANG_GERMAN_GERMANY 0x0407

// One menu item. A popup's items follow it up to its MF_END item; the last popup of the
// menu bar carries MF_END too.
struct MENUITEMDATA {
    UINT flags;  // MF_POPUP, MF_SEPARATOR, MF_END, or MF_STRING (with MF_CHECKED, MF_GRAYED)
    WORD id;
    LPCWSTR text;
};
struct MENUDATA {
    const MENUITEMDATA* items;
    int count;
};

struct ACCELDATA {
    const ACCEL* entries;
    int count;
};

// A dialog control, in dialog units.
struct DLGITEMDATA {
    LPCWSTR className;  // u"STATIC", u"BUTTON", u"EDIT", u"COMBOBOX"
    DWORD style;
    short x, y, cx, cy;
    WORD id;            // 0xFFFF: none
    LPCWSTR text;       // may be null
    WORD iconId;        // SS_ICON statics: the icon resource; otherwise 0
};
// A dialog template, in dialog units: what DialogBoxIndirectParamW builds from.
struct DLGTEMPLATEDATA {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    LPCWSTR caption;
    WORD pointSize;
    LPCWSTR typeface;
    const DLGITEMDATA* items;
    int count;
};
using LPCDLGTEMPLATEW = const DLGTEMPLATEDATA*;

// An icon: the bytes of a Windows .ico file holding its pictures.
struct ICONDATA {
    const BYTE* bytes;
    DWORD size;
};

// A version block: the fixed numbers and one string table.
struct VERSIONSTRING {
    LPCWSTR key;
    LPCWSTR value;
};
struct VERSIONDATA {
    WORD fileVersion[4];
    WORD productVersion[4];
    WORD language;
    WORD codePage;
    const VERSIONSTRING* strings;
    int count;
};

// An entry of the resource table: type, number, language and the record it points to.
struct RESOURCEENTRY {
    WORD type;  // RT_*_ID
    WORD id;
    WORD language;
    const void* data;
};
// The program's resource table is handed to the platform by the start-up code before
// WinMain runs (on the device the linker puts the resources into the executable).

// Finds resource `name` (a number made with MAKEINTRESOURCEW) of `type`. Null when absent
// or when the name is a string (resources are found by number only).
HRSRC FindResourceW(HINSTANCE instance, LPCWSTR name, LPCWSTR type);
// The record a found resource points to (one of the *DATA records above). Null on failure.
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
// The icon resource `name`. Null when absent. Icons are shared: loading one twice gives
// the same handle, and it is never freed.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// The accelerator table resource `name` (shared, never freed). Null when absent.
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);

// ---------------------------------------------------------------------------------------
// Windows
//
// Every call taking a window handle refuses a handle that was never created or has been
// freed by DestroyWindow: it fails (FALSE, 0 or null) and leaves its outputs untouched.
// A freed handle is not handed out again for a new window soon after.

// 0 when the record lacks a procedure or name, or a class of that name (compared without
// regard to the case of A-Z) exists already.
ATOM RegisterClassW(const WNDCLASSW* wc);
// Creates a window of a registered class and sends it WM_CREATE (lParam 0: the creation
// record is not offered) before returning; the handle works inside WM_CREATE.
// Null when the class is unknown, the parent is dead, or WM_CREATE returned -1 (the
// window then gets WM_DESTROY and is freed).
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Destroys the window's children (and a dialog owned by it) first, then sends it
// WM_DESTROY (the window still works inside), drops its queued messages and timers (and a
// command bar's menu) and frees it. FALSE for an unknown, null, freed window, or one
// whose destruction has begun already.
BOOL DestroyWindow(HWND hwnd);
// WM_CLOSE destroys the window; every other message is ignored (result 0).
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
BOOL UpdateWindow(HWND hwnd);
// Returns the window that had the focus. A dead window: null, the focus stays.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
HWND GetParent(HWND hwnd);
// Moves (unless SWP_NOMOVE) and sizes (unless SWP_NOSIZE) the window; the z-order is
// left to the display.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Marks `rect` of the client area (all of it when rect is null) for repainting; with
// erase the area is cleared to the class background before WM_PAINT.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Calls the window procedure now and returns its result; 0 for a dead window.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for GetMessageW. A null window posts to the loop itself (the message
// is returned and dispatched to nobody).
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the display's message box; the program's timers and posted messages are served
// while it is open. Returns the button pressed, 0 when the owner is dead. Buttons: OK, or
// Yes and No with MB_YESNO (IDYES, IDNO); a box closed without a press (the program is
// ending) answers IDNO to a Yes/No question. The headless display shows nothing and answers
// IDOK to every box, or what a test scripted (headless::ScriptMessageBox).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The window's own vertical scroll bar (SB_VERT only; other bars fail). The position is
// held inside the range, as on the device: SetScrollPos returns the previous position,
// SetScrollRange refuses a minimum above the maximum and pulls the position in.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
// What GetScrollInfo reads (fMask): the range (nMin, nMax), the position (nPos) and the
// track position (nTrackPos): where the user has the thumb while dragging it, the whole
// 32-bit position that WM_VSCROLL's 16-bit high word cannot carry past 32,767. Outside a
// drag it is the position. There is no page size (nPage stays 0).
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
// Fills the fields fMask asks for; FALSE (and `info` untouched) for another bar, a dead
// window or a cbSize that is not sizeof(SCROLLINFO).
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);

// Menu items are found by command (MF_BYCOMMAND); separators and popups have none.
BOOL CheckMenuItem(HMENU menu, UINT id, UINT check);  // returns the previous state, -1 unknown
// MF_GRAYED (or MF_DISABLED, the same here) greys the item: it is shown dimmed and the user
// cannot choose it; MF_ENABLED makes it choosable again. Returns the previous state
// (MF_ENABLED or MF_GRAYED), -1 for an unknown item.
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable);
// MF_CHECKED when checked, MF_GRAYED when greyed (or both); 0xFFFFFFFF unknown.
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
// Radio items: checks item `check` and unchecks every other item whose command lies from
// `first` to `last` (flags MF_BYCOMMAND, the only way here), in whatever popups they sit;
// the checked item is given the radio mark (MFT_RADIOCHECK). FALSE, and nothing changed,
// when `check` is not an item of the menu or lies outside first..last.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);

// ---------------------------------------------------------------------------------------
// Heap blocks and the clipboard

using HLOCAL = void*;
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define CF_UNICODETEXT 13

// A fixed block of `bytes` (zeroed with LMEM_ZEROINIT); the handle is its address. Null
// when memory is short (ERROR_NOT_ENOUGH_MEMORY). LocalFree(null) does nothing; both
// return null.
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL block);

// The clipboard carries what the user pastes into a window (a clipboard key, the middle
// button, a terminal's bracketed paste) to the program: the window gets WM_PASTE, then
// takes the text with OpenClipboard, GetClipboardData(CF_UNICODETEXT) and CloseClipboard.
// Unlike the device's, ours is not the desktop's clipboard (that stays with the display):
// it holds only pasted text not yet taken. Text pasted again before WM_PASTE was served
// is joined to it (one WM_PASTE for both); CloseClipboard after a GetClipboardData that
// handed it out empties it, so each paste is taken once.
// OpenClipboard: FALSE (ERROR_ACCESS_DENIED) while already open. GetClipboardData: the
// zero-terminated UTF-16 text (the handle is its address, valid until CloseClipboard;
// line ends as pasted), or null when closed, for another format, or when nothing is held.
// CloseClipboard: FALSE when not open.
BOOL OpenClipboard(HWND owner);
HANDLE GetClipboardData(UINT format);
BOOL CloseClipboard();

// ---------------------------------------------------------------------------------------
// Message loop and timers

// Blocks until a message is posted, a timer is due (one WM_TIMER per due timer, never
// piled up) or input arrives. Returns 0 for WM_QUIT, else non-zero (-1 for a null msg).
// Order: posted messages first, then input (keys, the user's choices), then due timers,
// the earliest first. A timer that fell behind fires once and goes on a period later.
// A non-null hwnd or a non-zero range filters; WM_QUIT passes every filter.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// A key press with typed text becomes WM_CHAR (WM_SYSCHAR while Alt is held), posted:
// one message per UTF-16 unit, with the key's lParam. TRUE when something was posted.
BOOL TranslateMessage(const MSG* msg);
// Calls the window procedure (for a WM_TIMER with a TIMERPROC: that procedure, if the
// timer still runs) and returns its result; 0 for a dead or null window.
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
// Turns a message matching an accelerator into WM_COMMAND(MAKEWPARAM(cmd, 1)) sent to
// hwnd; non-zero then. Character accelerators (no FVIRTKEY) match WM_CHAR / WM_SYSCHAR of
// exactly that character, whatever Shift and Control (they made the character); virtual-key
// ones match WM_KEYDOWN / WM_SYSKEYDOWN of that key with exactly the modifiers the entry
// names: FSHIFT, FCONTROL and FALT each match only while that key is held, and an entry
// without one matches only while it is not (F3 is not Shift+F3). FALT in either kind
// matches only while Alt is held, the others only while it is not.
int TranslateAcceleratorW(HWND hwnd, HACCEL accel, MSG* msg);
// Whether VK_SHIFT, VK_CONTROL or VK_MENU (Alt) was held with the user's input the program
// took last from the queue (GetMessageW, or a modal dialog's own loop), as the device
// answers it: negative (the high bit set) while held, 0 when not; 0 for every other key.
// Only key presses tell their modifiers: after a click or a choice none is held. So a
// dialog procedure that handles IDOK from Enter can ask whether it was Shift+Enter.
SHORT GetKeyState(int virtualKey);

// Starts (or restarts, for the same window and id) a periodic timer on the steady clock;
// periods under 1 ms count as 1 ms. Returns the id (a new one when hwnd is null), 0 for a
// dead window.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// FALSE when no such timer runs.
BOOL KillTimer(HWND hwnd, UINT_PTR id);
DWORD GetTickCount();

// ---------------------------------------------------------------------------------------
// Painting

// The hdc draws on the display's paint surface while WM_PAINT is being delivered by the
// display; outside that, drawing goes nowhere. rcPaint is the client area; fErase is
// FALSE (the display has cleared erased areas already). EndPaint frees the hdc.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// Selects a font; returns the font selected before (the stock SYSTEM_FONT at first), null
// for a bad hdc or object. Brushes are accepted and unused (only text is drawn).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics);
// Draws `count` units (-1: up to the terminator) in `rect`. Returns the line height, 0
// when nothing was drawn.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// The colours DrawTextW draws with, kept per hdc: a new hdc draws black glyphs
// (RGB(0, 0, 0)) with a white back colour (RGB(255, 255, 255)) in TRANSPARENT mode, which
// is what DrawTextW drew before the program chose a colour. Each returns the value before,
// CLR_INVALID (SetBkMode: 0) for a bad hdc.
COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
int SetBkMode(HDC hdc, int mode);
// The width and height `count` units of text take in the hdc's font.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size);
// Frees a font. TRUE and nothing done for a stock object; FALSE for an unknown one.
BOOL DeleteObject(HGDIOBJ object);
// WHITE_BRUSH, BLACK_BRUSH and SYSTEM_FONT; null for other numbers.
HGDIOBJ GetStockObject(int object);

// ---------------------------------------------------------------------------------------
// Dialogs

// Shows the save dialog with the record's title, filter and default extension, starting
// at lpstrFile. Does not warn about an existing file. Non-zero when the user confirmed a
// file: its path is then in lpstrFile, with nFileOffset (the name's start) and
// nFileExtension (after the dot; the terminator's offset when there is no extension). A
// name chosen without an extension gets "." and lpstrDefExt appended. A path that does
// not fit in nMaxFile units (terminator included) is refused: result 0, lpstrFile
// untouched. Cancelled: 0, lpstrFile untouched.
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
// Shows the open dialog with the record's title and filter, starting at lpstrFile (or in
// lpstrInitialDir): the user chooses a file that exists (a folder is entered, not
// chosen). Non-zero when the user confirmed one: its path is in lpstrFile, with
// nFileOffset and nFileExtension as GetSaveFileNameW sets them; lpstrDefExt is not used.
// A path that does not fit in nMaxFile units (terminator included) is refused: result 0,
// lpstrFile untouched. Cancelled: 0, lpstrFile untouched. The file may be gone again by
// the time the program opens it: the open tells.
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);

// Runs a modal dialog built from the template: the dialog and its controls (plus an IDOK
// button in the caption for WS_EX_CAPTIONOKBTN), WM_INITDIALOG (lParam = param) sent to
// `proc`, then a loop of its own that serves every message as GetMessageW would, so the
// owner's timers and posted messages go on being served while it is open. Messages to the
// dialog go to `proc`. Controls, in the template's order:
//   STATIC    a text (SS_LEFT, SS_CENTER; SS_NOPREFIX) or an icon (SS_ICON, iconId);
//             SetDlgItemTextW changes its text.
//   BUTTON    BS_PUSHBUTTON or BS_DEFPUSHBUTTON: a press (click, Space or Enter while it
//             has the focus) sends the dialog WM_COMMAND (id, BN_CLICKED).
//             BS_AUTOCHECKBOX: a box beside its text, unticked at first. A click, or Space
//             while it has the focus, ticks or unticks it and then sends the dialog
//             WM_COMMAND (id, BN_CLICKED); Enter on it presses OK, as in a field. The
//             program sets and reads the tick with CheckDlgButton, IsDlgButtonChecked or
//             BM_SETCHECK, BM_GETCHECK (below); setting it sends no notification.
//   EDIT      one line of text, at first the item's text. ES_NUMBER takes digits only;
//             EM_LIMITTEXT (wParam units, 0: no limit) bounds what the user may enter (text
//             set by the program is not bounded). Typing (WM_CHAR) adds at the end,
//             Backspace takes the last unit away; a change the user makes sends the dialog
//             WM_COMMAND (id, EN_CHANGE). Unlike the device's there is no caret or
//             selection to move: a display with its own line editor hands in the whole new
//             text, under the same rules.
//   COMBOBOX  CBS_DROPDOWNLIST: a list answering the CB_ messages as the command bar's
//             combo boxes do (CommandBar_InsertComboBox). The user's choice (a click in the
//             list, or Up/Down while it has the focus) sends the dialog WM_COMMAND
//             (id, CBN_SELCHANGE) and then (id, CBN_SELENDOK).
// The focus starts at the first control with WS_TABSTOP (the dialog itself when none has
// it, or the control WM_INITDIALOG's procedure gave it); Tab and Shift+Tab move it among
// the WS_TABSTOP controls in the template's order, round. Enter presses the focused push
// button, otherwise OK (IDOK); Escape presses Cancel (IDCANCEL); closing the dialog
// (WM_CLOSE not handled by `proc`) sends it WM_COMMAND IDCANCEL. OK and Cancel reach the
// procedure as WM_COMMAND whether or not the template has such buttons.
// Returns the value passed to EndDialog once the procedure has returned. A WM_QUIT taken
// while it is open, or the owner's destruction, ends it with IDCANCEL (the WM_QUIT stays
// queued for the program's loop). -1 on failure: no template or procedure, a dead owner,
// or a control class other than these four.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW templ, HWND owner,
                                DLGPROC proc, LPARAM param);
// Marks the dialog to end with `result`; FALSE when dlg is not a live dialog.
BOOL EndDialog(HWND dlg, INT_PTR result);

// The tick of a BS_AUTOCHECKBOX button. BM_SETCHECK (wParam BST_CHECKED or BST_UNCHECKED;
// this layer has no third state, so any other non-zero value ticks it) sets it, shows it at
// once, returns 0 and sends no WM_COMMAND; BM_GETCHECK returns it. A push button answers
// BM_GETCHECK with BST_UNCHECKED and ignores BM_SETCHECK.
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
// BM_SETCHECK to the dialog's control `id`. FALSE when there is no such control or it is
// not a button (nothing changed).
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
// BM_GETCHECK of the dialog's control `id`: BST_CHECKED or BST_UNCHECKED; BST_UNCHECKED too
// when there is no such button.
UINT IsDlgButtonChecked(HWND dlg, int id);
// The dialog's control `id` (the first, in the template's order), or null: no such control
// or dlg not a live window.
HWND GetDlgItem(HWND dlg, int id);
// SendMessageW to the control `id` of the dialog; 0 when there is no such control.
LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Sets the text of a window (a dialog's caption, a control's text; an edit's whole
// contents, ES_NUMBER and the limit notwithstanding, and without EN_CHANGE); the display
// shows it at once. FALSE for a dead window or a null text (nothing changed).
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text);
// Copies the window's text into `text`: at most maxCount - 1 units and a terminator (a
// longer text is cut: ask GetWindowTextLengthW first, or limit an edit with
// EM_LIMITTEXT). Returns the units copied; 0 with nothing written for a dead window, a
// null buffer or maxCount 0.
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
// GetWindowTextW of the dialog's control `id`; 0 and nothing written when there is none.
UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR text, int maxCount);

// ---------------------------------------------------------------------------------------
// Command bar (commctrl)

void InitCommonControls();
// A progress bar: CreateWindowExW with the class PROGRESS_CLASS (no registration needed)
// makes one as a WS_CHILD of a window, at the rectangle given in the parent's client area
// (SetWindowPos moves it). Its range starts as 0..100 and its position as 0.
// PBM_SETRANGE32 (wParam the low end, lParam the high end; a high end below the low end is
// taken as the low end) returns the previous range as MAKELONG(low, high) and pulls the
// position into the new range; PBM_SETPOS (wParam) sets the position, held inside the
// range, and returns the previous one; PBM_GETPOS returns it. The window shows a bar filled
// in proportion; the text terminal a row of cells over the view.
#define PROGRESS_CLASS u"msctls_progress32"
#define PBM_SETPOS (WM_USER + 2)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETPOS (WM_USER + 8)
// A visible command bar across the top of `parent`'s client area, a child with id `id`.
HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id);
// Loads menu resource `menuId` into a menu owned by the bar (replacing an earlier one,
// whose handle dies); FALSE when the resource is missing or malformed.
BOOL CommandBar_InsertMenubar(HWND bar, HINSTANCE instance, WORD menuId, WORD button);
HMENU CommandBar_GetMenu(HWND bar, WORD button);
// A combo box `width` pixels wide in the bar, after the menu bar and earlier combo boxes.
// It answers CB_ADDSTRING (the new index), CB_GETCOUNT, CB_GETCURSEL (CB_ERR: none),
// CB_SETCURSEL (an index outside the list clears the selection: CB_ERR), CB_GETLBTEXTLEN
// and CB_GETLBTEXT (the entry and its terminator; CB_ERR and nothing written for a bad
// index), CB_RESETCONTENT. The user's choice reaches the bar's parent as WM_COMMAND
// (MAKEWPARAM(id, CBN_SELENDOK), the combo box). Just before its list opens, the parent
// is sent (not posted) WM_COMMAND (MAKEWPARAM(id, CBN_DROPDOWN), the combo box), so it can
// fill the list afresh: the list shows what the box holds once that returns.
HWND CommandBar_InsertComboBox(HWND bar, HINSTANCE instance, int width, UINT style, WORD id,
                               WORD button);
BOOL CommandBar_AddAdornments(HWND bar, DWORD flags, DWORD reserved);
BOOL CommandBar_Show(HWND bar, BOOL show);
int CommandBar_Height(HWND bar);

// ---------------------------------------------------------------------------------------
// Start-up: the platform's main() makes the display backend and calls the program's WinMain.
int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPWSTR commandLine, int showCommand);
