// Why a port failed and which device a port is, as the Qt backend shows them: the start-up
// message box's details and the port box's tooltips, from what the start-up code hands the
// backend (here: sources set by the test).
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "program_harness.h"
#include "pty.h"
#include "support/device_folders.h"

namespace {

qtui::QtBackend* BackendInUse() { return dynamic_cast<qtui::QtBackend*>(platform::Backend()); }
QComboBox* ComboOf(HWND combo) { return dynamic_cast<QComboBox*>(qtui::WidgetOf(combo)); }

// The tooltips of a box's entries as its list shows them once opened.
std::vector<QString> TooltipsWhenOpened(QComboBox* box) {
    box->showPopup();
    std::vector<QString> tips;
    for (int i = 0; i < box->count(); ++i)
        tips.push_back(box->model()->index(i, 0).data(Qt::ToolTipRole).toString());
    box->hidePopup();
    return tips;
}

// The sources are the start-up code's to set; each test leaves them unset again.
class QtPortDetailsTest : public ::testing::Test {
protected:
    void TearDown() override {
        BackendInUse()->detailsSource = nullptr;
        BackendInUse()->portDescriber = nullptr;
        unsetenv("KAVLON_COM1");
        unsetenv("KAVLON_COM2");
    }
};

TEST_F(QtPortDetailsTest, TheStartUpBoxKeepsItsTextAndShowsWhyAsItsDetails) {
    const std::string why =
        "kavlon: COM1: /nonexistent/kavlon-absent-port: No such file or directory";
    struct Row {
        const char* name;
        std::function<std::string()> source;
        QString details;
    };
    const Row rows[] = {
        {"the line, its line end dropped", [&] { return why + "\n"; }, QString::fromStdString(why)},
        {"a source with nothing to tell", [] { return std::string(); }, QString()},
        {"no source", nullptr, QString()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setenv("KAVLON_COM1", "/nonexistent/kavlon-absent-port", 1);
        BackendInUse()->detailsSource = r.source;
        QString text, caption, details = QStringLiteral("(no box)");
        Watch(qApp, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return false;
            text = box->text();
            caption = box->windowTitle();
            details = box->detailedText();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        StartedProgram program;
        ASSERT_TRUE(program.ok());
        EXPECT_EQ(text, QStringLiteral("Kann COM Port nicht öffnen"));
        EXPECT_EQ(caption, QStringLiteral("COM Port Fehler"));
        EXPECT_EQ(details, r.details);
        EXPECT_TRUE(HistoryEndsWith(u"\nÖffne COM1: ...Fehler!\r")) << "the history as it was";
    }
}

// The detail is the failure's, not the port's: a box shown later in the run (here the
// question before a large paste) has no details, whether or not a failure is still the
// last one. The source is set as the start-up code sets it.
TEST_F(QtPortDetailsTest, OnlyTheBoxThatFollowsAFailedOpenShowsWhy) {
    struct Row {
        const char* name;
        std::function<void(QComboBox* ports)> between;  // after the start-up box
    };
    const Row rows[] = {
        {"right after the start-up box", [](QComboBox*) {}},
        {"after the port box chose another absent port",
         [](QComboBox* ports) {
             const int com2 = ports->findText(QStringLiteral("COM2:"));
             ASSERT_GE(com2, 0);
             ports->setCurrentIndex(com2);
             emit ports->activated(com2);
         }},
    };
    const QString kNoBox = QStringLiteral("(no box)");
    // The details of the next message box; it is answered No (or OK).
    auto nextBoxDetails = [](QString* details) {
        Watch(qApp, [details] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return false;
            *details = box->detailedText();
            QAbstractButton* no = box->button(QMessageBox::No);
            (no ? no : box->button(QMessageBox::Ok))->click();
            return true;
        });
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setenv("KAVLON_COM1", "/nonexistent/kavlon-absent-port", 1);
        setenv("KAVLON_COM2", "/nonexistent/kavlon-absent-port-2", 1);
        BackendInUse()->detailsSource = platform::TakeFailureDetail;
        QString startDetails = kNoBox;
        nextBoxDetails(&startDetails);
        StartedProgram program;
        ASSERT_TRUE(program.ok());
        EXPECT_TRUE(startDetails.contains(QStringLiteral("/nonexistent/kavlon-absent-port")))
            << startDetails.toStdString();
        ASSERT_TRUE(program.RunFor([] { return View() && View()->isVisible(); }));
        QComboBox* ports = ComboOf(terminal.hPortCombo);
        ASSERT_TRUE(ports);
        r.between(ports);
        ASSERT_TRUE(program.Run());
        EXPECT_FALSE(platform::FailureDetail().empty()) << "a failure is still the last word";

        QString pasteDetails = kNoBox;
        nextBoxDetails(&pasteDetails);
        QApplication::clipboard()->setText(QString(1024 * 1024 + 1, QLatin1Char('p')));
        QTest::keyClick(View(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(program.Run());
        EXPECT_EQ(pasteDetails.toStdString(), "");
        EXPECT_EQ(terminal.typeAheadCount, 0u) << "answered No";
    }
}

TEST_F(QtPortDetailsTest, ThePortBoxsEntriesTellTheirDeviceAsTheListOpens) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    std::map<int, std::string> devices = {
        {1, pty.Path()}, {2, ""}, {3, "no device present"}, {4, "/dev/ttyUSB7 (from KAVLON_COM4)"}};
    std::vector<int> asked;
    BackendInUse()->portDescriber = [&](int n) {
        asked.push_back(n);
        return devices[n];
    };
    StartedProgram program;
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(program.RunFor([] { return View() && View()->isVisible(); }));
    QComboBox* ports = ComboOf(terminal.hPortCombo);
    QComboBox* speeds = ComboOf(terminal.hBaudCombo);
    ASSERT_TRUE(ports && speeds);
    EXPECT_EQ(asked, std::vector<int>{}) << "asked only when a list opens";

    EXPECT_EQ(TooltipsWhenOpened(ports),
              (std::vector<QString>{QString::fromStdString(pty.Path()), QString(),
                                    QStringLiteral("no device present"),
                                    QStringLiteral("/dev/ttyUSB7 (from KAVLON_COM4)"),
                                    QString()}));  // Other... names no device
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4}));

