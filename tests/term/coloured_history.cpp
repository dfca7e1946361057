// kavlon-term with lines in colours and text past Latin-1 in its history from the start, put
// there as the receive pump appends them (AppendHistoryColoured), for the tests in tmux of
// what the terminal shows of them. Otherwise the program as kavlon-term runs it.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/state.h"
#include "platform/core/core.h"
#include "platform/term/backend.h"
#include "platform/term/terminal.h"
#include "ui/resource_ids.h"
#include "ui/resources/resources.h"
#include "view/colours.h"
#include "view/history.h"

namespace {
char g_module;
}  // namespace

int main() {
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    termui::Terminal screen;
    std::string error;
    if (!screen.Open(&error)) {
        std::fprintf(stderr, "coloured_history: %s\n", error.c_str());
        return 1;
    }
    termui::TermBackend backend(screen);
    platform::SetBackend(&backend);
    static WCHAR noOptions[1] = {0};
    terminal.commandLine = noOptions;
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(&g_module);
    if (!InitInstance(instance, SW_SHOW)) return 1;
    InitCommonControls();
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(ID_ACCEL));

    // Row "colours": red, the view's own, white on blue, orange (no colour of the sixteen).
    AppendHistoryColoured(u"red", InternColours(RGB(205, 0, 0), CLR_INVALID));
    AppendHistoryColoured(u" own ", COLOURS_DEFAULT);
    AppendHistoryColoured(u"on blue", InternColours(RGB(255, 255, 255), RGB(0, 0, 238)));
    AppendHistoryColoured(u" ", COLOURS_DEFAULT);
    AppendHistoryColoured(u"orange\r", InternColours(RGB(255, 128, 0), CLR_INVALID));
    AppendHistory(u"\u041F\u0440\u0438\u0432\u0435\u0442 \u03B1\u03B2\u03B3 \u2500\r");
    AppendHistory(u"C1[\u0085] CJK[\u4E2D] pair[\U0001F600] c\u030C bidi[\u202E]\r");
    InvalidateRect(terminal.hMainWnd, nullptr, TRUE);

    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    platform::SetBackend(nullptr);
    screen.Close();
    return static_cast<int>(msg.wParam);
}
