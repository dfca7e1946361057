// Start-up, the window procedure and its input handlers.
#pragma once

#include "platform/wince.h"

// Units of waiting typing (a paste) typed per tick of the 36 ms timer: about 28 KB a
// second, more than the fastest of the 17 speeds carries (11.5 KB/s at 115200).
#define TYPE_TICK_UNITS 1024

BOOL InitInstance(HINSTANCE hInstance, int showCommand);
// The start values of the state record, in the order InitInstance sets them first.
void SetStartValues(HINSTANCE hInstance);
ATOM RegisterMainClass(HINSTANCE hInstance);
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A typed unit: typed at once (see TypeUnit), or, while typing waits for the line or the
// line does not take it, queued behind what waits; Escape then drops what waits instead
// of being sent. A line feed is neither sent nor echoed.
LRESULT OnChar(HWND hwnd, WCHAR ch);
LRESULT OnCommand(HWND hwnd, WORD id, WORD code);

// Typing (typing.cpp). Types one unit as a key does: a unit of Latin-1 (the port's
// character set) is written as its byte and, with local echo, echoed; a line feed, and a
// unit above U+00FF (surrogates too), which the port cannot carry, is neither sent nor
// echoed. With UTF-8 on, a unit is written (and echoed) as the bytes of its character: a
// high surrogate waits for the low one that follows it, and a surrogate without its
// partner is typed as U+FFFD. Returns FALSE when the line did not take a byte within
// TYPE_WRITE_TIMEOUT_MS (a far end that does not read): that byte and the ones after it
// were not echoed, the caller keeps the unit, and typing it again sends the rest.
BOOL TypeUnit(HWND hwnd, WCHAR ch);
// Whether typed units wait for the line.
BOOL TypingWaits();
// Appends `count` units behind what waits (a paste's line ends, CR LF, LF and CR, each
// becoming one CR). FALSE, and nothing queued, when memory is short.
BOOL QueueTyping(const WCHAR* units, size_t count, BOOL pasted);
// WM_PASTE: the clipboard's text is queued whole, behind what already waits; the receive
// pump keeps running at every tick while it is fed.
LRESULT OnPaste(HWND hwnd);
// One tick's piece of what waits: up to TYPE_TICK_UNITS units typed, stopping at the first
// the line does not take (it is tried again at the next tick), or at one whose write found
// the device gone: the loss is reported and the rest dropped (see ClosePortIfGone).
void FeedTyping(HWND hwnd);
// Drops what waits for the line (a close, Escape) and frees its block.
void DropTypeAhead();
