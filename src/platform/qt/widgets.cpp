// The widgets besides the terminal view: the frame with its scroll bar, the command bar, its
// combo boxes and the dialogs. They show the records and hand what the user does to the core's
// entry points (ComboChosen, MenuChosen, ScrollAction, ...).
#include "platform/qt/widgets.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStringList>
#include <QWheelEvent>

#include "platform/qt/backend.h"
#include "platform/qt/gdi.h"

namespace qtui {

namespace {

// The user's actions on the scroll bar, as the scroll codes the window procedure knows.
struct ScrollCode {
    int sliderAction;
    int code;
};
const ScrollCode kScrollCodes[] = {
    {QAbstractSlider::SliderSingleStepSub, SB_LINEUP},
    {QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
    {QAbstractSlider::SliderPageStepSub, SB_PAGEUP},
    {QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
    {QAbstractSlider::SliderMove, SB_THUMBTRACK},
    {QAbstractSlider::SliderToMinimum, SB_TOP},
    {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
};

// The thumb's size: the lines a page step of the program moves.
const int kScrollPage = 8;

// The combo box entry "COMn:" names port n; 0 for any other entry.
int PortNumberOf(const QString& entry) {
    if (!entry.startsWith(QLatin1String("COM")) || !entry.endsWith(QLatin1Char(':'))) return 0;
    bool ok = false;
    const int n = entry.mid(3, entry.size() - 4).toInt(&ok);
    return ok && n > 0 && entry[3].isDigit() ? n : 0;
}

// The tooltips of the serial devices present by their names ("ttyUSB0"): the stable name
// and the USB description, each on a line where the system has them, else the path.
QHash<QString, QString> DeviceTooltips() {
    QHash<QString, QString> tips;
    DEVMGR_DEVICE_INFORMATION device{};
    device.dwSize = sizeof device;
    const HANDLE search = FindFirstDevice(DeviceSearchByLegacyName, u"*", &device);
    if (search == INVALID_HANDLE_VALUE) return tips;
    do {
        QStringList lines;
        for (const WCHAR* text : {device.szBusName, device.szDeviceKey})
            if (text[0] != 0) lines << QString::fromStdU16String(text);
        if (lines.isEmpty()) lines << QString::fromStdU16String(device.szDeviceName);
        tips.insert(QString::fromStdU16String(device.szLegacyName), lines.join(QLatin1Char('\n')));
    } while (FindNextDevice(search, &device));
    FindClose(search);
    return tips;
}

}  // namespace

FrameScrollBar::Look FrameScrollBar::LookNow() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.slider = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                          QStyle::SC_ScrollBarSlider, this);
    look.atMinimum = value() == minimum();
    look.atMaximum = value() == maximum();
    return look;
}

void FrameScrollBar::paintEvent(QPaintEvent* event) {
    painted_ = LookNow();
    QScrollBar::paintEvent(event);
}

void FrameScrollBar::sliderChange(SliderChange change) {
    if (change != SliderRangeChange && change != SliderValueChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    // The program sets the range and then the position, the slider off the end in between:
    // the look is compared once the program is through. A hidden bar paints afresh when
    // shown.
    if (checkPosted_) return;
    checkPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            checkPosted_ = false;
            if (isVisible() && LookNow() != painted_) update();
        },
        Qt::QueuedConnection);
}

MainFrame::MainFrame(HWND hwnd)
    : QWidget(nullptr),
      hwnd_(hwnd),
      view_(new TerminalView(hwnd, this)),
      scrollBar_(new FrameScrollBar(this)) {
    setWindowTitle(ToQt(hwnd->text));
    setWindowIcon(IconOf(hwnd->icon));
    setFocusProxy(view_);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setPageStep(kScrollPage);
    WireScrollBar();
    SyncScrollBar();
}

QSize MainFrame::ViewSize(QSize frame) const {
    // Asked at every paint (GetClientRect); the bar's width is measured again at Arrange.
    if (scrollBarShown_ && barWidth_ < 0) barWidth_ = scrollBar_->sizeHint().width();
    const int bar = scrollBarShown_ ? barWidth_ : 0;
    return QSize(std::max(0, frame.width() - bar), frame.height());
}

void MainFrame::SyncScrollBar() {
    // A new position on the same range is the user's scroll (by keys, the bar or the
    // wheel), which a selection does not outlive; one the program sets right after a new
    // range keeps the view on its text as lines come and go, and the selection follows that
    // text itself at the next paint. A resize ends the selection in the view.
    const bool rangeChanged =
        scrollBar_->minimum() != hwnd_->scrollMin || scrollBar_->maximum() != hwnd_->scrollMax;
    if (!rangeChanged && scrollBar_->value() != hwnd_->scrollPos && !placingAfterRange_)
        view_->EndSelection();
    placingAfterRange_ = rangeChanged;
    QSignalBlocker block(scrollBar_);
    scrollBar_->setRange(hwnd_->scrollMin, hwnd_->scrollMax);
    scrollBar_->setValue(hwnd_->scrollPos);
    // As on the device, a bar whose range is empty is not shown.
    const bool shown = (hwnd_->style & WS_VSCROLL) != 0 && hwnd_->scrollMax > hwnd_->scrollMin;
    if (shown != scrollBarShown_) {
        scrollBarShown_ = shown;
        Arrange();
    }
}

void MainFrame::closeEvent(QCloseEvent* event) {
    event->ignore();  // the core destroys the window, and with it this widget
    platform::CloseRequested(hwnd_);
    InputPosted();
}

void MainFrame::resizeEvent(QResizeEvent*) { Arrange(); }

void MainFrame::Arrange() {
    barWidth_ = -1;
    const QSize viewSize = ViewSize(size());
    view_->setGeometry(0, 0, viewSize.width(), viewSize.height());
    scrollBar_->setGeometry(viewSize.width(), 0, width() - viewSize.width(), height());
    scrollBar_->setVisible(scrollBarShown_);
}

void MainFrame::WireScrollBar() {
    connect(scrollBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        for (const ScrollCode& s : kScrollCodes) {
            if (s.sliderAction != action) continue;
            const int position = scrollBar_->sliderPosition();
            // The program moves the thumb itself (SetScrollPos); only a drag shows the
            // thumb where the mouse has it.
            if (action != QAbstractSlider::SliderMove)
                scrollBar_->setSliderPosition(hwnd_->scrollPos);
            platform::ScrollAction(hwnd_, s.code, s.code == SB_THUMBTRACK ? position : 0);
            InputPosted();
            return;
        }
    });
    connect(scrollBar_, &QAbstractSlider::sliderReleased, this, [this] {
        platform::ScrollAction(hwnd_, SB_THUMBPOSITION, scrollBar_->sliderPosition());
        InputPosted();
    });
}

