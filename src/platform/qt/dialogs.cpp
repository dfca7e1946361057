// The Qt backend's dialogs of the system: the message box and the save dialog, served as
// modal loops, and their ending on a closing signal.
#include "platform/qt/backend.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/qt/gdi.h"

namespace qtui {

namespace {

QMessageBox::Icon BoxIcon(UINT type) {
    switch (type & 0xF0) {
        case 0x10:
            return QMessageBox::Critical;
        case 0x20:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case 0x40:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

// While a Qt modal dialog runs its own loop, a precise timer serves the core's queue and
// timers when the next program timer is due, and at once when a widget posted input.
class ModalServing {
public:
    ModalServing(QtBackend& backend, QDialog* dialog) : backend_(backend), dialog_(dialog) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            platform::ServePending();
            Arm();
        });
        backend_.servingTimers_.push_back(&timer_);
        backend_.openDialogs_.push_back(dialog_);
        timer_.start(0);  // what is queued already
    }
    ~ModalServing() {
        auto& timers = backend_.servingTimers_;
        timers.erase(std::remove(timers.begin(), timers.end(), &timer_), timers.end());
        auto& dialogs = backend_.openDialogs_;
        dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog_), dialogs.end());
    }
    ModalServing(const ModalServing&) = delete;
    ModalServing& operator=(const ModalServing&) = delete;

private:
    void Arm() {
        const int64_t due = platform::NextTimerDueMs();
        if (due >= 0) timer_.start(static_cast<int>(std::min<int64_t>(due, INT_MAX)));
    }

    QtBackend& backend_;
    QPointer<QDialog> dialog_;
    QTimer timer_;
};

int QtBackend::MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    if (ending_) return IDOK;
    QWidget* parent = Widget(owner);
    const bool yesNo = (type & 0x0F) == MB_YESNO;
    QPointer<QMessageBox> box =
        new QMessageBox(BoxIcon(type), ToQt(caption), ToQt(text),
                        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        parent ? parent->window() : nullptr);
    box->setWindowModality(Qt::ApplicationModal);
    if (detailsSource) {
        QString details = QString::fromStdString(detailsSource());
        while (details.endsWith(QLatin1Char('\n')) || details.endsWith(QLatin1Char('\r')))
            details.chop(1);
        if (!details.isEmpty()) box->setDetailedText(details);
    }
    {
        ModalServing serving(*this, box);
        box->exec();  // returns at once should the box go with its owner
    }
    const bool yes = box && box->clickedButton() == box->button(QMessageBox::Yes);
    delete box.data();
    if (!yesNo) return IDOK;
    return yes ? IDYES : IDNO;
}

void QtBackend::EndModals() {
    ending_ = true;
    // Innermost first; a dialog ended here returns from its exec() once control is back
    // in its loop, and its ModalServing then takes it off the list.
    const std::vector<QPointer<QDialog>> open = openDialogs_;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (*it) (*it)->done(QDialog::Rejected);
    }
}

namespace {

// The file dialogs refuse a path that would not fit the caller's buffer (nMaxFile units
// with the terminator) where the user can still shorten it: a message, and it stays open.
class SaveDialog : public QFileDialog {
public:
    SaveDialog(QWidget* parent, const QString& title, qsizetype maxUnits)
        : QFileDialog(parent, title), maxUnits_(maxUnits) {}

    void accept() override {
        const QString chosen = QDir::toNativeSeparators(selectedFiles().value(0));
        if (chosen.size() > maxUnits_) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("This path is too long: %1 characters, at most %2 "
                                                "fit. Choose a shorter name or folder.")
                                     .arg(chosen.size())
                                     .arg(maxUnits_));
            return;
        }
        QFileDialog::accept();
    }

private:
    qsizetype maxUnits_;
};

}  // namespace

// Runs a file dialog (made for saving or for opening) and returns the chosen path.
bool QtBackend::RunFileDialog(const OPENFILENAMEW& ofn, bool save, std::u16string* path) {
    if (ending_) return false;
    QWidget* parent = Widget(ofn.hwndOwner);
    const qsizetype maxUnits = ofn.nMaxFile > 0 ? static_cast<qsizetype>(ofn.nMaxFile) - 1 : 0;
    QPointer<QFileDialog> dialog =
        new SaveDialog(parent ? parent->window() : nullptr, ToQt(ofn.lpstrTitle), maxUnits);
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);  // the log appends to it
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    const QStringList filters = NameFilters(ofn.lpstrFilter);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        const int index = static_cast<int>(ofn.nFilterIndex);
        if (index >= 1 && index <= filters.size()) dialog->selectNameFilter(filters[index - 1]);
    }
    if (save && ofn.lpstrDefExt && *ofn.lpstrDefExt)
        dialog->setDefaultSuffix(ToQt(ofn.lpstrDefExt));
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir)
        dialog->setDirectory(ToQt(ofn.lpstrInitialDir));
    if (ofn.lpstrFile && *ofn.lpstrFile) dialog->selectFile(ToQt(ofn.lpstrFile));
    int result = QDialog::Rejected;
    {
        ModalServing serving(*this, dialog);
        result = dialog->exec();
    }
    QString chosen;
    if (dialog && result == QDialog::Accepted) chosen = dialog->selectedFiles().value(0);
    delete dialog.data();
    if (chosen.isEmpty()) return false;
    *path = QDir::toNativeSeparators(chosen).toStdU16String();
    return true;
}

bool QtBackend::SaveFileName(const OPENFILENAMEW& ofn, std::u16string* path) {
    return RunFileDialog(ofn, true, path);
}

bool QtBackend::OpenFileName(const OPENFILENAMEW& ofn, std::u16string* path) {
    return RunFileDialog(ofn, false, path);
}

}  // namespace qtui
