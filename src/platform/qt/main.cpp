// The kavlon program: a Qt application with the Qt display backend, running WinMain.
//
// KAVLON_SCREENSHOT=path (with KAVLON_SCREENSHOT_DELAY_MS, default 3000) saves a picture
// of the main window after that delay and then closes it, for the documentation.
#include <QApplication>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/core.h"
#include "platform/core/errors.h"
#include "platform/qt/backend.h"
#include "platform/startup/startup.h"
#include "ui/resources/resources.h"

namespace {

const char kAbout[] =
    "Kavlon: a serial-line (V.24) terminal with one text view and a command bar. It opens\n"
    "COM1: to COM4: at one of 17 speeds (75 to 115200 baud), 8N1, and shows what arrives\n"
    "as text or as a hex dump; what you type goes to the port; received bytes can be\n"
    "captured to a log file. kavlon-term is the same program in a text terminal.\n";

void ArrangeScreenshot() {
    const char* path = std::getenv("KAVLON_SCREENSHOT");
    if (!path || !*path) return;
    const char* delay = std::getenv("KAVLON_SCREENSHOT_DELAY_MS");
    const int ms = delay ? std::atoi(delay) : 3000;
    const QString file = QString::fromLocal8Bit(path);
    QTimer::singleShot(ms, qApp, [file] {
        HWND main = platform::MainWindow();
        if (QWidget* frame = qtui::WidgetOf(main)) frame->grab().save(file);
        platform::CloseRequested(main);
        qtui::InputPosted();
    });
}

// Qt aborts the process when it finds no display; a user without one is told where to go.
// A platform chosen on the command line (-platform offscreen) counts as a display.
bool HasDisplay(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return true;
        }
    }
    return false;
}

// Stands for the program's module; the program only passes it back to the platform.
char g_module;

}  // namespace

int main(int argc, char** argv) {
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    // --help and --version need no display.
    if (int code = startup::AnswerOptions(argc, argv, "kavlon", kAbout, false); code >= 0) {
        return code;
    }
    if (!HasDisplay(argc, argv)) {
        std::fprintf(stderr,
                     "kavlon: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not "
                     "set); kavlon-term runs Kavlon in this terminal.\n");
        return 1;
    }
    QApplication app(argc, argv);
    // What Qt left of the command line is ours: anything there is an unknown option.
    if (int code = startup::AnswerOptions(argc, argv, "kavlon", kAbout, true); code >= 0) {
        return code;
    }
    QApplication::setApplicationName(QStringLiteral("Kavlon"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kavlon.Kavlon"));
    qtui::QtBackend backend;
    // The port box tells which device each port stands for when its list opens.
    backend.portDescriber = [](int n) { return startup::DescribePort(n); };
    // A message box after a failed open shows why it failed as its details.
    backend.detailsSource = [] { return platform::FailureDetail(); };
    platform::SetBackend(&backend);

    // Ctrl+C, kill and logging out close the main window as its close button does; a
    // message box or save dialog open then (the start-up box of a port that failed, say)
    // ends first, so that the close is taken.
    std::unique_ptr<QSocketNotifier> closing;
    if (startup::CatchClosingSignals()) {
        closing = std::make_unique<QSocketNotifier>(startup::ClosingFd(), QSocketNotifier::Read);
        QObject::connect(closing.get(), &QSocketNotifier::activated, [&backend] {
            if (!startup::CloseMainWindowOnSignal()) return;
            backend.EndModals();
            qtui::InputPosted();
        });
    }

    ArrangeScreenshot();
    WCHAR commandLine[] = u"";
    const int code = WinMain(reinterpret_cast<HINSTANCE>(&g_module), nullptr, commandLine, SW_SHOW);
    platform::SetBackend(nullptr);
    return code;
}
