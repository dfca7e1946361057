// Find in the window: Ctrl+F on the view opens the dialog's real widgets, Enter and
// Shift+Enter in its field walk through the matches and the view follows; the View menu's
// items are chosen by their letters.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "program_harness.h"
#include "pty.h"
#include "view/paint.h"

namespace {

QMenu* ViewMenu() {
    QMenuBar* bar = qtui::MenuBarOf(terminal.hCommandBar);
    if (!bar) return nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == QStringLiteral("&View")) return a->menu();
    return nullptr;
}

QLineEdit* FindField(QWidget* dialog) {
    const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
    return edits.size() == 1 ? edits.front() : nullptr;
}

QString Note(QWidget* dialog) {
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Nicht"))) return label->text();
    return {};
}

TEST(QtFind, CtrlFOpensTheDialogAndEnterAndShiftEnterMoveTheView) {
    Pty com1(1);
    ASSERT_TRUE(com1.ok());
    StartedProgram program;
    ASSERT_TRUE(program.ok());
    program.Run();
    ASSERT_TRUE(com1.Send("alpha one\r\nbeta\r\nALPHA two\r\ngamma\r\n"));
    ASSERT_TRUE(program.RunFor([] { return HistoryEndsWith(u"gamma\r"); }));
    const int32_t newest = NewestViewLine();
    ASSERT_EQ(terminal.viewLine, newest);

    // What the view's line was after each key in the field, and the note at the end.
    std::vector<int32_t> lines;
    QString caption, note;
    int step = 0;
    Watch(qApp, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return false;
        QLineEdit* field = FindField(dialog);
        if (!field) return false;
        caption = dialog->windowTitle();
        switch (step++) {
            case 0:
                QTest::keyClicks(field, QStringLiteral("Alpha"));
                QTest::keyClick(field, Qt::Key_Return);
                return false;
            case 1:
                lines.push_back(terminal.viewLine);
                QTest::keyClick(field, Qt::Key_Return);
                return false;
            case 2:
                lines.push_back(terminal.viewLine);
                QTest::keyClick(field, Qt::Key_Return);  // nothing older
                return false;
            case 3:
                lines.push_back(terminal.viewLine);
                note = Note(dialog);
                QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
                return false;
            default:
                lines.push_back(terminal.viewLine);
                QTest::keyClick(field, Qt::Key_Escape);
                return true;
        }
    });
    QTest::keyClick(View(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(program.RunFor([&] { return step > 4 && platform::ActiveDialog() == nullptr; }));
    EXPECT_EQ(caption, QStringLiteral("Find"));
    EXPECT_EQ(lines, (std::vector<int32_t>{newest - 2, newest - 4, newest - 4, newest - 2}));
    EXPECT_EQ(note, QStringLiteral("Nicht gefunden."));
    EXPECT_EQ(terminal.foundUnits, 5u);
    EXPECT_EQ(History().find(u"\x06"), std::u16string::npos) << "Ctrl+F is not typed";

    // F3 on the view goes on to the older match with the dialog closed (a message box that
    // says there is none is closed again, and the test fails).
    QString box;
    QObject scope;
    Watch(&scope, [&] {
        if (QWidget* shown = QApplication::activeModalWidget()) {
            box = shown->windowTitle();
            QTest::keyClick(shown, Qt::Key_Escape);
        }
        return false;
    });
    QTest::keyClick(View(), Qt::Key_F3);
    program.Run();
    EXPECT_EQ(terminal.viewLine, newest - 4);
    EXPECT_EQ(box, QString());
}

// An open View menu chooses its items by their marked letters.
TEST(QtFind, TheViewMenusLettersChooseItsItems) {
    Pty com1(1);
    ASSERT_TRUE(com1.ok());
    StartedProgram program;
    ASSERT_TRUE(program.ok());
    program.Run();
    QMenu* menu = ViewMenu();
    ASSERT_NE(menu, nullptr);
    QStringList chosen;
    QObject::connect(menu, &QMenu::triggered, menu, [&](QAction* a) { chosen << a->text(); });
    // A dialog an item opens is closed again (for as long as the test runs).
    QObject scope;
    Watch(&scope, [] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        return false;
    });
    const Qt::Key letters[] = {Qt::Key_L, Qt::Key_U, Qt::Key_C, Qt::Key_T, Qt::Key_F, Qt::Key_S};
    for (Qt::Key letter : letters) {
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, letter);
        program.Run();
    }
    EXPECT_EQ(chosen, (QStringList{"New Line on &LF", "&UTF-8", "ANSI &Colours", "&Time Stamps",
                                   "&Find...", "&Scroll-back..."}));
    EXPECT_TRUE(terminal.newLineOnLf && terminal.utf8 && terminal.ansiColours &&
                terminal.timeStamps);
}

}  // namespace
