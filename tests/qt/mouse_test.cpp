// The mouse and the clipboards over the program's text view, on the Qt backend: the wheel
// scrolls, the left button selects what is shown, copies go to the clipboard and the
// primary selection, and pastes are typed to a pseudo-terminal as COM1:.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cstring>
#include <string>
#include <vector>

#include "platform/qt/gdi.h"
#include "program_harness.h"
#include "pty.h"
#include "support/far_end.h"
#include "view/colours.h"
#include "view/history.h"

namespace {

// The selection's highlight over white.
const QRgb kHighlight = qRgb(170, 204, 255);

// Takes the advance of 'M' in the view's font as the width of one unit, and At and On multiply it
// by a unit index. Unit 6 therefore lies six advances from the view's left edge, which holds only
// while every shown unit has that same advance.
qreal UnitWidth() {
    return QFontMetricsF(qtui::FontOf(terminal.hFont)).horizontalAdvance(QLatin1Char('M'));
}
// The boundary before unit `unit` of band `row` (0: the bottom band), half-way down it.
QPoint At(int row, int unit) {
    const int h = terminal.lineHeight;
    // Bands count up from the view's bottom edge. For a view 400 pixels high with bands of 20,
    // band 2 spans y 340 to 360, and this gives y = 400 − 40 − 10 = 350, half-way down it. Being
    // on a unit boundary, the x decides where a drag starts or ends.
    return QPoint(qRound(unit * UnitWidth()), View()->height() - row * h - h / 2);
}
// The middle of unit `unit` of band `row`.
QPoint On(int row, int unit) {
    const int h = terminal.lineHeight;
    // Half a unit further right than At, so the point falls inside the character itself.
    // Double-clicks, triple-clicks and shift-clicks by word are aimed this way, because they pick
    // the word or band the hit character belongs to.
    return QPoint(qRound((unit + 0.5) * UnitWidth()), View()->height() - row * h - h / 2);
}

// Highlighted pixels of the view in band `row`, or in all of it for -1.
int HighlightedPixels(const QImage& image, int row = -1) {
    const int h = terminal.lineHeight;
    // For row 0 the band is the image's last lineHeight pixel rows; a negative row counts the
    // whole image, from 0 to its height.
    const int top = row < 0 ? 0 : image.height() - (row + 1) * h;
    const int bottom = row < 0 ? image.height() : top + h;
    int count = 0;
    // The max keeps the loop inside the image when the asked-for band would begin above its top.
    for (int y = std::max(0, top); y < bottom; ++y) {
        // Only pixels exactly the highlight colour count. Glyph pixels and anti-aliased edges
        // inside a highlighted cell are left out, so the count measures highlighted background
        // alone.
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == kHighlight ? 1 : 0;
    }
    return count;
}

// The mouse as Qt delivers it to the view, with the times a person's clicks have.
class Mouse {
public:
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The button joins held_ before the press is sent, so the event's buttons() includes it,
        // as a real press reports.
        held_ |= button;
        Send(QEvent::MouseButtonPress, button, at, modifiers);
    }
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Cleared before sending, so the release reports the button as no longer held.
        held_ &= ~Qt::MouseButtons(button);
        Send(QEvent::MouseButtonRelease, button, at, modifiers);
    }
    // A move carries no button of its own, but held_ still reports any button pressed earlier,
    // which the view sees as a drag.
    void Move(QPoint to) { Send(QEvent::MouseMove, Qt::NoButton, to, Qt::NoModifier); }
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Press(at, button, modifiers);
        Release(at, button, modifiers);
    }
    void Drag(QPoint from, QPoint to) {
        // Passes through the midpoint before the end, so the view gets at least two moves with the
        // button held before the release.
        Press(from);
        Move((from + to) / 2);
        Move(to);
        Release(to);
    }
    // A second press soon after a click: a press, then the double-click.
    void DoubleClickHeld(QPoint at) {
        // The order Qt delivers: press, release, press, then the double-click event. The button is
        // left held, so a following Move extends the selection by words.
        Click(at);
        Press(at);
        Send(QEvent::MouseButtonDblClick, Qt::LeftButton, at, Qt::NoModifier);
    }
    void DoubleClick(QPoint at) {
        DoubleClickHeld(at);
        Release(at);
    }
    void TripleClick(QPoint at) {
        // A double-click followed at once by a third click, 20 ms apart, which the view takes as a
        // triple-click.
        DoubleClick(at);
        Click(at);
    }
    // Longer than a double-click: the next click is a new one.
    void Pause() { time_ += 60000; }

