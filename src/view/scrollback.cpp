// The Scroll-back dialog and the history size it sets.
#include "view/scrollback.h"

#include "app/state.h"
#include "line/settings.h"
#include "ui/about.h"
#include "ui/resource_ids.h"
#include "view/history.h"

namespace {

const WCHAR kBadSize[] = u"Scroll-back: 5000 to 16777216 units, digits only.";
const WCHAR kNoMemory[] = u"Not enough memory for so many units; the size stays.";
// 16777216 has 8 digits; one more lets a too large number be entered and refused.
const WPARAM kSizeDigits = 9;

// The field's digits as a number; 0 (never a size that fits) for anything else.
DWORD FieldSize(HWND hDlg) {
    // Eleven digits and a terminator; any longer entry is refused before it is read, so it cannot
    // be cut down to leading digits that would pass.
    WCHAR text[12] = {};
    if (GetWindowTextLengthW(GetDlgItem(hDlg, IDC_VALUE)) >= 12) return 0;
    GetDlgItemTextW(hDlg, IDC_VALUE, text, 12);
    if (text[0] == 0) return 0;
    // Eleven digits are at most 99999999999, which fits in 64 bits, so the sum cannot overflow
    // before the limit check.
    uint64_t value = 0;
    for (const WCHAR* c = text; *c != 0; ++c) {
        if (*c < u'0' || *c > u'9') return 0;
        value = value * 10 + static_cast<uint64_t>(*c - u'0');
    }
    return value > HISTORY_CAPACITY_MAX ? 0 : static_cast<DWORD>(value);
}

// The dialog stays open with the note shown and the caret back in the field for another try.
void Refuse(HWND hDlg, LPCWSTR note) {
    SetDlgItemTextW(hDlg, IDC_NOTE, note);
    SetFocus(GetDlgItem(hDlg, IDC_VALUE));
}

// The size is checked first, then applied, and kept only once the history has it; any refusal
// leaves the dialog open.
void AcceptScrollBack(HWND hDlg) {
    const DWORD units = FieldSize(hDlg);
    if (!ScrollBackFits(units)) {
        Refuse(hDlg, kBadSize);
        return;
    }
    if (!ApplyScrollBack(units)) {
        Refuse(hDlg, kNoMemory);
        return;
    }
    KeepSettings(KEEP_SCROLLBACK);
    EndDialog(hDlg, IDOK);
}

}  // namespace

BOOL ScrollBackFits(DWORD units) { return units >= HISTORY_CAPACITY && units <= HISTORY_CAPACITY_MAX; }

// The whole window is repainted on success and on failure, since a failure appends a note to the
// history.
BOOL ApplyScrollBack(DWORD units) {
    if (SetHistoryCapacity(units)) {
        if (terminal.hMainWnd != nullptr) InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
        return 1;
    }
    // For example, asking 9000000 with 5000 in force appends "Zu wenig Speicher für 9000000
    // Zeichen Verlauf; es bleiben 5000."
    WCHAR note[96];
    swprintf(note, sizeof note / sizeof note[0],
             u"\r\nZu wenig Speicher für %u Zeichen Verlauf; es bleiben %u.\r\n", units,
             HistoryCapacity());
    AppendHistory(note);
    if (terminal.hMainWnd != nullptr) InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
    return 0;
}

BOOL AskScrollBack(HWND hwnd) {
    HGLOBAL dialog = LoadResource(
        terminal.hInst, FindResourceW(terminal.hInst, MAKEINTRESOURCEW(ID_SCROLLBACKDIALOG), RT_DIALOG));
    // Without a loaded template no dialog is shown, which counts as not accepted.
    if (!dialog) return 0;
    return DialogBoxIndirectParamW(terminal.hInst, static_cast<LPCDLGTEMPLATEW>(dialog), hwnd,
                                   ScrollBackDlgProc, 0) == IDOK;
}

BOOL ScrollBackDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            CentreOverParent(hDlg);
            // Nine digits let one number above 16777216 be typed so that it can be refused.
            SendDlgItemMessageW(hDlg, IDC_VALUE, EM_LIMITTEXT, kSizeDigits, 0);
            WCHAR size[12];
            swprintf(size, sizeof size / sizeof size[0], u"%u", HistoryCapacity());
            SetDlgItemTextW(hDlg, IDC_VALUE, size);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    AcceptScrollBack(hDlg);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(hDlg, IDCANCEL);
                    return TRUE;
                default:
                    // FALSE leaves other commands to the system's dialog handling.
                    return FALSE;
            }
        default:
            return FALSE;
    }
}
