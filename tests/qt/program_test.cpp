// The program on the Qt backend: started as WinMain starts it, with a pseudo-terminal as
// COM1:, used through its real widgets (offscreen) the way a person would.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QActionGroup>
#include <QBackingStore>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "line/settings.h"
#include "pty.h"
#include "support/far_end.h"
#include "view/history.h"
#include "platform/qt/widgets.h"
#include "qt_harness.h"
#include "ui/commandbar.h"
#include "ui/resource_ids.h"

namespace {

// A copy of the terminal's history text, taken fresh at each call.
std::u16string History() { return std::u16string(terminal.history); }
// False whenever the tail is longer than the whole history, including any non-empty tail against
// an empty history.
bool HistoryEndsWith(const std::u16string& tail) {
    const std::u16string h = History();
    return h.size() >= tail.size() && h.compare(h.size() - tail.size(), tail.size(), tail) == 0;
}
bool HistoryHas(const std::u16string& text) { return History().find(text) != std::u16string::npos; }

// The main window's client widget, the terminal view that takes keys and paints the history.
QWidget* View() { return qtui::ClientWidget(terminal.hMainWnd); }
// Null when the handle has no widget or its widget is not a QComboBox.
QComboBox* ComboOf(HWND combo) { return dynamic_cast<QComboBox*>(qtui::WidgetOf(combo)); }
// Matches the full action text, mnemonic ampersand included. It returns nullptr when the command
// bar has no menu bar or no action matches.
QAction* MenuAction(const QString& text) {
    QMenuBar* bar = qtui::MenuBarOf(terminal.hCommandBar);
    if (!bar) return nullptr;
    for (QAction* a : bar->findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

// What the window shows of the widget: its pixels in the window's backing store, left there
// by the window's own paints (not a paint made for the picture, as grab() makes).
QImage Shown(QWidget* widget) {
    QPaintDevice* device = widget->backingStore()->paintDevice();
    // Returns an empty image when the backing store has no device or its device is not a QImage.
    // The comparisons then fail rather than read stray memory.
    if (!device || device->devType() != QInternal::Image) return {};
    const QImage& store = *static_cast<QImage*>(device);
    // Widget coordinates are device-independent while the store is in device pixels, so position
    // and size are scaled. At ratio 2, a 640×400 view at (0,30) becomes the store rectangle at
    // (0,60) sized 1280×800.
    const qreal ratio = store.devicePixelRatio();
    // The backing store covers the whole top-level window, so the widget's origin is mapped into
    // window coordinates first.
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return store
        .copy(QRect((QPointF(at) * ratio).toPoint(), (QSizeF(widget->size()) * ratio).toSize()))
        .convertToFormat(QImage::Format_RGB32);
}

// The user opens the box's list and clicks the entry.
void ChooseInList(QComboBox* box, int index) {
    // Opens the popup first so the list view has laid out its items and visualRect returns a real
    // position to click.
    box->showPopup();
    QAbstractItemView* list = box->view();
    const QRect item = list->visualRect(box->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
}

// Starts the program as WinMain does, up to its message loop.
class Started {
public:
    Started() {
        // Platform state and the global terminal state are reset before InitInstance, so each test
        // starts from the same blank program.
        platform::ResetPlatform();
        terminal = TerminalState{};
        // ok is true only when InitInstance returns nonzero.
        ok_ = InitInstance(TestInstance(), SW_SHOW) != 0;
        InitCommonControls();
        // The accelerator table is handed to every loop run below, so shortcut keys are translated
        // there.
        accel_ = LoadAcceleratorsW(TestInstance(), MAKEINTRESOURCEW(ID_ACCEL));
    }
    ~Started() {
        // The main window is destroyed only when the program has not already quit and the window
        // still lives. The loop then runs so the destruction's messages are handled before the
        // platform is reset.
        if (!quit_ && platform::IsLiveWindow(terminal.hMainWnd)) {
            DestroyWindow(terminal.hMainWnd);
            RunUntilIdle(accel_);
        }
        platform::ResetPlatform();
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool ok() const { return ok_; }
    HACCEL accel() const { return accel_; }
    // Runs the loop until nothing is left; false once the program quit.
    bool Run() {
        // Once RunUntilIdle reports the end, quit_ is set and code_ holds the exit code. Later
        // calls no longer run the loop and keep returning false.
        if (!quit_ && !RunUntilIdle(accel_, &code_)) quit_ = true;
        return !quit_;
    }
    // Runs until `done` holds. Unlike Run, it does not record a quit.
    bool RunFor(const std::function<bool()>& done) { return RunUntil(done, accel_); }
    // One timer tick now: the receive pump takes what waits.
    void Tick() {
        // Marks the timers due so the next run delivers their ticks at once, without waiting real
        // time.
        platform::MakeTimersDue();
        Run();
    }
    bool quit() const { return quit_; }
    int code() const { return code_; }

private:
    bool ok_ = false;
    bool quit_ = false;
    // -1 until the loop reports an exit code.
    int code_ = -1;
    HACCEL accel_ = nullptr;
};

// Each test gets a fresh pty as COM1 and a program started on it.
class QtProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pty member exists before the program starts, so the program finds COM1 when it opens
        // its port during start-up.
        ASSERT_TRUE(pty.ok());
        program = std::make_unique<Started>();
        ASSERT_TRUE(program->ok());
        // Waits for the view to be shown, then runs until idle so the start-up output is complete
        // before the history check.
        ASSERT_TRUE(program->RunFor([] { return View() && View()->isVisible(); }));
        ASSERT_TRUE(program->Run());
        ASSERT_TRUE(HistoryEndsWith(u"\nÖffne COM1: 8N1\rPort geöffnet.\r"));
    }
    // The program ends here, while the pty it has open still exists.
    void TearDown() override { program.reset(); }

    // Everything the far end got, up to the marker typed after it.
    std::vector<uint8_t> SentBefore(char marker) {
        // The marker letter is turned into its key code: 'z' gives Qt::Key_A + 25, which is
        // Qt::Key_Z. This works only for lowercase a to z, whose key codes are consecutive.
        QTest::keyClick(View(), static_cast<Qt::Key>(Qt::Key_A + (marker - 'a')));
        // FarEndBefore is given a runner that turns the program's loop until its arrival check
        // holds. The typed bytes and the marker can then be sent out while the far end waits for
        // them.
        return FarEndBefore(pty, marker, 0, [this](const std::function<bool()>& arrived) {
            program->RunFor(arrived);
        });
    }

    Pty pty{1};
    std::unique_ptr<Started> program;
};

TEST_F(QtProgramTest, KeysTypedIntoTheWindowReachTheFarEnd) {
    struct Row {
        const char* name;
        Qt::Key key;
        QString text;  // what the keyboard reports as typed
        Qt::KeyboardModifiers modifiers;
        std::vector<uint8_t> bytes;
    };
    // Each row is a key with the text the keyboard reports and the bytes the far end must get. An
    // empty list means nothing at all reaches the line.
    const Row rows[] = {
        {"letter", Qt::Key_A, "a", Qt::NoModifier, {0x61}},
        {"a umlaut", Qt::Key_Adiaeresis, QString(QChar(0xE4)), Qt::NoModifier, {0xE4}},
        {"euro sign: not on a Latin-1 line, nothing sent",
         static_cast<Qt::Key>(0x20AC),
         QString(QChar(0x20AC)),
         Qt::NoModifier,
         {}},
        {"en dash: nothing sent (it once sent 0x13, XOFF)",
         static_cast<Qt::Key>(0x2013),
         QString(QChar(0x2013)),
         Qt::NoModifier,
         {}},
        {"enter", Qt::Key_Return, "\r", Qt::NoModifier, {0x0D}},
        {"backspace", Qt::Key_Backspace, "\b", Qt::NoModifier, {0x08}},
        {"tab", Qt::Key_Tab, "\t", Qt::NoModifier, {0x09}},
        {"escape", Qt::Key_Escape, "\x1b", Qt::NoModifier, {0x1B}},
        {"ctrl c", Qt::Key_C, "c", Qt::ControlModifier, {0x03}},
        {"ctrl j is a line feed, never sent", Qt::Key_J, "j", Qt::ControlModifier, {}},
        {"arrow keys type nothing", Qt::Key_Left, "", Qt::NoModifier, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // sendKeyEvent carries the row's text explicitly, so keys without a Qt key code of their
        // own (the euro sign, the en dash) still arrive with that text.
        QTest::sendKeyEvent(QTest::Click, View(), r.key, r.text, r.modifiers);
        // The 'z' marker after each key bounds what is compared to the bytes of this row's key
        // alone.
        EXPECT_EQ(SentBefore('z'), r.bytes);
    }
}

TEST_F(QtProgramTest, ScrollKeysMoveTheView) {
    struct Row {
        const char* name;
        int32_t from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int32_t to;
    };
    // History lines run from 0, the oldest, to 199, the newest, and each row starts from its own
    // viewLine. Page Up shows that only the listed keys scroll.
    const Row rows[] = {
        {"home", 199, Qt::Key_Home, Qt::NoModifier, 0},
        {"end", 0, Qt::Key_End, Qt::NoModifier, 199},
        {"up", 199, Qt::Key_Up, Qt::NoModifier, 198},
        {"down", 100, Qt::Key_Down, Qt::NoModifier, 101},
        {"alt up stops at the oldest", 5, Qt::Key_Up, Qt::AltModifier, 0},
        {"alt down stops at the newest", 195, Qt::Key_Down, Qt::AltModifier, 199},
        {"page up is not a scroll key", 100, Qt::Key_PageUp, Qt::NoModifier, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        terminal.viewLine = r.from;
        QTest::keyClick(View(), r.key, r.modifiers);
        ASSERT_TRUE(program->Run());
        EXPECT_EQ(terminal.viewLine, r.to);
        if (r.to != r.from) {
            EXPECT_EQ(qtui::ScrollBarOf(terminal.hMainWnd)->value(), std::max(5, r.to));
        }
    }
}

TEST_F(QtProgramTest, TheScrollBarMovesTheView) {
    QScrollBar* bar = qtui::ScrollBarOf(terminal.hMainWnd);
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_EQ(bar->minimum(), 5);
    // The bar starts at its maximum, 200.
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), 200);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_TRUE(program->Run());
    // 200 − 191 = 9, so one page step moves the view by nine lines, and the view line follows the
    // bar's value.
    EXPECT_EQ(terminal.viewLine, 191);
    EXPECT_EQ(bar->value(), 191);
}

TEST_F(QtProgramTest, ChoosingASpeedReopensThePortAndAResizeRebuildsTheBar) {
    QComboBox* speed = ComboOf(terminal.hBaudCombo);
    ASSERT_TRUE(speed);
    // One entry per table speed plus the trailing "Other...", so index 12 is a table speed, 19200.
    ASSERT_EQ(speed->count(), kBaudRateCount + 1);  // the table's speeds, then Other...
    ASSERT_EQ(speed->itemText(12), QStringLiteral("19200 Baud"));
    ChooseInList(speed, 12);
    ASSERT_TRUE(program->RunFor([] {
        return terminal.baudRate == 19200 &&
               HistoryEndsWith(u"\r\n19200 Baud\nÖffne COM1: 8N1\rPort geöffnet.\r");
    })) << "history: "
        << QString::fromStdU16String(History()).toStdString();
    EXPECT_EQ(speed->currentText(), QStringLiteral("19200 Baud"));
    // The line itself runs at the new speed (an extra look at the device needs root).
    const int device = open(pty.Path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (device >= 0) {
        termios t{};
        ASSERT_EQ(tcgetattr(device, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
        close(device);
    }

    // Hex dump is turned on before the resize, so the rebuilt bar's menu can be checked for
    // keeping the check marks in force.
    MenuAction(QStringLiteral("do  &HexDump"))->trigger();
    ASSERT_TRUE(program->Run());
    ASSERT_EQ(terminal.hexDump, 1);
    // The old bar handle is kept: a different handle afterwards is how the rebuild is detected.
    const HWND oldBar = terminal.hCommandBar;
    QWidget* frame = qtui::WidgetOf(terminal.hMainWnd);
    // Growing the frame by 40×20 pixels is what leads to the rebuild that the wait below looks
    // for.
    frame->resize(frame->width() + 40, frame->height() + 20);
    ASSERT_TRUE(program->RunFor([&] {
        QComboBox* s = ComboOf(terminal.hBaudCombo);
        QComboBox* p = ComboOf(terminal.hPortCombo);
        return terminal.hCommandBar != oldBar && s && p &&
               s->currentText() == QStringLiteral("19200 Baud") &&
               p->currentText() == QStringLiteral("COM1:");
    })) << "the rebuilt boxes show the speed and port in force";
    EXPECT_EQ(terminal.baudRate, 19200u);
    EXPECT_TRUE(MenuAction(QStringLiteral("do  &HexDump"))->isChecked());
    EXPECT_FALSE(MenuAction(QStringLiteral("&Local Echo"))->isChecked());
    // The rebuilt bar spans the view's full width.
    EXPECT_EQ(qtui::WidgetOf(terminal.hCommandBar)->width(), View()->width());
}

TEST_F(QtProgramTest, HexDumpFromTheMenuGetsItsCheckMark) {
    QAction* hex = MenuAction(QStringLiteral("do  &HexDump"));
    ASSERT_TRUE(hex);
    hex->trigger();
    ASSERT_TRUE(program->Run());
    EXPECT_TRUE(hex->isChecked());
    EXPECT_EQ(terminal.hexDump, 1);
    ASSERT_TRUE(pty.Send("AB"));
    // Both bytes are queued before the tick, so one tick takes "AB" and shows it as the hex pairs
    // 41 and 42.
    ASSERT_TRUE(pty.WaitQueued(2));
    program->Tick();
    EXPECT_TRUE(HistoryEndsWith(u"41 42 "));
    hex->trigger();
    ASSERT_TRUE(program->Run());
    EXPECT_FALSE(hex->isChecked());
    EXPECT_EQ(terminal.hexDump, 0);
}

// Enter's three items are a radio group: one dot, on CR at first, moved by a choice.
TEST_F(QtProgramTest, EnterSendsIsARadioGroupInThePortMenu) {
    QAction* cr = MenuAction(QStringLiteral("Enter Sends &CR"));
    QAction* crlf = MenuAction(QStringLiteral("Enter Sends CR L&F"));
    ASSERT_TRUE(cr && crlf);
    ASSERT_TRUE(cr->actionGroup() && cr->actionGroup() == crlf->actionGroup());
    EXPECT_TRUE(cr->actionGroup()->isExclusive()) << "Qt draws such a group's mark as a dot";
    // CR is the one checked item at start.
    EXPECT_TRUE(cr->isChecked());
    crlf->trigger();
    ASSERT_TRUE(program->Run());
    EXPECT_FALSE(cr->isChecked());
    EXPECT_TRUE(crlf->isChecked());
    EXPECT_EQ(terminal.enterSends, static_cast<DWORD>(ENTER_CRLF));
}

TEST_F(QtProgramTest, ReceivedTextIsPaintedFromTheBottomUp) {
    // With the history cleared and the column at 0, the received text begins a fresh line on the
    // bottom band.
    ClearHistory();
    terminal.column = 0;
    ASSERT_TRUE(pty.Send("Hello, line"));
    // 11 is the length of "Hello, line".
    ASSERT_TRUE(pty.WaitQueued(11));
    program->Tick();
    ASSERT_TRUE(HistoryEndsWith(u"Hello, line"));
    const QImage first = View()->grab().toImage();
    const int h = terminal.lineHeight;
    const int bottom = first.height();
    const int bar = terminal.commandBarHeight;
    ASSERT_GT(h, 0);
    ASSERT_GT(bar, 0);
    // The expected picture: text in the bottom band, from bottom − h to bottom, and nothing from
    // the bar's bottom edge down to that band.
    EXPECT_GT(DarkPixels(first, bottom - h, bottom), 0) << "the text on the bottom band";
    EXPECT_EQ(DarkPixels(first, bar, bottom - h), 0) << "nothing between the bar and the text";

    // CR: the line moves up one band, the bottom band is empty.
    ASSERT_TRUE(pty.Send("\r"));
    ASSERT_TRUE(pty.WaitQueued(1));
    program->Tick();
    const QImage second = View()->grab().toImage();
    EXPECT_EQ(DarkPixels(second, bottom - h, bottom), 0);
    // The bottom band of the first picture equals the band one line height higher in the second,
    // so the CR moved the line up by exactly one lineHeight.
    EXPECT_EQ(second.copy(0, bottom - 2 * h, second.width(), h),
              first.copy(0, bottom - h, first.width(), h));
    EXPECT_EQ(DarkPixels(second, bar, bottom - 2 * h), 0);
}

// The history's lines are bands (platform/core/backend.h): an accent reaching over its line
// shows whole, over the line above (the ring of 'Å' in the 12-pixel DejaVu Sans Mono).
TEST_F(QtProgramTest, ReceivedLinesAreBandsWhoseAccentsShowWhole) {
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono")))
        GTEST_SKIP() << "how far 'Å' reaches over its line is known for DejaVu Sans Mono";
    ClearHistory();
    terminal.column = 0;
    // The bytes 0xC5 arrive as Latin-1, which the history check just below shows as 'Å'.
    ASSERT_TRUE(pty.Send("\xC5\xC5\xC5"));
    ASSERT_TRUE(pty.WaitQueued(3));
    program->Tick();
    ASSERT_TRUE(HistoryEndsWith(u"ÅÅÅ"));
    const QImage shown = View()->grab().toImage();
    const int h = terminal.lineHeight;
    const int bottom = shown.height();
    EXPECT_GT(DarkPixels(shown, bottom - h, bottom), 0);
    // Dark pixels in the band above the text line come from the ring of 'Å' reaching up out of its
    // own band.
    EXPECT_GT(DarkPixels(shown, bottom - 2 * h, bottom - h), 0) << "the ring over the line";
}

// The view keeps its pixels between paints and moves lines up as pixels, and puts bands
// together from glyph cells. Whatever a tick or a key did, the window must look exactly as
// a paint from scratch of the same history, with cells and with every glyph drawn:
// glyphs reaching into the next band ('Ö', 'Å' over the line, '_' and 'g' under it, 'Ö'
// right under '_'), empty lines, characters the font lacks (C1 units, which show the
// font's "missing" glyph) next to every other byte, wrapped lines, more lines than the window
// holds, scrolling back and forth, a window that grows. Also run with QT_SCALE_FACTOR=2,
// where each pixel of the view is two rows of its image.
TEST_F(QtProgramTest, KeptAndMovedPixelsShowWhatAFullPaintShows) {
    // Each step does exactly one thing: it receives text, sends a key, or grows the window. The
    // checks below then run after each of its ticks.
    struct Step {
        const char* name;
        std::string received;  // then one tick
        WPARAM key;            // or a key, when nothing is received (VK_PRIOR: ten times up)
        int taller = 0;        // or the window grows by this many pixels
        int ticks = 1;         // received again at each of this many ticks
    };
    const std::string many = [] {
        std::string s;
        for (int i = 0; i < 70; ++i)
            s += "line " + std::to_string(i) + (i % 3 ? " \xD6_g\r" : "\r");
        return s;
    }();
    // Every byte from the space on, 64 to a line: C1 units next to the soft hyphen and the
    // other Latin-1 characters.
    const std::string bytes = [] {
        // A CR follows whenever c % 64 == 63, including for the skipped 0x7F. The lines are
        // therefore 0x20–0x3F (32 bytes), 0x40–0x7E (63), 0x80–0xBF and 0xC0–0xFF (64 each).
        std::string s;
        for (int c = 0x20; c < 0x100; ++c) {
            if (c != 0x7F) s += static_cast<char>(c);
            if (c % 64 == 63) s += '\r';
        }
        return s;
    }();
    const Step steps[] = {
        {"a line grows on the bottom band", "\xD6" "ffne g\xC5_", 0},  // Ö: split for the escape
        {"it grows again", " more", 0},
        {"three lines end", "\r\xC5\xD6 two\rthird \xC4\xD6\xDC\rfourth_", 0},
        {"empty lines", "\r\r\r", 0},
        {"C1 bytes, which the font has no glyphs for", "C1 \x85\x9F end\r", 0},
        {"'\xD6' right under '_' and 'g', C1 bytes between accents and underscores",
         "__gg__ \x80\x9F\xC5_\r\xD6\xD6\xD6\xD6\xD6\xD6 \xD6\x85_g\r\xC4\x90\xD6_\r", 0},
        {"every byte from the space on", bytes, 0},
        {"a line wraps twice", std::string(170, 'W') + "\r", 0},
        {"more lines than the window holds", many, 0},
        {"one line up", "", VK_UP},
        {"ten lines up", "", VK_PRIOR},
        {"a line arrives while scrolled back", "late \xD6\r", 0},
        {"back to the newest line", "", VK_END},
        {"one line more", "last line _ \xD6\r", 0},
        {"a line at each tick, until the lines moved up twice the window's height",
         "tick \xD6_g\x85\r", 0, 0, 60},
        {"the window grows", "", 0, 37},
        {"a line after the resize", "after \xD6 g_\r", 0},
    };
    auto* view = dynamic_cast<qtui::TerminalView*>(View());
    ASSERT_NE(view, nullptr);
    // When the run sets a scale factor, the view's device pixel ratio must be that factor, or the
    // device-pixel comparisons below would test something else.
    if (const char* factor = getenv("QT_SCALE_FACTOR")) {
        ASSERT_EQ(view->devicePixelRatioF(), atof(factor)) << "the ratio the run asks for";
    }
    for (const Step& step : steps) {
        for (int tick = 0; tick < step.ticks; ++tick) {
            SCOPED_TRACE(std::string(step.name) + ", tick " + std::to_string(tick));
            // The height is taken before the step, so the check after it sees growth only from a
            // resize step.
            const int height = view->height();
            if (step.taller != 0) {
                QWidget* frame = qtui::WidgetOf(terminal.hMainWnd);
                frame->resize(frame->width(), frame->height() + step.taller);
            } else if (step.key == VK_PRIOR) {
                // VK_PRIOR stands for ten single VK_UP messages, not a page key.
                for (int i = 0; i < 10; ++i) SendMessageW(terminal.hMainWnd, WM_KEYDOWN, VK_UP, 0);
            } else if (step.key != 0) {
                SendMessageW(terminal.hMainWnd, WM_KEYDOWN, step.key, 0);
            } else {
                ASSERT_TRUE(pty.Send(step.received));
                ASSERT_TRUE(pty.WaitQueued(step.received.size()));
                program->Tick();
            }
            ASSERT_TRUE(program->Run());
            EXPECT_EQ(view->height(), height + step.taller);
            // kept is what the view paints from the pixels it holds. After ForgetPixels, fresh is
            // a paint from scratch, and the two must be identical.
            const QImage kept = view->grab().toImage();
            const QImage shown = Shown(view);
            view->ForgetPixels();
            const QImage fresh = view->grab().toImage();
            EXPECT_EQ(kept, fresh);
            // What the window shows, where the tick painted: a line that only grew repaints
            // the bottom band alone, and what of it reaches into the line above stays cut
            // there (as on the device) until the whole area is painted again.
            const bool grew =
                !step.received.empty() && step.received.find('\r') == std::string::npos;
            // Only a step that lengthened a line without a CR limits the window comparison to the
            // bottom band, scaled to device pixels. For example, height 400, lineHeight 14 and
            // ratio 2 give from = 772. Any other step compares from row 0.
            const int from =
                grew ? qRound((view->height() - terminal.lineHeight) * fresh.devicePixelRatio())
                     : 0;
            // Converted to the same RGB32 format that Shown returns, so the pixel comparison does
            // not differ by format alone.
            const QImage freshRows = fresh.convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(shown.copy(0, from, shown.width(), shown.height() - from),
                      freshRows.copy(0, from, freshRows.width(), freshRows.height() - from))
                << "what the window shows";
            // Glyph cells are switched off for one repaint from scratch and back on before
            // anything can fail, so later steps are drawn with cells again.
            qtui::UseGlyphCells(false);
            view->ForgetPixels();
            const QImage drawn = view->grab().toImage();
            qtui::UseGlyphCells(true);
            EXPECT_EQ(kept, drawn) << "glyph cells against every glyph drawn";
            // The command bar's height is scaled to image rows. Below it there must be some dark
            // pixels, so the history really is drawn.
            const int barRows = qRound(terminal.commandBarHeight * fresh.devicePixelRatio());
            EXPECT_GT(DarkPixels(fresh, barRows, fresh.height()), 0);
        }
    }
}

TEST_F(QtProgramTest, NewLogfileAsksForTheFileWhileTheLineIsServed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.filePath(QStringLiteral("capture"));
    QString title;
    bool sent = false, done = false;
    // The first call only sends data. Later calls wait until that data shows in the history while
    // the file dialog is still modal, which proves the line is served during it.
    Watch(View(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return false;
        if (!sent) {
            sent = pty.Send("during the dialog");
            return false;
        }
        if (!HistoryHas(u"during the dialog")) return false;
        // "fileNameEdit" is the file-name editor of Qt's widget-based file dialog. The callback
        // waits until it exists.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) return false;
        title = dialog->windowTitle();
        name->setText(chosen);  // typed by the user
        static_cast<QDialog*>(dialog)->accept();
        done = true;
        return true;
    });
    MenuAction(QStringLiteral("&New Logfile"))->trigger();
    // Waits for the dialog's own accept and its closing, then runs once more so the log file's
    // opening and its history line are done.
    ASSERT_TRUE(program->RunFor([&] { return done && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(program->Run());
    EXPECT_EQ(title, QStringLiteral("Select LogFile"));
    // The program adds ".log" to the chosen name, in both the history line and the created file.
    const std::u16string path = (chosen + QStringLiteral(".log")).toStdU16String();
    EXPECT_TRUE(HistoryEndsWith(u"\r\nNew Logfile = " + path));
    EXPECT_TRUE(QFile::exists(chosen + QStringLiteral(".log")));
}

// Send Text File: the file chosen in the open dialog, then the line-end box ticked (or not)
// with the mouse and Send clicked; the far end gets the file's bytes, its line ends as
// Enter's (CR) only when ticked. The box shows the last choice the next time.
TEST_F(QtProgramTest, SendTextFileSendsLineEndsAsEntersOnlyWhenTheBoxIsTicked) {
    struct Row {
        const char* name;
        bool tick;
        bool shown;  // the box's tick when the dialog opens
        std::string sent;
    };
    // The file mixes all three line ends: CR LF, a lone LF and a lone CR. Ticked, each becomes a
    // single CR, 9 bytes becoming 8.
    const std::string file = "a\r\nb\nc\rd\r";
    // The third row relies on the second: the ticked box is remembered and shown ticked the next
    // time.
    const Row rows[] = {
        {"left unticked: as they are", false, false, file},
        {"ticked: as Enter's", true, false, "a\rb\rc\rd\r"},
        {"shown ticked, clicked to untick", false, true, file},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("send.txt"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(file.data(), static_cast<qint64>(file.size())),
              static_cast<qint64>(file.size()));
    out.close();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // shown starts as the opposite of what the row expects, so a watcher that never reached
        // the box fails the check.
        bool shown = !r.shown, done = false;
        QString label;
        Watch(View(), [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // The open dialog is accepted and false returned, so the same callback handles the
            // send dialog that follows.
            if (auto* open = qobject_cast<QFileDialog*>(modal)) {
                auto* name = open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name) return false;
                name->setText(path);  // typed by the user
                static_cast<QDialog*>(open)->accept();
                return false;
            }
            if (!modal) return false;
            QCheckBox* box = modal->findChild<QCheckBox*>();
            // Without a check box the failure is recorded and the dialog closed with Escape, so
            // the loop below does not wait on it.
            if (!box) {
                ADD_FAILURE() << "the dialog has no check box";
                QTest::keyClick(modal, Qt::Key_Escape);
                done = true;
                return true;
            }
            label = box->text();
            shown = box->isChecked();
            if (box->isChecked() != r.tick) QTest::mouseClick(box, Qt::LeftButton);
            for (QPushButton* b : modal->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Send")) QTest::mouseClick(b, Qt::LeftButton);
            done = true;
            return true;
        });
        MenuAction(QStringLiteral("Send &Text File..."))->trigger();
        ASSERT_TRUE(program->RunFor([&] { return done && !QApplication::activeModalWidget(); }));
        EXPECT_EQ(label, QStringLiteral("Send line ends as Enter sends them"));
        EXPECT_EQ(shown, r.shown);
        EXPECT_EQ(SentBefore('z'), std::vector<uint8_t>(r.sent.begin(), r.sent.end()));
        // The history reports the number of bytes sent, for example 8 for the ticked row.
        EXPECT_TRUE(HistoryHas(u"Datei gesendet: " + QString::number(r.sent.size()).toStdU16String()));
    }
}

TEST_F(QtProgramTest, AboutBoxOpensCentredKeepsTheLineServedAndClosesWithOk) {
    struct Row {
        const char* name;
        std::function<void()> open;
    };
    const Row rows[] = {
        {"from the Help menu", [] { MenuAction(QStringLiteral("&About"))->trigger(); }},
        {"with Alt+?", [] { QTest::keyClick(View(), '?', Qt::AltModifier); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ClearHistory();
        QString title;
        QStringList texts;
        // offCentre starts far off, so a box that was never measured fails the centring checks.
        QPoint offCentre(99, 99);
        bool sent = false;
        bool servedWhileOpen = false;
        Watch(View(), [&] {
            // The box is found through the platform's active dialog rather than Qt's modal widget.
            QWidget* dialog = qtui::WidgetOf(platform::ActiveDialog());
            if (!dialog || !dialog->isVisible()) return false;
            if (!sent) {
                // The far end goes on talking while the box is open.
                sent = pty.Send("during the box");
                return false;
            }
            if (!HistoryHas(u"during the box")) return false;
            servedWhileOpen = true;
            title = dialog->windowTitle();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (!label->text().isEmpty()) texts << label->text();
            // The box's centre is compared with the centre of the view in global coordinates. One
            // pixel either way is allowed, as halving an odd size rounds.
            const QRect client(View()->mapToGlobal(QPoint(0, 0)), View()->size());
            offCentre = dialog->geometry().center() - client.center();
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("OK")) QTest::mouseClick(b, Qt::LeftButton);
            return true;
        });
        r.open();
        ASSERT_TRUE(program->RunFor([&] { return servedWhileOpen && !platform::ActiveDialog(); }));
        EXPECT_EQ(title, QStringLiteral("About Kavlon"));
        EXPECT_EQ(texts, (QStringList{"Kavlon,  Version 1.0", "V.24 Terminal für HP Jornada 710"}));
        EXPECT_LE(std::abs(offCentre.x()), 1);
        EXPECT_LE(std::abs(offCentre.y()), 1);
        EXPECT_TRUE(platform::IsLiveWindow(terminal.hMainWnd));
    }
}

TEST(QtProgramStart, AltXOrTheCloseButtonEndWinMainWithCodeZero) {
    struct Row {
        const char* name;
        std::function<void(QWidget* view)> end;
    };
    const Row rows[] = {
        {"alt x", [](QWidget* view) { QTest::keyClick(view, Qt::Key_X, Qt::AltModifier); }},
        {"close button", [](QWidget* view) { view->window()->close(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row runs WinMain from the start on a fresh pty and fresh state, without the
        // fixture.
        Pty pty(1);
        ASSERT_TRUE(pty.ok());
        platform::ResetPlatform();
        terminal = TerminalState{};
        bool ended = false;
        Watch(qApp, [&] {
            QWidget* view = View();
            if (!view || !view->isVisible()) return false;
            // The watcher ends the program from inside WinMain's own loop, once the view is shown.
            r.end(view);
            ended = true;
            return true;
        });
        // An empty, writable command line.
        WCHAR commandLine[] = u"";
        EXPECT_EQ(WinMain(TestInstance(), nullptr, commandLine, SW_SHOW), 0);
        EXPECT_TRUE(ended);
        EXPECT_FALSE(platform::IsLiveWindow(terminal.hMainWnd));
        EXPECT_EQ(terminal.hPort, INVALID_HANDLE_VALUE) << "the port is closed on the way out";
        platform::ResetPlatform();
    }
}

TEST(QtProgramStart, WithoutADeviceTheErrorBoxIsShownAndTheProgramRunsOn) {
    // COM1 is pointed at a path that does not exist, so opening the port fails at start-up.
    setenv("KAVLON_COM1", "/nonexistent/kavlon-absent-port", 1);
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The warning box comes up during the Started constructor, so the watcher must be in place
    // before it. The checks right after construction then see what the watcher recorded.
    Watch(qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return false;
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        // Clicking OK lets start-up go on after the failed open.
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    {
        Started program;
        ASSERT_TRUE(program.ok());
        EXPECT_EQ(text, QStringLiteral("Kann COM Port nicht öffnen"));
        EXPECT_EQ(caption, QStringLiteral("COM Port Fehler"));
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_TRUE(HistoryHas(u"\nÖffne COM1: ...Fehler!\r"));
        ASSERT_TRUE(program.RunFor([] { return View() && View()->isVisible(); }));
        // A key typed and a tick with no port open must leave the window alive.
        QTest::keyClick(View(), Qt::Key_A);  // typing with no port: nothing breaks
        program.Tick();
        EXPECT_TRUE(platform::IsLiveWindow(terminal.hMainWnd));
    }
    // Unset so later tests open COM1 as usual.
    unsetenv("KAVLON_COM1");
}

// ---------------------------------------------------------------------------------------
// The demo device

std::string DemoDevice() {
    // The script is found relative to this source file's directory, taken from __FILE__ up to its
    // last '/'.
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/../../tools/demo_device.py";
}

// The demo device as a child process; its first output line is the device path.
class DemoProcess {
public:
    DemoProcess() {
        // The child's standard output goes into the pipe, and the parent keeps only the read end.
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::string script = DemoDevice();
            // Runs the demo script with a 0.2 period. If python3 cannot be started, the child ends
            // with code 127.
            execlp("python3", "python3", script.c_str(), "--period", "0.2",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* from = fdopen(out[0], "r");
        char line[256] = {};
        // Only the first line is read, the device path, with its trailing CR or LF removed. If
        // nothing comes, path_ stays empty.
        if (from && fgets(line, sizeof line, from)) {
            path_ = line;
            while (!path_.empty() && (path_.back() == '\n' || path_.back() == '\r'))
                path_.pop_back();
        }
        if (from) fclose(from);
    }
    ~DemoProcess() {
        // The child is stopped with SIGTERM and then waited for, so no zombie is left.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;
    const std::string& path() const { return path_; }

private:
    pid_t pid_ = -1;
    std::string path_;
};

TEST(QtDemoDevice, SendsReadingsAndEchoesWhatIsTyped) {
    // Skipped when the script cannot be read or python3 will not run.
    if (access(DemoDevice().c_str(), R_OK) != 0 || system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 or the demo device is not available";
    DemoProcess demo;
    // The first line must be a path under /dev/, which is then given to the program as COM1.
    ASSERT_EQ(demo.path().rfind("/dev/", 0), 0u) << "path line: " << demo.path();
    setenv("KAVLON_COM1", demo.path().c_str(), 1);
    {
        Started program;
        ASSERT_TRUE(program.ok());
        ASSERT_TRUE(program.RunFor([] { return View() && View()->isVisible(); }));
        ASSERT_TRUE(HistoryHas(u"Port geöffnet."));
        QTest::keyClicks(View(), QStringLiteral("hi"));
        QTest::keyClick(View(), Qt::Key_Return);
        // Waits until both the typed "hi" has come back and a reading ending in " mA" has been
        // received.
        EXPECT_TRUE(program.RunFor([] { return HistoryHas(u"hi\r") && HistoryHas(u" mA\r"); }))
            << QString::fromStdU16String(History()).toStdString();
        EXPECT_TRUE(HistoryHas(u"T=")) << "a line of readings";
    }
    unsetenv("KAVLON_COM1");
}

}  // namespace
