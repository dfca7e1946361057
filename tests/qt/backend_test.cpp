// The Qt backend with the platform core alone: a window of the test's own class, shown
// with real widgets (offscreen), driven with QTest as a user would.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QStaticText>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/qt/gdi.h"
#include "platform/qt/glyphcells.h"
#include "platform/qt/keymap.h"
#include "platform/qt/widgets.h"
#include "qt_harness.h"
#include "ui/resource_ids.h"

namespace {

// What the test window's procedure saw.
struct Seen {
    // The message number as the procedure received it; only numbers that Recorded accepts ever
    // reach the list.
    UINT message;
    WPARAM wParam;
    bool alt;  // bit 29 of lParam
    // Comparing all three fields lets EXPECT_EQ on whole vectors check both the order and the
    // content of what the procedure saw.
    bool operator==(const Seen& o) const {
        return message == o.message && wParam == o.wParam && alt == o.alt;
    }
};
// Lets gtest print a Seen when an expectation fails. The message and wParam are printed in
// hexadecimal, so a WM_KEYDOWN for 'A' prints as {0x100, 0x41, -}.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{0x" << std::hex << s.message << ", 0x" << s.wParam << std::dec << ", "
              << (s.alt ? "alt" : "-") << "}";
}

// These are globals because TestProc is a plain function pointer with no context of its own. SetUp
// resets them before each test.
std::vector<Seen> seen;
std::u16string paintText;    // what WM_PAINT draws
RECT paintBand{};            // where
HFONT paintFont = nullptr;   // with which font
UINT paintFormat = 0;        // and format
TEXTMETRICW paintMetrics{};  // what GetTextMetricsW said in the last paint
// Counts finished WM_PAINT handlings. Tests take a snapshot of it, then wait for it to grow, so
// they know a new paint has run before they grab the screen.
int paints = 0;
// Zero except in the starvation test, which sets it above the timer's period.
int timerWorkMs = 0;         // how long each WM_TIMER keeps the procedure busy

// Only these messages are kept. Paints, sizing and other traffic are left out, so the expected
// vectors stay short and do not depend on how often the backend repaints or resizes.
bool Recorded(UINT message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_CHAR:
        case WM_SYSCHAR:
        case WM_VSCROLL:
        case WM_COMMAND:
        case WM_CLOSE:
        case WM_DESTROY:
        case WM_TIMER:
        case WM_USER + 1:
            return true;
        default:
            return false;
    }
}

// The window procedure of the test class. It records what it sees and paints the configured text.
// Everything else goes to the default procedure.
LRESULT TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The Alt flag is only read for key messages. For WM_VSCROLL or WM_COMMAND the lParam holds
    // something else, so testing its bit 29 would give meaningless results.
    const bool key = message == WM_KEYDOWN || message == WM_CHAR || message == WM_SYSCHAR;
    if (Recorded(message))
        seen.push_back(
            {message, wParam, key && (static_cast<DWORD>(lParam) & KF_ALTDOWN_BIT) != 0});
    // Keeps the procedure busy for longer than the timer's period, so the timer is already due
    // again when control returns to the loop.
    if (message == WM_TIMER && timerWorkMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timerWorkMs));
    }
    // WM_PAINT is handled here in full and returns 0 without reaching DefWindowProcW. The
    // BeginPaint/EndPaint pair marks the invalid region as painted.
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        // The font is selected before GetTextMetricsW, so the recorded metrics are those of
        // paintFont and not of the default font.
        SelectObject(hdc, paintFont);
        GetTextMetricsW(hdc, &paintMetrics);
        // DrawTextW takes a writable rectangle. A copy keeps paintBand as the test set it, because
        // tests read paintBand.bottom again after the paint.
        RECT band = paintBand;
        DrawTextW(hdc, paintText.c_str(), static_cast<int>(paintText.size()), &band,
                  paintFormat);
        EndPaint(hwnd, &ps);
        ++paints;
        return 0;
    }
    // WM_CLOSE also goes to the default procedure. The close test relies on that default handling
    // to lead to WM_DESTROY.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Keeps the seen entries of one message in their original order. This lets a test ignore unrelated
// traffic such as timers.
std::vector<Seen> SeenOf(UINT message) {
    std::vector<Seen> of;
    for (const Seen& s : seen)
        if (s.message == message) of.push_back(s);
    return of;
}

// A negative height asks for 12-pixel character height (not cell height). The font is fixed pitch
// and of normal weight. The empty face name leaves the choice of family to the backend.
const LOGFONTW kTerminalFont = {-12,          0, 0, 0, FW_NORMAL,   0, 0, 0,
                                ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, {}};

// Each test gets a fresh platform, a visible top-level window of class QTTEST, and a view that
// holds the keyboard focus.
class QtBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from a reset platform, so windows, timers and class registrations left by an
        // earlier test cannot affect this one.
        platform::ResetPlatform();
        seen.clear();
        paintText.clear();
        paintBand = {};
        // The default format draws one line, vertically centred in paintBand. Single tests replace
        // it.
        paintFormat = DT_SINGLELINE | DT_VCENTER;
        paints = 0;
        timerWorkMs = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = TestProc;
        wc.hInstance = TestInstance();
        // The icon comes from the test's resources. The default-size test checks that both of its
        // picture sizes reach the frame.
        wc.hIcon = LoadIconW(TestInstance(), MAKEINTRESOURCEW(ID_MYICON));
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"QTTEST";
        ASSERT_NE(RegisterClassW(&wc), 0);
        // WS_VSCROLL gives the window the scroll bar that the scroll bar tests drive. The
        // CW_USEDEFAULT size is what the default-size test measures.
        hwnd = CreateWindowExW(0, u"QTTEST", u"Test window", WS_VISIBLE | WS_VSCROLL, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               TestInstance(), nullptr);
        ASSERT_NE(hwnd, nullptr);
        // The font handle stays selected by TestProc in every paint until a test replaces
        // paintFont.
        paintFont = CreateFontIndirectW(&kTerminalFont);
        ShowWindow(hwnd, SW_SHOW);
        // Pumps events until the view exists and is shown. Only then can it take the focus that
        // QTest key clicks need.
        ASSERT_TRUE(RunUntil([&] { return View() && View()->isVisible(); }));
        View()->setFocus();
        // Cleared a second time, so messages caused by creating and showing the window are not
        // part of any expectation.
        seen.clear();
    }
    void TearDown() override { platform::ResetPlatform(); }

    QWidget* Frame() const { return qtui::WidgetOf(hwnd); }
    QWidget* View() const { return qtui::ClientWidget(hwnd); }
    // The client rectangle as the program sees it. Its origin is 0,0, and right/bottom are its
    // width and height.
    RECT Client() const {
        RECT r{};
        GetClientRect(hwnd, &r);
        return r;
    }
    // The pixels the view shows on the (offscreen) screen now.
    QImage Screen() const {
        // The view's offset inside its top-level window is needed because grabWindow takes
        // coordinates relative to that window, not the view.
        QWidget* view = View();
        const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
        // Grabbing from the screen, rather than rendering the widget, compares what is actually
        // shown, including pixels kept from earlier paints.
        return view->screen()
            ->grabWindow(view->window()->winId(), at.x(), at.y(), view->width(), view->height())
            .toImage();
    }

    // Paints the view again, all of it erased, and returns what it shows.
    QImage Repaint() {
        // Erasing the whole client area first means the returned image holds only what this paint
        // drew.
        InvalidateRect(hwnd, nullptr, TRUE);
        const int before = paints;
        // Waits for the count to pass the snapshot, so the grab follows the new paint and not an
        // earlier one.
        EXPECT_TRUE(RunUntil([&] { return paints > before; }));
        return Screen();
    }

    HWND hwnd = nullptr;
};

