// Turns a Qt key press into what the keyboard of the device reports: a Windows virtual-key
// code, the Alt state, and the UTF-16 text the press types; the keys of the clipboards;
// the mouse wheel as line steps.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>
#include <cstdint>
#include <string>

#include "platform/wince.h"

namespace qtui {

struct KeyPress {
    UINT virtualKey;       // 0 for a key the device's keyboard has no code for
    bool alt;              // the Alt key is held (bit 29 of the key message)
    std::u16string typed;  // what the press types; empty for keys that type nothing
    bool shift;            // Shift and Control are held (accelerators such as Shift+F3)
    bool control;
};

// `text` is what Qt reports as typed (QKeyEvent::text()). Enter types CR, Backspace 0x08,
// Tab 0x09, Escape 0x1B; Ctrl with a letter (or @ [ \ ] ^ _) types its control code, so
// Ctrl+J is LF; keys that type nothing on the device (Delete, arrows, F-keys) type nothing
// here either. With Alt held the text stays the plain character (Alt+x types "x").
KeyPress TranslateKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);

// The keys X terminals use for the clipboards, which the view takes before they are typed:
// Ctrl+Shift+C copies the selection to the clipboard, Ctrl+Shift+V pastes the clipboard,
// Shift+Insert pastes the primary selection. Plain Ctrl+C and Ctrl+V are not among them:
// they type 0x03 and 0x16, which a serial line needs.
enum class ClipboardKey { None, Copy, PasteClipboard, PastePrimary };
ClipboardKey ClipboardKeyOf(int key, Qt::KeyboardModifiers modifiers);

// The mouse wheel as the scroll bar's line steps. A notch (an angle of 120, in eighths of
// a degree) is `linesPerNotch` lines; a touchpad's smaller angles, or its pixels where the
// platform reports them (`lineHeight` pixels a line), add up until they make whole lines.
// What is left over is dropped when the direction changes.
class WheelSteps {
public:
    // Lines to scroll for one wheel event: positive towards older lines (the wheel turned
    // away from the user), negative towards newer ones.
    int Take(QPoint angleDelta, QPoint pixelDelta, int linesPerNotch, int lineHeight);

private:
    static int Whole(int64_t* rest, int64_t amount, int unit);
    int64_t angleRest_ = 0;  // in 1/120 of a line
    int64_t pixelRest_ = 0;
};

}  // namespace qtui
