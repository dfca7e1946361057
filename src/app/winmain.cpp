// Start-up, the main window's class and procedure, its life-cycle messages and the loop.
#include "app/app.h"
#include "app/state.h"
#include "line/settings.h"
#include "log/logfile.h"
#include "port/port.h"
#include "send/send.h"
#include "transfer/transfer.h"
#include "ui/commandbar.h"
#include "ui/resource_ids.h"
#include "view/history.h"
#include "view/paint.h"
#include "view/pump.h"

namespace {

const WCHAR kClassName[] = u"KAVLON";
const WCHAR kCaption[] = u"Kavlon";
const DWORD kMainStyle = WS_VISIBLE | WS_VSCROLL;
const UINT kPollPeriodMs = 36;

// A fixed-pitch font 12 pixels high; the face is left to the system.
// clang-format off
const LOGFONTW kTerminalFont = {
    -12,          // lfHeight: character height 12 pixels
    0,  0, 0,     // lfWidth, lfEscapement, lfOrientation
    FW_NORMAL,    // lfWeight
    0,  0, 0,     // lfItalic, lfUnderline, lfStrikeOut
    ANSI_CHARSET,
    0,  0, 0,     // lfOutPrecision, lfClipPrecision, lfQuality
    FIXED_PITCH,  // lfPitchAndFamily
    {},           // lfFaceName: empty
};
// clang-format on

LRESULT OnCreate(HWND hwnd) {
    RestoreLineSettings();
    CreateCommandBar(hwnd);
    // A network port's open ends on a later tick, which shows the box if it fails.
    terminal.openAtStart = 1;
    if (!OpenPort()) ShowOpenFailure();
    // Also undoes the echo that a failed open switched on, and its check mark.
    terminal.hexDump = 0;
    terminal.inputFilter = 0;
    terminal.localEcho = 0;
    RestoreSwitches(hwnd);
    return 0;
}

// Every tick (any timer but the break's): received bytes are shown, a piece of what waits
// to be typed (a paste) goes out, and a port whose device went away is watched for.
LRESULT OnTimer(HWND hwnd, WPARAM id) {
    if (id == ID_BREAK_TIMER) {
        EndBreak(hwnd);
        return 0;
    }
    if (id == ID_PACING_TIMER) {
        OnPacingTimer(hwnd);
        return 0;
    }
    // While a file transfer runs the line's bytes are its protocol, not text to show.
    if (TransferRuns()) {
        TransferTick(hwnd);
        return 0;
    }
    PumpReceivedData(hwnd);
    FeedTyping(hwnd);
    FeedSending(hwnd);
    WatchGonePort(hwnd);
    return 0;
}

LRESULT OnDestroy(HWND hwnd) {
    DropTypeAhead();  // a close does not wait for the rest of a paste
    DropTransfer(hwnd);
    CancelTransfer(hwnd);
    ClosePort();
    CloseLogFile();
    CloseSettings();
    DestroyWindow(terminal.hCommandBar);
    DeleteObject(terminal.hFont);
    PostQuitMessage(0);
    return 0;
}

}  // namespace

ATOM RegisterMainClass(HINSTANCE hInstance) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(ID_MYICON));
    wc.hCursor = nullptr;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
}

void SetStartValues(HINSTANCE hInstance) {
    ClearHistory();
    terminal.baudRate = kDefaultBaudRate;
    terminal.byteSize = 8;
    terminal.parity = NOPARITY;
    terminal.stopBits = ONESTOPBIT;
    terminal.flow = FLOW_NONE;
    terminal.dtrOn = 0;
    terminal.rtsOn = 1;
    terminal.breakOn = 0;
    terminal.loggingOn = 0;
    terminal.hPort = INVALID_HANDLE_VALUE;
    terminal.hOpening = INVALID_HANDLE_VALUE;
    terminal.hLogFile = INVALID_HANDLE_VALUE;
    terminal.hStampLog = INVALID_HANDLE_VALUE;
    terminal.hSendFile = INVALID_HANDLE_VALUE;
    terminal.enterSends = ENTER_CR;
    terminal.transfer = TRANSFER_NONE;
    terminal.hexDump = 0;
    terminal.inputFilter = 0;
    terminal.localEcho = 0;
    terminal.newLineOnLf = 0;
    terminal.utf8 = 0;
    terminal.ansiColours = 0;
    terminal.timeStamps = 0;
    terminal.timeStampsInLog = 0;
    wcscpy(terminal.portName, u"COM1:");
    terminal.lineHeight = 12;
    terminal.column = 0;
    terminal.viewLine = 199;
    terminal.pumpBudgetMs = PUMP_TICK_BUDGET_MS;
    terminal.fileTransfer.timeoutMs = MODEM_TIMEOUT_MS;
    terminal.hInst = hInstance;
}

BOOL InitInstance(HINSTANCE hInstance, int showCommand) {
    SetStartValues(hInstance);
    RegisterMainClass(hInstance);
    terminal.hMainWnd =
        CreateWindowExW(WS_EX_LEFT, kClassName, kCaption, kMainStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
    if (!terminal.hMainWnd) return 0;

    terminal.hFont = CreateFontIndirectW(&kTerminalFont);
    ShowWindow(terminal.hMainWnd, showCommand);
    UpdateWindow(terminal.hMainWnd);

    terminal.commandBarHeight = 0;
    if (terminal.hCommandBar) {
        CommandBar_Show(terminal.hCommandBar, TRUE);
        terminal.commandBarHeight = CommandBar_Height(terminal.hCommandBar);
    }
    terminal.timerId =
        static_cast<uint32_t>(SetTimer(terminal.hMainWnd, ID_POLL_TIMER, kPollPeriodMs, nullptr));
    return 1;
}

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // clang-format off
    switch (message) {
    case WM_CREATE:  return OnCreate(hwnd);
    case WM_DESTROY: return OnDestroy(hwnd);
    case WM_SIZE:    CreateCommandBar(hwnd); return 0;
    case WM_TIMER:   return OnTimer(hwnd, wParam);
    case WM_COMMNOTIFY: TransferTick(hwnd); return 0;
    case WM_PAINT:   return PaintHistory(hwnd);
    case WM_KEYDOWN: return OnKeyDown(hwnd, wParam, lParam);
    case WM_VSCROLL: return OnVScroll(hwnd, wParam);
    case WM_CHAR:    return OnChar(hwnd, static_cast<WCHAR>(wParam));
    case WM_PASTE:   return OnPaste(hwnd);
    case WM_COMMAND: return OnCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
    default:         return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // clang-format on
}

int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    // Read when the window is made (RestoreLineSettings, RestoreSwitches).
    terminal.commandLine = commandLine;
    if (!InitInstance(hInstance, showCommand)) return 0;
    InitCommonControls();
    HACCEL accelerators = LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(ID_ACCEL));
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}