// ---------------------------------------------------------------------------------------
// Keys

TEST(QtKeyTranslation, QtKeysBecomeVirtualKeysAndTypedText) {
    // One row per case. It holds the Qt key, modifiers and event text, and the expected virtual
    // key, Alt flag and typed text.
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        UINT virtualKey;
        bool alt;
        std::u16string typed;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Some rows depend on the text field. Ctrl+C types 0x03 whether Qt reports "c" or 0x03
    // already. Enter types a carriage return even with empty text. Delete types nothing although
    // its text is 0x7F. Letters without a virtual key, such as the umlaut and the euro sign,
    // expect 0 and type their character.
    const Row rows[] = {
        {"letter", Qt::Key_A, none, "a", 'A', false, u"a"},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", 'A', false, u"A"},
        {"umlaut", Qt::Key_Adiaeresis, none, QString(QChar(0xE4)), 0, false, u"\u00E4"},
        {"euro sign", 0x20AC, none, QString(QChar(0x20AC)), 0, false, u"\u20AC"},
        {"digit", Qt::Key_5, none, "5", '5', false, u"5"},
        {"space", Qt::Key_Space, none, " ", VK_SPACE, false, u" "},
        {"enter", Qt::Key_Return, none, "\r", VK_RETURN, false, u"\r"},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", VK_RETURN, false, u"\r"},
        {"enter without text", Qt::Key_Return, none, "", VK_RETURN, false, u"\r"},
        {"backspace", Qt::Key_Backspace, none, "\b", VK_BACK, false, u"\b"},
        {"tab", Qt::Key_Tab, none, "\t", VK_TAB, false, u"\t"},
        {"escape", Qt::Key_Escape, none, "\x1b", VK_ESCAPE, false, u"\x1b"},
        {"delete types nothing", Qt::Key_Delete, none, "\x7f", VK_DELETE, false, u""},
        {"ctrl c as QTest sends it", Qt::Key_C, Qt::ControlModifier, "c", 'C', false, u"\x03"},
        {"ctrl c as X11 sends it", Qt::Key_C, Qt::ControlModifier, "\x03", 'C', false, u"\x03"},
        {"ctrl j is a line feed", Qt::Key_J, Qt::ControlModifier, "j", 'J', false, u"\n"},
        {"ctrl [ is escape", Qt::Key_BracketLeft, Qt::ControlModifier, "[", 0xDB, false, u"\x1b"},
        {"ctrl 1 types nothing", Qt::Key_1, Qt::ControlModifier, "1", '1', false, u""},
        {"alt x types x", Qt::Key_X, Qt::AltModifier, "x", 'X', true, u"x"},
        {"alt question mark", Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier, "?", 0xBF,
         true, u"?"},
        {"alt alone", Qt::Key_Alt, none, "", VK_MENU, false, u""},
        {"end", Qt::Key_End, none, "", VK_END, false, u""},
        {"home", Qt::Key_Home, none, "", VK_HOME, false, u""},
        {"up with alt", Qt::Key_Up, Qt::AltModifier, "", VK_UP, true, u""},
        {"down", Qt::Key_Down, none, "", VK_DOWN, false, u""},
        {"left", Qt::Key_Left, none, "", VK_LEFT, false, u""},
        {"right", Qt::Key_Right, none, "", VK_RIGHT, false, u""},
        {"page up", Qt::Key_PageUp, none, "", VK_PRIOR, false, u""},
        {"page down", Qt::Key_PageDown, none, "", VK_NEXT, false, u""},
        {"insert", Qt::Key_Insert, none, "", VK_INSERT, false, u""},
        {"f1", Qt::Key_F1, none, "", VK_F1, false, u""},
        {"f12", Qt::Key_F12, none, "", VK_F1 + 11, false, u""},
        {"keypad 7", Qt::Key_7, Qt::KeypadModifier, "7", 0x67, false, u"7"},
        {"comma", Qt::Key_Comma, none, ",", 0xBC, false, u","},
    };
    // SCOPED_TRACE names the row in any failure message, since one loop checks all rows.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // TranslateKey needs no window, which is why this is a plain TEST without the fixture.
        const qtui::KeyPress k = qtui::TranslateKey(r.key, r.modifiers, r.text);
        EXPECT_EQ(k.virtualKey, r.virtualKey);
        EXPECT_EQ(k.alt, r.alt);
        EXPECT_EQ(k.typed, r.typed);
    }
}

// Real QTest key events go through the view. The test checks that each key becomes WM_KEYDOWN and,
// where it types text, WM_CHAR or WM_SYSCHAR in that order.
TEST_F(QtBackendTest, KeysTypedIntoTheViewReachTheWindowProcedure) {
    QWidget* view = View();
    QTest::keyClick(view, Qt::Key_A);
    QTest::keyClick(view, Qt::Key_Tab);  // typed, not used to move the focus
    QTest::keyClick(view, Qt::Key_X, Qt::AltModifier);
    QTest::keyClick(view, Qt::Key_End);
    // Lets the backend post and dispatch the messages that the key events queued, before the list
    // is compared.
    ASSERT_TRUE(RunUntilIdle());
    // Alt itself is a key press of its own; Alt+x types "x" as a system character.
    const std::vector<Seen> expected = {
        {WM_KEYDOWN, 'A', false}, {WM_CHAR, 'a', false},       {WM_KEYDOWN, VK_TAB, false},
        {WM_CHAR, '\t', false},   {WM_KEYDOWN, VK_MENU, true}, {WM_KEYDOWN, 'X', true},
        {WM_SYSCHAR, 'x', true},  {WM_KEYDOWN, VK_END, false},
    };
    EXPECT_EQ(seen, expected);
}

// ---------------------------------------------------------------------------------------
// Window, painting and fonts

TEST_F(QtBackendTest, DefaultSizeShowsAWholeTerminalLineAndAboutTwentyFiveLines) {
    // Measures with the same QFont the backend derives from kTerminalFont, so the sizes below are
    // in that font's pixels.
    const QFontMetrics metrics(qtui::FontOf(kTerminalFont));
    const RECT client = Client();
    // The width must hold at least 82 zero digits of the terminal font.
    EXPECT_GE(client.right, metrics.horizontalAdvance(QString(82, QLatin1Char('0'))));
    EXPECT_GE(client.bottom, 25 * metrics.height());
    // The client height must hold 25 lines. The upper bound keeps the window from being much
    // taller than that.
    EXPECT_LE(client.bottom, 25 * metrics.height() + 60);  // 25 lines and a command bar
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    // The view widget is exactly the client area, with no frame or scroll bar inside it.
    EXPECT_EQ(QSize(client.right, client.bottom), View()->size());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Test window"));
    const QList<QSize> sizes = Frame()->windowIcon().availableSizes();
    // Both sizes of the resource icon must reach the frame's QIcon, not just one scaled picture.
    EXPECT_TRUE(sizes.contains(QSize(32, 32))) << "icon 101 has a 32 x 32 picture";
    EXPECT_TRUE(sizes.contains(QSize(16, 16))) << "icon 101 has a 16 x 16 picture";
}

