// Qt key codes to Windows virtual keys and typed text, the clipboard keys, and wheel steps.
#include "platform/qt/keymap.h"

#include <algorithm>
#include <climits>

namespace qtui {

namespace {

struct KeyCode {
    int qtKey;
    UINT virtualKey;
};

// Keys whose virtual key is not their character. Punctuation follows the US layout, where
// the shifted symbol shares the key (and so the code) of the unshifted one.
const KeyCode kKeyCodes[] = {
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, 0x0C},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_Pause, 0x13},
    {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Help, 0x2F},
    {Qt::Key_Meta, 0x5B},
    {Qt::Key_Menu, 0x5D},
    {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
    {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Colon, 0xBA},
    {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},
    {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},
    {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},
    {Qt::Key_Slash, 0xBF},
    {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},
    {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},
};

// Keypad keys (with Qt's keypad modifier) have codes of their own.
const KeyCode kKeypadCodes[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},  {Qt::Key_Minus, 0x6D},
    {Qt::Key_Period, 0x6E},   {Qt::Key_Comma, 0x6E}, {Qt::Key_Slash, 0x6F},
};

// Keys with a fixed typed text, whatever Qt reports.
struct KeyText {
    int qtKey;
    char16_t unit;  // 0: types nothing
};
const KeyText kKeyTexts[] = {
    {Qt::Key_Return, 0x0D},  {Qt::Key_Enter, 0x0D},  {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x09}, {Qt::Key_Escape, 0x1B}, {Qt::Key_Delete, 0},
};

// Ctrl with these keys types the control code of the key's character minus 0x40.
const KeyText kControlTexts[] = {
    {Qt::Key_BracketLeft, 0x1B}, {Qt::Key_Backslash, 0x1C},  {Qt::Key_BracketRight, 0x1D},
    {Qt::Key_AsciiCircum, 0x1E}, {Qt::Key_Underscore, 0x1F},
};

UINT VirtualKey(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>(0x60 + key - Qt::Key_0);
        for (const KeyCode& k : kKeypadCodes)
            if (k.qtKey == key) return k.virtualKey;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<UINT>(VK_F1 + key - Qt::Key_F1);
    for (const KeyCode& k : kKeyCodes)
        if (k.qtKey == key) return k.virtualKey;
    return 0;
}

std::u16string TypedText(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    for (const KeyText& k : kKeyTexts) {
        if (k.qtKey == key) return k.unit ? std::u16string(1, k.unit) : std::u16string();
    }
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return std::u16string(1, static_cast<char16_t>(1 + key - Qt::Key_A));
        for (const KeyText& k : kControlTexts)
            if (k.qtKey == key) return std::u16string(1, k.unit);
        return {};
    }
    std::u16string typed = text.toStdU16String();
    // Keys that type nothing on the device (arrows, F-keys) may still carry a control
    // character or a private-use code in Qt's text on some platforms.
    if (typed.size() == 1 && (typed[0] < 0x20 || typed[0] == 0x7F)) return {};
    if (!typed.empty() && typed[0] >= 0xF700 && typed[0] <= 0xF8FF) return {};
    return typed;
}

}  // namespace

KeyPress TranslateKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    return {VirtualKey(key, modifiers), (modifiers & Qt::AltModifier) != 0,
            TypedText(key, modifiers, text), (modifiers & Qt::ShiftModifier) != 0,
            (modifiers & Qt::ControlModifier) != 0};
}

ClipboardKey ClipboardKeyOf(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (key == Qt::Key_C) return ClipboardKey::Copy;
        if (key == Qt::Key_V) return ClipboardKey::PasteClipboard;
    }
    if (held == Qt::ShiftModifier && key == Qt::Key_Insert) return ClipboardKey::PastePrimary;
    return ClipboardKey::None;
}

int WheelSteps::Take(QPoint angleDelta, QPoint pixelDelta, int linesPerNotch, int lineHeight) {
    const int kNotch = 120;
    // A setting beyond any sensible one stays clear of overflow.
    const int kMostLinesPerNotch = 1000;
    if (pixelDelta.y() != 0 && lineHeight > 0) {
        angleRest_ = 0;
        return Whole(&pixelRest_, pixelDelta.y(), lineHeight);
    }
    pixelRest_ = 0;
    return Whole(&angleRest_,
                 int64_t{angleDelta.y()} * std::clamp(linesPerNotch, 0, kMostLinesPerNotch),
                 kNotch);
}

// Adds `amount` to what was left, and takes the whole `unit`s out of it (towards zero).
int WheelSteps::Whole(int64_t* rest, int64_t amount, int unit) {
    if ((amount > 0 && *rest < 0) || (amount < 0 && *rest > 0)) *rest = 0;
    *rest += amount;
    const int64_t whole = *rest / unit;
    *rest -= whole * unit;
    return static_cast<int>(std::clamp<int64_t>(whole, INT_MIN, INT_MAX));
}

}  // namespace qtui