// ---------------------------------------------------------------------------------------

CommandBarWidget::CommandBarWidget(HWND hwnd, QWidget* view)
    : QWidget(view), hwnd_(hwnd), layout_(new QHBoxLayout(this)) {
    setAutoFillBackground(true);
    layout_->setContentsMargins(2, 1, 2, 1);
    layout_->setSpacing(4);
    Rebuild();
}

void CommandBarWidget::Rebuild() {
    if (hwnd_->menu != shownMenu_) BuildMenuBar();
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    if (menuBar_) layout_->addWidget(menuBar_);
    for (HWND control : hwnd_->barControls) {
        if (auto* widget = static_cast<QWidget*>(control->native)) layout_->addWidget(widget);
    }
    layout_->addStretch(1);
    layout_->activate();
    if (QWidget* view = parentWidget()) setGeometry(0, 0, view->width(), sizeHint().height());
}

void CommandBarWidget::BuildMenuBar() {
    delete menuBar_;
    menuBar_ = nullptr;
    actions_.clear();
    shownMenu_ = hwnd_->menu;
    if (!shownMenu_) return;
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    menuBar_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    const auto& popups = shownMenu_->popups;
    for (size_t p = 0; p < popups.size(); ++p) {
        QMenu* menu = menuBar_->addMenu(ToQt(popups[p].text));
        // Radio items (MFT_RADIOCHECK) share a group, so Qt draws their mark as a dot; the
        // program still sets every mark itself (SyncChecks).
        QActionGroup* radios = nullptr;
        for (size_t i = 0; i < popups[p].items.size(); ++i) {
            const MenuItemModel& item = popups[p].items[i];
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(ToQt(item.text));
            if (item.radio) {
                if (radios == nullptr) {
                    radios = new QActionGroup(menu);
                    radios->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                }
                radios->addAction(action);
            }
            actions_.push_back({action, p, i});
            const WORD id = item.id;
            connect(action, &QAction::triggered, this, [this, id] {
                platform::MenuChosen(hwnd_, id);
                InputPosted();
                SyncChecks();  // the program sets the mark, not Qt's own toggling
            });
        }
    }
    SyncChecks();
}

