// Turns what a text terminal reports for a key into what the device's keyboard reports: a
// Windows virtual-key code, the Alt state and the UTF-16 text the press types.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/term/terminal.h"

namespace termui {

// A character the terminal sent (a code point), `alt` when it came right after an ESC (the
// way terminals send Alt with a key). Enter (CR) types CR, Backspace (DEL or BS) types 0x08
// as a Windows keyboard does, Tab 0x09, Escape 0x1B, Ctrl with a letter its control code
// (Ctrl+C is 0x03, Ctrl+J is LF); printable characters type themselves and carry the key
// code of the US layout. With Alt the text stays the plain character (Alt+x types "x").
KeyPress CharacterKey(char32_t c, bool alt);

// A key sequence the terminal sent that curses did not know (its description lacks it):
// ESC '[' parameters and a final character, or ESC 'O' and one character, in the forms
// xterm uses (ESC [ 1 ; 3 A is Alt+Up, ESC [ 1 ; 2 R Shift+F3, ESC [ 2 1 ~ F10; the
// modifier parameter tells Shift, Alt and Ctrl). `body` is what follows the
// introducer ('[' or 'O'). nullopt for a sequence of no key we know: it is dropped, never
// typed.
std::optional<KeyPress> SequenceKey(char32_t introducer, std::u32string_view body);

// The terminal's function keys (curses key codes): the cursor block and F-keys type nothing;
// the keypad's Enter and Backspace type as their main keys do. F13 to F24 are Shift+F1 to
// Shift+F12, as terminals in xterm's manner (tmux among them) describe them.
class FunctionKeys {
public:
    // Reads from the terminal's description the codes curses gives to the cursor block
    // with modifiers (kUP3 is Alt+Up, kUP5 Ctrl+Up, ...). Needs curses set up.
    void Learn();
    // The key press of a curses key code, or nullopt for a code of no key we know.
    std::optional<KeyPress> Find(int code, bool alt) const;

private:
    struct Learned {
        int code;
        UINT virtualKey;
        bool alt;
    };
    std::vector<Learned> learned_;
};

}  // namespace termui
