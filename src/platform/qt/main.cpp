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
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/core/core.h"
#include "platform/core/errors.h"
#include "platform/qt/backend.h"
#include "platform/startup/startup.h"
#include "ui/resources/resources.h"

namespace {

// After the product's description in the help text.
const char kAfterBlurb[] = "kavlon-term is the same program in a text terminal.\n";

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

// Qt's own command-line options, which QGuiApplication, QApplication and the xcb platform
// take out of argv; `takesValue`: the next argument is the option's value ("-style=x"
// carries its own). Qt accepts each with one dash or two.
struct QtOption {
    const char* name;
    bool takesValue;
};
const QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},     {"qwindowgeometry", true},    {"qwindowicon", true},
    {"qwindowtitle", true}, {"session", true},          {"style", true},
    {"stylesheet", true}, {"qmljsdebugger", true},      {"reverse", false},
    {"widgetcount", false}, {"testability", false},
    // the xcb platform's
    {"display", true},    {"geometry", true},           {"title", true},
    {"icon", true},       {"name", true},               {"visual", true},
    {"sync", false},      {"nograb", false},            {"dograb", false},
};

// argv without Qt's options: what the start-up code judges before Qt starts, so that an
// unknown option is told as such with or without a display.
std::vector<char*> OwnArguments(int argc, char** argv) {
    std::vector<char*> own{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) arg.erase(0, 1);
        const size_t equals = arg.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) arg.erase(equals);
        const QtOption* found = nullptr;
        for (const QtOption& option : kQtOptions) {
            if (arg == std::string("-") + option.name) found = &option;
        }
        if (found == nullptr) {
            own.push_back(argv[i]);
        } else if (found->takesValue && !inlineValue) {
            ++i;  // its value
        }
    }
    own.push_back(nullptr);
    return own;
}

// Qt ends the process with an abort when the display it was given cannot be reached (no
// server there, access refused): it reports that as a fatal message while QApplication is
// made. While it is made, its messages are held here; a fatal one becomes one line naming
// kavlon-term and exit code 1, and the others are passed on once it stands.
struct HeldMessage {
    QtMsgType type;
    QString text;
    std::string category;
    const char* file;  // Qt's own static texts
    int line;
    const char* function;
};
struct QtStart {
    QtMessageHandler before = nullptr;
    std::vector<HeldMessage> held;
} g_qtStart;

std::string DisplayNamed() {
    std::string named;
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        // Written on stderr, a terminal most likely: control bytes are escaped (here and in
        // Qt's word on it, which names the display).
        named += (named.empty() ? "" : ", ") + std::string(name) + "=" +
                 platform::EscapeControls(value);
    }
    return named;
}

void HoldQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        g_qtStart.held.push_back({type, text, context.category ? context.category : "",
                                  context.file, context.line, context.function});
        return;
    }
    // Qt's first word on it, such as "could not connect to display :99".
    std::string why;
    for (const HeldMessage& m : g_qtStart.held) {
        if (why.empty() && m.category.rfind("qt.qpa", 0) == 0)
            why = m.text.section(QLatin1Char('\n'), 0, 0).toStdString();
    }
    std::fprintf(stderr,
                 "kavlon: the display cannot be reached (%s%s%s); kavlon-term runs Kavlon in "
                 "this terminal.\n",
                 DisplayNamed().c_str(), why.empty() ? "" : ": ",
                 platform::EscapeControls(why).c_str());
    _exit(1);  // inside QApplication's constructor: nothing of ours to tidy yet
}

void HoldQtMessages() { g_qtStart.before = qInstallMessageHandler(HoldQtMessage); }

void PassOnQtMessages() {
    qInstallMessageHandler(g_qtStart.before);
    for (const HeldMessage& m : g_qtStart.held) {
        const QMessageLogContext context(m.file, m.line, m.function, m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
    g_qtStart.held.clear();
}

// Stands for the program's module; the program only passes it back to the platform.
char g_module;

}  // namespace

int main(int argc, char** argv) {
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    const std::string about = std::string(startup::ProductBlurb()) + kAfterBlurb;
    // --help, --version, an unknown option and a bad value need no display.
    std::vector<char*> own = OwnArguments(argc, argv);
    const int ownCount = static_cast<int>(own.size()) - 1;
    if (int code = startup::AnswerOptions(ownCount, own.data(), "kavlon", about, nullptr);
        code >= 0) {
        return code;
    }
    if (!HasDisplay(argc, argv)) {
        std::fprintf(stderr,
                     "kavlon: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not "
                     "set); kavlon-term runs Kavlon in this terminal.\n");
        return 1;
    }
    HoldQtMessages();
    QApplication app(argc, argv);
    PassOnQtMessages();
    // What Qt left of the command line is ours: the program's options, for WinMain.
    std::u16string options;
    if (int code = startup::AnswerOptions(argc, argv, "kavlon", about, &options); code >= 0) {
        return code;
    }
    QApplication::setApplicationName(QStringLiteral("Kavlon"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kavlon.Kavlon"));
    qtui::QtBackend backend;
    // The port box tells which device each port stands for when its list opens.
    backend.portDescriber = [](int n) { return startup::DescribePort(n); };
    // The message box that follows a failed open shows why it failed as its details; a
    // later box has none (the detail is taken once, and dropped as the program moves on).
    backend.detailsSource = [] { return platform::TakeFailureDetail(); };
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
    const int code = WinMain(reinterpret_cast<HINSTANCE>(&g_module), nullptr, options.data(), SW_SHOW);
    platform::SetBackend(nullptr);
    return code;
}
