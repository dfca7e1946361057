// Send Hex: bytes written in hex, read exactly, shown before they go, and the last entries
// kept to choose again.
#include "app/state.h"
#include "line/settings.h"
#include "send/send.h"
#include "ui/about.h"
#include "ui/resource_ids.h"

namespace {

// The longest entry the field takes: 750 bytes written as pairs with a space between.
const WPARAM kEntryUnits = 2250;
// Bytes the preview shows before "...".
const DWORD kPreviewBytes = 24;

// The value 0..15 of one hex digit in either case; -1 for any other unit, which ParseHex uses to
// refuse it.
int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The four units that part groups; ParseHex skips runs of them, so "01,,02" is two bytes.
bool IsSeparator(WCHAR c) { return c == u' ' || c == u'\t' || c == u',' || c == u';'; }

// Exact comparison unit by unit, case included: "0a" and "0A" count as different entries.
bool SameText(const WCHAR* a, const WCHAR* b) {
    size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

// The name a kept entry goes by: "SendHex1" (the newest) to "SendHex20".
void RecentName(int i, WCHAR* name) {
    // i counts from 0; 16 units hold the longest name, "SendHex20".
    swprintf(name, 16, u"SendHex%d", i + 1);
}

// The entry field's whole text, in a LocalAlloc block (null when memory is short).
WCHAR* EntryText(HWND hDlg) {
    // One unit more than the text for its terminator; zero-filled, so a failed read still leaves
    // an empty string. The caller frees it with LocalFree.
    const int units = GetWindowTextLengthW(GetDlgItem(hDlg, IDC_VALUE)) + 1;
    WCHAR* text = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, units * sizeof(WCHAR)));
    if (text != nullptr) GetDlgItemTextW(hDlg, IDC_VALUE, text, units);
    return text;
}

// Shows what the entry sends ("3 bytes: 01 A0 FF") or where it is wrong.
void ShowPreview(HWND hDlg) {
    // The entry is parsed into a local array, so sendBuffer stays untouched while the user types.
    WCHAR* text = EntryText(hDlg);
    if (text == nullptr) return;
    BYTE bytes[SEND_BUFFER_SIZE];
    DWORD count = 0, at = 0;
    const int error = ParseHex(text, bytes, SEND_BUFFER_SIZE, &count, &at);
    LocalFree(text);
    WCHAR preview[160];
    // A bad entry shows where it goes wrong, e.g. "Position 3: not a hex digit or a separator."
    if (error != HEX_OK) {
        HexErrorText(error, at, preview, sizeof preview / sizeof preview[0]);
    } else {
        const size_t units = sizeof preview / sizeof preview[0];
        const WCHAR* format = count == 1 ? u"%u byte:" : u"%u bytes:";
        size_t n =
            static_cast<size_t>(swprintf(preview, units, format, static_cast<unsigned>(count)));
        // At most kPreviewBytes bytes are written, 3 units each: 24 × 3 = 72 plus the count and "
        // ..." stays within the 160 units.
        for (DWORD i = 0; i < count && i < kPreviewBytes; ++i)
            n += static_cast<size_t>(
                swprintf(preview + n, units - n, u" %02X", static_cast<unsigned>(bytes[i])));
        if (count > kPreviewBytes) swprintf(preview + n, units - n, u" ...");
    }
    SetDlgItemTextW(hDlg, IDC_PREVIEW, preview);
    // Clears a note an earlier refused Send left.
    SetDlgItemTextW(hDlg, IDC_NOTE, u"");
}

