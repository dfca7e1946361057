// The About box: a modal dialog from resource 103, centred over the main window.
#include "ui/about.h"

#include "app/state.h"
#include "ui/resource_ids.h"

// A dialog larger than the parent's client area is placed at its left or top edge.
void CentreOverParent(HWND hDlg) {
    RECT dialog{};
    if (!GetWindowRect(hDlg, &dialog)) return;
    RECT parent{};
    GetClientRect(GetParent(hDlg), &parent);
    // Integer division truncates toward zero, as the centring wants.
    LONG x = ((parent.right - parent.left) - (dialog.right - dialog.left)) / 2;
    LONG y = ((parent.bottom - parent.top) - (dialog.bottom - dialog.top)) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(hDlg, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void ShowAboutBox(HWND hwnd) {
    HRSRC resource = FindResourceW(terminal.hInst, MAKEINTRESOURCEW(ID_ABOUTBOX), RT_DIALOG);
    HGLOBAL dialog = LoadResource(terminal.hInst, resource);
    if (!dialog) return;
    DialogBoxIndirectParamW(terminal.hInst, static_cast<LPCDLGTEMPLATEW>(dialog), hwnd,
                            AboutDlgProc, 0);
}

BOOL AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreOverParent(hDlg);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(hDlg, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}
