// The Qt display backend: builds a widget for each of the core's windows, mirrors the
// records' changes on them, paints through the core, and waits in Qt's event loop.
#include "platform/qt/backend.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QGlyphRun>
#include <QRawFont>
#include <QStaticText>
#include <QFontMetricsF>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <climits>

#include "platform/qt/gdi.h"
#include "platform/qt/widgets.h"

namespace qtui {

namespace {

QtBackend* g_backend = nullptr;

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
            if (parent) widget = new ComboWidget(hwnd, parent);
            break;
        case WindowKind::Dialog:
            widget = new DialogWidget(hwnd, parent ? parent->window() : nullptr);
            break;
        case WindowKind::Static:
            if (parent) widget = new StaticWidget(hwnd, parent);
            break;
        case WindowKind::Button:
            if (parent) {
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
            break;
        case platform::Change::ComboSelection:
            if (auto* combo = dynamic_cast<ComboWidget*>(widget)) combo->SyncSelection();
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
// Painting

QtBackend::FontEntry* QtBackend::Entry(HFONT font) {
    if (!font || font->kind != HGDIOBJ__::Font || font->isStock) return nullptr;
    std::string key(reinterpret_cast<const char*>(&font->font), sizeof font->font);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, FontEntry{FontOf(font->font), {}, false}).first;
    return &it->second;
}

QFont QtBackend::Font(HFONT font) {
    const FontEntry* entry = Entry(font);
    return entry ? entry->font : FontOf(font);
}

// Every paint asks for the metrics: a font made by the program measures once.
void QtBackend::TextMetrics(HDC hdc, HFONT font, TEXTMETRICW* metrics) {
    (void)hdc;
    FontEntry* entry = Entry(font);
    if (entry && entry->measured) {
        *metrics = entry->metrics;
        return;
    }
    MeasureFont(entry ? entry->font : FontOf(font), font, metrics);
    if (entry) {
        entry->metrics = *metrics;
        entry->measured = true;
    }
}

void QtBackend::MeasureFont(const QFont& f, HFONT font, TEXTMETRICW* metrics) {
    const QFontMetrics m(f);
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = m.height();
    metrics->tmAscent = m.ascent();
    metrics->tmDescent = m.descent();
    metrics->tmInternalLeading = std::max(0, m.height() - QFontInfo(f).pixelSize());
    metrics->tmExternalLeading = std::max(0, m.leading());
    metrics->tmAveCharWidth = m.averageCharWidth();
    metrics->tmMaxCharWidth = m.maxWidth();
    metrics->tmWeight = f.weight();
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFFFC;
    metrics->tmDefaultChar = u'?';
    metrics->tmBreakChar = 0x20;
    metrics->tmItalic = f.italic() ? 1 : 0;
    metrics->tmUnderlined = f.underline() ? 1 : 0;
    metrics->tmStruckOut = f.strikeOut() ? 1 : 0;
    // As on the device, the low bit set means a variable pitch.
    metrics->tmPitchAndFamily = QFontInfo(f).fixedPitch() ? 0 : 1;
    metrics->tmCharSet = font && !font->isStock ? font->font.lfCharSet : ANSI_CHARSET;
}

// A band is not clipped to its rectangle: a glyph reaching above the line's ascent (the
// dots of 'Ö' at 12 pixels) is drawn whole; the paint's clip still bounds every pixel.
// A band that cannot reach the clip is not drawn at all.
//
// A terminal line needs no shaping: each character is its font's glyph, one after the other
// at the glyph's advance. Drawn that way a line costs a table lookup per character, where
// laying it out as text took about five times its drawing. A control character the font
// lacks is its "missing" glyph, as text layout shows it; a line holding another character
// the font lacks is laid out as text, for the fallback font, and kept for the next paint.
void QtBackend::DrawBand(QPainter& painter, HFONT font, const BandText& band) {
    const QRect& r = band.rect;
    if (band.text.isEmpty()) return;
    if (painter.hasClipping() &&
        !painter.clipBoundingRect().intersects(r.adjusted(0, -r.height(), 0, r.height())))
        return;
    UseBandFont(font);
    const qreal baseline = r.top() + BandBaseline(r.height());
    QGlyphRun run;
    cells_.UseFont(bandQFont_, bandRawFont_);
    if (cells_.Run(band.text, r.left(), &run)) {
        painter.setPen(Qt::black);
        painter.drawGlyphRun(QPointF(0, baseline), run);
        return;
    }
    if (bandTexts_.size() > 4096) bandTexts_.clear();
    auto it = bandTexts_.find(band.text);
    if (it == bandTexts_.end()) {
        QStaticText laidOut(band.text);
        laidOut.setTextFormat(Qt::PlainText);
        it = bandTexts_.insert(band.text, laidOut);
    }
    painter.setFont(bandQFont_);
    painter.setPen(Qt::black);
    painter.drawStaticText(QPointF(r.left(), baseline - bandAscent_), *it);
}

// The text is centred in the band by its line height.
qreal QtBackend::BandBaseline(int bandHeight) const {
    return (bandHeight - bandTextHeight_) / 2 + bandAscent_;
}

bool QtBackend::ComposeBand(QImage& image, HFONT font, const BandText& band, int rowTop,
                            int rowBottom, uint8_t* inked) {
    if (!glyphCells_) return false;
    if (band.text.isEmpty()) return true;
    UseBandFont(font);
    const int h = band.rect.height();
    cells_.Use(bandQFont_, bandRawFont_, image.devicePixelRatio(), h, BandBaseline(h));
    return cells_.Compose(image, band.text, band.rect.left(), band.rect.top(), rowTop, rowBottom,
                          inked);
}

void QtBackend::UseBandFont(HFONT font) {
    if (font == bandFont_ && bandLineHeight_ > 0) return;
    bandTexts_.clear();
    cells_.Clear();
    reach_.clear();
    bandFont_ = font;
    bandQFont_ = Font(font);
    bandRawFont_ = QRawFont::fromFont(bandQFont_);
    bandLineHeight_ = QFontMetrics(bandQFont_).height();  // what TextMetrics gives
    bandTextHeight_ = QFontMetricsF(bandQFont_).height();
    bandAscent_ = QFontMetricsF(bandQFont_).ascent();
}

void QtBackend::FontDeleted(HFONT font) {
    if (font == bandFont_) {
        bandFont_ = nullptr;
        bandLineHeight_ = 0;
        cells_.Clear();
    }
    // A font made later may come at the same address: no view keeps bands of this one.
    for (auto& [hwnd, widget] : widgets_) {
        if (auto* frame = dynamic_cast<MainFrame*>(widget.data())) frame->View()->ForgetPixels();
    }
}

// What a band is: the format, and a rectangle one line of the font high (core/backend.h).
bool QtBackend::IsBand(HFONT font, const RECT& rect, UINT format) {
    if (!platform::IsBandFormat(format) || rect.right <= rect.left) return false;
    UseBandFont(font);
    return rect.bottom - rect.top == bandLineHeight_;
}

namespace {
const uint8_t kMeasured = 1, kReachesUp = 2, kReachesDown = 4;
}  // namespace

// A glyph's ink, placed as DrawBand places the text, measured once per character. Within a
// pixel of the edge counts as reaching over it: hinting and smoothing may take that pixel.
void QtBackend::Measure(HFONT font, BandText* band) {
    UseBandFont(font);
    const int h = band->rect.height();
    if (reach_.empty() || h != reachHeight_) {
        reach_.assign(0x10000, 0);
        reachHeight_ = h;
    }
    const qreal baseline = BandBaseline(h);
    uint8_t all = 0;
    for (QChar c : band->text) {
        uint8_t& r = reach_[c.unicode()];
        if (r == 0) {
            r = kMeasured;
            // A character the font lacks is drawn from a fallback font: taken to reach both.
            const bool own = !c.isSurrogate() && bandRawFont_.supportsCharacter(c);
            const QRectF ink = QFontMetricsF(bandQFont_).boundingRect(c);
            if (!own || baseline + ink.top() < 1) r |= kReachesUp;
            if (!own || baseline + ink.bottom() > h - 1) r |= kReachesDown;
        }
        all |= r;
    }
    band->reachesUp = (all & kReachesUp) != 0;
    band->reachesDown = (all & kReachesDown) != 0;
}

void PaintBand(QPainter& painter, HFONT font, const BandText& band) {
    if (g_backend) g_backend->DrawBand(painter, font, band);
}

void MeasureBand(HFONT font, BandText* band) {
    if (g_backend) g_backend->Measure(font, band);
}

bool ComposeBandCells(QImage& image, HFONT font, const BandText& band, int rowTop,
                      int rowBottom, uint8_t* inked) {
    return g_backend && g_backend->ComposeBand(image, font, band, rowTop, rowBottom, inked);
}

void UseGlyphCells(bool on) {
    if (g_backend) g_backend->glyphCells_ = on;
}

void QtBackend::DrawText(HDC hdc, HFONT font, const WCHAR* text, int count, const RECT& rect,
                         UINT format) {
    auto* painter = static_cast<QPainter*>(hdc->native);
    if (!painter || !text) return;
    auto* view = dynamic_cast<TerminalView*>(ClientWidget(hdc->hwnd));
    if (view && IsBand(font, rect, format)) {
        view->Band(font, ToQRect(rect), QString::fromUtf16(text, std::max(count, 0)));
        return;
    }
    if (count <= 0) return;
    if (view) view->BeforeOtherDrawing();
    int flags = (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine | ((format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop);
    } else {
        flags |= Qt::TextWordWrap | Qt::AlignTop;
    }
    // Without DT_NOPREFIX the device underlines the character after a single '&'.
    if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
    const QRect r = ToQRect(rect);
    painter->save();
    painter->setFont(Font(font));
    painter->setPen(Qt::black);
    painter->setClipRect(r, Qt::IntersectClip);
    painter->drawText(r, flags, QString::fromUtf16(text, count));
    painter->restore();
}

// ---------------------------------------------------------------------------------------
// Dialogs of the system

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

// The save dialog refuses a path that would not fit the caller's buffer (nMaxFile units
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

bool QtBackend::SaveFileName(const OPENFILENAMEW& ofn, std::u16string* path) {
    if (ending_) return false;
    QWidget* parent = Widget(ofn.hwndOwner);
    const qsizetype maxUnits = ofn.nMaxFile > 0 ? static_cast<qsizetype>(ofn.nMaxFile) - 1 : 0;
    QPointer<QFileDialog> dialog =
        new SaveDialog(parent ? parent->window() : nullptr, ToQt(ofn.lpstrTitle), maxUnits);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);  // the log appends to it
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    const QStringList filters = NameFilters(ofn.lpstrFilter);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        const int index = static_cast<int>(ofn.nFilterIndex);
        if (index >= 1 && index <= filters.size()) dialog->selectNameFilter(filters[index - 1]);
    }
    if (ofn.lpstrDefExt && *ofn.lpstrDefExt) dialog->setDefaultSuffix(ToQt(ofn.lpstrDefExt));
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

// ---------------------------------------------------------------------------------------
// Waiting

void QtBackend::Wait(int64_t timeoutMs) {
    posted_ = false;
    if (timeoutMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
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
