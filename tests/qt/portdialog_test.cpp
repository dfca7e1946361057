// Port > Settings... and the speed box's Other... in the window: the dialog's real widgets
// (QLineEdit, QComboBox, QPushButton) driven by keys and clicks, and what the pty holds
// afterwards (TCGETS2).
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "platform/posix/testing.h"
#include "program_harness.h"
#include "pty.h"
#include "support/line_state.h"

namespace {

// Walks every QAction under the command bar's Qt menu bar and compares the whole text, mnemonic
// ampersand included. The first match in findChildren order wins. It returns nullptr when the
// command bar has no menu bar or when no action matches.
QAction* MenuAction(const QString& text) {
    QMenuBar* bar = qtui::MenuBarOf(terminal.hCommandBar);
    if (!bar) return nullptr;
    for (QAction* a : bar->findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

// Returns the first push button under the dialog, at any depth, whose text equals `text` exactly,
// or nullptr if there is none.
QPushButton* Button(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The dialog's fields in the template's order.
template <typename T>
std::vector<T*> Fields(QWidget* dialog) {
    // Only direct children are collected, not those nested deeper, and they come in the order they
    // were added. The tests rely on that order: the second line editor is the speed, and the third
    // and fourth lists are stop bits and flow.
    std::vector<T*> found;
    for (QObject* child : dialog->children())
        if (auto* w = qobject_cast<T*>(child)) found.push_back(w);
    return found;
}

// Replaces a line editor's text by typing, as the user does.
void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    // Ctrl+A selects the whole text so the Backspace that follows clears it. The typed characters
    // then pass through the editor's own input rules, which is how a refused letter never lands.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Moves a list `steps` entries down with the arrow key.
void Down(QComboBox* box, int steps) {
    // Each Down moves the current entry by one, so one step from the first entry picks the second.
    box->setFocus();
    for (int i = 0; i < steps; ++i) QTest::keyClick(box, Qt::Key_Down);
}

bool Contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

TEST(QtPortDialog, SettingsChosenInTheWidgetsReopenThePort) {
    Pty com1(1);
    ASSERT_TRUE(com1.ok());
    StartedProgram program;
    ASSERT_TRUE(program.ok());
    program.Run();
    QAction* settings = MenuAction(QStringLiteral("&Settings..."));
    ASSERT_NE(settings, nullptr);

    // The placeholder stays if the watcher never reached a dialog, so the check on it below fails
    // with a telling value.
    QString typedLetter = QStringLiteral("(no dialog)");
    QString caption;
    bool done = false;
    Watch(qApp, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return false;
        caption = dialog->windowTitle();
        const std::vector<QLineEdit*> edits = Fields<QLineEdit>(dialog);
        const std::vector<QComboBox*> lists = Fields<QComboBox>(dialog);
        // The dialog may be active before all its widgets exist. Until there are exactly two
        // editors and four lists the callback returns false and acts on nothing.
        if (edits.size() != 2 || lists.size() != 4) return false;
        QLineEdit* speed = edits[1];
        // A letter does not go into the speed field.
        Retype(speed, QStringLiteral("46a"));
        // Read back after typing "46a": "46" means the 'a' was refused.
        typedLetter = speed->text();
        Retype(speed, QStringLiteral("460800"));
        Down(lists[2], 1);  // stop bits: 2
        Down(lists[3], 1);  // flow: RTS/CTS
        QTest::mouseClick(Button(dialog, QStringLiteral("OK")), Qt::LeftButton);
        done = true;
        return true;
    });
    // History is taken before the menu is triggered, so only the output of this reopen is
    // compared.
    const std::u16string before = History();
    settings->trigger();
    ASSERT_TRUE(program.RunFor(
        [&] { return done && Contains(History().substr(before.size()), u"Port geöffnet."); }));
    EXPECT_EQ(caption, QStringLiteral("Port Settings"));
    EXPECT_EQ(typedLetter, QStringLiteral("46"));
    // The reopen is reported as 8N2, the two stop bits chosen in the third list.
    EXPECT_EQ(History().substr(before.size()), u"\nÖffne COM1: 8N2\rPort geöffnet.\r");
    LineState held;
    // Reads the line settings of the pty's master side. The speed and flags below show the port
    // really was reopened with the dialog's choices, not just that text was printed.
    ASSERT_TRUE(ReadLineState(com1.master(), &held));
    EXPECT_EQ(held.ospeed, 460800u);
    EXPECT_TRUE(held.twoStopBits);
    EXPECT_TRUE(held.rtsCts);
    // The toolbar speed box follows a speed set in the dialog, shown as "<n> Baud".
    EXPECT_EQ(dynamic_cast<QComboBox*>(qtui::WidgetOf(terminal.hBaudCombo))->currentText(),
              QStringLiteral("460800 Baud"));
}

// A wrong speed: the note in the dialog says why and the dialog stays; Escape cancels.
TEST(QtPortDialog, AWrongSpeedIsToldInTheDialogAndEscapeCancels) {
    Pty com1(1);
    ASSERT_TRUE(com1.ok());
    StartedProgram program;
    ASSERT_TRUE(program.ok());
    program.Run();
    QString note;
    bool stillOpen = false;
    // On the first call, step is 0: the wrong speed is typed and Enter pressed. Later calls only
    // look for the note and then close with Escape.
    int step = 0;
    Watch(qApp, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return false;
        const std::vector<QLineEdit*> edits = Fields<QLineEdit>(dialog);
        if (edits.size() != 2) return false;
        if (step == 0) {
            // 49 is one below the lowest speed the note allows (50).
            Retype(edits[1], QStringLiteral("49"));
            QTest::keyClick(edits[1], Qt::Key_Return);  // Enter in a field presses OK
            ++step;
            return false;
        }
        for (QLabel* label : Fields<QLabel>(dialog))
            if (label->text().startsWith(QStringLiteral("Speed:"))) note = label->text();
        if (note.isEmpty()) return false;
        // If Enter had been accepted the dialog would be gone. Being still the active modal widget
        // shows that OK was refused.
        stillOpen = QApplication::activeModalWidget() == dialog;
        QTest::keyClick(edits[1], Qt::Key_Escape);
        return true;
    });
    const std::u16string before = History();
    MenuAction(QStringLiteral("&Settings..."))->trigger();
    ASSERT_TRUE(
        program.RunFor([&] { return !note.isEmpty() && platform::ActiveDialog() == nullptr; }));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(note, QStringLiteral("Speed: 50 to 4000000 baud, digits only."));
    // Escape after a refused speed leaves the history untouched and the speed at its starting
    // 9600: nothing was reopened.
    EXPECT_EQ(History(), before);
    EXPECT_EQ(terminal.baudRate, 9600u);
}

// The speed box's last entry asks for a speed in a small dialog; the box then shows it.
TEST(QtPortDialog, OtherSpeedTypedInItsDialogIsSetAndShown) {
    Pty com1(1);
    ASSERT_TRUE(com1.ok());
    StartedProgram program;
    ASSERT_TRUE(program.ok());
    program.Run();
    auto* box = dynamic_cast<QComboBox*>(qtui::WidgetOf(terminal.hBaudCombo));
    ASSERT_NE(box, nullptr);
    // The box's last entry is the one that opens the small speed dialog.
    ASSERT_EQ(box->itemText(box->count() - 1), QStringLiteral("Other..."));
    bool done = false;
    Watch(qApp, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return false;
        const std::vector<QLineEdit*> edits = Fields<QLineEdit>(dialog);
        if (edits.size() != 1) return false;
        // 1234567 lies inside the 50 to 4000000 range, so OK is accepted.
        Retype(edits[0], QStringLiteral("1234567"));
        QTest::mouseClick(Button(dialog, QStringLiteral("OK")), Qt::LeftButton);
        done = true;
        return true;
    });
    // The user opens the box's list and clicks its last entry.
    box->showPopup();
    QAbstractItemView* list = box->view();
    // Clicks the centre of the last item's rectangle in the open popup's viewport, as a mouse
    // would.
    const QRect item = list->visualRect(box->model()->index(box->count() - 1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_TRUE(program.RunFor([&] {
        return done && platform::ActiveDialog() == nullptr && HistoryEndsWith(u"Port geöffnet.\r");
    }));
    // The speed line comes first, then a reopen with the default 8N1 framing.
    EXPECT_TRUE(HistoryEndsWith(u"\r\n1234567 Baud\nÖffne COM1: 8N1\rPort geöffnet.\r"));
    LineState held;
    ASSERT_TRUE(ReadLineState(com1.master(), &held));
    EXPECT_EQ(held.ospeed, 1234567u);
    EXPECT_EQ(box->currentText(), QStringLiteral("1234567 Baud"));
    // The typed speed becomes the current text, while "Other..." stays as the last entry for the
    // next choice.
    EXPECT_EQ(box->itemText(box->count() - 1), QStringLiteral("Other..."));
}

}  // namespace