// Reads SendHex1, SendHex2, ... in order and stops at the first that is missing or empty, so the
// list shows the newest entry first and has no gaps.
void FillRecent(HWND hDlg) {
    WCHAR entry[kEntryUnits + 1];
    WCHAR name[16];
    for (int i = 0; i < HEX_RECENT_COUNT; ++i) {
        RecentName(i, name);
        if (!ReadKeptText(name, entry, kEntryUnits + 1) || entry[0] == 0) break;
        SendDlgItemMessageW(hDlg, IDC_HEX_RECENT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
}

// Keeps `sent` first, then the earlier entries but the same one, at most HEX_RECENT_COUNT.
void KeepRecent(HWND hDlg, LPCWSTR sent) {
    // The combo still holds the list as loaded, so the earlier entries follow `sent` in their old
    // order. Example: list A, B, C and B sent give SendHex1 = B, SendHex2 = A, SendHex3 = C.
    WCHAR name[16];
    WCHAR entry[kEntryUnits + 1];
    int kept = 0;
    RecentName(kept++, name);
    KeepText(name, sent);
    const LRESULT count = SendDlgItemMessageW(hDlg, IDC_HEX_RECENT, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count && kept < HEX_RECENT_COUNT; ++i) {
        // An entry longer than the buffer is skipped rather than read past it.
        if (SendDlgItemMessageW(hDlg, IDC_HEX_RECENT, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >
            static_cast<LRESULT>(kEntryUnits))
            continue;
        SendDlgItemMessageW(hDlg, IDC_HEX_RECENT, CB_GETLBTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(entry));
        if (SameText(entry, sent)) continue;
        RecentName(kept++, name);
        KeepText(name, entry);
    }
}

// A recent entry chosen: it becomes the entry.
void TakeRecent(HWND hDlg) {
    // A negative result (no selection) leaves the entry field unchanged.
    const LRESULT sel = SendDlgItemMessageW(hDlg, IDC_HEX_RECENT, CB_GETCURSEL, 0, 0);
    if (sel < 0) return;
    const LRESULT length =
        SendDlgItemMessageW(hDlg, IDC_HEX_RECENT, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
    // Longer entries than the buffer holds are not taken.
    if (length > static_cast<LRESULT>(kEntryUnits)) return;
    WCHAR entry[kEntryUnits + 1];
    SendDlgItemMessageW(hDlg, IDC_HEX_RECENT, CB_GETLBTEXT, static_cast<WPARAM>(sel),
                        reinterpret_cast<LPARAM>(entry));
    SetDlgItemTextW(hDlg, IDC_VALUE, entry);
    ShowPreview(hDlg);
}

// Send: a good entry goes to sendBuffer and is kept; a malformed one is refused where it is.
void AcceptHex(HWND hDlg) {
    // Parses straight into sendBuffer; ParseHex writes nothing on an error, so a refused entry
    // leaves the previous bytes intact.
    WCHAR* text = EntryText(hDlg);
    if (text == nullptr) return;
    DWORD count = 0, at = 0;
    const int error = ParseHex(text, terminal.sendBuffer, SEND_BUFFER_SIZE, &count, &at);
    if (error != HEX_OK) {
        WCHAR note[120];
        HexErrorText(error, at, note, sizeof note / sizeof note[0]);
        SetDlgItemTextW(hDlg, IDC_NOTE, note);
        SetFocus(GetDlgItem(hDlg, IDC_VALUE));
        LocalFree(text);
        return;
    }
    // sendSent goes back to 0 so the transfer starts from the first byte.
    terminal.sendCount = count;
    terminal.sendSent = 0;
    // The text is kept as typed, separators and case included, not in normalised form.
    KeepRecent(hDlg, text);
    LocalFree(text);
    EndDialog(hDlg, IDOK);
}

BOOL SendHexDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreOverParent(hDlg);
            // Lets the field take kEntryUnits units at most.
            SendDlgItemMessageW(hDlg, IDC_VALUE, EM_LIMITTEXT, kEntryUnits, 0);
            FillRecent(hDlg);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    AcceptHex(hDlg);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(hDlg, IDCANCEL);
                    return TRUE;
                case IDC_VALUE:
                    // Every edit reparses the entry, so the preview always matches the field.
                    if (HIWORD(wParam) == EN_CHANGE) ShowPreview(hDlg);
                    return TRUE;
                case IDC_HEX_RECENT:
                    if (HIWORD(wParam) == CBN_SELENDOK) TakeRecent(hDlg);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace

// Walks the entry group by group. Example: "0x1F, 2" gives 1F from the first group (prefix
// skipped, two digits) and 02 from "2": *count 2.
int ParseHex(LPCWSTR text, BYTE* bytes, DWORD room, DWORD* count, DWORD* at) {
    DWORD n = 0;
    // Two passes: the first checks the whole entry, the second writes, so a malformed
    // entry leaves `bytes` untouched.
    for (int pass = 0; pass < 2; ++pass) {
        n = 0;
        size_t i = 0;
        while (text[i] != 0) {
            if (IsSeparator(text[i])) {
                ++i;
                continue;
            }
            const size_t group = i;
            // A "0" followed by x or X is a prefix; a lone "0" before a separator stays a digit.
            if (text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
            const size_t first = i;
            while (text[i] != 0 && !IsSeparator(text[i])) {
                if (HexDigit(text[i]) < 0) {
                    *at = static_cast<DWORD>(i + 1);
                    return HEX_NOT_DIGIT;
                }
                ++i;
            }
            const size_t digits = i - first;
            *at = static_cast<DWORD>(group + 1);
            if (digits == 0) return HEX_NO_DIGITS;
            // "A" is one byte, 0A; "ABC" is refused, since a run longer than one digit must come
            // in pairs.
            if (digits > 1 && digits % 2 != 0) return HEX_ODD;
            // "01A0FF": 6 digits give 3 bytes.
            const DWORD groupBytes = digits == 1 ? 1 : static_cast<DWORD>(digits / 2);
            // Compared as room - n, which cannot wrap because n never exceeds room, instead of n +
            // groupBytes.
            if (groupBytes > room - n) return HEX_TOO_MANY;
            if (pass == 1) {
                if (digits == 1) {
                    bytes[n] = static_cast<BYTE>(HexDigit(text[first]));
                } else {
                    // Each pair is the high digit × 16 plus the low: "A0" gives 10 × 16 + 0 = 160.
                    for (DWORD k = 0; k < groupBytes; ++k)
                        bytes[n + k] = static_cast<BYTE>(HexDigit(text[first + 2 * k]) * 16 +
                                                         HexDigit(text[first + 2 * k + 1]));
                }
            }
            n += groupBytes;
        }
        // An entry of only separators, or none at all, is refused on the first pass.
        if (n == 0) {
            *at = 1;
            return HEX_EMPTY;
        }
    }
    *count = n;
    return HEX_OK;
}

// HEX_EMPTY gets a whole sentence without a position; every other code gets "Position N: reason."
// and an unknown code an empty reason.
void HexErrorText(int error, DWORD at, WCHAR* text, size_t units) {
    LPCWSTR why = u"";
    switch (error) {
        case HEX_EMPTY:
            swprintf(text, units, u"Nothing to send: type bytes in hex.");
            return;
        case HEX_NOT_DIGIT:
            why = u"not a hex digit or a separator";
            break;
        case HEX_ODD:
            why = u"an odd number of digits (write 0F, not F, inside a run)";
            break;
        case HEX_NO_DIGITS:
            why = u"0x without digits";
            break;
        case HEX_TOO_MANY:
            why = u"too many bytes for one send";
            break;
        default:
            break;
    }
    swprintf(text, units, u"Position %u: %s.", static_cast<unsigned>(at), why);
}

// Refuses while a transfer runs. The dialog's OK has already filled sendBuffer and sendCount when
// it returns IDOK; any other result sends nothing.
void SendHex(HWND hwnd) {
    if (terminal.transfer != TRANSFER_NONE) {
        SayTransferRuns(hwnd);
        return;
    }
    HRSRC found = FindResourceW(terminal.hInst, MAKEINTRESOURCEW(ID_SENDHEXDIALOG), RT_DIALOG);
    HGLOBAL dialog = LoadResource(terminal.hInst, found);
    if (!dialog) return;
    const INT_PTR chosen = DialogBoxIndirectParamW(
        terminal.hInst, static_cast<LPCDLGTEMPLATEW>(dialog), hwnd, SendHexDlgProc, 0);
    if (chosen != IDOK) return;
    StartSending(hwnd, TRANSFER_HEX);
}
