// The kavlon program: a Qt application with the Qt display backend, running WinMain.
//
// KAVLON_SCREENSHOT=path (with KAVLON_SCREENSHOT_DELAY_MS, default 3000) saves a picture
// of the main window after that delay and then closes it, for the documentation.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdlib>

#include "platform/core/core.h"
#include "platform/qt/backend.h"
#include "ui/resources/resources.h"

namespace {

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

// Stands for the program's module; the program only passes it back to the platform.
char g_module;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavlon"));
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    qtui::QtBackend backend;
    platform::SetBackend(&backend);
    ArrangeScreenshot();
    WCHAR commandLine[] = u"";
    const int code = WinMain(reinterpret_cast<HINSTANCE>(&g_module), nullptr, commandLine, SW_SHOW);
    platform::SetBackend(nullptr);
    return code;
}
