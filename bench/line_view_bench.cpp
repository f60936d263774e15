// The listing view with a million lines: showing it, turning its pages and selecting all of it.
// The lines are made on request from the line number, as a listing of a million-point track is,
// so the figures are the view's own: a shown view must be ready in well under half a second and
// hold a few lines, not the million. Run on the offscreen platform with the program's font.

#include "ui/line_view.h"
#include "ui/window_support.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace tozelka;

namespace {

constexpr int kLines = 1'000'000;
// The listing box as designed: 6495 × 4455 twips.
constexpr int kViewWidth = 433;
constexpr int kViewHeight = 297;

QString listingLine(int index)
{
    return QStringLiteral("%1   東経139度05分24.1秒   北緯035度10分54.0秒   16-DEC-26      8:40:00")
        .arg(index, 6, 10, QLatin1Char('0'));
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Shows the view and paints it as the screen would once its window is on it.
void showAndPaint(LineView& view)
{
    view.show();
    while (!view.windowHandle()->isExposed())
        QCoreApplication::processEvents();
    view.viewport()->repaint();
}

// A new view of the designed size, given the million lines, shown and painted once: what the
// listing window does when it opens on a million-point track.
void BM_ShowMillionLines(benchmark::State& state)
{
    {
        // The font is read once in a program that already shows text: not the view's to pay.
        LineView warmUp;
        warmUp.resize(kViewWidth, kViewHeight);
        warmUp.setLines([] { return 1; }, listingLine);
        showAndPaint(warmUp);
    }
    const double peakBefore = peakRssMb();
    const double before = rssMb();
    int made = 0;
    for (auto _ : state) {
        LineView view;
        view.resize(kViewWidth, kViewHeight);
        view.setLines([] { return kLines; }, [&made](int index) {
            ++made;
            return listingLine(index);
        });
        showAndPaint(view);
        benchmark::DoNotOptimize(view.firstVisibleLine());
    }
    state.counters["lines_made_per_show"] = double(made) / double(state.iterations());
    state.counters["rss_growth_MB"] = rssMb() - before;
    state.counters["peak_rss_growth_MB"] = peakRssMb() - peakBefore;
}
BENCHMARK(BM_ShowMillionLines)->Unit(benchmark::kMillisecond);

// A shown view turning a page at a time through the million lines: each frame lays out a whole
// view of new lines.
void BM_PaintNewPage(benchmark::State& state)
{
    LineView view;
    view.resize(kViewWidth, kViewHeight);
    int made = 0;
    view.setLines([] { return kLines; }, [&made](int index) {
        ++made;
        return listingLine(index);
    });
    showAndPaint(view);
    made = 0;
    QScrollBar* bar = view.verticalScrollBar();
    const int page = bar->pageStep();
    int first = 0;
    for (auto _ : state) {
        first = (first + page) % (kLines - page);
        bar->setValue(first);
        view.viewport()->repaint();
    }
    state.counters["lines_made_per_frame"] = double(made) / double(state.iterations());
    state.SetItemsProcessed(made);
}
BENCHMARK(BM_PaintNewPage)->Unit(benchmark::kMicrosecond);

// Repainting a view whose lines are held (a selection drawn, a window uncovered).
void BM_RepaintSamePage(benchmark::State& state)
{
    LineView view;
    view.resize(kViewWidth, kViewHeight);
    view.setLines([] { return kLines; }, listingLine);
    view.select(LineView::Position{2, 5}, LineView::Position{9, 20});
    showAndPaint(view);
    for (auto _ : state)
        view.viewport()->repaint();
}
BENCHMARK(BM_RepaintSamePage)->Unit(benchmark::kMicrosecond);

// For comparison, the same repaint of the text box the view replaces, holding forty lines with the
// same selection: painting the glyphs is most of either.
void BM_RepaintTextBox(benchmark::State& state)
{
    QPlainTextEdit box;
    box.resize(kViewWidth, kViewHeight);
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += listingLine(i) + u'\n';
    box.setPlainText(text);
    QTextCursor cursor(box.document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 5);
    cursor.setPosition(box.document()->findBlockByNumber(9).position() + 20, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
    box.verticalScrollBar()->setValue(0);
    box.show();
    while (!box.windowHandle()->isExposed())
        QCoreApplication::processEvents();
    box.viewport()->repaint();
    for (auto _ : state)
        box.viewport()->repaint();
}
BENCHMARK(BM_RepaintTextBox)->Unit(benchmark::kMicrosecond);

// Ctrl+A, then the selected text of all million lines: the string Copy puts on the clipboard.
void BM_SelectAllText(benchmark::State& state)
{
    LineView view;
    view.resize(kViewWidth, kViewHeight);
    view.setLines([] { return kLines; }, listingLine);
    showAndPaint(view);
    const double peakBefore = peakRssMb();
    qsizetype length = 0;
    for (auto _ : state) {
        view.selectAll();
        length = view.selectedText().size();
        benchmark::DoNotOptimize(length);
    }
    state.counters["chars"] = double(length);
    state.counters["peak_rss_growth_MB"] = peakRssMb() - peakBefore;
}
BENCHMARK(BM_SelectAllText)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setFont(programFont());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
