// The history's colours in the Qt window: coloured cells show their colours through paints
// and scrolls, lines beside them stay as they were, a coloured log from the line shows in its
// colours without escape text, and text past Latin-1 shows in bands.
#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/qt/gdi.h"
#include "program_harness.h"
#include "pty.h"
#include "view/colours.h"
#include "view/history.h"

namespace {

const COLORREF kRed = RGB(205, 0, 0);
const COLORREF kBlue = RGB(0, 0, 238);
const COLORREF kYellow = RGB(255, 255, 0);

qreal UnitWidth() {
    return QFontMetricsF(qtui::FontOf(terminal.hFont)).horizontalAdvance(QLatin1Char('M'));
}

// Rows and columns of band `row` (0: the bottom band), units [from, to).
QRect Cells(const QImage& image, int row, int from, int to) {
    const qreal ratio = image.devicePixelRatio();
    const int h = terminal.lineHeight;
    const int top = qRound((image.deviceIndependentSize().height() - (row + 1) * h) * ratio);
    return QRect(qRound(from * UnitWidth() * ratio), top,
                 qRound((to - from) * UnitWidth() * ratio) - 1, qRound(h * ratio));
}

struct Census {
    int ink = 0;    // pixels of the text colour (clearly)
    int back = 0;   // pixels of exactly the back colour asked for
    int black = 0;  // pixels near black: black text
};

Census Count(const QImage& image, const QRect& area, QRgb ink, QRgb back) {
    Census c;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int dr = qRed(p) - qRed(ink), dg = qGreen(p) - qGreen(ink),
                      db = qBlue(p) - qBlue(ink);
            if (dr * dr + dg * dg + db * db < 40 * 40) ++c.ink;
            if (p == back) ++c.back;
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) < 60) ++c.black;
        }
    }
    return c;
}

class QtColoursTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        program = std::make_unique<StartedProgram>();
        ASSERT_TRUE(program->ok());
        ASSERT_TRUE(program->RunFor([] { return View() && View()->isVisible(); }));
        ASSERT_TRUE(program->Run());
        ClearHistory();
        terminal.column = 0;
    }
    void TearDown() override { program.reset(); }

    void Repaint() {
        InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
        ASSERT_TRUE(program->Run());
    }

    Pty pty{1};
    std::unique_ptr<StartedProgram> program;
};

// "plain one", then "red" on white, " and " black, "yellow on blue", then "plain two".
void ColouredLines() {
    AppendHistoryColoured(u"plain one\r", COLOURS_DEFAULT);
    AppendHistoryColoured(u"red", InternColours(kRed, CLR_INVALID));
    AppendHistoryColoured(u" and ", COLOURS_DEFAULT);
    AppendHistoryColoured(u"yellow on blue", InternColours(kYellow, kBlue));
    AppendHistoryColoured(u"\rplain two", COLOURS_DEFAULT);
}

TEST_F(QtColoursTest, ColouredCellsShowTheirColoursThroughPaintsAndScrolls) {
    // The same lines without colours, for what the plain lines must look like.
    AppendHistoryColoured(u"plain one\rred and yellow on blue\rplain two", COLOURS_DEFAULT);
    Repaint();
    const QImage plain = View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ClearHistory();
    ColouredLines();
    Repaint();

    // Then a line arrives from the line: the lines move up a band, as kept pixels.
    ASSERT_TRUE(pty.Send("\rnew"));
    ASSERT_TRUE(pty.WaitQueued(4));
    program->Tick();
    ASSERT_TRUE(HistoryEndsWith(u"plain two\rnew"));

    const QRgb red = qRgb(205, 0, 0), yellow = qRgb(255, 255, 0), blue = qRgb(0, 0, 238);
    struct Row {
        const char* name;
        int band, from, to;  // band from the bottom, after the scroll; units
        QRgb ink, back;
        bool black;  // black ink shows too
    };
    const Row rows[] = {
        {"red text on white", 2, 0, 3, red, qRgb(255, 255, 255), false},
        {"black text between", 2, 4, 7, qRgb(0, 0, 0), qRgb(255, 255, 255), true},
        {"yellow text on blue", 2, 8, 22, yellow, blue, false},
    };
    auto* view = View();
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "painted from scratch" : "kept and moved");
        if (fresh) {
            view->ForgetPixels();
            Repaint();
        }
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            const Census c = Count(shown, Cells(shown, r.band, r.from, r.to), r.ink, r.back);
            const QRect area = Cells(shown, r.band, r.from, r.to);
            EXPECT_GT(c.ink, 0) << "the text's colour";
            EXPECT_GT(c.back, area.width() * area.height() / 2) << "the back colour";
            EXPECT_EQ(c.black > 0, r.black);
        }
        // The plain lines look as they did without colours anywhere, a band higher.
        const QImage plainOne = plain.copy(Cells(plain, 2, 0, 30));
        const QImage plainTwo = plain.copy(Cells(plain, 0, 0, 30));
        EXPECT_EQ(shown.copy(Cells(shown, 3, 0, 30)), plainOne) << "plain one";
        EXPECT_EQ(shown.copy(Cells(shown, 1, 0, 30)), plainTwo) << "plain two";
    }
}