private:
    void Send(QEvent::Type type, Qt::MouseButton button, QPoint at,
              Qt::KeyboardModifiers modifiers) {
        // Every event is 20 ms after the one before, well inside a double-click interval. Only
        // Pause's jump of 60000 ms separates one gesture from the next.
        time_ += 20;
        // The global position is mapped from the view, so both local and global coordinates of the
        // event agree.
        QMouseEvent event(type, QPointF(at), QPointF(View()->mapToGlobal(at)), button, held_,
                          modifiers);
        // The timestamp is set by hand, so telling clicks apart depends only on time_ and not on
        // the wall clock.
        event.setTimestamp(time_);
        QApplication::sendEvent(View(), &event);
    }

    // Empty at first; Press and Release keep it equal to the buttons currently down.
    Qt::MouseButtons held_;
    // Milliseconds. It only grows: by 20 per event and by 60000 per Pause.
    quint64 time_ = 1000000;
};

// The menu the right button opens over the view.
QMenu* OpenViewMenu(QPoint at) {
    // Sent as from the mouse at the given point. The menu the view opens becomes the active popup
    // widget; the cast yields null when there is none or it is not a QMenu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, View()->mapToGlobal(at));
    QApplication::sendEvent(View(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}
QAction* ActionIn(QMenu* menu, const QString& text) {
    // Matches the start of each item's text, so "&Copy" also finds an item whose text goes on
    // after it. The first such item wins, and null means no match.
    for (QAction* a : menu->actions())
        if (a->text().startsWith(text)) return a;
    return nullptr;
}
void ChooseInViewMenu(const QString& text) {
    // Opened over band 3, above the three lines SetUp shows, so the right click is not over any
    // text.
    QMenu* menu = OpenViewMenu(At(3, 0));
    ASSERT_NE(menu, nullptr);
    QAction* action = ActionIn(menu, text);
    ASSERT_NE(action, nullptr);
    // A disabled item is reported as a failure instead of being triggered to no effect.
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    // Triggering the action directly leaves the popup open, so it is closed here before the next
    // step looks for active popups.
    menu->close();
}

// Reads the Clipboard mode, which SetClipboard's setText writes by default. The primary selection
// is read separately through PrimaryText or QClipboard::Selection.
QString Clipboard() { return QApplication::clipboard()->text(QClipboard::Clipboard); }
void SetClipboard(const QString& text) { QApplication::clipboard()->setText(text); }

// What the program shows at the start of each test, from the bottom band up:
//   0: "Öffne"   1: "second line"   2: "alpha beta/2.5 gamma"
const char kShown[] =
    "alpha beta/2.5 gamma\rsecond line\r\xD6"
    "ffne";

class QtMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        program = std::make_unique<StartedProgram>();
        ASSERT_TRUE(program->ok());
        // Waits until the program has created and shown its view; the tests below send events
        // straight to it.
        ASSERT_TRUE(program->RunFor([] { return View() && View()->isVisible(); }));
        ASSERT_TRUE(program->Run());
        // Starts every test from an empty history at column 0, so kShown puts the same three lines
        // on the same bands each time.
        ClearHistory();
        terminal.column = 0;
        Receive(kShown);
        // The lone byte 0xD6 arrives in the history as U+00D6, one unit for one byte, on the
        // bottom band after the last CR.
        ASSERT_TRUE(HistoryEndsWith(u"\rÖffne"));
    }
    void TearDown() override { program.reset(); }

    // The far end sends; a tick shows it.
    void Receive(const std::string& bytes) {
        ASSERT_TRUE(pty.Send(bytes));
        // Waits until every byte is queued at the program's side, so the single Tick below takes
        // the whole string at once.
        ASSERT_TRUE(pty.WaitQueued(bytes.size()));
        program->Tick();
        // repaint() paints at once, so a grab() straight after shows the text just received.
        View()->repaint();
    }

    // Everything the far end got, up to the marker typed after it.
    std::vector<uint8_t> SentBefore(char marker) {
        // The marker goes out after whatever the earlier steps sent, so everything the far end
        // reads before it belongs to those steps. For 'z' the key is Key_A + 25, Key_Z.
        QTest::keyClick(View(), static_cast<Qt::Key>(Qt::Key_A + (marker - 'a')));
        // The callback lets the program run while FarEndBefore waits for the bytes to arrive. The
        // returned bytes stop before the marker.
        return FarEndBefore(pty, marker, 0, [this](const std::function<bool()>& arrived) {
            program->RunFor(arrived);
        });
    }

    // Pseudo-terminal number 1, the COM1: the program's port is opened on.
    Pty pty{1};
    std::unique_ptr<StartedProgram> program;
    Mouse mouse;
};

