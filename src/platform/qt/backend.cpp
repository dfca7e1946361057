// The Qt display backend's windows and waiting: builds a widget for each of the core's
// windows, mirrors the records' changes on them, and waits in Qt's event loop.
#include "platform/qt/backend.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProgressBar>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <climits>

#include "platform/qt/current.h"
#include "platform/qt/gdi.h"
#include "platform/qt/widgets.h"

namespace qtui {

QtBackend* g_backend = nullptr;

namespace {

// The window's first size, when the program leaves it to the system: a whole line of the
// terminal's 12-pixel fixed font (82 columns) and about 25 lines under the command bar.
const int kDefaultColumns = 82;
const int kDefaultLines = 25;
const LONG kTerminalFontHeight = -12;

RECT ToRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QSize DefaultFrameSize(const MainFrame& frame) {
    LOGFONTW terminalFont{};
    terminalFont.lfHeight = kTerminalFontHeight;
    terminalFont.lfWeight = FW_NORMAL;
    terminalFont.lfPitchAndFamily = FIXED_PITCH;
    const QFontMetrics metrics(FontOf(terminalFont));
    // The bar is not built yet: its height is that of its tallest part, a combo box.
    QComboBox combo;
    QMenuBar menuBar;
    menuBar.addMenu(QStringLiteral("&File"));
    const int bar = std::max(combo.sizeHint().height(), menuBar.sizeHint().height()) + 2;
    const int width = metrics.horizontalAdvance(QString(kDefaultColumns + 1, QLatin1Char('0'))) +
                      frame.ScrollBar()->sizeHint().width();
    return QSize(width, bar + kDefaultLines * metrics.height());
}

}  // namespace

// The end of a Wait: a precise timer of Qt's event loop. One object serves every wait (the
// loop waits at each tick), and its event needs no signal: it only marks the wait over.
class WaitDeadline final : public QObject {
public:
    void Start(int ms) {
        Stop();
        expired_ = false;
        id_ = startTimer(ms, Qt::PreciseTimer);
    }
    void Stop() {
        if (id_ != 0) killTimer(id_);
        id_ = 0;
    }
    bool Expired() const { return expired_; }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != id_) return;
        Stop();
        expired_ = true;
    }

private:
    int id_ = 0;
    bool expired_ = false;
};

void InputPosted() {
    if (g_backend) g_backend->InputPosted();
}

std::string DescribePort(int n) {
    return g_backend && g_backend->portDescriber ? g_backend->portDescriber(n) : std::string();
}

QtBackend::QtBackend() { g_backend = this; }

QtBackend::~QtBackend() {
    for (auto& [hwnd, widget] : widgets_) {
        if (hwnd->native == widget.data()) hwnd->native = nullptr;
        delete widget.data();  // null when its parent took it along
    }
    if (g_backend == this) g_backend = nullptr;
}

void QtBackend::InputPosted() {
    posted_ = true;
    if (!servingTimers_.empty()) servingTimers_.back()->start(0);
}

QWidget* QtBackend::Widget(HWND hwnd) const {
    auto it = widgets_.find(hwnd);
    return it == widgets_.end() ? nullptr : it->second.data();
}

// ---------------------------------------------------------------------------------------
// Windows

void QtBackend::WindowCreated(HWND hwnd) {
    QWidget* parent = Widget(hwnd->parent);
    QWidget* widget = nullptr;
    switch (hwnd->kind) {
        case WindowKind::TopLevel: {
            auto* frame = new MainFrame(hwnd);
            frame->resize(platform::IsDefault(hwnd->rect) ? DefaultFrameSize(*frame)
                                                          : ToQRect(hwnd->rect).size());
            if (hwnd->visible) {
                // A window created visible appears once its creation is through.
                QTimer::singleShot(0, frame, [this, hwnd] {
                    if (platform::IsLiveWindow(hwnd)) Show(hwnd);
                });
            }
            widget = frame;
            break;
        }
        case WindowKind::CommandBar:
            if (QWidget* view = ClientWidget(hwnd->parent))
                widget = new CommandBarWidget(hwnd, view);
            break;
        case WindowKind::ComboBox:
            if (dynamic_cast<DialogWidget*>(parent)) {
                widget = new ListWidget(hwnd, parent);
            } else if (parent) {
                widget = new ComboWidget(hwnd, parent);
            }
            break;
        case WindowKind::Edit:
            if (parent) widget = new EditWidget(hwnd, parent);
            break;
        case WindowKind::Dialog:
            widget = new DialogWidget(hwnd, parent ? parent->window() : nullptr);
            break;
        case WindowKind::Static:
            if (parent) widget = new StaticWidget(hwnd, parent);
            break;
        case WindowKind::Progress:
            // Over the view: the client widget of the main window is its parent.
            if (QWidget* view = ClientWidget(hwnd->parent)) {
                auto* bar = new QProgressBar(view);
                bar->setTextVisible(false);
                bar->setGeometry(ToQRect(hwnd->rect));
                widget = bar;
            }
            break;
        case WindowKind::Button:
            if (parent && platform::IsCheckBox(hwnd)) {
                widget = new CheckBoxWidget(hwnd, parent);
            } else if (parent) {
                auto* button = new ButtonWidget(hwnd, parent);
                if (auto* dialog = dynamic_cast<DialogWidget*>(parent);
                    dialog && (hwnd->exStyle & WS_EX_CAPTIONOKBTN)) {
                    dialog->AddCaptionButton(button);
                }
                widget = button;
            }
            break;
    }
    hwnd->native = widget;
    if (!widget) return;
    widgets_[hwnd] = widget;
    // Controls appear with their parent; the top-level windows when shown.
    if (hwnd->kind != WindowKind::TopLevel && hwnd->kind != WindowKind::Dialog) widget->show();
    if (hwnd->kind == WindowKind::ComboBox) {
        if (auto* bar = dynamic_cast<CommandBarWidget*>(parent)) bar->Rebuild();
    }
}