void CommandBarWidget::SyncChecks() {
    if (!hwnd_->menu || hwnd_->menu != shownMenu_) return;
    const auto& popups = hwnd_->menu->popups;
    for (const ItemAction& a : actions_) {
        if (a.popup >= popups.size() || a.item >= popups[a.popup].items.size()) continue;
        const MenuItemModel& item = popups[a.popup].items[a.item];
        a.action->setCheckable(item.checked);
        a.action->setChecked(item.checked);
        a.action->setEnabled(!item.grayed);
    }
}

// ---------------------------------------------------------------------------------------

ComboWidget::ComboWidget(HWND hwnd, QWidget* bar) : QComboBox(bar), hwnd_(hwnd) {
    // The keyboard stays with the terminal view; the box is used with the mouse.
    setFocusPolicy(Qt::NoFocus);
    if (hwnd->comboWidth > 0) setFixedWidth(hwnd->comboWidth);
    SyncItems();
    connect(this, &QComboBox::activated, this, [this](int index) {
        platform::ComboChosen(hwnd_, index);
        InputPosted();
        // The list was a window of its own: the keyboard goes back to the terminal view.
        if (QWidget* view = parentWidget() ? parentWidget()->parentWidget() : nullptr) {
            view->activateWindow();
            view->setFocus(Qt::PopupFocusReason);
        }
    });
}

void ComboWidget::SyncItems() {
    QSignalBlocker block(this);
    clear();
    for (const std::u16string& item : hwnd_->comboItems) addItem(ToQt(item));
    setCurrentIndex(hwnd_->comboSelection);
}

void ComboWidget::SyncSelection() {
    QSignalBlocker block(this);
    setCurrentIndex(hwnd_->comboSelection);
}

// A device may come or go while the program runs (a USB adapter plugged in): the program
// may fill the list afresh (CBN_DROPDOWN), then each entry's device is looked up.
void ComboWidget::showPopup() {
    platform::ComboDroppingDown(hwnd_);
    if (!platform::IsLiveWindow(hwnd_)) return;
    const QHash<QString, QString> devices = DeviceTooltips();
    for (int i = 0; i < count(); ++i) {
        const int port = PortNumberOf(itemText(i));
        const QString device = port > 0 ? QString::fromStdString(DescribePort(port))
                                        : devices.value(itemText(i));
        setItemData(i, device.isEmpty() ? QVariant() : QVariant(device), Qt::ToolTipRole);
    }
    QComboBox::showPopup();
}

void ComboWidget::wheelEvent(QWheelEvent* event) { event->ignore(); }

// ---------------------------------------------------------------------------------------