// The first paint checks the metrics reported for the selected font. The second paint puts the
// text in the bottom line and checks where dark pixels appear on screen.
TEST_F(QtBackendTest, PaintDrawsTheTextInItsBandWithTheTerminalFont) {
    const RECT client = Client();
    // Cleared so that a value left by an earlier test cannot satisfy the height check.
    paintMetrics = {};
    paintText = u"Hello Kavlon";
    InvalidateRect(hwnd, nullptr, TRUE);
    ASSERT_TRUE(RunUntil([] { return paints > 0; }));
    const QFont font = qtui::FontOf(kTerminalFont);
    // tmHeight must match Qt's line height for the same font, because the program lays out lines
    // by it.
    EXPECT_EQ(paintMetrics.tmHeight, QFontMetrics(font).height());
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
    // In the Win32 convention, a set bit 0 in tmPitchAndFamily means variable pitch, so a
    // fixed-pitch font must leave it clear.
    EXPECT_EQ(paintMetrics.tmPitchAndFamily & 1, 0) << "a fixed-pitch font";
    // The family is only checked where the preferred monospace family is installed.
    if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono"))) {
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans Mono"));
    }

    const int h = paintMetrics.tmHeight;
    // The band is the bottom line of the client area, exactly one font line high.
    paintBand = {client.left, client.bottom - h, client.right, client.bottom};
    InvalidateRect(hwnd, nullptr, TRUE);
    const int before = paints;
    ASSERT_TRUE(RunUntil([&] { return paints > before; }));
    const QImage shown = Screen();
    // Dark pixels must appear in the band's rows and nowhere above them.
    EXPECT_GT(DarkPixels(shown, client.bottom - h, client.bottom), 0);
    EXPECT_EQ(DarkPixels(shown, 0, client.bottom - h), 0) << "text outside its band";
}

// A band (platform/core/backend.h) is one line in a rectangle as high as the font's line,
// left-aligned and without '&' processing, centred or not; its accents show whole over the
// line (the ring of 'Å' in the 12-pixel DejaVu Sans Mono). Any other text is drawn where
// its format puts it and clipped to its rectangle.
TEST_F(QtBackendTest, BandsShowTheirAccentsWholeAndOtherTextStaysInItsRectangle) {
    // The expected overhang of the ring is only known for one family, so the test skips on any
    // other.
    const QFont font = qtui::FontOf(kTerminalFont);
    if (QFontInfo(font).family() != QStringLiteral("DejaVu Sans Mono"))
        GTEST_SKIP() << "how far 'Å' reaches over its line is known for DejaVu Sans Mono";
    const int h = QFontMetrics(font).height();
    const RECT client = Client();
    // Starting 40 pixels down leaves room above the rectangle in which an overhanging ring can
    // show.
    const int top = 40;
    struct Row {
        const char* name;
        UINT format;
        // Added to the font's line height. Minus one makes the rectangle one pixel too short to
        // count as a band.
        int extraHeight;  // over the line's height
        bool band;
    };
    const UINT kBand = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // Each row other than the first two changes exactly one property of a band. Each therefore
    // shows which property makes the backend clip the text.
    const Row rows[] = {
        {"a band", kBand, 0, true},
        {"a band placed at the top", DT_SINGLELINE | DT_NOPREFIX, 0, true},
        {"a pixel less high than the line", kBand, -1, false},
        {"with '&' processing", DT_SINGLELINE | DT_VCENTER, 0, false},
        {"centred", kBand | DT_CENTER, 0, false},
        {"more than one line", DT_VCENTER | DT_NOPREFIX, 0, false},
    };
    // Capital A with ring reaches above the line, so dark pixels above the rectangle show whether
    // the accent was clipped.
    paintText = u"ÅÅÅ";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        paintFormat = r.format;
        paintBand = {0, top, client.right, top + h + r.extraHeight};
        // Repaint erases the whole view first, so pixels from the previous row cannot count for
        // this one.
        const QImage shown = Repaint();
        EXPECT_GT(DarkPixels(shown, top, paintBand.bottom), 0);
        // True only for the band rows: their rings show above the rectangle. For all other rows
        // the text is clipped to it.
        EXPECT_EQ(DarkPixels(shown, 0, top) > 0, r.band) << "the ring over the rectangle";
        EXPECT_EQ(DarkPixels(shown, paintBand.bottom, shown.height()), 0);
        // Finds the leftmost dark column. Each hit lowers the inner bound, so later rows only scan
        // left of it. For example, a hit at x=3 on one row limits all later rows to x<3.
        int left = shown.width();
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < left; ++x) {
                if (IsDark(shown.pixel(x, y))) left = x;
            }
        }
        // Centred text must start beyond a third of the width. Left-aligned text must start within
        // one line height of the left edge.
        if (r.format & DT_CENTER) {
            EXPECT_GT(left, client.right / 3);
        } else {
            EXPECT_LT(left, h);
        }
    }
}

// Pixels kept from an earlier paint show bands in the font they were drawn in: another
// font, or a new font made where a deleted one was, draws the same line again.
TEST_F(QtBackendTest, KeptBandsAreDrawnAgainInAnotherFont) {
    // A weight of 700 makes glyphs that look visibly different, so kept regular pixels could not
    // pass for bold ones.
    LOGFONTW bold = kTerminalFont;
    bold.lfWeight = 700;
    // The cast gives access to ForgetPixels, which only the terminal view offers.
    auto* view = dynamic_cast<qtui::TerminalView*>(View());
    ASSERT_NE(view, nullptr);
    const RECT client = Client();
    // Sets the font, fits a one-line band of that font's height to the bottom of the client area,
    // and returns the repainted view.
    auto paintIn = [&](HFONT font) {
        paintFont = font;
        const int h = QFontMetrics(qtui::FontOf(font)).height();
        paintBand = {0, client.bottom - h, client.right, client.bottom};
        return Repaint();
    };
    paintFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    paintText = u"Kavlon ÅÖ_g";
    // Both cases end with the bold font. In the second case the regular font is deleted before the
    // bold one is created.
    for (const bool deleteFirst : {false, true}) {
        SCOPED_TRACE(deleteFirst ? "the font deleted, then a new one made" : "another font");
        HFONT regular = CreateFontIndirectW(&kTerminalFont);
        const QImage before = paintIn(regular);
        if (deleteFirst) DeleteObject(regular);
        HFONT other = CreateFontIndirectW(&bold);
        const QImage shown = paintIn(other);
        // After the view's kept pixels are dropped, the next paint must draw everything anew. This
        // gives the reference image for the bold font.
        view->ForgetPixels();
        const QImage fresh = paintIn(other);
        // The regular and bold images differ. Equality of shown and fresh therefore proves the
        // bold paint did not reuse kept regular pixels.
        EXPECT_NE(fresh, before) << "the fonts look different";
        EXPECT_EQ(shown, fresh);
        DeleteObject(other);
        // In the first case the regular font is deleted only now, so both fonts were alive while
        // the bold one was painting.
        if (!deleteFirst) DeleteObject(regular);
    }
}

