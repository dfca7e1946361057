// The Qt widgets that show the core's windows. They translate what the user does into the
// core's entry points and show what the core's records hold; they decide nothing.
#pragma once

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <QWidget>
#include <vector>

#include "platform/core/core.h"
#include "platform/qt/canvas.h"
#include "platform/qt/keymap.h"
#include "platform/qt/selection.h"

namespace qtui {

// Called by every widget after it handed something to the core's queue, so that a
// waiting message loop wakes up.
void InputPosted();

// The client area of a top-level window: painted only through WM_PAINT, typed into. Its
// painting is in viewpaint.cpp, its keys, mouse and clipboards in viewinput.cpp.
class TerminalView : public QWidget {
public:
    TerminalView(HWND hwnd, QWidget* parent);

    // The area is to be painted again; with erase it is cleared to white first.
    void Invalidate(const QRect& rect, bool erase);
    // Paints now what is invalid (UpdateWindow).
    void PaintInvalid();
    // Places the command bars across the top of the view.
    void ArrangeBars();
    // A band (platform/core/backend.h) the window procedure draws while the view is
    // painted. Bands over a cleared area are gathered and drawn at the end of the paint,
    // reusing the pixels that already show them; otherwise the band is drawn at once. A band
    // in colours is always drawn at once (the pixels kept show black on white).
    void Band(HFONT font, BandText band);
    // Something other than a band is about to be drawn in the paint under way: the bands
    // gathered so far are drawn first, in their order. True while a paint is under way.
    bool BeforeOtherDrawing();
    // The next paint draws every band again (the font they were drawn in was deleted; or to
    // measure a paint from scratch).
    void ForgetPixels() { canvas_.ForgetAll(); }

    // The text selected with the mouse, as it is copied (empty when nothing is selected).
    QString SelectedText() const { return selection_.Text(); }
    // What the middle button and Shift+Insert paste: the X primary selection; on a
    // platform without one (Qt's offscreen platform, say), the last selection made here.
    QString PrimaryText() const;
    // The view was scrolled: the selection ends.
    void EndSelection();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tab is typed, not used to move the focus.
    bool focusNextPrevChild(bool) override { return false; }
    // The wheel scrolls as the scroll bar's arrows do; the left button selects, the middle
    // one pastes the primary selection, the right one opens a menu with Copy and Paste.
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void DrawGathered();
    static QEvent::Type PaintInvalidEvent();
    bool PaintToStore();
    bool Writable(QPaintDevice* device, QPoint at) const;
    void CopyToImage(const QRegion& region, QImage* target, QPoint at);

    // The selection and the clipboards. What is pasted goes to the program whole
    // (platform::PasteText, WM_PASTE), which types it a piece per tick; more than 1 MiB
    // only when the user confirms it.
    bool TakeClipboardKey(QKeyEvent* event);
    bool IsTripleClick(const QMouseEvent* event) const;
    void ShowSelection();
    QRegion SelectionShown(const QRegion& region);
    void SetPrimary(const QString& text);
    void Copy();
    void Paste(QClipboard::Mode mode);
    void TypePasted(const QString& text);

    HWND hwnd_;
    QRegion invalid_;           // invalidated and not yet painted
    QRegion erase_;             // the part of it to be cleared to white first
    QSize reported_;            // the size last reported with WM_SIZE
    bool paintPosted_ = false;  // a PaintInvalidEvent is on its way
    QImage* store_ = nullptr;   // the backing store PaintToStore paints into
    QPoint storeAt_;            // the view's top left in it
    BandCanvas canvas_;
    HFONT canvasFont_ = nullptr;  // of the bands the canvas keeps
    // Of the paint under way: its painter on the canvas (begun when first drawn with), its
    // region, the part cleared to white, and the bands gathered (all in one font) while
    // `gathering_`.
    QPainter* painter_ = nullptr;
    QRegion painted_;
    QRegion cleared_;
    bool gathering_ = false;
    std::vector<BandText> gathered_;
    HFONT gatheredFont_ = nullptr;

    ViewSelection selection_;
    QRegion highlighted_;     // where the last paint showed the selection
    bool selecting_ = false;  // the left button is held since it started or extended one
    // The last double-click, for telling a third click from a new one.
    bool doubleClicked_ = false;
    quint64 doubleClickTime_ = 0;
    QPoint doubleClickAt_;
    QString ownPrimary_;  // where the platform has no primary selection
    WheelSteps wheel_;
};

// The frame's scroll bar. The program sets its range and position as lines arrive, and over a
// large history most of those moves leave the slider on the same pixels: the bar repaints
// only when the slider's rectangle or the arrows' look (the position at an end) change, so
// a filling history costs no drawing. Range and position themselves always follow.
class FrameScrollBar : public QScrollBar {
public:
    explicit FrameScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look LookNow() const;