TEST_F(QtMouseTest, TheWheelScrollsByTheDesktopsLinesPerNotch) {
    const int h = terminal.lineHeight;
    // The pixel rows below use h and h − 1 as distinct steps, which needs a band taller than one
    // pixel.
    ASSERT_GT(h, 1);
    struct Wheel {
        QPoint angle;
        QPoint pixels;
    };
    struct Row {
        const char* name;
        int linesPerNotch;
        std::vector<Wheel> events;
        int linesUp;  // negative: down, towards the newest line
    };
    // Angles are in eighths of a degree, so 120 is one notch. Four steps of 30 make one notch,
    // which is 3 lines. 20 + 20 = 40 is a third of a notch, one line. 20 then −40 drops the 20 and
    // goes one line down. Where pixels are given they decide: 2h pixels are 2 lines, and h − 1
    // plus 1 is one line.
    const Row rows[] = {
        {"a notch away from the user: lines per notch up", 3, {{{0, 120}, {}}}, 3},
        {"a notch towards the user: down", 3, {{{0, -120}, {}}}, -3},
        {"the desktop's setting is followed", 5, {{{0, 120}, {}}}, 5},
        {"a touchpad's small steps add up to whole lines",
         3,
         {{{0, 30}, {}}, {{0, 30}, {}}, {{0, 30}, {}}, {{0, 30}, {}}},
         3},
        {"a step too small for a line waits for the next", 3, {{{0, 20}, {}}, {{0, 20}, {}}}, 1},
        {"turning back drops what was left", 3, {{{0, 20}, {}}, {{0, -40}, {}}}, -1},
        {"pixels: a band's height is a line", 3, {{{0, 24}, {0, 2 * h}}}, 2},
        {"pixels add up too", 3, {{{0, 12}, {0, h - 1}}, {{0, 1}, {0, 1}}}, 1},
        {"sideways scrolls nothing", 3, {{{120, 0}, {}}}, 0},
    };
    const int linesBefore = QApplication::wheelScrollLines();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QApplication::setWheelScrollLines(r.linesPerNotch);
        // Starts 100 lines from the oldest so every row has room to scroll either way. Scrolling
        // up lowers viewLine, hence 100 − linesUp below.
        terminal.viewLine = 100;
        const QPoint at = On(1, 2);
        for (const Wheel& w : r.events) {
            // QWheelEvent takes the pixel delta before the angle delta; a row with no pixels
            // passes a null point.
            QWheelEvent event(QPointF(at), QPointF(View()->mapToGlobal(at)), w.pixels, w.angle,
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(View(), &event);
        }
        // Lets the program handle what the wheel events posted before viewLine is read.
        ASSERT_TRUE(program->Run());
        EXPECT_EQ(terminal.viewLine, 100 - r.linesUp);
    }
    // Puts back the desktop's lines per notch, so later tests see the usual setting.
    QApplication::setWheelScrollLines(linesBefore);
}