// Bands put together from glyph cells are, pixel for pixel, the bands drawn glyph by glyph
// (in the order the program draws them, bottom-up): neighbours in a line that overlap,
// accents under underscores and descenders of the band above, every printable character
// over every other, the rows of one band only (its neighbours reaching in), C1 units (which
// the font lacks: laid out as text, they show its "missing" glyph), at device pixel ratios
// 1 and 2. A band with a letter the font lacks is left to be drawn (from a fallback font).
TEST(QtGlyphCells, BandsPutTogetherFromCellsAreTheBandsDrawn) {
    // The raw font gives glyph indices and outlines to both the cells and the reference glyph
    // runs.
    const QFont font = qtui::FontOf(kTerminalFont);
    const QRawFont raw = QRawFont::fromFont(font);
    const int h = QFontMetrics(font).height();
    const QFontMetricsF metrics(font);
    // Centres the font's line within an h-pixel line and puts the baseline one ascent below that.
    // For example, with h of 14, a height of 13.6 and an ascent of 11, the baseline is at 0.2 + 11
    // = 11.2.
    const qreal baseline = (h - metrics.height()) / 2 + metrics.ascent();
    std::u16string printable;
    // All printable ASCII from space to tilde, followed by accented letters that reach above the
    // line.
    for (char16_t c = 0x20; c < 0x7F; ++c) printable += c;
    printable += u"ÀÁÂÃÄÅÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝàåéöüÿ";
    // Rotates the string left by the given count, so each character sits over different characters
    // in the next band. For example, shifted(1) of "abc" is "bca".
    auto shifted = [&](size_t by) { return printable.substr(by) + printable.substr(0, by); };
    struct Row {
        const char* name;
        std::vector<std::u16string> bands;  // bottom-up
        bool middleOnly;                    // only the second band's rows are put together
    };
    // Each row names the bands it stacks. Overlap between a band and its neighbours is what the
    // composed pixels must reproduce.
    const Row rows[] = {
        {"neighbours that overlap", {u"WWMMmm@@%%&&##wwQQ 0O0O"}, false},
        {"accents under underscores and descenders",
         {u"ÖÅÉÜÄ ÖÖ", u"_g_jy __", u"ÂÖÅ__ gy"}, false},
        {"every printable character over every other", {printable, shifted(1), shifted(40)},
         false},
        {"the rows of one band, its neighbours reaching in", {u"ÖÅÖÅÖ", u"abc_g", u"_gjpq"},
         true},
        {"empty bands", {u"", u"x", u""}, false},
        {"C1 units between letters, accents and underscores",
         {u"ab\u0085cd\u009F\u00D6\u0080", u"_g\u0080__\u0085", u"\u00C5\u0090x\u009F"}, false},
    };
    // Each case runs at ratio 1 and 2, so the cells are checked in device pixels as well as
    // logical ones.
    for (const int ratio : {1, 2}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + " at ratio " + std::to_string(ratio));
            qtui::GlyphCells cells;
            // The cells are set up with the same font, ratio, line height and baseline the
            // reference drawing uses. Compose relies on this.
            cells.Use(font, raw, ratio, h, baseline);
            ASSERT_TRUE(cells.Usable()) << "black text on white is blended as the cells expect";
            const int n = static_cast<int>(r.bands.size());
            const QSize size(50 * h, (n + 2) * h);  // a free band above and below
            // The image is sized in device pixels and tagged with the ratio, so painting below
            // uses logical coordinates.
            QImage drawn(size * ratio, QImage::Format_RGB32);
            drawn.setDevicePixelRatio(ratio);
            drawn.fill(Qt::white);
            // Composition starts from an identical white copy, so any pixel difference comes from
            // the composed glyphs. The ratio is set on it too.
            QImage put = drawn.copy();
            put.setDevicePixelRatio(ratio);
            // Band 0 is the lowest. With three bands, band 0 spans rows 3h to 4h and band 2 spans
            // h to 2h. Rows 0 to h and 4h to 5h stay free.
            auto top = [&](int band) { return (n - band) * h; };
            // Either the whole image, or only band 1's rows when middleOnly is set. The reference
            // painting is clipped to the same area that Compose is told to fill.
            const QRect area(0, r.middleOnly ? top(1) : 0, size.width(),
                             r.middleOnly ? h : size.height());
            {
                QPainter painter(&drawn);
                painter.setClipRect(area);
                painter.setPen(Qt::black);
                // Bands are drawn in index order, bottom-up, so a later band's ink lands over the
                // earlier one, as in the program.
                for (int i = 0; i < n; ++i) {
                    const QString text = qtui::ToQt(r.bands[i]);
                    QGlyphRun run;
                    // When no glyph run can be made for the text, the reference falls back to
                    // laying it out as plain text in the font.
                    if (qtui::BandGlyphRun(raw, text, h, &run)) {
                        painter.drawGlyphRun(QPointF(0, top(i) + baseline), run);
                    } else {  // as the view draws a line the font lacks a character of
                        QStaticText laidOut(text);
                        laidOut.setTextFormat(Qt::PlainText);
                        painter.setFont(font);
                        painter.drawStaticText(QPointF(h, top(i) + baseline - metrics.ascent()),
                                               laidOut);
                    }
                }
            }
            // One byte per device row of the area, all zero at first. The same buffer is passed to
            // Compose for every band in turn.
            std::vector<uint8_t> inked(static_cast<size_t>(area.height() * ratio), 0);
            for (int i = 0; i < n; ++i) {
                // Each band is composed at its own top, limited to the area's rows in device
                // pixels.
                EXPECT_TRUE(cells.Compose(put, qtui::ToQt(r.bands[i]), h, top(i),
                                          area.top() * ratio, (area.top() + area.height()) * ratio,
                                          inked.data()));
            }
            // Without any ink, the equality below would hold trivially between two white images.
            EXPECT_GT(DarkPixels(put, 0, put.height()), 0);
            // The composed image must equal the reference drawing pixel for pixel.
            EXPECT_EQ(put, drawn);
        }
    }
    qtui::GlyphCells cells;
    cells.Use(font, raw, 1, h, baseline);
    QImage image(50 * h, 3 * h, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QImage white = image.copy();
    std::vector<uint8_t> inked(static_cast<size_t>(image.height()), 0);
    // Text with a letter the font lacks must make Compose refuse.
    EXPECT_FALSE(cells.Compose(image, QStringLiteral("a letter \u4E00 the font lacks"), 0, h, 0,
                               image.height(), inked.data()));
    // A refused band must leave the image exactly as it was.
    EXPECT_EQ(image, white);
}

TEST_F(QtBackendTest, InvalidatingWithEraseClearsTheOldTextFirst) {
    const RECT client = Client();
    // Rows 40 to 60 are the band both paints use.
    paintBand = {0, 40, client.right, 60};
    paintText = u"WWWWWWWWWW";
    InvalidateRect(hwnd, nullptr, TRUE);
    ASSERT_TRUE(RunUntil([] { return paints > 0; }));
    // A precondition: the text must show before the test can check whether it is erased.
    ASSERT_GT(DarkPixels(Screen(), 40, 60), 0);

    struct Row {
        const char* name;
        bool erase;
        bool oldTextStays;
    };
    const Row rows[] = {{"without erase the old pixels stay", false, true},
                        {"with erase the band is white before the paint", true, false}};
    // Each row paints the W's, then invalidates only the band with or without erase, for a paint
    // that draws nothing.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        paintText = u"WWWWWWWWWW";
        InvalidateRect(hwnd, nullptr, TRUE);
        int before = paints;
        ASSERT_TRUE(RunUntil([&] { return paints > before; }));
        paintText = u"";  // the next paint draws nothing
        const RECT band = {0, 40, client.right, 60};
        // The erase flag is the only difference between the rows. It decides whether the band
        // turns white before the empty paint.
        InvalidateRect(hwnd, &band, r.erase ? TRUE : FALSE);
        before = paints;
        ASSERT_TRUE(RunUntil([&] { return paints > before; }));
        EXPECT_EQ(DarkPixels(Screen(), 40, 60) > 0, r.oldTextStays);
    }
}

TEST_F(QtBackendTest, CloseButtonDestroysTheWindowThroughTheProcedure) {
    // QPointer turns null once the widget is deleted. This lets the test see the widget go away
    // without touching freed memory.
    QPointer<QWidget> frame = Frame();
    // Closing the frame widget acts like the user pressing the close button.
    frame->close();
    // Pumps events until the backend no longer counts the handle as a live window.
    ASSERT_TRUE(RunUntil([&] { return !platform::IsLiveWindow(hwnd); }));
    const std::vector<Seen> expected = {{WM_CLOSE, 0, false}, {WM_DESTROY, 0, false}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(frame.isNull()) << "the widget goes with the window";
}

TEST_F(QtBackendTest, WaitReturnsWhenTheUserPostedInput) {
    QWidget* view = View();
    // The key arrives 20 ms after the wait begins, from within the event processing the wait
    // performs.
    QTimer::singleShot(20, view, [view] { QTest::keyClick(view, Qt::Key_B); });
    platform::Backend()->Wait(-1, -1);  // no timer runs: only the key can end the wait
    MSG m{};
    // The key that ended the wait must be waiting as a WM_KEYDOWN message.
    ASSERT_TRUE(platform::TakeMessage(&m));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('B'));
}