void QtBackend::WindowDestroyed(HWND hwnd) {
    auto it = widgets_.find(hwnd);
    if (it == widgets_.end()) return;
    QWidget* widget = it->second.data();
    widgets_.erase(it);
    hwnd->native = nullptr;
    delete widget;
}

void QtBackend::WindowChanged(HWND hwnd, platform::Change what) {
    QWidget* widget = Widget(hwnd);
    if (!widget) return;
    switch (what) {
        case platform::Change::Shown:
            Show(hwnd);
            break;
        case platform::Change::Position:
            Move(hwnd);
            break;
        case platform::Change::ScrollBar:
            if (auto* frame = dynamic_cast<MainFrame*>(widget)) frame->SyncScrollBar();
            break;
        case platform::Change::ComboItems:
            if (auto* combo = dynamic_cast<ComboWidget*>(widget)) combo->SyncItems();
            if (auto* list = dynamic_cast<ListWidget*>(widget)) list->SyncItems();
            break;
        case platform::Change::ComboSelection:
            if (auto* combo = dynamic_cast<ComboWidget*>(widget)) combo->SyncSelection();
            if (auto* list = dynamic_cast<ListWidget*>(widget)) list->SyncSelection();
            break;
        case platform::Change::Check:
            if (auto* box = dynamic_cast<CheckBoxWidget*>(widget)) box->SyncCheck();
            break;
        case platform::Change::Text:
            SyncText(hwnd);
            break;
        case platform::Change::Progress:
            if (auto* bar = dynamic_cast<QProgressBar*>(widget)) {
                bar->setRange(hwnd->progressLow, hwnd->progressHigh);
                bar->setValue(hwnd->progressPos);
            }
            break;
        case platform::Change::CommandBar:
            if (auto* bar = dynamic_cast<CommandBarWidget*>(widget)) bar->Rebuild();
            break;
        case platform::Change::MenuChecks:
            // The menu record may belong to any bar: every bar shows its own again.
            for (auto& [h, w] : widgets_) {
                if (auto* bar = dynamic_cast<CommandBarWidget*>(w.data())) bar->SyncChecks();
            }
            break;
    }
}

// A window's text as the record holds it now: a caption, a static's text, an edit's.
void QtBackend::SyncText(HWND hwnd) {
    QWidget* widget = Widget(hwnd);
    if (auto* edit = dynamic_cast<EditWidget*>(widget)) {
        edit->SyncText();
    } else if (auto* label = dynamic_cast<StaticWidget*>(widget)) {
        if ((hwnd->style & SS_TYPEMASK) != SS_ICON)
            label->setText(StaticText(hwnd->text, (hwnd->style & SS_NOPREFIX) != 0));
    } else if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        button->setText(StaticText(hwnd->text, false));
    } else if (widget && widget->isWindow()) {
        widget->setWindowTitle(ToQt(hwnd->text));
    }
}

void QtBackend::Show(HWND hwnd) {
    QWidget* widget = Widget(hwnd);
    if (!widget) return;
    widget->setVisible(hwnd->visible);
    if (hwnd->visible && widget->isWindow()) widget->activateWindow();
}

