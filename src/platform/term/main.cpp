// The kavlon-term program: the program's WinMain in a text terminal, on the terminal backend.
// It ends with the program (Exit, Alt+x, or SIGINT, SIGTERM, SIGHUP through WM_DESTROY) and
// gives the terminal back as it found it.
#include <cstdio>
#include <string>

#include "platform/core/core.h"
#include "platform/startup/startup.h"
#include "platform/term/backend.h"
#include "platform/term/terminal.h"
#include "ui/resources/resources.h"

namespace {

// Around the product's description in the help text.
const char kBeforeBlurb[] =
    "kavlon-term runs Kavlon in a text terminal (a console, a terminal emulator, an SSH\n"
    "session).\n\n";
const char kAfterBlurb[] =
    "\nF10, or Alt with F, L or H, opens the menus, whose arrows walk on to the speed and\n"
    "port boxes; Alt+x ends it. Up and Down scroll (with Alt ten lines), Home and End go\n"
    "to either end.\n";

// Stands for the program's module; the program only passes it back to the platform.
char g_module;

}  // namespace

int main(int argc, char** argv) {
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    const std::string about = kBeforeBlurb + std::string(startup::ProductBlurb()) + kAfterBlurb;
    // Answered and checked before the terminal is touched.
    std::u16string options;
    if (int code = startup::AnswerOptions(argc, argv, "kavlon-term", about, &options); code >= 0) {
        return code;
    }
    // Ctrl+C is a key here; kill and a dropped session close the program as Exit does.
    const bool closing = startup::CatchClosingSignals();
    termui::Terminal terminal;
    std::string error;
    if (!terminal.Open(&error)) {
        std::fprintf(stderr, "kavlon-term: %s\n", error.c_str());
        return 1;
    }
    termui::TermBackend backend(terminal);
    if (closing) {
        backend.CloseOnReadable(startup::ClosingFd(), [] { startup::CloseMainWindowOnSignal(); });
    }
    platform::SetBackend(&backend);
    const int code = WinMain(reinterpret_cast<HINSTANCE>(&g_module), nullptr, options.data(), SW_SHOW);
    platform::SetBackend(nullptr);
    terminal.Close();
    return code;
}
