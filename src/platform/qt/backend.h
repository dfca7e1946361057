// The display backend of the real program: the core's windows as Qt 6 widgets.
#pragma once

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QRawFont>
#include <QSocketNotifier>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/core.h"
#include "platform/qt/canvas.h"
#include "platform/qt/glyphcells.h"

class QMenuBar;
class QPainter;
class QScrollBar;
class QTimer;

namespace qtui {

class WaitDeadline;

class QtBackend final : public platform::DisplayBackend {
public:
    // Needs a QApplication. At most one exists at a time.
    QtBackend();
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    void WindowCreated(HWND hwnd) override;
    void WindowDestroyed(HWND hwnd) override;
    void WindowChanged(HWND hwnd, platform::Change what) override;

    RECT ClientRect(HWND hwnd) override;
    RECT WindowRect(HWND hwnd) override;
    int CommandBarHeight(HWND bar) override;

    void Invalidate(HWND hwnd, const RECT& rect, bool erase) override;
    void Update(HWND hwnd) override;
    void Focus(HWND hwnd) override;

    void TextMetrics(HDC hdc, HFONT font, TEXTMETRICW* metrics) override;
    // Bands (platform/core/backend.h) in the terminal view go to the view, which gathers
    // them; everything else is drawn at once, clipped to its rectangle.
    void DrawText(HDC hdc, HFONT font, const WCHAR* text, int count, const RECT& rect,
                  UINT format) override;
    void FontDeleted(HFONT font) override;
    // As a band places the units (drawing.cpp), rounded to the pixel.
    int TextWidth(HDC hdc, HFONT font, const WCHAR* text, int count) override;

    // Both run Qt's modal dialog while the core's posted messages and timers are served.
    int MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) override;
    bool SaveFileName(const OPENFILENAMEW& ofn, std::u16string* path) override;
    bool OpenFileName(const OPENFILENAMEW& ofn, std::u16string* path) override;

    // Blocks in Qt's event loop until a widget posted input, the port's descriptor is
    // readable or the time is up.
    void Wait(int64_t timeoutMs, int port) override;
    void PollEvents() override;

    // A closing signal came: the dialogs of ours that are open end (the message box as if
    // OK were pressed, the save dialog cancelled) and any asked for later is not shown (the
    // message box returns IDOK, the save dialog false), so that the program's loop can take
    // the close. Template dialogs need nothing: they end with their owner.
    void EndModals();

    // A widget handed input to the core: a Wait in progress returns, a modal dialog's
    // serving timer serves it at once.
    void InputPosted();

    // Set by the start-up code; unset, nothing is added.
    // The details of a message box (QMessageBox::setDetailedText), asked for once as each
    // box opens: why the port failed, for the box that follows the failure and no other
    // (platform::TakeFailureDetail). UTF-8; empty for no details.
    std::function<std::string()> detailsSource;
    // The device port n (COMn:) resolves to, for the port box's entries; asked for each
    // time its list opens. UTF-8; empty for no tooltip.
    std::function<std::string(int n)> portDescriber;

private:
    friend class ModalServing;
    // The save (save = true) or open file dialog of SaveFileName and OpenFileName.
    bool RunFileDialog(const OPENFILENAMEW& ofn, bool save, std::u16string* path);
    QWidget* Widget(HWND hwnd) const;
    QFont Font(HFONT font);
    QPoint ScreenOrigin() const;
    void Show(HWND hwnd);
    void SyncText(HWND hwnd);
    void Move(HWND hwnd);