    Look painted_;              // as the last paint drew the bar
    bool checkPosted_ = false;  // a comparison with it is on its way
};

// A top-level window: the view, with the vertical scroll bar at its right.
class MainFrame : public QWidget {
public:
    explicit MainFrame(HWND hwnd);

    TerminalView* View() const { return view_; }
    QScrollBar* ScrollBar() const { return scrollBar_; }
    // Shows the scroll bar's range, position and presence as the window record holds them.
    void SyncScrollBar();
    // The view's size for a frame of the given size.
    QSize ViewSize(QSize frame) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();
    void WireScrollBar();

    HWND hwnd_;
    TerminalView* view_;
    FrameScrollBar* scrollBar_;
    bool scrollBarShown_ = false;
    // The program set the range and has still to place the view among the lines that came
    // or went (it sets the position right after): that position is no move of the user's.
    bool placingAfterRange_ = false;
    mutable int barWidth_ = -1;  // the scroll bar's width, -1 until measured
};

// A command bar: the menu bar and the combo boxes, in button order, over the view's top.
class CommandBarWidget : public QWidget {
public:
    CommandBarWidget(HWND hwnd, QWidget* view);

    // Takes up the menu and the controls the bar record holds now.
    void Rebuild();
    // Shows the check marks of the menu record.
    void SyncChecks();
    QMenuBar* MenuBar() const { return menuBar_; }

private:
    void BuildMenuBar();

    struct ItemAction {
        QAction* action;
        size_t popup;
        size_t item;
    };
    HWND hwnd_;
    QHBoxLayout* layout_;
    QMenuBar* menuBar_ = nullptr;
    HMENU shownMenu_ = nullptr;
    std::vector<ItemAction> actions_;
};

// A combo box of a command bar.
class ComboWidget : public QComboBox {
public:
    ComboWidget(HWND hwnd, QWidget* bar);
    void SyncItems();
    void SyncSelection();
    // Each entry naming a port ("COM2:") gets, as its tooltip, the device it resolves to
    // now (QtBackend::portDescriber).
    void showPopup() override;

protected:
    // The wheel is the view's: turned over the command bar it scrolls the text, and never
    // chooses another speed or port by the way.
    void wheelEvent(QWheelEvent* event) override;

private:
    HWND hwnd_;
};

// A dialog built from a template: a top-level window holding static texts, icons and
// buttons. The core runs its modal loop; the widget only shows it and reports clicks.
class DialogWidget : public QWidget {
public:
    DialogWidget(HWND hwnd, QWidget* owner);
    // Takes the caption's OK button.
    void AddCaptionButton(QPushButton* button);
    // The size the window record asks for; the window adds the caption button's row.
    void SetRecordSize(QSize size);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    HWND hwnd_;
    QPushButton* captionButton_ = nullptr;
    int rowHeight_ = 0;
};

// A static control of a dialog: text, or an icon (SS_ICON).
class StaticWidget : public QLabel {
public:
    StaticWidget(HWND hwnd, QWidget* dialog);
};

// A push button of a dialog: a click is WM_COMMAND (its identifier) to the dialog.
class ButtonWidget : public QPushButton {
public:
    ButtonWidget(HWND hwnd, QWidget* dialog);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    HWND hwnd_;
};

// A check box of a dialog (BS_AUTOCHECKBOX): Qt ticks it on a click or Space, and the core
// hears of it as the device's box would (ButtonClicked: the record's tick, then BN_CLICKED).
class CheckBoxWidget : public QCheckBox {
public:
    CheckBoxWidget(HWND hwnd, QWidget* dialog);
    // Shows the record's tick (BM_SETCHECK, CheckDlgButton).
    void SyncCheck();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    HWND hwnd_;
};

// An edit control of a dialog: Qt's own line editor, whose every change the core checks
// (EditTextChanged: ES_NUMBER, EM_LIMITTEXT); a text it refuses is put back.
class EditWidget : public QLineEdit {
public:
    EditWidget(HWND hwnd, QWidget* dialog);
    // Shows the record's text (SetWindowTextW).
    void SyncText();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    HWND hwnd_;
};

// A drop-down list of a dialog: the user's choice (a click or the arrow keys) goes to the
// core as ComboChosen; the keyboard reaches it as any control of the dialog.
class ListWidget : public QComboBox {
public:
    ListWidget(HWND hwnd, QWidget* dialog);
    void SyncItems();
    void SyncSelection();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    HWND hwnd_;
};

// The control's height in a dialog: its template's, but no taller than a row of the
// dialog's own (16 units) for those whose template height is a drop-down's.
QRect ControlGeometry(HWND hwnd, int naturalHeight);

}  // namespace qtui