    // A device plugged in while the program runs shows the next time the list opens.
    devices[2] = "/dev/ttyACM0";
    devices[4] = "";
    asked.clear();
    EXPECT_EQ(
        TooltipsWhenOpened(ports),
        (std::vector<QString>{QString::fromStdString(pty.Path()), QStringLiteral("/dev/ttyACM0"),
                              QStringLiteral("no device present"), QString(), QString()}));
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4}));

    asked.clear();
    for (const QString& tip : TooltipsWhenOpened(speeds)) EXPECT_EQ(tip, QString());
    EXPECT_EQ(asked, std::vector<int>{}) << "speeds name no port";
}

// After COM1:-COM4: the box lists the devices present by name, read afresh as the list
// opens (Other... last behind them), each with its stable name and USB description (or its path) as its tooltip.
TEST_F(QtPortDetailsTest, DevicesByNameAreListedAfreshWithTheirStableNameAsTooltip) {
    Pty adapter(1), board;
    ASSERT_TRUE(adapter.ok() && board.ok());
    DeviceFolders folders;
    folders.Add("ttyUSB0", adapter.Path());
    folders.LinkById("ttyUSB0");
    folders.Usb("ttyUSB0");
    BackendInUse()->portDescriber = [](int) { return std::string(); };
    StartedProgram program;
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(program.RunFor([] { return View() && View()->isVisible(); }));
    QComboBox* ports = ComboOf(terminal.hPortCombo);
    ASSERT_TRUE(ports);
    const QString usb = QString::fromStdString(folders.ById()) +
                        QStringLiteral("\nFTDI FT232R USB UART (0403:6001) serial K123");
    std::vector<QString> tips = TooltipsWhenOpened(ports);
    ASSERT_EQ(ports->count(), 6);
    EXPECT_EQ(ports->itemText(4), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(tips[4], usb);
    EXPECT_EQ(ports->itemText(5), QStringLiteral("Other..."));  // still last
    EXPECT_EQ(tips[5], QString());

    // Plugged in while the list was shut: there the next time it opens.
    folders.Add("ttyACM0", board.Path());
    tips = TooltipsWhenOpened(ports);
    ASSERT_EQ(ports->count(), 7);
    EXPECT_EQ(ports->itemText(5), QStringLiteral("ttyACM0"));
    EXPECT_EQ(ports->itemText(6), QStringLiteral("Other..."));
    EXPECT_EQ(tips[4], usb);
    EXPECT_EQ(tips[5], QString::fromStdString(folders.dev() + "/ttyACM0"));
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM1:"));
}

}  // namespace