TEST_F(QtBackendTest, WaitReturnsWhenThePortBringsBytes) {
    int line[2];
    // A pipe stands in for the port. Its read end is what Wait watches.
    ASSERT_EQ(pipe(line), 0);
    QWidget* view = View();
    // The byte is written 20 ms into the wait.
    QTimer::singleShot(20, view, [&line] { ASSERT_EQ(write(line[1], "x", 1), 1); });
    // Should the port's bytes not end the wait, a key does, much later.
    QTimer::singleShot(5000, view, [view] { QTest::keyClick(view, Qt::Key_B); });
    // Only the read end is handed to Wait.
    platform::Backend()->Wait(-1, line[0]);
    MSG m{};
    EXPECT_FALSE(platform::TakeMessage(&m)) << "the wait ended by the key, not the port";
    char got = 0;
    // The byte must still be there after the wait, so waiting does not consume the port's data.
    EXPECT_EQ(read(line[0], &got, 1), 1);
    // Both ends are closed by hand because the pipe outlives the assertions above.
    close(line[0]);
    close(line[1]);
}

TEST_F(QtBackendTest, WaitEndsWhenTheProgramTimerIsDue) {
    // Timer 3 fires after 30 ms. No input comes, so only the timer can produce a message.
    ASSERT_NE(SetTimer(hwnd, 3, 30, nullptr), 0u);
    // Waits of the loop until the timer's message is there: each ends by its deadline.
    MSG m{};
    while (!platform::TakeMessage(&m)) platform::Backend()->Wait(platform::NextTimerDueMs(), -1);
    // The loop must yield the timer's message, with its id in wParam.
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.wParam, 3u);
}

// ---------------------------------------------------------------------------------------
// Scroll bar

class QtScrollBarTest : public QtBackendTest {
protected:
    // The range 5 to 200 with the position at 100 leaves room to move the thumb both ways.
    void SetUp() override {
        QtBackendTest::SetUp();
        SetScrollRange(hwnd, SB_VERT, 5, 200, FALSE);
        SetScrollPos(hwnd, SB_VERT, 100, TRUE);
        bar = qtui::ScrollBarOf(hwnd);
        ASSERT_TRUE(bar);
        // The backend settles before seen is cleared, so no setup traffic is mixed into the
        // expectations.
        ASSERT_TRUE(RunUntilIdle());
        seen.clear();
    }
    // The click point for a part of the bar is computed from the current style. The option must
    // copy the bar's range, position and steps, because the style places the thumb and the page
    // areas from them.
    QPoint Centre(QStyle::SubControl part) const {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
    }
    QScrollBar* bar = nullptr;
};

TEST_F(QtScrollBarTest, ShowsTheRangeAndPositionTheProgramSets) {
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->minimum(), 5);
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), 100);
    // The position the program sets shows on the bar at once, before any event runs.
    SetScrollPos(hwnd, SB_VERT, 150, TRUE);
    EXPECT_EQ(bar->value(), 150);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(SeenOf(WM_VSCROLL).empty()) << "a position the program set came back";
    // The bar sits at the right, outside the client area.
    const RECT client = Client();
    // The bar lies right of the client area, so the frame is wider than the client by exactly the
    // bar's width.
    EXPECT_EQ(bar->geometry().left(), client.right);
    EXPECT_EQ(Frame()->width(), client.right + bar->width());
}