    std::map<HWND, QPointer<QWidget>> widgets_;
    // The fonts the program made, by LOGFONTW bytes, and their metrics once asked for.
    struct FontEntry {
        QFont font;
        TEXTMETRICW metrics;
        bool measured;
    };
    FontEntry* Entry(HFONT font);  // null for the system font
    void MeasureFont(const QFont& f, HFONT font, TEXTMETRICW* metrics);
    std::map<std::string, FontEntry> fonts_;
    // Bands: drawn glyph by glyph in the band font; a line with a character the font
    // lacks is laid out as text and kept from paint to paint (dropped when the font
    // changes or the cache grows large).
    friend void PaintBand(QPainter& painter, HFONT font, const BandText& band);
    friend void MeasureBand(HFONT font, BandText* band);
    friend bool ComposeBandCells(QImage& image, HFONT font, const BandText& band, int rowTop,
                                 int rowBottom, uint8_t* inked);
    friend void UseGlyphCells(bool on);
    bool IsBand(HFONT font, const RECT& rect, UINT format);
    void UseBandFont(HFONT font);
    qreal BandBaseline(int bandHeight) const;
    void DrawBand(QPainter& painter, HFONT font, const BandText& band);
    qreal BandAdvance(const QString& text);
    void FillBehind(QPainter& painter, const BandText& band);
    void Measure(HFONT font, BandText* band);
    bool ComposeBand(QImage& image, HFONT font, const BandText& band, int rowTop, int rowBottom,
                     uint8_t* inked);
    QHash<QString, QStaticText> bandTexts_;
    HFONT bandFont_ = nullptr;
    QFont bandQFont_;
    QRawFont bandRawFont_;
    int bandLineHeight_ = 0;  // 0: no band font taken up yet
    qreal bandTextHeight_ = 0;
    qreal bandAscent_ = 0;
    // Per UTF-16 unit of the band font, in bands `reachHeight_` high: 0 not yet measured,
    // else kMeasured with kReachesUp and kReachesDown as found.
    std::vector<uint8_t> reach_;
    int reachHeight_ = 0;
    // The band font's glyphs rendered once, copied into the view's canvas (glyphcells.h).
    GlyphCells cells_;
    bool glyphCells_ = true;
    std::vector<QTimer*> servingTimers_;  // of the modal dialogs open, innermost last
    std::vector<QPointer<QDialog>> openDialogs_;  // the same dialogs
    bool ending_ = false;                         // EndModals was called
    bool posted_ = false;
    std::unique_ptr<WaitDeadline> deadline_;  // ends each Wait; made by the first one
    // Ends a Wait when the watched port brings bytes; enabled only inside a Wait, made
    // again when the port's descriptor is another.
    std::unique_ptr<QSocketNotifier> portNotice_;
};

// Called after input was handed to the core (PostKey, CloseRequested, ...) from Qt code:
// wakes a waiting message loop. The widgets call it themselves.
void InputPosted();

// The device COMn: resolves to now, as the backend's portDescriber tells it (empty when it
// has none).
std::string DescribePort(int n);

// Draws a band: one line, left-aligned, vertically centred, no mnemonics, not clipped.
void PaintBand(QPainter& painter, HFONT font, const BandText& band);
// Sets whether the band's glyphs reach over its top or bottom edge.
void MeasureBand(HFONT font, BandText* band);
// Puts the band's glyphs into the image rows [rowTop, rowBottom) from the glyph cells,
// showing what PaintBand clipped to those rows shows (GlyphCells::Compose); false when the
// band is to be drawn with PaintBand instead.
bool ComposeBandCells(QImage& image, HFONT font, const BandText& band, int rowTop,
                      int rowBottom, uint8_t* inked);
// On by default. Off, every band is drawn glyph by glyph: for tests and benchmarks that
// compare the glyph cells with drawing.
void UseGlyphCells(bool on);

// The widget showing a window (the frame of a top-level window), or null.
QWidget* WidgetOf(HWND hwnd);
// The client area of a top-level window: the widget the program paints and types into.
QWidget* ClientWidget(HWND hwnd);
// A top-level window's vertical scroll bar.
QScrollBar* ScrollBarOf(HWND hwnd);
// A command bar's menu bar (null until it has one).
QMenuBar* MenuBarOf(HWND bar);

}  // namespace qtui