DialogWidget::DialogWidget(HWND hwnd, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      hwnd_(hwnd) {
    setWindowTitle(ToQt(hwnd->text));
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    SetRecordSize(platform::IsDefault(hwnd->rect) ? QSize(200, 100) : ToQRect(hwnd->rect).size());
}

void DialogWidget::AddCaptionButton(QPushButton* button) {
    // Qt cannot put a button into the window manager's caption: it gets a row of its own
    // at the bottom, and the window grows by that row.
    const int margin = 6;
    captionButton_ = button;
    rowHeight_ = button->sizeHint().height() + 2 * margin;
    SetRecordSize(QSize(width(), height()));
}

void DialogWidget::SetRecordSize(QSize size) {
    setFixedSize(size.width(), size.height() + rowHeight_);
    if (!captionButton_) return;
    const int margin = 6;
    const QSize hint = captionButton_->sizeHint();
    captionButton_->setGeometry(size.width() - hint.width() - margin, size.height() + margin,
                                hint.width(), hint.height());
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    event->ignore();  // the dialog procedure decides (Cancel); the core then destroys it
    platform::CloseRequested(hwnd_);
    InputPosted();
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    // Keys a control leaves alone (Enter, Escape) go to the dialog's loop, which makes
    // them OK and Cancel.
    KeyPress key = TranslateKey(event->key(), event->modifiers(), event->text());
    event->accept();
    if (key.virtualKey == 0 && key.typed.empty()) return;
    platform::PostKey(hwnd_, key.virtualKey, key.alt, key.typed, key.shift, key.control);
    InputPosted();
}

// ---------------------------------------------------------------------------------------

StaticWidget::StaticWidget(HWND hwnd, QWidget* dialog) : QLabel(dialog) {
    const QRect r = ToQRect(hwnd->rect);
    if ((hwnd->style & SS_TYPEMASK) == SS_ICON) {
        // As on the device, an icon static takes the icon's own size.
        const QIcon icon = IconOf(hwnd->icon);
        const QSize size(32, 32);
        setPixmap(icon.pixmap(size));
        setGeometry(QRect(r.topLeft(), size));
    } else {
        setText(StaticText(hwnd->text, (hwnd->style & SS_NOPREFIX) != 0));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(((hwnd->style & SS_TYPEMASK) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
                     Qt::AlignTop);
        setGeometry(r);
    }
}

ButtonWidget::ButtonWidget(HWND hwnd, QWidget* dialog)
    : QPushButton(StaticText(hwnd->text, false), dialog), hwnd_(hwnd) {
    setAutoDefault(false);
    // The default button is shown as such; Enter itself goes through the dialog's loop.
    setDefault((hwnd->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    setFocusPolicy((hwnd->style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
    if (!(hwnd->exStyle & WS_EX_CAPTIONOKBTN)) setGeometry(ToQRect(hwnd->rect));
    connect(this, &QPushButton::clicked, this, [hwnd] {
        platform::ButtonClicked(hwnd);
        InputPosted();
    });
}

void ButtonWidget::focusInEvent(QFocusEvent* event) {
    platform::FocusTaken(hwnd_);
    QPushButton::focusInEvent(event);
}

CheckBoxWidget::CheckBoxWidget(HWND hwnd, QWidget* dialog)
    : QCheckBox(StaticText(hwnd->text, false), dialog), hwnd_(hwnd) {
    setFocusPolicy((hwnd->style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
    SyncCheck();
    setGeometry(ControlGeometry(hwnd, sizeHint().height()));
    connect(this, &QCheckBox::clicked, this, [hwnd] {
        platform::ButtonClicked(hwnd);
        InputPosted();
    });
}

void CheckBoxWidget::SyncCheck() {
    QSignalBlocker block(this);
    setChecked(hwnd_->check == BST_CHECKED);
}

void CheckBoxWidget::focusInEvent(QFocusEvent* event) {
    platform::FocusTaken(hwnd_);
    QCheckBox::focusInEvent(event);
}

QRect ControlGeometry(HWND hwnd, int naturalHeight) {
    const QRect r = ToQRect(hwnd->rect);
    const int row = ToQRect(platform::DialogUnitsToPixels(0, 0, 0, 16)).height();
    // Qt's field needs its own height, up to a row; a drop-down's template height is its
    // open list's, which Qt sizes itself.
    int height = std::min(naturalHeight, row);
    if (r.height() <= row) height = std::max(static_cast<int>(r.height()), height);
    return QRect(r.topLeft(), QSize(r.width(), height));
}

EditWidget::EditWidget(HWND hwnd, QWidget* dialog) : QLineEdit(dialog), hwnd_(hwnd) {
    setFocusPolicy((hwnd->style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
    setFrame((hwnd->style & WS_BORDER) != 0);
    SyncText();
    setGeometry(ControlGeometry(hwnd, sizeHint().height()));
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::u16string typed(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<size_t>(text.size()));
        if (platform::EditTextChanged(hwnd_, typed)) {
            InputPosted();
        } else {
            SyncText();  // refused: a letter in a number field, more than the limit
        }
    });
}

void EditWidget::SyncText() {
    const QString text = ToQt(hwnd_->text);
    if (this->text() == text) return;
    QSignalBlocker block(this);
    setText(text);
}

void EditWidget::focusInEvent(QFocusEvent* event) {
    platform::FocusTaken(hwnd_);
    QLineEdit::focusInEvent(event);
}

ListWidget::ListWidget(HWND hwnd, QWidget* dialog) : QComboBox(dialog), hwnd_(hwnd) {
    setFocusPolicy((hwnd->style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
    SyncItems();
    setGeometry(ControlGeometry(hwnd, sizeHint().height()));
    connect(this, &QComboBox::activated, this, [this](int index) {
        platform::ComboChosen(hwnd_, index);
        InputPosted();
    });
}

void ListWidget::SyncItems() {
    QSignalBlocker block(this);
    clear();
    for (const std::u16string& item : hwnd_->comboItems) addItem(ToQt(item));
    setCurrentIndex(hwnd_->comboSelection);
}

void ListWidget::SyncSelection() {
    QSignalBlocker block(this);
    setCurrentIndex(hwnd_->comboSelection);
}

void ListWidget::focusInEvent(QFocusEvent* event) {
    platform::FocusTaken(hwnd_);
    QComboBox::focusInEvent(event);
}

}  // namespace qtui
