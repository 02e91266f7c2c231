// The cost of the trend window: reducing a day of readings to a plot, and drawing it, beside the same
// for five minutes. The day must cost about the same as the five minutes to draw. The readout looks
// up the reading under the pointer at every move: well under a frame for a full day.
#include "trend/TrendDlg.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr std::int64_t kNow = 1'765'800'000'000;
constexpr std::int64_t kDay = 24 * 3600 * 1000LL;

const varno::CReadingHistory& DayOfReadings()
{
    static const varno::CReadingHistory history = [] {
        varno::CReadingHistory h;
        for (std::int64_t t = kNow - kDay; t <= kNow; t += 1000) {
            varno::TrendReading reading;
            reading.timeMs = t;
            const float wave = static_cast<float>(std::sin(static_cast<double>(t) / 600000.0));
            for (int i = 0; i < varno::kTrendSeriesCount; ++i)
                reading.values[i] = 20.0f + static_cast<float>(i) + wave;
            h.Append(reading);
        }
        return h;
    }();
    return history;
}

void BM_DecimateDayOneSeries(benchmark::State& state)
{
    const varno::CReadingHistory& history = DayOfReadings();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            varno::DecimateSeries(history, varno::TrendSeries::Power, kNow - kDay, kNow, 800));
}
BENCHMARK(BM_DecimateDayOneSeries);

// The reading under the pointer, searched through a full day, as each pointer move does.
void BM_ReadoutLookupInADay(benchmark::State& state)
{
    const varno::CReadingHistory& history = DayOfReadings();
    std::int64_t at = kNow - kDay / 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.Nearest(at, 1500));
        at += 997;
    }
}
BENCHMARK(BM_ReadoutLookupInADay)->Unit(benchmark::kMicrosecond);

// Series update and painting of both charts at 760 x 560, for the span index given.
void BM_TrendRedrawAndPaint(benchmark::State& state)
{
    CTrendDlg dialog(DayOfReadings());
    dialog.now = [] { return kNow; };
    dialog.spanBox->setCurrentIndex(static_cast<int>(state.range(0)));
    dialog.resize(760, 560);
    dialog.show();
    for (auto _ : state) {
        dialog.Redraw(kNow);
        benchmark::DoNotOptimize(dialog.powerView->grab());
        benchmark::DoNotOptimize(dialog.temperatureView->grab());
    }
}
BENCHMARK(BM_TrendRedrawAndPaint)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