void QtBackend::Move(HWND hwnd) {
    QWidget* widget = Widget(hwnd);
    if (!widget || platform::IsDefault(hwnd->rect)) return;
    const QRect r = ToQRect(hwnd->rect);
    switch (hwnd->kind) {
        case WindowKind::TopLevel:
            // Positions are counted from the main window's client area, so a top-level window
            // takes only the size; where it sits is the window manager's business.
            widget->resize(r.size());
            break;
        case WindowKind::Dialog:
            // Dialog positions are taken relative to the main window's client area, the
            // device's screen.
            if (auto* dialog = dynamic_cast<DialogWidget*>(widget)) dialog->SetRecordSize(r.size());
            widget->setGeometry(QRect(ScreenOrigin() + r.topLeft(), widget->size()));
            break;
        default:
            widget->setGeometry(r);
            break;
    }
}

QPoint QtBackend::ScreenOrigin() const {
    QWidget* view = ClientWidget(platform::MainWindow());
    return view ? view->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
}

RECT QtBackend::ClientRect(HWND hwnd) {
    QWidget* widget = Widget(hwnd);
    if (!widget) return {0, 0, 0, 0};
    if (auto* frame = dynamic_cast<MainFrame*>(widget)) {
        const QSize view = frame->ViewSize(frame->size());
        return {0, 0, view.width(), view.height()};
    }
    return {0, 0, widget->width(), widget->height()};
}

RECT QtBackend::WindowRect(HWND hwnd) {
    QWidget* widget = Widget(hwnd);
    if (!widget) return {0, 0, 0, 0};
    // The window manager's frame is not the program's: a top-level window's rectangle is
    // what Qt shows inside it (for the main window: the view and its scroll bar).
    const QRect r(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return ToRect(r.translated(-ScreenOrigin()));
}

int QtBackend::CommandBarHeight(HWND bar) {
    QWidget* widget = Widget(bar);
    return widget ? widget->sizeHint().height() : 0;
}

void QtBackend::Invalidate(HWND hwnd, const RECT& rect, bool erase) {
    QWidget* widget = Widget(hwnd);
    if (auto* frame = dynamic_cast<MainFrame*>(widget)) {
        frame->View()->Invalidate(ToQRect(rect), erase);
    } else if (widget) {
        widget->update(ToQRect(rect));
    }
}

void QtBackend::Update(HWND hwnd) {
    if (auto* frame = dynamic_cast<MainFrame*>(Widget(hwnd))) frame->View()->PaintInvalid();
}

void QtBackend::Focus(HWND hwnd) {
    QWidget* widget = Widget(hwnd);
    if (auto* frame = dynamic_cast<MainFrame*>(widget)) widget = frame->View();
    if (widget) widget->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------
// Waiting

void QtBackend::Wait(int64_t timeoutMs, int port) {
    posted_ = false;
    if (timeoutMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    if (port >= 0) {
        if (!portNotice_ || portNotice_->socket() != port) {
            portNotice_ = std::make_unique<QSocketNotifier>(port, QSocketNotifier::Read);
            QObject::connect(portNotice_.get(), &QSocketNotifier::activated,
                             [this] { posted_ = true; });
        }
        portNotice_->setEnabled(true);
    }
    if (!deadline_) deadline_ = std::make_unique<WaitDeadline>();
    WaitDeadline& deadline = *deadline_;
    if (timeoutMs > 0) {
        deadline.Start(static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX)));
    } else {
        deadline.Stop();
    }
    // A Wait nested in this one (a dialog's loop run from an event handled here) ends
    // only on input or its own deadline; either ends this one too, a little early.
    while (!posted_ && !(timeoutMs > 0 && deadline.Expired())) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    deadline.Stop();
    // Level-triggered: left on, bytes not yet taken would wake every later wait.
    if (portNotice_) portNotice_->setEnabled(false);
}

void QtBackend::PollEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// ---------------------------------------------------------------------------------------

QWidget* WidgetOf(HWND hwnd) {
    return hwnd && platform::IsLiveWindow(hwnd) ? static_cast<QWidget*>(hwnd->native) : nullptr;
}

QWidget* ClientWidget(HWND hwnd) {
    auto* frame = dynamic_cast<MainFrame*>(WidgetOf(hwnd));
    return frame ? frame->View() : nullptr;
}

QScrollBar* ScrollBarOf(HWND hwnd) {
    auto* frame = dynamic_cast<MainFrame*>(WidgetOf(hwnd));
    return frame ? frame->ScrollBar() : nullptr;
}

QMenuBar* MenuBarOf(HWND bar) {
    auto* widget = dynamic_cast<CommandBarWidget*>(WidgetOf(bar));
    return widget ? widget->MenuBar() : nullptr;
}

}  // namespace qtui
