// The dialogs of the Transfer menu that set up sending: Send Pacing and Send Text File.
#include "app/state.h"
#include "line/settings.h"
#include "send/send.h"
#include "ui/about.h"
#include "ui/resource_ids.h"
#include "view/history.h"

namespace {

const WCHAR kBadCharDelay[] = u"Wait after a character: 0 to 100 ms, digits only.";
const WCHAR kBadLineDelay[] = u"Wait after a line end: 0 to 2000 ms, digits only.";
// The file dialog's filter; the literal's own terminator is the list's second zero unit.
const WCHAR kTextFilter[] = u"All Files (*.*)\0*.*\0";

// Runs a dialog template from the program's resources modally over hwnd and returns what EndDialog
// gave; when the template cannot be loaded it returns IDCANCEL, so callers treat it as a cancel.
INT_PTR RunDialog(HWND hwnd, WORD id, DLGPROC proc) {
    HGLOBAL dialog = LoadResource(terminal.hInst,
                                  FindResourceW(terminal.hInst, MAKEINTRESOURCEW(id), RT_DIALOG));
    if (!dialog) return IDCANCEL;
    return DialogBoxIndirectParamW(terminal.hInst, static_cast<LPCDLGTEMPLATEW>(dialog), hwnd, proc,
                                   0);
}

// A field of digits from 0 to `most`; FALSE for anything else (nothing, other units, more).
BOOL FieldMs(HWND hDlg, int id, DWORD most, DWORD* ms) {
    WCHAR text[8] = {};
    // A text of 6 units or more is refused before it is read, so the 8-unit buffer always holds
    // all of it and at most 5 digits are summed (99999), which cannot overflow a DWORD.
    if (GetWindowTextLengthW(GetDlgItem(hDlg, id)) >= 6) return 0;
    GetDlgItemTextW(hDlg, id, text, 8);
    DWORD value = 0;
    size_t i = 0;
    // Each unit must be a digit and shifts the value up one decimal place: "250" goes 2, 25, 250.
    for (; text[i] != 0; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return 0;
        value = value * 10 + static_cast<DWORD>(text[i] - u'0');
    }
    // An empty field (i still 0) is refused, while "0" is accepted; the range check catches
    // entries the edit limit lets through, such as "999" against a 100 ms maximum.
    if (i == 0 || value > most) return 0;
    *ms = value;
    return 1;
}

// Writes ms as decimal digits into the field; 12 units hold the 10 digits of any 32-bit value and
// the terminator.
void ShowMs(HWND hDlg, int id, DWORD ms) {
    WCHAR text[12];
    swprintf(text, 12, u"%u", static_cast<unsigned>(ms));
    SetDlgItemTextW(hDlg, id, text);
}

// Puts the reason in the dialog's note line and the focus back on the field at fault; the dialog
// stays open.
void Refuse(HWND hDlg, int field, LPCWSTR note) {
    SetDlgItemTextW(hDlg, IDC_NOTE, note);
    SetFocus(GetDlgItem(hDlg, field));
}

// Both fields are checked before either is stored, so a bad line delay leaves charDelayMs
// unchanged as well; only a good pair is put in force, kept and closes the dialog with IDOK.
void AcceptPacing(HWND hDlg) {
    DWORD charMs = 0, lineMs = 0;
    if (!FieldMs(hDlg, IDC_CHAR_DELAY, CHAR_DELAY_MAX_MS, &charMs)) {
        Refuse(hDlg, IDC_CHAR_DELAY, kBadCharDelay);
        return;
    }
    if (!FieldMs(hDlg, IDC_LINE_DELAY, LINE_DELAY_MAX_MS, &lineMs)) {
        Refuse(hDlg, IDC_LINE_DELAY, kBadLineDelay);
        return;
    }
    terminal.charDelayMs = charMs;
    terminal.lineDelayMs = lineMs;
    KeepSettings(KEEP_PACING);
    EndDialog(hDlg, IDOK);
}

BOOL PacingDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreOverParent(hDlg);
            // The edit limits of 3 and 4 units match the digit counts of 100 and 2000; FieldMs
            // still checks the value.
            SendDlgItemMessageW(hDlg, IDC_CHAR_DELAY, EM_LIMITTEXT, 3, 0);
            SendDlgItemMessageW(hDlg, IDC_LINE_DELAY, EM_LIMITTEXT, 4, 0);
            ShowMs(hDlg, IDC_CHAR_DELAY, terminal.charDelayMs);
            ShowMs(hDlg, IDC_LINE_DELAY, terminal.lineDelayMs);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                AcceptPacing(hDlg);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(hDlg, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// Shows the path ChooseTextFile put in sendFileName and the line-ends choice in force.
void InitTextFile(HWND hDlg) {
    CentreOverParent(hDlg);
    SetDlgItemTextW(hDlg, IDC_PREVIEW, terminal.sendFileName);
    CheckDlgButton(hDlg, IDC_LINE_ENDS, terminal.sendLineEnds ? BST_CHECKED : BST_UNCHECKED);
}

BOOL TextFileDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            InitTextFile(hDlg);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                // Only OK stores and keeps the check box; Cancel leaves sendLineEnds as it was.
                terminal.sendLineEnds = IsDlgButtonChecked(hDlg, IDC_LINE_ENDS) == BST_CHECKED;
                KeepSettings(KEEP_SEND_LINE_ENDS);
                EndDialog(hDlg, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(hDlg, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// The open dialog for the file to send; TRUE with its path in sendFileName.
BOOL ChooseTextFile(HWND hwnd) {
    // lpstrFile is sendFileName itself, so the dialog starts from the last path and writes the
    // chosen one back there; FALSE on cancel or failure.
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = kTextFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = terminal.sendFileName;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = u"Send Text File";
    ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_LONGNAMES;
    return GetOpenFileNameW(&ofn);
}

}  // namespace

void AskPacing(HWND hwnd) { RunDialog(hwnd, ID_PACINGDIALOG, PacingDlgProc); }

// The order matters: a running transfer refuses at once, then the file is chosen and the options
// confirmed, and only after both is anything appended to the history or opened.
void SendTextFile(HWND hwnd) {
    if (terminal.transfer != TRANSFER_NONE) {
        SayTransferRuns(hwnd);
        return;
    }
    if (!ChooseTextFile(hwnd) || RunDialog(hwnd, ID_TEXTFILEDIALOG, TextFileDlgProc) != IDOK)
        return;
    // Starts the history line; " ...Fehler!\r" or "\r" below completes it, either way followed by
    // a repaint.
    AppendHistory(u"\r\nSende Datei ");
    AppendHistory(terminal.sendFileName);
    // Shared: another reader may have it open too; a writer may still change it (see
    // FeedSending for a file that shrinks meanwhile).
    terminal.hSendFile = CreateFileW(terminal.sendFileName, GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (terminal.hSendFile == INVALID_HANDLE_VALUE) {
        AppendHistory(u" ...Fehler!\r");
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    AppendHistory(u"\r");
    InvalidateRect(hwnd, nullptr, TRUE);
    // Clears the end flag and both counters so StartSending begins with the file's first byte.
    terminal.sendFileAtEnd = 0;
    terminal.sendCount = 0;
    terminal.sendSent = 0;
    StartSending(hwnd, TRANSFER_TEXT_FILE);
}
