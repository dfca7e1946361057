// The yardstick for Kavlon at rest: a Qt application with one plain window of about
// Kavlon's size and a 36 ms timer whose slot does nothing. What it costs while nothing
// happens (the event loop waking for the timer, the display connection) is the least a
// Qt program that ticks at Kavlon's period can cost; bench/load/loadbench.py runs it at
// the idle pace next to Kavlon, on an X server of its own.
//
// It prints nothing and ends when its window is closed or on SIGTERM (left at the
// default action, so that no signal notifier joins the event loop). Qt's own options
// apply, e.g. -geometry 700x400 for another window size.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

// Kavlon's main window at its default 82 x 25 characters of its 12 px terminal font with
// its command bar and scroll bar, as Xvfb with Debian's fonts shows it.
const int kWidth = 613;
const int kHeight = 374;

// Kavlon's tick. Kavlon waits for its next timer with a precise Qt timer, so this one is
// precise too: both wake at the period, not at a coarse timer's rounded moments.
const int kPeriodMs = 36;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("kavlon_idle_window"));
    window.resize(kWidth, kHeight);
    window.show();

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(kPeriodMs);
    return QApplication::exec();
}
