// Finding a text in the history, the Find dialog and F3 / Shift+F3.
#include "view/find.h"

#include "app/state.h"
#include "ui/about.h"
#include "ui/resource_ids.h"
#include "view/paint.h"

namespace {

const WCHAR kNotFound[] = u"Nicht gefunden.";
const WCHAR kNothingToFind[] = u"Bitte einen Text eingeben.";
// U+010D is the pump's WRAP_MARK: a č from the line is kept as c and a combining caron.
const WCHAR kCaron = 0x030C;

// Capital letters beyond ASCII and the small letters they match: `step` 2 pairs each
// capital with the unit after it (Latin Extended-A alternates capital, small).
struct FoldRange {
    WCHAR first;
    WCHAR last;
    int step;
    int add;
};
const FoldRange kFolds[] = {
    {0x00C0, 0x00D6, 1, 0x20},   // À..Ö
    {0x00D8, 0x00DE, 1, 0x20},   // Ø..Þ
    {0x0100, 0x012E, 2, 1},      // Ā..Į
    {0x0132, 0x0136, 2, 1},      // Ĳ..Ķ
    {0x0139, 0x0147, 2, 1},      // Ĺ..Ň
    {0x014A, 0x0176, 2, 1},      // Ŋ..Ŷ
    {0x0178, 0x0178, 1, -0x79},  // Ÿ -> ÿ
    {0x0179, 0x017D, 2, 1},      // Ź..Ž
    {0x0391, 0x03A1, 1, 0x20},   // Α..Ρ
    {0x03A3, 0x03AB, 1, 0x20},   // Σ..Ϋ
    {0x0400, 0x040F, 1, 0x50},   // Ѐ..Џ
    {0x0410, 0x042F, 1, 0x20},   // А..Я
};

WCHAR Fold(WCHAR unit) {
    // Most units are ASCII: a search through a long history spends its time here.
    if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? static_cast<WCHAR>(unit + 0x20) : unit;
    for (const FoldRange& f : kFolds) {
        if (unit >= f.first && unit <= f.last && (unit - f.first) % f.step == 0)
            return static_cast<WCHAR>(unit + f.add);
    }
    return unit;
}

// `text` as the history holds it, folded: č and Č become c and U+030C. 0 when it does
// not fit in `capacity` units with its terminator.
int32_t FoldedNeedle(LPCWSTR text, WCHAR* needle, int32_t capacity) {
    int32_t n = 0;
    for (; *text != 0; ++text) {
        const BOOL caron = *text == 0x010C || *text == 0x010D;
        if (n + (caron ? 2 : 1) >= capacity) return 0;
        if (caron) {
            needle[n++] = u'c';
            needle[n++] = kCaron;
        } else {
            needle[n++] = Fold(*text);
        }
    }
    needle[n] = 0;
    return n;
}

// The number of units a match of `needle` at `start` spans, 0 when it does not match there.
DWORD MatchAt(int32_t start, const WCHAR* needle) {
    const WCHAR* history = terminal.history;
    if (history[start] == WRAP_MARK) return 0;  // a match starts on a unit of the text
    int32_t i = start;
    for (const WCHAR* n = needle; *n != 0; ++i) {
        const WCHAR unit = history[i];
        if (unit == 0) return 0;
        if (unit == WRAP_MARK) continue;
        if (Fold(unit) != *n) return 0;
        ++n;
    }
    return static_cast<DWORD>(i - start);
}

// Index of the first unit below the view's bottom line: the hard line end that ends the
// line shown at the bottom (the history's end at the newest view line).
int32_t BelowView(int32_t length) {
    int32_t lineEnds = NewestViewLine() - terminal.viewLine;
    int32_t i = length;
    while (lineEnds > 0 && i > 0) {
        --i;
        if (terminal.history[i] < 0x20) --lineEnds;
    }
    return i;
}

BOOL SameText(LPCWSTR a, LPCWSTR b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Shows the found text's line at the view's bottom.
void ScrollToFound(HWND hwnd, int32_t start) {
    int32_t lineEnds = 0;
    for (const WCHAR* p = terminal.history + start; *p != 0; ++p) {
        if (*p < 0x20) ++lineEnds;
    }
    const int32_t line = NewestViewLine() - lineEnds;
    terminal.viewLine = line < 0 ? 0 : line;
    ScrollView(hwnd);
}

INT_PTR RunFindDialog(HWND hwnd) {
    HGLOBAL dialog = LoadResource(
        terminal.hInst, FindResourceW(terminal.hInst, MAKEINTRESOURCEW(ID_FINDDIALOG), RT_DIALOG));
    if (!dialog) return IDCANCEL;
    return DialogBoxIndirectParamW(terminal.hInst, static_cast<LPCDLGTEMPLATEW>(dialog), hwnd,
                                   FindDlgProc, 0);
}

// The dialog's Older and Newer: the field's text, one step; the note says how it went.
void FindFromDialog(HWND hDlg, BOOL older) {
    WCHAR text[FIND_TEXT_UNITS] = {};
    GetDlgItemTextW(hDlg, IDC_VALUE, text, FIND_TEXT_UNITS);
    LPCWSTR note = u"";
    if (text[0] == 0) {
        note = kNothingToFind;
    } else if (!FindStep(GetParent(hDlg), text, older)) {
        note = kNotFound;
    }
    SetDlgItemTextW(hDlg, IDC_NOTE, note);
    // The view took the focus as it scrolled; typing goes on in the field.
    SetFocus(GetDlgItem(hDlg, IDC_VALUE));
}

}  // namespace

int32_t FindInHistory(LPCWSTR text, int32_t from, BOOL older, DWORD* units) {
    WCHAR needle[2 * FIND_TEXT_UNITS];
    if (FoldedNeedle(text, needle, 2 * FIND_TEXT_UNITS) == 0) return -1;
    const int32_t length = static_cast<int32_t>(wcslen(terminal.history));
    if (older) {
        for (int32_t s = (from < length ? from : length) - 1; s >= 0; --s) {
            if ((*units = MatchAt(s, needle)) != 0) return s;
        }
    } else {
        for (int32_t s = from < 0 ? 0 : from; s < length; ++s) {
            if ((*units = MatchAt(s, needle)) != 0) return s;
        }
    }
    return -1;
}

BOOL FindStep(HWND hwnd, LPCWSTR text, BOOL older) {
    if (wcslen(text) >= FIND_TEXT_UNITS) return 0;
    const int32_t length = static_cast<int32_t>(wcslen(terminal.history));
    int32_t from;
    if (terminal.foundUnits != 0 && SameText(text, terminal.findText)) {
        // On from the match found last, where trimming has left it (before the history's
        // front when it was dropped).
        const int64_t place = static_cast<int64_t>(terminal.foundStart) -
                              static_cast<int64_t>(terminal.historyDropped);
        from = place < -1 ? -1 : place > length ? length : static_cast<int32_t>(place);
        if (!older) ++from;
    } else {
        from = BelowView(length);
    }
    if (text != terminal.findText) wcscpy(terminal.findText, text);
    DWORD units = 0;
    const int32_t start = FindInHistory(text, from, older, &units);
    if (start < 0) return 0;
    terminal.foundStart = terminal.historyDropped + static_cast<uint64_t>(start);
    terminal.foundUnits = units;
    ScrollToFound(hwnd, start);
    return 1;
}

void OnFindCommand(HWND hwnd, WORD id) {
    if (id == ID_FIND || terminal.findText[0] == 0) {
        RunFindDialog(hwnd);
        return;
    }
    if (!FindStep(hwnd, terminal.findText, id == ID_FIND_OLDER))
        MessageBoxW(hwnd, kNotFound, u"Suchen", MB_OK);
}

BOOL FindDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreOverParent(hDlg);
            SendDlgItemMessageW(hDlg, IDC_VALUE, EM_LIMITTEXT, FIND_TEXT_UNITS - 1, 0);
            SetDlgItemTextW(hDlg, IDC_VALUE, terminal.findText);
            // A search begun here starts from what the view shows.
            if (terminal.foundUnits != 0) {
                terminal.foundUnits = 0;
                InvalidateRect(GetParent(hDlg), nullptr, TRUE);
            }
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:  // Enter: Shift+Enter goes the other way
                    FindFromDialog(hDlg, GetKeyState(VK_SHIFT) >= 0);
                    return TRUE;
                case ID_FIND_OLDER:
                case ID_FIND_NEWER:
                    FindFromDialog(hDlg, LOWORD(wParam) == ID_FIND_OLDER);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(hDlg, IDCANCEL);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}
