// Cost of one line of terminal output with the list full (100 lines), the state the page stays in
// while a laser streams. At 9600 baud the laser sends at most about one line per 10 ms, so one line
// must cost far less than that, the list's layout and painting included.
#include "diagnostics/TerminalPage.h"
#include "widgets/DialogUnits.h"

#include <QApplication>
#include <QListWidget>

#include <benchmark/benchmark.h>

namespace {

// A "?STAT" answer as the simulated laser gives it, the most frequent line.
const QString ReplyLine = QStringLiteral("?STAT MDRN KYON ILON PW2.5 NT45.0 DT27.1 DC1.65 HT24.3 ACK\n");

void FillPage(CTerminalPage& page)
{
    for (int i = 0; i < CTerminalPage::MaxLines; ++i)
        page.AppendOutput(ReplyLine);
}

// One line added at the end, the first one pushed out, the widest line found again.
void BM_AddLineFullList(benchmark::State& state)
{
    CTerminalPage page;
    FillPage(page);
    for (auto _ : state)
        page.AddLine(ReplyLine);
    benchmark::DoNotOptimize(page.horizontalExtent);
}
BENCHMARK(BM_AddLineFullList);

// What timer 0 does with a received line: the last line taken back and added again, then the new one.
void BM_AppendOutputFullList(benchmark::State& state)
{
    CTerminalPage page;
    FillPage(page);
    for (auto _ : state)
        page.AppendOutput(ReplyLine);
    benchmark::DoNotOptimize(page.horizontalExtent);
}
BENCHMARK(BM_AppendOutputFullList);

// The same on a shown page, with the list laid out and painted after every line: the whole cost the
// window pays when every line arrives in a step of its own.
void BM_AppendOutputShownAndPainted(benchmark::State& state)
{
    CTerminalPage page;
    page.resize(CDialogUnits().Size(255, 185));
    page.show();
    FillPage(page);
    QApplication::processEvents();
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    page.outputList->viewport()->installEventFilter(&counter);
    for (auto _ : state) {
        page.AppendOutput(ReplyLine);
        QApplication::processEvents();
    }
    state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AppendOutputShownAndPainted)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(CDialogUnits::DialogFont());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
