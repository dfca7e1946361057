// Turns a Qt key press into what the keyboard of the device reports: a Windows virtual-key
// code, the Alt state, and the UTF-16 text the press types.
#pragma once

#include <QString>
#include <Qt>
#include <string>

#include "platform/wince.h"

namespace qtui {

struct KeyPress {
    UINT virtualKey;       // 0 for a key the device's keyboard has no code for
    bool alt;              // the Alt key is held (bit 29 of the key message)
    std::u16string typed;  // what the press types; empty for keys that type nothing
};

// `text` is what Qt reports as typed (QKeyEvent::text()). Enter types CR, Backspace 0x08,
// Tab 0x09, Escape 0x1B; Ctrl with a letter (or @ [ \ ] ^ _) types its control code, so
// Ctrl+J is LF; keys that type nothing on the device (Delete, arrows, F-keys) type nothing
// here either. With Alt held the text stays the plain character (Alt+x types "x").
KeyPress TranslateKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);

}  // namespace qtui
