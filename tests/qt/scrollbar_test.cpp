// The frame's scroll bar over a large history, on the Qt backend: it shows the range and
// position the program sets, and draws itself again only when what it shows changes.
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "program_harness.h"
#include "pty.h"
#include "view/history.h"
#include "view/paint.h"

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

QScrollBar* Bar() { return qtui::ScrollBarOf(terminal.hMainWnd); }

class QtScrollBarTest : public ::testing::Test {
public:
    // A scroll-back of 1 Mi units holding 20,000 lines: a line is far less than a pixel of
    // the bar.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        program = std::make_unique<StartedProgram>();
        ASSERT_TRUE(program->ok());
        ASSERT_TRUE(program->RunFor([] { return View() && View()->isVisible(); }));
        ASSERT_TRUE(SetHistoryCapacity(1u << 20));
        ClearHistory();
        terminal.column = 0;
        std::u16string lines;
        for (int i = 0; i < 20000; ++i) lines += u"line\r";
        AppendHistory(lines.c_str());
        Shown();
    }
    void TearDown() override { program.reset(); }

    // Lets the widgets take what was posted to them, and the paints that asks for.
    static void Settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Runs the program and lets every widget draw what it was asked to.
    void Shown() {
        InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
        ASSERT_TRUE(program->Run());
        View()->repaint();
        Settle();
    }
    // The far end sends; a tick shows it.
    void Receive(const std::string& bytes) {
        ASSERT_TRUE(pty.Send(bytes));
        ASSERT_TRUE(pty.WaitQueued(bytes.size()));
        program->Tick();
        View()->repaint();
        Settle();
    }
    void Key(Qt::Key key) {
        QTest::keyClick(View(), key);
        ASSERT_TRUE(program->Run());
        Settle();
    }

    Pty pty{1};
    std::unique_ptr<StartedProgram> program;
};

TEST_F(QtScrollBarTest, TheBarShowsTheProgramsRangeAndPosition) {
    struct Step {
        const char* name;
        std::function<void(QtScrollBarTest&)> act;
    };
    const Step steps[] = {
        {"filled", [](QtScrollBarTest&) {}},
        {"a line at the newest", [](QtScrollBarTest& t) { t.Receive("one\r"); }},
        {"scrolled back", [](QtScrollBarTest& t) { t.Key(Qt::Key_Up); }},
        {"a line while scrolled back", [](QtScrollBarTest& t) { t.Receive("two\r"); }},
        {"at the oldest", [](QtScrollBarTest& t) { t.Key(Qt::Key_Home); }},
        {"at the newest", [](QtScrollBarTest& t) { t.Key(Qt::Key_End); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*this);
        EXPECT_GE(NewestViewLine(), 20000);
        EXPECT_EQ(Bar()->minimum(), 0);
        EXPECT_EQ(Bar()->maximum(), NewestViewLine());
        EXPECT_EQ(Bar()->value(), terminal.viewLine);
    }
}

TEST_F(QtScrollBarTest, TheBarDrawsAgainOnlyWhenItsSliderOrEndsChange) {
    struct Step {
        const char* name;
        std::function<void(QtScrollBarTest&)> act;
        bool drawn;
    };
    // Too many to send in a test's time: appended as the receive pump does.
    const std::u16string many = [] {
        std::u16string s;
        for (int i = 0; i < 20000; ++i) s += u"x\r";
        return s;
    }();
    const Step steps[] = {
        {"a line at the newest", [](QtScrollBarTest& t) { t.Receive("one\r"); }, false},
        {"one line back: off the end", [](QtScrollBarTest& t) { t.Key(Qt::Key_Up); }, true},
        {"a line while scrolled back", [](QtScrollBarTest& t) { t.Receive("two\r"); }, false},
        {"lines enough to move the slider",
         [&many](QtScrollBarTest& t) {
             AppendHistory(many.c_str());
             t.Shown();
         }, true},
        {"to the oldest", [](QtScrollBarTest& t) { t.Key(Qt::Key_Home); }, true},
        {"a line at the oldest", [](QtScrollBarTest& t) { t.Receive("three\r"); }, false},
        {"back to the newest", [](QtScrollBarTest& t) { t.Key(Qt::Key_End); }, true},
    };
    ASSERT_TRUE(Bar()->isVisible());
    Shown();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        PaintCounter paints(Bar());
        s.act(*this);
        EXPECT_EQ(paints.count > 0, s.drawn);
        EXPECT_EQ(Bar()->maximum(), NewestViewLine());
        EXPECT_EQ(Bar()->value(), terminal.viewLine);
    }
}

}  // namespace
