// Reading what devices send: the receive pump's text display when a reading switch is on
// (New Line on LF, UTF-8, ANSI Colours). With all three off the pump never calls it.
#pragma once

#include "platform/wince.h"
#include "view/pump.h"

// Where the escape reader is (terminal.escState).
#define ESC_NONE 0     // text
#define ESC_START 1    // ESC came
#define ESC_INTER 2    // ESC and intermediate bytes (0x20..0x2F) came
#define ESC_CSI 3      // ESC [ and parameters or intermediates
#define ESC_STRING 4   // inside OSC, DCS, SOS, PM or APC, until BEL or ESC backslash
#define ESC_STRING_ESC 5  // ESC inside such a string: a backslash ends it
// A sequence still open after this many bytes, ESC included, ends there: its bytes are
// dropped and what follows is text again, so nothing waits for an end that never comes.
#define ESC_MAX_BYTES 64

// How terminal.sgrText and sgrBack hold a colour: 0 is the view's own colour.
#define SGR_INDEX 0x01000000u  // | n: colour n of the 256 (the 16, the cube, the greys)
#define SGR_RGB 0x02000000u    // | RGB(r, g, b): a colour of 24 bits

// Decodes one received byte in text display and stages what it shows:
// - New Line on LF: LF ends a line as CR does; CR LF and LF CR are one line end, CR CR
//   and LF LF two; a line end is the unit CR. Off, LF is dropped.
// - UTF-8: characters are decoded into the history; a character outside the Basic
//   Multilingual Plane becomes its two surrogate units, and U+010D its decomposition
//   U+0063 U+030C (so it is never a wrap mark). A malformed sequence (a byte that cannot
//   start one, an overlong form, a surrogate, a code point above U+10FFFF, a missing
//   continuation) shows one U+FFFD for each maximal invalid part, and the byte that broke
//   it is read again as a start. A single byte keeps the Input Filter's rule (above
//   `threshold` it shows "."); a decoded C1 control (U+0080..U+009F) is dropped as a
//   control byte is. Every character takes one column, a surrogate pair or a combining
//   mark included. Off, each byte is its Latin-1 character.
// - ANSI Colours: escape sequences (CSI, OSC, DCS, SOS, PM, APC, ESC with intermediates
//   and a final) are read, never shown; SGR sets the colour pair of what follows (see
//   decode.cpp for the palette); every other sequence is ignored. Off, ESC is dropped
//   with the other control bytes.
// Every state between bytes is in the record, so a tick may end anywhere.
void DecodeByte(PumpStaging* staging, BYTE b, int threshold);

// The RGB colour of entry n (0..255) of the 256-colour palette, the first 16 chosen to
// be readable on the view's white.
COLORREF PaletteColour(int n);
