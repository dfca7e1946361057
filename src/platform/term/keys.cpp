// Terminal keys to Windows virtual keys and typed text.
#include "platform/term/keys.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <string>

#include "platform/term/text.h"

namespace termui {

namespace {

// Punctuation of the US layout, where the shifted symbol shares the key (and so the code)
// of the unshifted one.
struct CharCode {
    char c;
    UINT virtualKey;
};
const CharCode kCharCodes[] = {
    {' ', VK_SPACE}, {'!', '1'},  {'@', '2'},  {'#', '3'},   {'$', '4'},  {'%', '5'},  {'^', '6'},
    {'&', '7'},      {'*', '8'},  {'(', '9'},  {')', '0'},   {';', 0xBA}, {':', 0xBA}, {'=', 0xBB},
    {'+', 0xBB},     {',', 0xBC}, {'<', 0xBC}, {'-', 0xBD},  {'_', 0xBD}, {'.', 0xBE}, {'>', 0xBE},
    {'/', 0xBF},     {'?', 0xBF}, {'`', 0xC0}, {'~', 0xC0},  {'[', 0xDB}, {'{', 0xDB}, {'\\', 0xDC},
    {'|', 0xDC},     {']', 0xDD}, {'}', 0xDD}, {'\'', 0xDE}, {'"', 0xDE},
};

// Ctrl with \ ] ^ _ types 0x1C..0x1F.
const UINT kControlPunctuation[] = {0xDC, 0xDD, '6', 0xBD};

UINT PrintableKey(char32_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
    for (const CharCode& k : kCharCodes)
        if (static_cast<char32_t>(k.c) == c) return k.virtualKey;
    return 0;  // a character beyond the US layout types its text only
}

KeyPress Press(UINT virtualKey, bool alt, std::u16string typed = {}) {
    return KeyPress{virtualKey, alt, std::move(typed)};
}

// A key typed with Ctrl held (its control code).
KeyPress ControlPress(UINT virtualKey, bool alt, char32_t c) {
    KeyPress key = Press(virtualKey, alt, std::u16string(1, static_cast<char16_t>(c)));
    key.control = true;
    return key;
}

// The shifted F-keys: terminals in xterm's manner (tmux, VTE, xterm) describe Shift+F1 ..
// Shift+F12 as F13 .. F24.
constexpr int kShiftedFKeys = 12;

// The cursor block as terminfo names it with modifiers ("kUP3"): the key, and its code.
struct Named {
    const char* name;
    UINT virtualKey;
};
const Named kModifiable[] = {
    {"UP", VK_UP},   {"DN", VK_DOWN},   {"LFT", VK_LEFT}, {"RIT", VK_RIGHT}, {"HOM", VK_HOME},
    {"END", VK_END}, {"PRV", VK_PRIOR}, {"NXT", VK_NEXT}, {"DC", VK_DELETE}, {"IC", VK_INSERT},
};
// The modifier suffixes xterm uses: "" Shift, 3 Alt, 4 Shift+Alt, 5 Ctrl, 6 Shift+Ctrl,
// 7 Alt+Ctrl, 8 all three.
struct Suffix {
    const char* text;
    bool alt;
};
const Suffix kSuffixes[] = {{"", false},  {"3", true}, {"4", true}, {"5", false},
                            {"6", false}, {"7", true}, {"8", true}};

struct Code {
    int code;
    UINT virtualKey;
};
// Keys with a fixed meaning in curses' own codes; shifted ones are the plain key.
const Code kCodes[] = {
    {KEY_UP, VK_UP},           {KEY_DOWN, VK_DOWN},    {KEY_LEFT, VK_LEFT},   {KEY_RIGHT, VK_RIGHT},
    {KEY_HOME, VK_HOME},       {KEY_END, VK_END},      {KEY_PPAGE, VK_PRIOR}, {KEY_NPAGE, VK_NEXT},
    {KEY_DC, VK_DELETE},       {KEY_IC, VK_INSERT},    {KEY_SR, VK_UP},       {KEY_SF, VK_DOWN},
    {KEY_SLEFT, VK_LEFT},      {KEY_SRIGHT, VK_RIGHT}, {KEY_SHOME, VK_HOME},  {KEY_SEND, VK_END},
    {KEY_SPREVIOUS, VK_PRIOR}, {KEY_SNEXT, VK_NEXT},   {KEY_SDC, VK_DELETE},  {KEY_SIC, VK_INSERT},
    {KEY_A1, VK_HOME},         {KEY_A3, VK_PRIOR},     {KEY_C1, VK_END},      {KEY_C3, VK_NEXT},
    {KEY_FIND, VK_HOME},       {KEY_SELECT, VK_END},   {KEY_B2, 0x0C},
};

// xterm's final characters of the cursor block and F1..F4.
struct Final {
    char32_t c;
    UINT virtualKey;
};
const Final kFinals[] = {
    {U'A', VK_UP},  {U'B', VK_DOWN}, {U'C', VK_RIGHT},  {U'D', VK_LEFT},   {U'H', VK_HOME},
    {U'F', VK_END}, {U'P', VK_F1},   {U'Q', VK_F1 + 1}, {U'R', VK_F1 + 2}, {U'S', VK_F1 + 3},
};
// The numbers of ESC [ n ~.
struct Tilde {
    int n;
    UINT virtualKey;
};
const Tilde kTildes[] = {
    {1, VK_HOME},    {2, VK_INSERT},  {3, VK_DELETE},  {4, VK_END},      {5, VK_PRIOR},
    {6, VK_NEXT},    {7, VK_HOME},    {8, VK_END},     {11, VK_F1},      {12, VK_F1 + 1},
    {13, VK_F1 + 2}, {14, VK_F1 + 3}, {15, VK_F1 + 4}, {17, VK_F1 + 5},  {18, VK_F1 + 6},
    {19, VK_F1 + 7}, {20, VK_F1 + 8}, {21, VK_F1 + 9}, {23, VK_F1 + 10}, {24, VK_F1 + 11},
};

// The numbers of a parameter string "1;3"; false for anything else in it.
bool Parameters(std::u32string_view text, std::vector<int>* numbers) {
    int n = 0;
    bool any = false;
    for (char32_t c : text) {
        if (c >= U'0' && c <= U'9') {
            n = std::min(n * 10 + static_cast<int>(c - U'0'), 10000);
            any = true;
        } else if (c == U';') {
            numbers->push_back(any ? n : 1);
            n = 0;
            any = false;
        } else {
            return false;
        }
    }
    numbers->push_back(any ? n : 1);
    return true;
}

}  // namespace

std::optional<KeyPress> SequenceKey(char32_t introducer, std::u32string_view body) {
    if (body.empty()) return std::nullopt;
    const char32_t final = body.back();
    std::vector<int> numbers;
    if (introducer == U'O') {
        numbers.push_back(1);
    } else if (introducer != U'[' || !Parameters(body.substr(0, body.size() - 1), &numbers)) {
        return std::nullopt;
    }
    // The modifier parameter m: bit 0 of m - 1 is Shift, bit 1 Alt, bit 2 Ctrl.
    const int modifier = numbers.size() > 1 ? numbers[1] : 1;
    const bool alt = ((modifier - 1) & 2) != 0;
    std::optional<KeyPress> key;
    if (final == U'~') {
        for (const Tilde& t : kTildes)
            if (t.n == numbers[0]) key = Press(t.virtualKey, alt);
    } else {
        for (const Final& f : kFinals)
            if (f.c == final) key = Press(f.virtualKey, alt);
    }
    if (key) {
        key->shift = ((modifier - 1) & 1) != 0;
        key->control = ((modifier - 1) & 4) != 0;
    }
    return key;
}

KeyPress CharacterKey(char32_t c, bool alt) {
    switch (c) {
        case 0x0D:
            return Press(VK_RETURN, alt, u"\r");
        case 0x0A:
            return ControlPress('J', alt, c);
        case 0x09:
            return Press(VK_TAB, alt, u"\t");
        case 0x08:
        case 0x7F:
            return Press(VK_BACK, alt, u"\b");
        case 0x1B:
            return Press(VK_ESCAPE, alt, u"\x1b");
        case 0x00:
            return Press(VK_SPACE, alt);  // Ctrl+Space types nothing
        default:
            break;
    }
    if (c >= 0x01 && c <= 0x1A) return ControlPress(static_cast<UINT>('A' + c - 1), alt, c);
    if (c >= 0x1C && c <= 0x1F) return ControlPress(kControlPunctuation[c - 0x1C], alt, c);
    return Press(PrintableKey(c), alt, FromCodePoint(c));
}

void FunctionKeys::Learn() {
    learned_.clear();
    for (const Named& n : kModifiable) {
        for (const Suffix& s : kSuffixes) {
            std::string name = std::string("k") + n.name + s.text;
            char* sequence = tigetstr(name.c_str());
            if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) continue;
            const int code = key_defined(sequence);
            if (code > 0) learned_.push_back({code, n.virtualKey, s.alt});
        }
    }
}

std::optional<KeyPress> FunctionKeys::Find(int code, bool alt) const {
    for (const Learned& l : learned_)
        if (l.code == code) return Press(l.virtualKey, alt || l.alt);
    for (const Code& c : kCodes)
        if (c.code == code) return Press(c.virtualKey, alt);
    if (code >= KEY_F(1) && code <= KEY_F(kShiftedFKeys))
        return Press(static_cast<UINT>(VK_F1 + (code - KEY_F(1))), alt);
    if (code > KEY_F(kShiftedFKeys) && code <= KEY_F(2 * kShiftedFKeys)) {
        KeyPress key = Press(static_cast<UINT>(VK_F1 + (code - KEY_F(kShiftedFKeys + 1))), alt);
        key.shift = true;
        return key;
    }
    switch (code) {
        case KEY_BACKSPACE:
            return Press(VK_BACK, alt, u"\b");
        case KEY_ENTER:
            return Press(VK_RETURN, alt, u"\r");
        case KEY_BTAB: {
            KeyPress back = Press(VK_TAB, alt, u"\t");
            back.shift = true;  // a dialog goes to the field before
            return back;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace termui
