#include "trend/TrendDlg.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>

#include <cmath>

#include <gtest/gtest.h>

using namespace varno;

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kNow = 1'765'800'000'000;

TrendReading Reading(std::int64_t timeMs, float value)
{
    TrendReading reading;
    reading.timeMs = timeMs;
    for (float& v : reading.values)
        v = value;
    return reading;
}

} // namespace

TEST(TrendDlg, DrawsNothingWhileHiddenAndCatchesUpWhenShown)
{
    CReadingHistory history;
    CTrendDlg dialog(history);
    history.Append(Reading(kNow, 1.5f));
    dialog.OnNewReading();
    dialog.OnNewReading();
    EXPECT_EQ(dialog.redrawCount, 0);

    dialog.show();
    EXPECT_EQ(dialog.redrawCount, 1);
    dialog.OnNewReading();
    EXPECT_EQ(dialog.redrawCount, 2); // once per reading while shown
    dialog.hide();
    dialog.OnNewReading();
    EXPECT_EQ(dialog.redrawCount, 2);
}

TEST(TrendDlg, SeriesComeFromTheHistoryWithTheLatestValuesInTheLegend)
{
    CReadingHistory history;
    for (std::int64_t t = kNow - 10 * 60 * kSecond; t <= kNow; t += kSecond)
        history.Append(Reading(t, 2.5f));
    CTrendDlg dialog(history);
    dialog.now = [] { return kNow; };

    dialog.Redraw(kNow);
    QList<QPointF> points = dialog.Points(TrendSeries::Power);
    ASSERT_FALSE(points.isEmpty());
    EXPECT_GE(points.front().x(), static_cast<double>(kNow - 5 * 60 * kSecond));
    EXPECT_EQ(points.back().x(), static_cast<double>(kNow));
    EXPECT_EQ(dialog.LegendText(TrendSeries::Power), QStringLiteral("Power 2.5 W"));
    EXPECT_EQ(dialog.LegendText(TrendSeries::DiodeCurrent), QStringLiteral("Current Diode 2.50 A"));
    EXPECT_EQ(dialog.LegendText(TrendSeries::HeatSinkTemperature), QStringLiteral("Heat Sink 2.5 \u00b0C"));

    dialog.spanBox->setCurrentIndex(1); // 1 h takes in all ten minutes
    points = dialog.Points(TrendSeries::Power);
    ASSERT_FALSE(points.isEmpty());
    EXPECT_EQ(points.front().x(), static_cast<double>(kNow - 10 * 60 * kSecond));

    history.MarkGap(kNow + kSecond); // lost laser: no newest value
    dialog.Redraw(kNow + kSecond);
    EXPECT_EQ(dialog.LegendText(TrendSeries::Power), QStringLiteral("Power - W"));
}

TEST(TrendDlg, BothChartsPlotAMomentAtTheSameColumn)
{
    // Only the upper chart has a value axis on the right, and their left labels differ in width.
    CReadingHistory history;
    for (std::int64_t t = kNow - 60 * kSecond; t <= kNow; t += kSecond) {
        TrendReading reading = Reading(t, 0.5f);
        reading.values[static_cast<int>(TrendSeries::NloTemperature)] = 135.5f;
        history.Append(reading);
    }
    CTrendDlg dialog(history);
    dialog.now = [] { return kNow; };
    dialog.show();

    const auto aligned = [&] {
        const QRectF upper = dialog.powerView->chart()->plotArea();
        const QRectF lower = dialog.temperatureView->chart()->plotArea();
        return !upper.isEmpty() && std::abs(upper.left() - lower.left()) < 1 &&
               std::abs(upper.right() - lower.right()) < 1;
    };
    for (const QSize size : {QSize(760, 560), QSize(1100, 700)}) {
        dialog.resize(size);
        for (int i = 0; i < 5 && !aligned(); ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(aligned()) << dialog.powerView->chart()->plotArea().left() << "-"
                               << dialog.powerView->chart()->plotArea().right() << " vs "
                               << dialog.temperatureView->chart()->plotArea().left() << "-"
                               << dialog.temperatureView->chart()->plotArea().right();
    }
}
