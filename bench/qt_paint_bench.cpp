// The Qt backend's paint of a full window of 82 x 60 characters, offscreen: the whole
// view from scratch, next to a yardstick in the same run (QPainter drawing the same 60
// lines into the same image with plain drawText calls); the bottom band alone (what the
// receive pump invalidates while a line grows); and a tick that brought new lines, with
// the view's kept pixels and, as its yardstick, without.
//
// KAVLON_BENCH_GRAB=path saves a grab of the window holding the port's opening texts
// ("Öffne COM1: ...") before the benchmarks run, to look at the glyphs drawn at 12 px.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "bench_program.h"
#include "platform/core/core.h"
#include "platform/qt/backend.h"
#include "platform/qt/gdi.h"
#include "platform/qt/glyphcells.h"
#include "platform/qt/widgets.h"
#include "view/history.h"

namespace {

const int kColumns = 82;
const int kLines = 60;

// Handles Qt's events and the program's queue until nothing is left.
void RunUntilIdle() {
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::processEvents();
        MSG m{};
        if (!platform::TakeMessage(&m)) return;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

QWidget* View() { return qtui::ClientWidget(terminal.hMainWnd); }

// Sizes the main window so its client area holds kLines bands under the command bar and
// kColumns characters of the terminal font across.
void SizeWindow() {
    QWidget* frame = qtui::WidgetOf(terminal.hMainWnd);
    QWidget* view = View();
    LOGFONTW font{};
    font.lfHeight = -12;
    font.lfPitchAndFamily = FIXED_PITCH;
    const QFontMetrics metrics(qtui::FontOf(font));
    const int width = metrics.horizontalAdvance(QString(kColumns, QLatin1Char('0')));
    const int height = terminal.commandBarHeight + kLines * metrics.height();
    frame->resize(frame->width() + width - view->width(),
                  frame->height() + height - view->height());
    RunUntilIdle();
}

// The band texts of the painted window, for the yardstick: the newest kLines lines.
std::vector<QString> Lines() {
    std::vector<QString> lines;
    const char16_t* text = terminal.history;
    size_t end = std::char_traits<char16_t>::length(text);
    while (lines.size() < static_cast<size_t>(kLines)) {
        size_t start = end;
        while (start > 0 && text[start - 1] >= 0x20 && text[start - 1] != 0x010D) --start;
        lines.push_back(QString::fromUtf16(text + start, static_cast<qsizetype>(end - start)));
        if (start == 0) break;
        end = start - 1;
    }
    return lines;
}

void SaveGrab(const char* path) {
    View()->grab().save(QString::fromLocal8Bit(path));
}

std::u16string Digits(int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

qtui::TerminalView* TheView() { return dynamic_cast<qtui::TerminalView*>(View()); }

// Every band drawn: the view forgets its kept pixels before each paint.
void BM_QtPaint_FullWindow(benchmark::State& state) {
    qtui::TerminalView* view = TheView();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view->ForgetPixels();
        view->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["width"] = view->width();
    state.counters["height"] = view->height();
    state.SetLabel("time per paint");
}
BENCHMARK(BM_QtPaint_FullWindow);

// What a tick that brought lines costs: `lines` new lines of 82 characters are appended and
// the whole client area invalidated, as the receive pump does, and the window painted as
// the loop paints it. With kept pixels (second argument 1) the paint moves the lines that
// stayed and draws the new ones; the yardstick (0) is the same paint with nothing kept,
// every band drawn.
void BM_QtPaint_NewLines(benchmark::State& state) {
    qtui::TerminalView* view = TheView();
    const int lines = static_cast<int>(state.range(0));
    const bool kept = state.range(1) != 0;
    std::u16string text;
    int serial = 0;
    for (auto _ : state) {
        text.clear();
        for (int i = 0; i < lines; ++i) {
            std::u16string line = u"line " + Digits(++serial) + u" ";
            line.resize(kColumns, u'x');
            text += line + u"\r";
        }
        AppendHistory(text.c_str());
        if (!kept) view->ForgetPixels();
        InvalidateRect(terminal.hMainWnd, nullptr, TRUE);
        UpdateWindow(terminal.hMainWnd);
    }
    state.SetLabel(kept ? "time per paint, kept pixels" : "yardstick: every band drawn");
}
BENCHMARK(BM_QtPaint_NewLines)
    ->ArgNames({"lines", "kept"})
    ->ArgsProduct({{1, 5, 40}, {1, 0}});

// The bottom band only, as after a tick that started no new line.
void BM_QtPaint_BottomBand(benchmark::State& state) {
    QWidget* view = View();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    const QRegion band(0, view->height() - terminal.lineHeight, view->width(), terminal.lineHeight);
    for (auto _ : state) {
        view->render(&image, QPoint(0, 0), band);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("time per paint");
}
BENCHMARK(BM_QtPaint_BottomBand);

// Yardstick: the same lines drawn into the same image with plain QPainter calls.
void BM_Yardstick_QtDrawText(benchmark::State& state) {
    QWidget* view = View();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfPitchAndFamily = FIXED_PITCH;
    const QFont font = qtui::FontOf(lf);
    const int h = terminal.lineHeight;
    const std::vector<QString> lines = Lines();
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::black);
        int bottom = image.height();
        for (const QString& line : lines) {
            painter.drawText(QRect(0, bottom - h, image.width(), h),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            bottom -= h;
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("time per paint");
}
BENCHMARK(BM_Yardstick_QtDrawText);

// The glyph path on its own: the same 60 lines as the yardstick, into the same image over
// white, as the view puts a band together: from glyph cells (1), or each line as one glyph
// run drawn with QPainter, as bands were drawn before the cells (0).
void BM_QtBands_GlyphPath(benchmark::State& state) {
    const bool cells = state.range(0) != 0;
    QWidget* view = View();
    QImage image(view->size(), QImage::Format_RGB32);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfPitchAndFamily = FIXED_PITCH;
    const QFont font = qtui::FontOf(lf);
    const QRawFont raw = QRawFont::fromFont(font);
    const QFontMetricsF metrics(font);
    const int h = terminal.lineHeight;
    const qreal baseline = (h - metrics.height()) / 2 + metrics.ascent();
    const std::vector<QString> lines = Lines();
    qtui::GlyphCells glyphCells;
    glyphCells.Use(font, raw, 1, h, baseline);
    std::vector<uint8_t> inked(static_cast<size_t>(image.height()));
    for (auto _ : state) {
        image.fill(Qt::white);
        int top = image.height() - h;
        if (cells) {
            std::fill(inked.begin(), inked.end(), 0);
            for (const QString& line : lines) {
                glyphCells.Compose(image, line, 0, top, 0, image.height(), inked.data());
                top -= h;
            }
        } else {
            QPainter painter(&image);
            painter.setPen(Qt::black);
            for (const QString& line : lines) {
                QGlyphRun run;
                if (qtui::BandGlyphRun(raw, line, 0, &run))
                    painter.drawGlyphRun(QPointF(0, top + baseline), run);
                top -= h;
            }
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cells"] = static_cast<double>(glyphCells.CellCount());
    state.counters["cell_KiB"] = static_cast<double>(glyphCells.PixelCount() * 4) / 1024;
    state.SetLabel(cells ? "time per paint, glyph cells" : "time per paint, one glyph run a line");
}
BENCHMARK(BM_QtBands_GlyphPath)->ArgName("cells")->Arg(1)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A pty as COM1: (no data flows); a missing port would stop start-up at a message box.
    Pty pty(1);
    QApplication app(argc, argv);
    platform::RegisterResources(g_resourceTable, g_resourceCount);
    qtui::QtBackend backend;
    platform::SetBackend(&backend);
    terminal = TerminalState{};
    if (!InitInstance(bench::Instance(), SW_SHOW)) return 1;
    RunUntilIdle();
    SizeWindow();
    View()->repaint();  // the first paint stores lineHeight
    RunUntilIdle();
    if (const char* grab = getenv("KAVLON_BENCH_GRAB")) SaveGrab(grab);
    bench::FillHistory(80);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    DestroyWindow(terminal.hMainWnd);
    RunUntilIdle();
    platform::ResetPlatform();
    platform::SetBackend(nullptr);
    return 0;
}
