// The kavlon-term program: the program's WinMain in a text terminal, on the terminal backend.
// It ends with the program (Exit, Alt+x, or SIGINT, SIGTERM, SIGHUP through WM_DESTROY) and
// gives the terminal back as it found it.
#include <cstdio>
#include <string>

#include "platform/core/core.h"
#include "platform/term/backend.h"
#include "platform/term/terminal.h"

namespace {

// Stands for the program's module; the program only passes it back to the platform.
char g_module;

}  // namespace

int main() {
    termui::Terminal terminal;
    std::string error;
    if (!terminal.Open(&error)) {
        std::fprintf(stderr, "kavlon-term: %s\n", error.c_str());
        return 1;
    }
    termui::TermBackend backend(terminal);
    platform::SetBackend(&backend);
    WCHAR commandLine[] = u"";
    const int code = WinMain(reinterpret_cast<HINSTANCE>(&g_module), nullptr, commandLine, SW_SHOW);
    platform::SetBackend(nullptr);
    terminal.Close();
    return code;
}