TEST_F(QtScrollBarTest, ClicksBecomeScrollCodes) {
    struct Row {
        const char* name;
        QStyle::SubControl part;
        int code;
    };
    const Row rows[] = {
        {"arrow up", QStyle::SC_ScrollBarSubLine, SB_LINEUP},
        {"arrow down", QStyle::SC_ScrollBarAddLine, SB_LINEDOWN},
        {"groove above the thumb", QStyle::SC_ScrollBarSubPage, SB_PAGEUP},
        {"groove below the thumb", QStyle::SC_ScrollBarAddPage, SB_PAGEDOWN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        seen.clear();
        // A click at the centre of each part must produce that part's scroll code.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, Centre(r.part));
        ASSERT_TRUE(RunUntilIdle());
        const std::vector<Seen> vscroll = SeenOf(WM_VSCROLL);
        ASSERT_FALSE(vscroll.empty());
        // The scroll code is in the low word of wParam.
        EXPECT_EQ(LOWORD(vscroll.front().wParam), r.code);
        // The test procedure ignores WM_VSCROLL, so the bar keeps 100 after any click.
        EXPECT_EQ(bar->value(), 100) << "the program, not the bar, moves the thumb";
    }
}

TEST_F(QtScrollBarTest, DraggingTheThumbTracksAndEndsWithItsPosition) {
    const QPoint thumb = Centre(QStyle::SC_ScrollBarSlider);
    // Press, move 40 pixels down and release, as a drag of the thumb.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(bar, thumb + QPoint(0, 40));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, thumb + QPoint(0, 40));
    ASSERT_TRUE(RunUntilIdle());
    const std::vector<Seen> vscroll = SeenOf(WM_VSCROLL);
    ASSERT_GE(vscroll.size(), 2u);
    // The second-to-last message is the last tracking report. The final one gives the end
    // position.
    const Seen& track = vscroll[vscroll.size() - 2];
    const Seen& last = vscroll.back();
    EXPECT_EQ(LOWORD(track.wParam), SB_THUMBTRACK);
    EXPECT_EQ(LOWORD(last.wParam), SB_THUMBPOSITION);
    // The high word holds the position, read as a signed 16-bit value.
    EXPECT_GT(static_cast<int16_t>(HIWORD(last.wParam)), 100) << "dragged down";
    // The position reported at the end is the same as the last one reported while tracking.
    EXPECT_EQ(HIWORD(last.wParam), HIWORD(track.wParam));
}

// ---------------------------------------------------------------------------------------
// Command bar

class QtCommandBarTest : public QtBackendTest {
protected:
    void SetUp() override {
        QtBackendTest::SetUp();
        // The bar is created for the test window with id 1.
        bar = CommandBar_Create(TestInstance(), hwnd, 1);
        // The menu comes from the ID_MAINMENU resource.
        ASSERT_TRUE(CommandBar_InsertMenubar(bar, TestInstance(), ID_MAINMENU, 0));
        menu = CommandBar_GetMenu(bar, 0);
        // A drop-down list 120 pixels wide, whose commands carry ID_BAUD_COMBO.
        combo = CommandBar_InsertComboBox(bar, TestInstance(), 120, WS_VSCROLL | CBS_DROPDOWNLIST,
                                          ID_BAUD_COMBO, 1);
        ASSERT_NE(combo, nullptr);
        for (const WCHAR* item : {u"One", u"Two", u"Three"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        // Selects "Two", index 1, before the tests start.
        SendMessageW(combo, CB_SETCURSEL, 1, 0);
        ASSERT_TRUE(RunUntilIdle());
        seen.clear();
    }
    // The widget behind the combo's handle, or nullptr if it is not a QComboBox.
    QComboBox* Combo() const { return dynamic_cast<QComboBox*>(qtui::WidgetOf(combo)); }
    // findChildren searches the menu bar's whole tree, so actions inside submenus are found too.
    // The first action with the exact text wins. The text includes any '&'.
    QAction* Action(const QString& text) const {
        for (QAction* a : qtui::MenuBarOf(bar)->findChildren<QAction*>())
            if (a->text() == text) return a;
        return nullptr;
    }
    HWND bar = nullptr;
    HMENU menu = nullptr;
    HWND combo = nullptr;
};

TEST_F(QtCommandBarTest, ShowsTheMenuAndComboBoxAcrossTheTopOfTheClientArea) {
    QMenuBar* menuBar = qtui::MenuBarOf(bar);
    ASSERT_TRUE(menuBar);
    QStringList titles;
    for (QAction* a : menuBar->actions()) titles << a->text();
    // Top-level titles keep their mnemonic ampersands as they appear in the resource.
    EXPECT_EQ(titles, (QStringList{"&File", "&Logging", "&Port", "&Transfer", "&View", "&Help"}));
    QStringList file;
    for (QAction* a : menuBar->actions().at(0)->menu()->actions())
        file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(file, (QStringList{"&New Logfile", "&Open Logfile", "&Close Logfile", "-", "E&xit"}));

    QComboBox* box = Combo();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("Two"));
    EXPECT_EQ(box->width(), 120);

    QWidget* barWidget = qtui::WidgetOf(bar);
    EXPECT_EQ(barWidget->parentWidget(), View());
    // The bar sits at the top of the view, spans the client width, and is as tall as
    // CommandBar_Height reports.
    EXPECT_EQ(barWidget->geometry(), QRect(0, 0, Client().right, CommandBar_Height(bar)));
    EXPECT_GE(CommandBar_Height(bar), box->height());
    EXPECT_LT(menuBar->geometry().right(), box->geometry().left()) << "menu first, then the box";
}

TEST_F(QtCommandBarTest, ChoosingInTheComboBoxSendsSelEndOkAndKeepsTheKeyboard) {
    QComboBox* box = Combo();
    // The popup is opened as a user would open it, so CBN_DROPDOWN is sent before the choice.
    box->showPopup();
    QAbstractItemView* list = box->view();
    // Row 2 is "Three". The click lands on its centre in the popup list.
    const QRect item = list->visualRect(box->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_TRUE(RunUntilIdle());
    // The list's opening is told first (the owner may fill it afresh), then the choice.
    const std::vector<Seen> expected = {
        {WM_COMMAND, MAKEWPARAM(ID_BAUD_COMBO, CBN_DROPDOWN), false},
        {WM_COMMAND, MAKEWPARAM(ID_BAUD_COMBO, CBN_SELENDOK), false}};
    EXPECT_EQ(SeenOf(WM_COMMAND), expected);
    // The program's view of the selection and the widget's must agree on the new index.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(box->currentIndex(), 2);
    // Typing goes on reaching the window.
    seen.clear();
    // After the popup closes, the focus is back on the view and not on the combo box.
    EXPECT_EQ(QApplication::focusWidget(), View());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(SeenOf(WM_CHAR), (std::vector<Seen>{{WM_CHAR, 'q', false}}));
}

TEST_F(QtCommandBarTest, ProgramSelectionIsShownAndNotReported) {
    // Selections the program makes show at once and send no WM_COMMAND.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(Combo()->currentText(), QStringLiteral("One"));
    // Emptying the list is also silent.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(Combo()->count(), 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(SeenOf(WM_COMMAND).empty());
}

TEST_F(QtCommandBarTest, MenuItemsSendTheirCommandAndShowCheckMarks) {
    QAction* hex = Action(QStringLiteral("do  &HexDump"));
    ASSERT_TRUE(hex);
    // Triggering the action is the same as choosing the item in the menu.
    hex->trigger();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(SeenOf(WM_COMMAND), (std::vector<Seen>{{WM_COMMAND, ID_HEXDUMP, false}}));
    // Choosing the item sends only its command. The check mark stays as the program last set it.
    EXPECT_FALSE(hex->isChecked()) << "only the program sets a check mark";

    struct Row {
        const char* name;
        UINT check;
        bool checked;
    };
    const Row rows[] = {{"checked", MF_CHECKED, true}, {"unchecked", MF_UNCHECKED, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row sets the check state by command id and expects the action to follow. Local Echo
        // stays unchecked to show that only the named item changes.
        CheckMenuItem(menu, ID_HEXDUMP, MF_BYCOMMAND | r.check);
        EXPECT_EQ(hex->isChecked(), r.checked);
        EXPECT_FALSE(Action(QStringLiteral("&Local Echo"))->isChecked());
    }
}

// A greyed item is shown disabled, so the user cannot choose it; enabled again, it can be.
TEST_F(QtCommandBarTest, AGreyedItemIsDisabled) {
    QAction* rts = Action(QStringLiteral("&RTS"));
    ASSERT_TRUE(rts);
    EXPECT_TRUE(rts->isEnabled());
    // Greying by command id disables the matching action only. DTR stays enabled.
    EnableMenuItem(menu, ID_RTS, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_FALSE(rts->isEnabled());
    EXPECT_TRUE(Action(QStringLiteral("&DTR"))->isEnabled());
    EnableMenuItem(menu, ID_RTS, MF_BYCOMMAND | MF_ENABLED);
    EXPECT_TRUE(rts->isEnabled());
    // Once enabled again, triggering the item sends its command as usual.
    rts->trigger();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(SeenOf(WM_COMMAND), (std::vector<Seen>{{WM_COMMAND, ID_RTS, false}}));
}

TEST_F(QtCommandBarTest, DestroyingTheBarTakesItsWidgetsAlong) {
    QPointer<QWidget> barWidget = qtui::WidgetOf(bar);
    QPointer<QComboBox> box = Combo();
    // Destroying the bar's handle must delete the bar widget and the combo box inside it.
    DestroyWindow(bar);
    EXPECT_TRUE(barWidget.isNull());
    EXPECT_TRUE(box.isNull());
}

// ---------------------------------------------------------------------------------------
// Dialogs of the system

TEST_F(QtBackendTest, MessageBoxShowsTextAndCaptionWhileTimersAndPostsGoOn) {
    // Timer 9 fires every 10 ms. The posted message waits in the queue before the box opens.
    ASSERT_NE(SetTimer(hwnd, 9, 10, nullptr), 0u);
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Watch calls this back while the modal box runs. Returning false asks to be called again;
    // returning true ends the watch.
    Watch(Frame(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box is only closed after three timer messages, which proves timers are served while
        // it is open.
        if (!box || SeenOf(WM_TIMER).size() < 3) return false;
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    // The OK click from the watch must become IDOK.
    EXPECT_EQ(MessageBoxW(hwnd, u"Kann COM Port nicht öffnen", u"COM Port Fehler", MB_ICONWARNING),
              IDOK);
    EXPECT_EQ(text, QStringLiteral("Kann COM Port nicht öffnen"));
    EXPECT_EQ(caption, QStringLiteral("COM Port Fehler"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_GE(SeenOf(WM_TIMER).size(), 3u);
    // The posted message must be delivered exactly once while the box is open.
    EXPECT_EQ(SeenOf(WM_USER + 1).size(), 1u) << "posted before the box, served during it";
}

// A literal with its inner zero units (and without the final terminator).
template <size_t N>
std::u16string Units(const char16_t (&text)[N]) {
    // N counts the final terminator, so N - 1 units are kept, inner zeros included. For example,
    // u"a\0b\0" has N of 5 and gives the four units a, 0, b, 0.
    return std::u16string(text, N - 1);
}

TEST(QtNameFilters, DeviceFiltersBecomeQtNameFilters) {
    struct Row {
        const char* name;
        std::u16string filter;  // with its zero units
        QStringList expected;
    };
    // The rows show that a space goes before the parenthesis, that "*.*" becomes "*", and that
    // semicolons between patterns become spaces. A filter holding just its terminator gives no
    // filters.
    const Row rows[] = {
        {"the log dialog's",
         Units(u"LogFiles(*.log)\0*.log\0All Files (*.*)\0*.*\0"),
         {"LogFiles (*.log)", "All Files (*)"}},
        {"several patterns", Units(u"Text\0*.txt;*.log\0"), {"Text (*.txt *.log)"}},
        {"empty", Units(u"\0"), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(qtui::NameFilters(r.filter.c_str()), r.expected);
    }
    // A null filter also gives an empty list.
    EXPECT_TRUE(qtui::NameFilters(nullptr).isEmpty());
}

class QtSaveDialogTest : public QtBackendTest {
protected:
    void SetUp() override {
        QtBackendTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ofn = OPENFILENAMEW{};
        // The filter literal ends in two zero units, its own and the literal's terminator, which
        // end the list of pairs.
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = hwnd;
        ofn.lpstrFilter = u"LogFiles(*.log)\0*.log\0All Files (*.*)\0*.*\0";
        ofn.lpstrFile = file;
        // nMaxFile matches the length of the file array.
        ofn.nMaxFile = 260;
        ofn.lpstrInitialDir = initialDir.c_str();
        ofn.lpstrTitle = u"Select LogFile";
        ofn.lpstrDefExt = u"log";
        ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_CREATEPROMPT | OFN_LONGNAMES;
        // Timer 9 runs through every dialog test. The watches wait for two of its messages before
        // they act.
        ASSERT_NE(SetTimer(hwnd, 9, 10, nullptr), 0u);
    }
    // Declared before initialDir, so the directory exists when initialDir is initialised from its
    // path. ofn keeps a pointer into initialDir for the fixture's lifetime.
    QTemporaryDir dir;
    std::u16string initialDir = dir.path().toStdU16String();
    WCHAR file[260];
    OPENFILENAMEW ofn{};
};

TEST_F(QtSaveDialogTest, ShowsTheRecordAndReturnsTheChosenPathWithoutAskingToOverwrite) {
    struct Row {
        const char* name;
        // A null string stands for cancelling. An empty string would still be a name.
        QString typed;        // null: cancel
        bool exists;          // the file is there already
        std::u16string path;  // expected in lpstrFile; empty: untouched
    };
    const std::u16string base = dir.path().toStdU16String();
    const Row rows[] = {
        {"new name gets the default extension", "capture", false, base + u"/capture.log"},
        {"an existing file is taken as it is", "old.log", true, base + u"/old.log"},
        {"cancel", QString(), false, u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.exists) {
            // Only the row that expects an existing file creates it, empty, before the dialog
            // opens.
            QFile existing(dir.filePath(r.typed));
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        }
        // The buffer is filled with '#' behind an empty string, so file[1] shows whether the
        // dialog wrote anything.
        std::fill(std::begin(file), std::end(file), u'#');
        file[0] = 0;
        seen.clear();
        QString title, suffix;
        QStringList filters;
        bool confirms = true, prompted = false;
        Watch(Frame(), [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // An overwrite question is answered so the dialog can go on, but it is recorded: the
            // test expects it never to be asked.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {  // an overwrite question
                prompted = true;
                box->accept();
                return false;
            }
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // Waits for the dialog and two timer messages before it reads the dialog's settings.
            if (!dialog || SeenOf(WM_TIMER).size() < 2) return false;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            suffix = dialog->defaultSuffix();
            // OFN_OVERWRITEPROMPT is not among the flags, so the dialog must not confirm
            // overwriting.
            confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            if (r.typed.isNull()) {
                dialog->reject();
            } else {
                // The user types the name into the dialog's name field.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name) return false;
                name->setText(r.typed);
                static_cast<QDialog*>(dialog)->accept();  // as the Save button does
            }
            return true;
        });
        // The call returns once the watch has accepted or rejected the dialog.
        const BOOL chosen = GetSaveFileNameW(&ofn);
        EXPECT_EQ(title, QStringLiteral("Select LogFile"));
        EXPECT_EQ(filters, (QStringList{"LogFiles (*.log)", "All Files (*)"}));
        EXPECT_EQ(suffix, QStringLiteral("log"));
        EXPECT_FALSE(confirms);
        EXPECT_FALSE(prompted);
        EXPECT_GE(SeenOf(WM_TIMER).size(), 2u) << "timers go on while the dialog is open";
        // A non-zero return exactly when a path was chosen.
        EXPECT_EQ(chosen != FALSE, !r.path.empty());
        EXPECT_EQ(std::u16string(file), r.path);
        if (r.path.empty()) {
            EXPECT_EQ(file[1], u'#') << "a cancelled dialog writes nothing";
        }
    }
}

// The open dialog is a QFileDialog for an existing file: it takes a file that is there
// (no extension added), and cancelled it writes nothing.
TEST_F(QtSaveDialogTest, TheOpenDialogChoosesAnExistingFile) {
    // The file must exist before the open dialog can accept it.
    QFile existing(dir.filePath(QStringLiteral("firmware")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    struct Row {
        const char* name;
        QString typed;        // null: cancel
        std::u16string path;  // expected in lpstrFile; empty: untouched
    };
    const Row rows[] = {
        {"an existing file", "firmware", dir.path().toStdU16String() + u"/firmware"},
        {"cancel", QString(), u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::fill(std::begin(file), std::end(file), u'#');
        file[0] = 0;
        seen.clear();
        // A title of its own, so the check below proves the dialog uses the record's title.
        ofn.lpstrTitle = u"Send Text File";
        bool opens = false;
        Watch(Frame(), [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || SeenOf(WM_TIMER).size() < 2) return false;
            // An open dialog must accept only existing files and show the record's title.
            opens = dialog->acceptMode() == QFileDialog::AcceptOpen &&
                    dialog->fileMode() == QFileDialog::ExistingFile &&
                    dialog->windowTitle() == QStringLiteral("Send Text File");
            if (r.typed.isNull()) {
                dialog->reject();
                return true;
            }
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return false;
            name->setText(r.typed);
            static_cast<QDialog*>(dialog)->accept();
            return true;
        });
        // Accepting the name must give the path unchanged, with no default extension added.
        const BOOL chosen = GetOpenFileNameW(&ofn);
        EXPECT_TRUE(opens);
        EXPECT_GE(SeenOf(WM_TIMER).size(), 2u) << "timers go on while the dialog is open";
        EXPECT_EQ(chosen != FALSE, !r.path.empty());
        EXPECT_EQ(std::u16string(file), r.path);
    }
}

// A path that does not fit nMaxFile is refused inside the dialog: a message says so, the
// dialog stays open with the name, and the shortened path is then taken.
TEST_F(QtSaveDialogTest, AnOverLongPathIsRefusedInTheDialogUntilShortened) {
    // 300 characters cannot fit into the 260 units of nMaxFile, whatever the directory's path.
    const QString tooLong = QString(300, QLatin1Char('x'));
    QString refusal;
    bool stillOpen = false, done = false;
    // 0: type the long name and schedule the accept. 1: wait for the refusal. 2: the refusal was
    // seen, so check the dialog and finish.
    int stage = 0;
    Watch(Frame(), [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            refusal = box->text();
            box->accept();
            // The refusal's box was accepted. The next call of the watch checks that the file
            // dialog is still open.
            stage = 2;
            return false;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) return false;
        if (stage == 0) {
            name->setText(tooLong);
            stage = 1;
            // Confirmed from outside this watch: the refusal's box runs a loop of its own,
            // and a timer is not served again while its own callback runs.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
            return false;
        }
        if (stage == 2) {
            // The dialog must still be shown and must still hold the long name the user typed.
            stillOpen = dialog->isVisible() && name->text() == tooLong;
            name->setText(QStringLiteral("short"));
            // The short name is accepted, and the default extension is added to it.
            static_cast<QDialog*>(dialog)->accept();
            done = true;
            return true;
        }
        return false;
    });
    EXPECT_NE(GetSaveFileNameW(&ofn), FALSE);
    EXPECT_TRUE(done);
    EXPECT_TRUE(refusal.contains(QStringLiteral("too long"))) << refusal.toStdString();
    EXPECT_TRUE(stillOpen) << "the dialog closed on the over-long path";
    // The path written is the directory, the short name and the default extension.
    EXPECT_EQ(std::u16string(file), dir.path().toStdU16String() + u"/short.log");
}

// ---------------------------------------------------------------------------------------
// Dialogs from a template

std::vector<WORD> dialogCommands;

// WM_INITDIALOG moves the dialog to 10,20 and returns TRUE. Every WM_COMMAND id is recorded. IDOK
// and IDCANCEL end the dialog with that id as its result.
BOOL TestDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowPos(dlg, nullptr, 10, 20, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
            return TRUE;
        case WM_COMMAND:
            dialogCommands.push_back(LOWORD(wParam));
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
                EndDialog(dlg, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}

// The test expects "&&" to show as one '&'. It finds the button with the text "Again", so the
// single '&' does not appear in the button's text.
const DLGITEMDATA kTestItems[] = {
    {u"STATIC", SS_ICON, 5, 5, 21, 20, 0xFFFF, nullptr, ID_MYICON},
    {u"STATIC", SS_CENTER, 30, 5, 80, 10, 0xFFFF, u"Fish && Chips", 0},
    {u"BUTTON", 0, 30, 25, 40, 14, 7, u"&Again", 0},
    // Bit 4 belongs to the type (SS_TYPEMASK): this is no SS_ICON, but a text.
    {u"STATIC", SS_ICON | 0x10, 75, 25, 40, 10, 0xFFFF, u"No icon", ID_MYICON},
};
// WS_EX_CAPTIONOKBTN asks for an OK button in the caption. The first row clicks a button with the
// text "OK" and expects IDOK from it.
const DLGTEMPLATEDATA kTestDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    WS_EX_CAPTIONOKBTN,
    0,
    0,
    120,
    50,
    u"A dialog",
    8,
    u"System",
    kTestItems,
    4,
};

TEST_F(QtBackendTest, TemplateDialogShowsItsControlsWhereTheProcedurePutsIt) {
    struct Row {
        const char* name;
        std::function<void(QWidget* dialog)> finish;
        INT_PTR result;
        std::vector<WORD> commands;
    };
    // Returns a finisher that clicks every button in the dialog whose text matches.
    auto click = [](const QString& text) {
        return [text](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == text) QTest::mouseClick(b, Qt::LeftButton);
        };
    };
    // Each row ends the dialog in a different way and states the result and the recorded commands
    // that way must give.
    const Row rows[] = {
        {"own button, then the caption's OK",
         [&](QWidget* d) {
             click("Again")(d);
             click("OK")(d);
         },
         IDOK,
         {7, IDOK}},
        {"close button is Cancel", [](QWidget* d) { d->close(); }, IDCANCEL, {IDCANCEL}},
        {"escape is Cancel",
         [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); },
         IDCANCEL,
         {IDCANCEL}},
        {"enter is OK", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Return); }, IDOK, {IDOK}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        dialogCommands.clear();
        QPoint offset;
        QStringList texts;
        bool hasIcon = false;
        QPointer<QWidget> shown;
        // Waits until the active dialog's widget is shown. It then records its place relative to
        // the view's origin, its labels and whether it has an icon, and ends the dialog with the
        // row's finisher.
        Watch(Frame(), [&] {
            HWND dialog = platform::ActiveDialog();
            QWidget* widget = qtui::WidgetOf(dialog);
            if (!widget || !widget->isVisible()) return false;
            shown = widget;
            offset = widget->geometry().topLeft() - View()->mapToGlobal(QPoint(0, 0));
            for (QLabel* label : widget->findChildren<QLabel*>()) {
                // A label with a pixmap is the icon. Labels with text count toward texts, so the
                // icon label adds nothing there.
                if (!label->pixmap().isNull()) hasIcon = true;
                if (!label->text().isEmpty()) texts << label->text();
            }
            r.finish(widget);
            return true;
        });
        // The return value is the id the procedure passed to EndDialog.
        EXPECT_EQ(DialogBoxIndirectParamW(TestInstance(), &kTestDialog, hwnd, TestDlgProc, 0),
                  r.result);
        EXPECT_EQ(dialogCommands, r.commands);
        EXPECT_EQ(offset, QPoint(10, 20)) << "client coordinates of the main window";
        // The fourth item carries SS_ICON together with another type bit, and the test expects it
        // to show its text rather than an icon.
        EXPECT_EQ(texts, (QStringList{"Fish & Chips", "No icon"}));
        EXPECT_TRUE(hasIcon);
        // The dialog's widget must be gone once DialogBoxIndirectParamW returns.
        EXPECT_TRUE(shown.isNull()) << "the dialog's widget goes with it";
    }
}

// A progress bar lies over the view where the program put it and shows its range and
// position.
TEST_F(QtBackendTest, AProgressBarShowsItsPositionWhereItWasPut) {
    // A child with id 7 at 0,100, 300 by 12, over the view.
    HWND bar = CreateWindowExW(0, PROGRESS_CLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 100, 300, 12,
                               hwnd, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // PBM_SETRANGE32 takes the minimum in wParam and the maximum in lParam, so the range is 0 to
    // 1000.
    SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
    SendMessageW(bar, PBM_SETPOS, 250, 0);
    ASSERT_TRUE(RunUntilIdle());
    QProgressBar* shown = View()->findChild<QProgressBar*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->geometry(), QRect(0, 100, 300, 12));
    EXPECT_EQ(shown->maximum(), 1000);
    EXPECT_EQ(shown->value(), 250);
    EXPECT_TRUE(shown->isVisible());
    // Moving and resizing the handle moves and resizes the QProgressBar at once, with no event
    // pumping needed.
    SetWindowPos(bar, nullptr, 0, 120, 400, 12, 0);
    EXPECT_EQ(shown->geometry(), QRect(0, 120, 400, 12));
    DestroyWindow(bar);
    // Destroying the handle removes the widget from the view.
    EXPECT_EQ(View()->findChild<QProgressBar*>(), nullptr);
}

}  // namespace

// A timer whose handler outlasts its period is due again at every GetMessageW; the key
// waiting in Qt's queue must still come first, as input goes ahead of timers.
TEST_F(QtBackendTest, ATimerThatOutlastsItsPeriodDoesNotStarveKeys) {
    // Each WM_TIMER takes 30 ms against a 20 ms period, so the timer is due again after every one
    // it delivers.
    timerWorkMs = 30;
    SetTimer(hwnd, 7, 20, nullptr);
    // The timer is already due when the key is posted, so both compete for the first GetMessageW.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // the timer is due
    // The key only sits in Qt's event queue. The backend has to collect it while it fetches
    // messages.
    QCoreApplication::postEvent(
        View(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    MSG m{};
    int timers = 0;
    // Stops once the key is seen. The limit of ten timers keeps a starved loop from running
    // forever.
    while (SeenOf(WM_KEYDOWN).empty() && timers < 10 && GetMessageW(&m, nullptr, 0, 0)) {
        if (m.message == WM_TIMER) ++timers;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // The timer is killed before the assertions, so a failure does not leave it firing into the
    // next test.
    KillTimer(hwnd, 7);
    ASSERT_EQ(SeenOf(WM_KEYDOWN).size(), 1u) << "after " << timers << " timer messages";
    EXPECT_EQ(SeenOf(WM_KEYDOWN)[0].wParam, static_cast<WPARAM>('A'));
    // At most one timer message may be delivered before the key.
    EXPECT_LE(timers, 1);
}