// A fling far past the history's ends queues no more line steps than the view's range
// holds (its 200 view lines, 0 to 199), and still ends at that end.
TEST_F(QtMouseTest, AFlingQueuesNoMoreStepsThanTheViewCanScroll) {
    struct Row {
        const char* name;
        int from;
        int angle;
        int to;
    };
    const Row rows[] = {
        {"away from the user, from the newest line", 199, 10 * 120, 0},
        {"towards the user, from the oldest line", 0, -10 * 120, 199},
    };
    const int linesBefore = QApplication::wheelScrollLines();
    // With 1000 lines per notch, ten notches ask for 10000 lines, far past the 199 the view can
    // move in either direction.
    QApplication::setWheelScrollLines(1000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        terminal.viewLine = r.from;
        const QPoint at = On(1, 2);
        QWheelEvent event(QPointF(at), QPointF(View()->mapToGlobal(at)), QPoint(),
                          QPoint(0, r.angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(View(), &event);
        int steps = 0;
        MSG m{};
        // Drains the program's queue by hand, counting each WM_VSCROLL as it is dispatched, so the
        // number of queued steps can be checked.
        while (platform::TakeMessage(&m)) {
            if (m.message == WM_VSCROLL) ++steps;
            DispatchMessageW(&m);
        }
        // At most one step per view line, 200, however far the fling asked to go.
        EXPECT_LE(steps, 200);
        EXPECT_EQ(terminal.viewLine, r.to);
    }
    QApplication::setWheelScrollLines(linesBefore);
}

TEST_F(QtMouseTest, OverTheCommandBarsBoxesTheWheelScrollsTheTextAndChoosesNothing) {
    terminal.viewLine = 100;
    for (HWND combo : {terminal.hBaudCombo, terminal.hPortCombo}) {
        QWidget* box = qtui::WidgetOf(combo);
        ASSERT_NE(box, nullptr);
        const QPoint at = box->rect().center();
        QWheelEvent event(QPointF(at), QPointF(box->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As from the window system (sendEvent would take that away): an event a widget
        // ignores goes on to its parent.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // notify() with the spontaneous flag set lets an ignored wheel event go on to the box's
        // parents, as one from the window system would.
        qApp->notify(box, &event);
    }
    ASSERT_TRUE(program->Run());
    // Each of the two events, one per box, is a notch towards the user, so the text scrolls down
    // wheelScrollLines twice. With 3 lines per notch that makes 106.
    EXPECT_EQ(terminal.viewLine, 100 + 2 * QApplication::wheelScrollLines());
    // Neither box took the wheel as a choice: the baud rate is still 9600 and the port box still
    // shows its first entry.
    EXPECT_EQ(terminal.baudRate, 9600u);
    EXPECT_EQ(dynamic_cast<QComboBox*>(qtui::WidgetOf(terminal.hPortCombo))->currentIndex(), 0);
}

TEST_F(QtMouseTest, TheLeftButtonSelectsTheShownTextAsThePrimarySelection) {
    struct Row {
        const char* name;
        std::function<void(Mouse&)> gesture;
        QString selected;  // empty: nothing, and the primary selection is left as it was
    };
    const Row rows[] = {
        {"a drag within a band", [](Mouse& m) { m.Drag(At(2, 6), At(2, 10)); }, "beta"},
        {"a drag across bands", [](Mouse& m) { m.Drag(At(2, 6), At(1, 6)); },
         "beta/2.5 gamma\nsecond"},
        {"a drag upwards", [](Mouse& m) { m.Drag(At(1, 6), At(2, 6)); }, "beta/2.5 gamma\nsecond"},
        {"a drag past a band's end", [](Mouse& m) { m.Drag(At(1, 7), At(0, 40)); },
         "line\n\u00D6ffne"},
        {"a click selects nothing", [](Mouse& m) { m.Click(At(2, 3)); }, ""},
        {"a double-click takes a word, marks inside numbers and paths included",
         [](Mouse& m) { m.DoubleClick(On(2, 8)); }, "beta/2.5"},
        {"a double-click and a drag go by words",
         [](Mouse& m) {
             // The word-wise selection starts on "alpha". Moving into "line" on band 1 and
             // releasing takes both bands out to their word ends.
             m.DoubleClickHeld(On(2, 1));
             m.Move(On(1, 8));
             m.Release(On(1, 8));
         },
         "alpha beta/2.5 gamma\nsecond line"},
        {"a triple-click takes the band", [](Mouse& m) { m.TripleClick(On(1, 3)); }, "second line"},
        {"shift and a click extend the selection",
         [](Mouse& m) {
             // The plain click at unit 0 sets the anchor. The shift-click at boundary 5 ends the
             // selection there, giving units 0 to 4, "alpha".
             m.Click(At(2, 0));
             m.Click(At(2, 5), Qt::LeftButton, Qt::ShiftModifier);
         },
         "alpha"},
        {"shift and a click extend a double-click's selection by words",
         [](Mouse& m) {
             m.DoubleClick(On(2, 1));
             // The pause keeps the shift-click from joining the double-click as a third click.
             // Unit 12 is the '.' in "2.5", so extending by words ends after "beta/2.5".
             m.Pause();
             m.Click(On(2, 12), Qt::LeftButton, Qt::ShiftModifier);
         },
         "alpha beta/2.5"},
    };
    QClipboard* clipboard = QApplication::clipboard();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Kept so the rows that select nothing can check the primary selection was left alone.
        const QString primaryBefore = View()->PrimaryText();
        // Keeps each row's gesture from joining the previous row's clicks as a double-click or
        // triple-click.
        mouse.Pause();
        r.gesture(mouse);
        EXPECT_EQ(View()->SelectedText(), r.selected);
        const QString primary = r.selected.isEmpty() ? primaryBefore : r.selected;
        EXPECT_EQ(View()->PrimaryText(), primary);
        // Only where the platform has a selection clipboard, as on X11, is the system's copy
        // checked as well.
        if (clipboard->supportsSelection()) {
            EXPECT_EQ(clipboard->text(QClipboard::Selection), primary);
        }
    }
}

TEST_F(QtMouseTest, TheSelectionIsHighlightedWhereItsTextIs) {
    mouse.Drag(At(2, 6), At(2, 10));
    ASSERT_EQ(View()->SelectedText(), QStringLiteral("beta"));
    const QImage shown = View()->grab().toImage();
    const int h = terminal.lineHeight;
    // Band 2 has two bands below it, so it begins 3h above the image's bottom.
    const int top = shown.height() - 3 * h;
    const int left = At(2, 6).x(), right = At(2, 10).x();
    // The inner rectangle is one pixel in from each boundary, so rounding at the edges does not
    // matter. Over a quarter of its pixels must be highlight.
    EXPECT_GT(HighlightedPixels(shown.copy(left + 1, top, right - left - 2, h)),
              (right - left) * h / 4)
        << "the background of the units is highlighted";
    EXPECT_EQ(HighlightedPixels(shown), HighlightedPixels(shown, 2)) << "on their band alone";
    // Left of the first unit, up to a pixel short of its boundary, no pixel is highlighted.
    EXPECT_EQ(HighlightedPixels(shown.copy(0, top, left - 1, h)), 0) << "not left of them";
    // From two pixels right of the last boundary onwards, none is highlighted either.
    EXPECT_EQ(HighlightedPixels(shown.copy(right + 2, top, shown.width(), h)), 0)
        << "not right of them";

    mouse.Pause();
    // The Pause before it keeps this from being read as the drag's second click.
    mouse.Click(At(1, 2));
    EXPECT_EQ(HighlightedPixels(View()->grab().toImage()), 0) << "a click ends it";
}

// New lines move the shown text up by whole bands; the selection goes with its text until
// the text leaves the view.
TEST_F(QtMouseTest, ASelectionStaysOnItsTextWhileNewLinesPushItUp) {
    // Boundaries 0 and 6 of band 1 take "second".
    mouse.Drag(At(1, 0), At(1, 6));
    ASSERT_EQ(View()->SelectedText(), QStringLiteral("second"));
    const std::string many = [] {
        std::string s;
        // 80 lines of "more i" followed by CR, enough to push band 1's text past the top of the
        // view.
        for (int i = 0; i < 80; ++i) s += "more " + std::to_string(i) + "\r";
        return s;
    }();
    struct Step {
        const char* name;
        std::string received;
        QString selected;
        int band;  // where its highlight shows; -1: nowhere
    };
    // " and on" only lengthens the bottom band, so "second" stays on band 1. Two CRs move it up
    // two bands. A line of 100 units wraps into two bands and moves it up by two more. The last
    // step pushes it out of the view, and the selection ends.
    const Step steps[] = {
        {"the bottom band grows", " and on", "second", 1},
        {"two lines push it up by two bands", "\rnew one\r", "second", 3},
        {"a line that wraps pushes it up by two", std::string(100, 'w') + "\r", "second", 5},
        {"lines enough to push it out of the view", many, "", -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Receive(s.received);
        EXPECT_EQ(View()->SelectedText(), s.selected);
        const QImage shown = View()->grab().toImage();
        if (s.band >= 0) {
            EXPECT_GT(HighlightedPixels(shown, s.band), 0);
            EXPECT_EQ(HighlightedPixels(shown), HighlightedPixels(shown, s.band));
        } else {
            EXPECT_EQ(HighlightedPixels(shown), 0);
        }
    }
    // The primary selection keeps the text even after the view's selection has ended.
    EXPECT_EQ(View()->PrimaryText(), QStringLiteral("second")) << "the primary selection stays";
}

TEST_F(QtMouseTest, ASelectionOnTheGrowingBottomBandStaysAsItGrowsAndMovesUp) {
    // Unit 2 lies inside "Öffne" on the growing bottom band.
    mouse.DoubleClick(On(0, 2));
    ASSERT_EQ(View()->SelectedText(), QStringLiteral("\u00D6ffne"));
    Receive(" COM1:");
    EXPECT_EQ(View()->SelectedText(), QStringLiteral("\u00D6ffne"));
    // The CR starts a new bottom band, so the selected word is now on band 1, where its highlight
    // is checked.
    Receive("\r");
    EXPECT_EQ(View()->SelectedText(), QStringLiteral("\u00D6ffne"));
    EXPECT_GT(HighlightedPixels(View()->grab().toImage(), 1), 0);
}

// Past the first scroll-back size the bar's range grows with every line: neither that nor
// the view kept on its text while scrolled back is a move of the user's.
TEST_F(QtMouseTest, ASelectionStaysOnItsTextAsLinesArriveIntoALargeHistory) {
    struct Row {
        const char* name;
        Qt::Key key;  // where the view is taken first
        int band;     // of "second" then
    };
    const Row rows[] = {
        {"at the newest line", Qt::Key_End, 1},
        {"scrolled back a line", Qt::Key_Up, 0},
    };
    // A capacity of 2^20 keeps all 300 filler lines, so the scroll bar's range grows with each
    // line that arrives after them.
    ASSERT_TRUE(SetHistoryCapacity(1u << 20));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ClearHistory();
        terminal.column = 0;
        std::u16string lines;
        for (int i = 0; i < 300; ++i) lines += u"filler\r";
        AppendHistory(lines.c_str());
        QTest::keyClick(View(), Qt::Key_End);
        Receive(kShown);
        // End keeps the view at the newest line, with "second" on band 1. Up moves back one line,
        // putting it on band 0.
        QTest::keyClick(View(), r.key);
        ASSERT_TRUE(program->Run());
        View()->repaint();
        mouse.Pause();
        mouse.Drag(At(r.band, 0), At(r.band, 6));
        ASSERT_EQ(View()->SelectedText(), QStringLiteral("second"));
        // The bar's range before the new lines; it must grow, and the selection must stay on its
        // text.
        const int range = qtui::ScrollBarOf(terminal.hMainWnd)->maximum();
        Receive("\rnew\r");
        EXPECT_GT(qtui::ScrollBarOf(terminal.hMainWnd)->maximum(), range);
        EXPECT_EQ(View()->SelectedText(), QStringLiteral("second"));
        EXPECT_GT(HighlightedPixels(View()->grab().toImage()), 0);
    }
}

void Wheel(int angle) {
    // One notch, 120, over band 1. A positive angle scrolls towards older lines.
    const QPoint at = On(1, 1);
    QWheelEvent event(QPointF(at), QPointF(View()->mapToGlobal(at)), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View(), &event);
}
void BarAction(QAbstractSlider::SliderAction action) {
    // Acts as the scroll bar's arrows would, through the program's own bar.
    qtui::ScrollBarOf(terminal.hMainWnd)->triggerAction(action);
}

// Scrolled by the user either way, the view no longer shows the selection where it was;
// scrolled towards the newest line, its text moves up as with new lines, yet the
// selection ends all the same.
TEST_F(QtMouseTest, ScrollingTheViewEndsTheSelection) {
    struct Row {
        const char* name;
        std::function<void()> scroll;
    };
    const Row rows[] = {
        {"the wheel away from the user", [] { Wheel(120); }},
        {"the wheel towards the user", [] { Wheel(-120); }},
        {"up", [] { QTest::keyClick(View(), Qt::Key_Up); }},
        {"down", [] { QTest::keyClick(View(), Qt::Key_Down); }},
        {"the scroll bar's up arrow", [] { BarAction(QAbstractSlider::SliderSingleStepSub); }},
        {"the scroll bar's down arrow", [] { BarAction(QAbstractSlider::SliderSingleStepAdd); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // One line back from the newest: "alpha ..." on band 1.
        QTest::keyClick(View(), Qt::Key_End);
        QTest::keyClick(View(), Qt::Key_Up);
        ASSERT_TRUE(program->Run());
        View()->repaint();
        // End and then Up put the view one line back from the newest, which is 199 of the view's
        // 200 lines.
        ASSERT_EQ(terminal.viewLine, 198);
        mouse.Pause();
        // "alpha" is units 0 to 4 of band 1 at this position.
        mouse.Drag(At(1, 0), At(1, 5));
        ASSERT_EQ(View()->SelectedText(), QStringLiteral("alpha"));
        r.scroll();
        ASSERT_TRUE(program->Run());
        View()->repaint();
        // Every row's gesture must really move the view; a move of any size, either way, ends the
        // selection.
        EXPECT_NE(terminal.viewLine, 198) << "the view was scrolled";
        EXPECT_EQ(View()->SelectedText(), QString());
        EXPECT_EQ(HighlightedPixels(View()->grab().toImage()), 0);
    }
}

TEST_F(QtMouseTest, CopyPutsTheSelectionOnTheClipboardAsUtf8) {
    struct Row {
        const char* name;
        std::function<void(Mouse&)> select;
        std::function<void()> copy;
        QString copied;
    };
    const Row rows[] = {
        {"ctrl shift c", [](Mouse& m) { m.DoubleClick(On(2, 8)); },
         [] { QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); },
         "beta/2.5"},
        {"copy in the right-click menu, across bands", [](Mouse& m) { m.Drag(At(1, 7), At(0, 5)); },
         [] { ChooseInViewMenu(QStringLiteral("&Copy")); }, "line\n\u00D6ffne"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A known text beforehand, so a copy that changes nothing shows up as "before".
        SetClipboard(QStringLiteral("before"));
        mouse.Pause();
        r.select(mouse);
        ASSERT_EQ(View()->SelectedText(), r.copied);
        r.copy();
        EXPECT_EQ(Clipboard(), r.copied);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        // The raw text/plain bytes are the UTF-8 of the selection: Ö becomes two bytes, not the
        // one byte it arrived as.
        EXPECT_EQ(data->data(QStringLiteral("text/plain")), r.copied.toUtf8());
        // Only the marker reaches the far end, so neither copy sent anything to the port.
        EXPECT_EQ(SentBefore('z'), std::vector<uint8_t>{}) << "copying types nothing";
    }

    mouse.Pause();
    // A plain click ends the selection, so Copy in the menu opened next must be disabled.
    mouse.Click(At(2, 0));
    QMenu* menu = OpenViewMenu(At(2, 0));
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(ActionIn(menu, QStringLiteral("&Copy"))->isEnabled()) << "nothing selected";
    menu->close();
}

// A line drawn in runs of colour is one band of text: selected and copied whole, once.
TEST_F(QtMouseTest, ALineInColoursIsSelectedAndCopiedAsOneLine) {
    ClearHistory();
    // The history becomes "first" on band 2, the coloured line on band 1 and "last" on band 0.
    AppendHistoryColoured(u"first\r", COLOURS_DEFAULT);
    AppendHistoryColoured(u"red", InternColours(RGB(205, 0, 0), CLR_INVALID));
    AppendHistoryColoured(u" plain ", COLOURS_DEFAULT);
    AppendHistoryColoured(u"on blue", InternColours(RGB(255, 255, 0), RGB(0, 0, 238)));
    AppendHistoryColoured(u"\rlast", COLOURS_DEFAULT);
    // The history was changed directly, so the view is invalidated, run and painted before the
    // gestures below.
    InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
    ASSERT_TRUE(program->Run());
    View()->repaint();
    struct Row {
        const char* name;
        std::function<void(Mouse&)> select;
        QString selected;
    };
    // Boundaries 1 and 12 of "red plain on blue" take units 1 to 11, "ed plain on". From boundary
    // 2 of "first", the drag takes "rst", the line end, and units 0 to 4 of the next band.
    const Row rows[] = {
        {"a triple-click takes the whole line", [](Mouse& m) { m.TripleClick(On(1, 4)); },
         "red plain on blue"},
        {"a drag across the runs", [](Mouse& m) { m.Drag(At(1, 1), At(1, 12)); },
         "ed plain on"},
        {"a drag from the line above into it", [](Mouse& m) { m.Drag(At(2, 2), At(1, 5)); },
         "rst\nred p"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        mouse.Pause();
        r.select(mouse);
        EXPECT_EQ(View()->SelectedText(), r.selected);
        QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(Clipboard(), r.selected);
    }
}

// A paste is typed: the far end gets what typing the text would send, each line end as
// the Enter key's CR. The program decides what it can send (above U+00FF nothing).
TEST_F(QtMouseTest, PastedTextIsTypedToThePort) {
    struct Row {
        const char* name;
        QString clipboard;
        std::function<void(Mouse&)> paste;
        std::vector<uint8_t> sent;
    };
    const auto ctrlShiftV = [](Mouse&) {
        QTest::keyClick(View(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    };
    // Each line end, LF, CR LF or CR, goes out as one 0x0D. ä goes out as its Latin-1 byte 0xE4,
    // while the euro sign, en dash and U+0100 go out as nothing. Plain Ctrl+V and Ctrl+C type the
    // control codes 0x16 and 0x03 instead of pasting or copying.
    const Row rows[] = {
        {"ctrl shift v: LF, CR LF and CR each a CR",
         "ab\ncd\r\nef\rg\n",
         ctrlShiftV,
         {'a', 'b', 0x0D, 'c', 'd', 0x0D, 'e', 'f', 0x0D, 'g', 0x0D}},
        {"as typed: a euro sign, an en dash and U+0100 send nothing",
         "\u20ACx\u2013\u0100y\u00E4",
         ctrlShiftV,
         {'x', 'y', 0xE4}},
        {"paste in the right-click menu",
         "menu\r\n",
         [](Mouse&) { ChooseInViewMenu(QStringLiteral("&Paste")); },
         {'m', 'e', 'n', 'u', 0x0D}},
        {"shift insert pastes the primary selection, not the clipboard",
         "clip",
         [](Mouse& m) {
             // Selects "second". The clipboard holds "clip", so a paste taken from the wrong
             // source would show.
             m.Drag(At(1, 0), At(1, 6));
             QTest::keyClick(View(), Qt::Key_Insert, Qt::ShiftModifier);
         },
         {'s', 'e', 'c', 'o', 'n', 'd'}},
        {"the middle button pastes the primary selection, its band ends as CR",
         "clip",
         [](Mouse& m) {
             m.Drag(At(2, 15), At(1, 6));
             // The drag selects "gamma", the line end and "second". The middle click lands on band
             // 3, above the text, so it pastes without changing that selection.
             m.Click(At(3, 0), Qt::MiddleButton);
         },
         {'g', 'a', 'm', 'm', 'a', 0x0D, 's', 'e', 'c', 'o', 'n', 'd'}},
        {"plain ctrl v types 0x16",
         "clip",
         [](Mouse&) { QTest::keyClick(View(), Qt::Key_V, Qt::ControlModifier); },
         {0x16}},
        {"plain ctrl c types 0x03",
         "clip",
         [](Mouse&) { QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier); },
         {0x03}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Set for every row, so each row starts from a known clipboard whether it is pasted or
        // not.
        SetClipboard(r.clipboard);
        mouse.Pause();
        r.paste(mouse);
        EXPECT_EQ(SentBefore('z'), r.sent);
    }
}

// A paste of more than 1 MiB goes only when the user says Yes to the question; No leaves
// nothing to type. One of 1 MiB exactly is not asked about.
TEST_F(QtMouseTest, APasteOfMoreThan1MiBAsksFirst) {
    struct Row {
        const char* name;
        qsizetype size;
        QMessageBox::StandardButton answer;  // NoButton: no question expected
        DWORD queued;
    };
    const qsizetype kMiB = 1024 * 1024;
    const Row rows[] = {
        {"1 MiB: no question", kMiB, QMessageBox::NoButton, kMiB},
        {"more, answered No: nothing queued", kMiB + 1, QMessageBox::No, 0},
        {"more, answered Yes: queued whole", kMiB + 1, QMessageBox::Yes, kMiB + 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Empties the queue of typed bytes, so typeAheadCount below counts only this row's paste.
        DropTypeAhead();
        SetClipboard(QString(r.size, QLatin1Char('p')));
        bool asked = false;
        // Fires once the event loop runs. A question's modal box is then active, and its button is
        // clicked. With no box it returns and asked stays false.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            asked = true;
            // For rows that expect no question, No is clicked if a box appears anyway; asked being
            // true then fails the check below.
            box->button(r.answer == QMessageBox::NoButton ? QMessageBox::No : r.answer)->click();
        });
        QTest::keyClick(View(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(program->Run());
        EXPECT_EQ(asked, r.answer != QMessageBox::NoButton);
        // Each 'p' is one byte, so a paste queued whole counts exactly its size.
        EXPECT_EQ(terminal.typeAheadCount, r.queued);
    }
    // Drops the last row's queued MiB, so it is not left to be sent after the test.
    DropTypeAhead();
}

TEST_F(QtMouseTest, WithLocalEchoAPasteShowsAsTyped) {
    QMenuBar* bar = qtui::MenuBarOf(terminal.hCommandBar);
    ASSERT_NE(bar, nullptr);
    QAction* echo = nullptr;
    // Searches every action under the bar, including those in its menus; the last one with that
    // text is used.
    for (QAction* a : bar->findChildren<QAction*>())
        if (a->text() == QStringLiteral("&Local Echo")) echo = a;
    ASSERT_NE(echo, nullptr);
    echo->trigger();
    ASSERT_TRUE(program->Run());
    ASSERT_EQ(terminal.localEcho, 1);
    SetClipboard(QStringLiteral("ab\ncd"));
    QTest::keyClick(View(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // With echo on, the far end still gets the same bytes, the LF sent as CR.
    EXPECT_EQ(SentBefore('z'), (std::vector<uint8_t>{'a', 'b', 0x0D, 'c', 'd'}));
    // The tick brings the echo into the history.
    program->Tick();
    // The echo joins "Öffne" on the bottom band, its CR starts a new line, and the marker 'z'
    // typed by SentBefore is echoed last.
    EXPECT_TRUE(HistoryEndsWith(u"\u00D6ffneab\rcdz"));
}

}  // namespace