// A device's coloured log as it arrives on the line, with ANSI Colours and New Line on LF
// chosen from the View menu: a shell prompt with the cursor query after it (at the start and
// at the end), an ESP-IDF style info line in green and error line in bold red, a line in one
// of the 256 colours and one in 24-bit colour, each ended by LF alone.
const char kColouredLog[] =
    "root@dev:~# \x1b[6n\n"
    "\x1b[0;32mI (123) boot: ok\x1b[0m\n"
    "\x1b[1;31mE (124) fail\x1b[0m\n"
    "\x1b[38;5;33mW (125) 256 colours\x1b[0m\n"
    "\x1b[38;2;255;128;0mD (126) 24-bit\x1b[0m\n"
    "root@dev:~# \x1b[6n";
const char16_t kColouredLogText[] =
    u"root@dev:~# \rI (123) boot: ok\rE (124) fail\rW (125) 256 colours\rD (126) 24-bit\r"
    u"root@dev:~# ";

TEST_F(QtColoursTest, AColouredLogFromTheLineShowsInItsColoursWithoutEscapeText) {
    // The same text without colours, for what the prompts must look like.
    AppendHistoryColoured(kColouredLogText, COLOURS_DEFAULT);
    Repaint();
    const QImage plain = View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ClearHistory();
    Repaint();

    for (int item : {ID_ANSI_COLOURS, ID_NEWLINE_ON_LF})
        SendMessageW(terminal.hMainWnd, WM_COMMAND, static_cast<WPARAM>(item), 0);
    ASSERT_TRUE(program->Run());
    ASSERT_TRUE(terminal.ansiColours && terminal.newLineOnLf);
    ASSERT_TRUE(pty.Send(kColouredLog));
    ASSERT_TRUE(program->RunFor([] { return HistoryEndsWith(u"24-bit\rroot@dev:~# "); }))
        << "history: " << QString::fromStdU16String(History()).toStdString();
    ASSERT_TRUE(program->Run());
    // Only the text reached the history: no "[0;32m", no "[6n", no escape byte.
    EXPECT_EQ(History(), std::u16string(kColouredLogText));

    struct Row {
        const char* name;
        int band, from, to;  // band from the bottom; units
        QRgb ink;            // the text's colour; black: the view's own
    };
    const Row rows[] = {
        {"green info line", 4, 0, 16, qRgb(0, 128, 0)},
        {"bold red error line, bright", 3, 0, 12, qRgb(225, 30, 30)},
        {"colour 33 of the 256", 2, 0, 19, qRgb(0, 135, 255)},
        {"24-bit orange", 1, 0, 14, qRgb(255, 128, 0)},
    };
    auto* view = View();
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "painted from scratch" : "as painted while the log arrived");
        if (fresh) {
            view->ForgetPixels();
            Repaint();
        }
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            const QRect area = Cells(shown, r.band, r.from, r.to);
            const Census c = Count(shown, area, r.ink, qRgb(255, 255, 255));
            EXPECT_GT(c.ink, area.width() * area.height() / 50) << "the text's colour";
            EXPECT_GT(c.back, area.width() * area.height() / 2) << "the view's white back";
            EXPECT_EQ(c.black, 0) << "no black text in a coloured line";
        }
        // The prompts are in the view's own colours, as the same text without colours is,
        // with nothing after them where the query stood.
        for (int band : {0, 5}) {
            SCOPED_TRACE(band);
            EXPECT_EQ(shown.copy(Cells(shown, band, 0, 40)), plain.copy(Cells(plain, band, 0, 40)));
        }
    }
}

// Units past Latin-1 in bands: drawn as text layout draws them where the font's glyphs
// alone would not do (a combining caron goes over the c before it, a character the font
// lacks comes from another font), and the view after a scroll is what a fresh paint shows.
TEST_F(QtColoursTest, UnitsPastLatin1ShowInBands) {
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono")))
        GTEST_SKIP() << "the caron's advance is known for DejaVu Sans Mono";
    AppendHistoryColoured(u"cX\rc\u030CX\r\u041F\u0440\u0438\u0432\u0435\u0442 "
                          u"\u03B1\u03B2\u03B3 \u4E2D\u6587 \U0001F600 end",
                          COLOURS_DEFAULT);
    Repaint();
    auto* view = View();
    const QImage kept = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The X after c with its caron stands where the X after a plain c does.
    EXPECT_EQ(kept.copy(Cells(kept, 1, 1, 2)), kept.copy(Cells(kept, 2, 1, 2)));
    // A line arrives; the kept pixels move and show what a full paint shows, with glyph cells
    // and with every glyph drawn.
    ASSERT_TRUE(pty.Send("\rnext"));
    ASSERT_TRUE(pty.WaitQueued(5));
    program->Tick();
    const QImage moved = view->grab().toImage();
    view->ForgetPixels();
    EXPECT_EQ(moved, view->grab().toImage());
    qtui::UseGlyphCells(false);
    view->ForgetPixels();
    EXPECT_EQ(moved, view->grab().toImage());
    qtui::UseGlyphCells(true);
    EXPECT_GT(DarkPixels(moved, moved.height() - 2 * terminal.lineHeight,
                         moved.height() - terminal.lineHeight),
              0);
}

}  // namespace
