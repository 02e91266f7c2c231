#include "trend/TrendDlg.h"
#include "recording/TimeTicks.h"
#include "support/SyntheticMouse.h"

#include <QAccessible>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

using namespace varno;

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kNow = 1'765'800'000'000;

// Sets every series to one value, so the legend and readout of different series can be told apart
// just by their units and number of decimals.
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
    // While hidden the window draws for neither call, and showing it then draws once, not once for
    // each reading missed.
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
    // Changing the span below redraws without being given a time, so the window asks this
    // function; the real clock would put the readings outside the span.
    dialog.now = [] { return kNow; };

    dialog.Redraw(kNow);
    QList<QPointF> points = dialog.Points(TrendSeries::Power);
    ASSERT_FALSE(points.isEmpty());
    // The span at the start is five minutes, so the older half of the ten minutes of readings must
    // be left out.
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
        // 0.5 on the upper chart against 135.5 on the lower gives value labels of different
        // widths, which would shift one plot against the other if the charts were laid out
        // separately.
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
        // Empty plot areas would agree at 0 and pass as aligned before any layout took place,
        // hence the first test.
        return !upper.isEmpty() && std::abs(upper.left() - lower.left()) < 1 &&
               std::abs(upper.right() - lower.right()) < 1;
    };
    for (const QSize size : {QSize(760, 560), QSize(1100, 700)}) {
        dialog.resize(size);
        // Layout may take more than one round of events after a resize; five rounds bound the
        // wait, and the check below reports a failure.
        for (int i = 0; i < 5 && !aligned(); ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(aligned()) << dialog.powerView->chart()->plotArea().left() << "-"
                               << dialog.powerView->chart()->plotArea().right() << " vs "
                               << dialog.temperatureView->chart()->plotArea().left() << "-"
                               << dialog.temperatureView->chart()->plotArea().right();
    }
}

namespace {

// A shown trend window over ten minutes of readings, laid out at its usual size.
class ShownTrend : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Power 1, 2, 3, ... a second apart, with an outage of half a minute two minutes before now.
        for (std::int64_t t = kNow - 10 * 60 * kSecond; t <= kNow; t += kSecond) {
            // Leaves out the readings from 149 s to 121 s before now; those at 150 s and 120 s
            // stay.
            if (t > kNow - 150 * kSecond && t < kNow - 120 * kSecond)
                continue;
            // The gap has to go in before the reading that ends the outage, as the history keeps
            // entries in the order they are added.
            if (t == kNow - 120 * kSecond)
                history.MarkGap(kNow - 150 * kSecond);
            // The value gives away the time: 600 s before now is 1, 200 s before is 401, and now
            // is 601.
            history.Append(Reading(t, static_cast<float>((t - kNow) / kSecond + 601)));
        }
        dialog = std::make_unique<CTrendDlg>(history);
        dialog->now = [] { return kNow; };
        dialog->resize(760, 560);
        dialog->show();
        for (int i = 0; i < 5 && dialog->powerView->chart()->plotArea().width() < 100; ++i)
            QCoreApplication::processEvents();
        // Drawn again because the width of the plot, which decides the number of time marks, has
        // settled by now.
        dialog->Redraw(kNow);
    }

    // Where a moment of the shown span stands in a view's viewport, at the middle of the plot's height.
    QPointF PlaceOf(QChartView* view, std::int64_t timeMs, std::int64_t spanMs = 5 * 60 * kSecond) const
    {
        // A moment's share of the span is its share of the plot's width: 200 s before now lies 100
        // s into 300 s, a third of the way across. The point is then taken from the chart through
        // the scene to the viewport, where mouse positions are measured.
        const QRectF plot = view->chart()->plotArea();
        const qreal x = plot.left() + static_cast<qreal>(timeMs - (kNow - spanMs)) * plot.width() / spanMs;
        return view->mapFromScene(view->chart()->mapToScene(QPointF(x, plot.center().y())));
    }

    // Declared before the dialog, so it is destroyed after it: the dialog works on this object and
    // not on a copy.
    CReadingHistory history;
    std::unique_ptr<CTrendDlg> dialog;
};

QString LocalTime(std::int64_t timeMs)
{
    // Uses the computer's own zone, as the window does, so the expected text holds wherever the
    // test runs.
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

TEST_F(ShownTrend, TheTimeAxisTicksOnTheRoundTimesOfTheSpanWithTheDateOverADay)
{
    for (int span = 0; span < 4; ++span) {
        dialog->spanBox->setCurrentIndex(span);
        dialog->Redraw(kNow);
        const QStringList labels = dialog->TimeLabels();
        ASSERT_GE(labels.size(), 4) << "span " << span;
        ASSERT_LE(labels.size(), 13) << "span " << span; // a mark at either end, twelve steps apart
        // The same marks for both charts, as TimeTicks chose them for this span.
        const auto plotWidth = static_cast<int>(dialog->powerView->chart()->plotArea().width());
        QStringList expected;
        for (const TimeTick& tick : TimeTicks(kNow - CTrendDlg::SpanMs[span], kNow, plotWidth / 64)) {
            expected << QString::fromStdString(tick.time) +
                            (tick.date.empty() ? QString() : "\n" + QString::fromStdString(tick.date));
        }
        EXPECT_EQ(labels, expected) << "span " << span;
    }
    // The loop leaves the day selected, and its first mark carries the date on a second line.
    EXPECT_TRUE(dialog->TimeLabels().front().contains(QLatin1Char('\n'))) << "a day shows its date";
}

TEST_F(ShownTrend, APointerOverAChartReadsOutTheTimeAndEveryValueThere)
{
    QWidget* upper = dialog->powerView->viewport();
    QWidget* lower = dialog->temperatureView->viewport();
    const std::int64_t moment = kNow - 200 * kSecond; // the reading of power 401
    // Slightly beside the reading, to show that the readout takes the nearest one: on a plot 600
    // pixels wide a second is 2 pixels, so 0.3 is a small part of the way to the next.
    HoverTo(upper, PlaceOf(dialog->powerView, moment) + QPointF(0.3, 0));
    EXPECT_EQ(dialog->ReadoutText(),
              LocalTime(moment) + "\nPower 401.0 W\nCurrent Diode 401.00 A\n" + LocalTime(moment) +
                  "\nNLO 401.0 \u00b0C\nTemp. Diode 401.0 \u00b0C\nHeat Sink 401.0 \u00b0C");
    // ReadoutX is in the chart's coordinates and needs the same mapping as PlaceOf before the two
    // can be compared.
    const QPointF line = dialog->powerView->mapFromScene(
        dialog->powerView->chart()->mapToScene(QPointF(dialog->ReadoutX(), 0)));
    EXPECT_NEAR(line.x(), PlaceOf(dialog->powerView, moment).x(), 0.5) << "the line stands at the reading";

    // The same from the lower chart, and over the outage nothing was read.
    HoverTo(lower, PlaceOf(dialog->temperatureView, moment));
    EXPECT_TRUE(dialog->ReadoutText().contains(QStringLiteral("Power 401.0 W")));
    // The middle of the outage, 15 s from the readings on either side. The time shown is then the
    // pointer's own, with a dash for each value.
    HoverTo(lower, PlaceOf(dialog->temperatureView, kNow - 135 * kSecond));
    EXPECT_TRUE(dialog->ReadoutText().startsWith(LocalTime(kNow - 135 * kSecond) + "\nPower - W\n"))
        << dialog->ReadoutText().toStdString();

    // The readout follows the span as it moves on under a resting pointer.
    HoverTo(upper, PlaceOf(dialog->powerView, moment));
    history.Append(Reading(kNow + 10 * kSecond, 611));
    // The span moves on 10 s while the pointer keeps its pixel, which now stands for 190 s before
    // kNow: -190 + 601 = 411.
    dialog->Redraw(kNow + 10 * kSecond);
    EXPECT_TRUE(dialog->ReadoutText().contains(QStringLiteral("Power 411.0 W")))
        << dialog->ReadoutText().toStdString();

    // Off the plot, and when the pointer leaves, it goes.
    HoverTo(upper, QPointF(2, 2));
    EXPECT_TRUE(dialog->ReadoutText().isEmpty());
    EXPECT_TRUE(std::isnan(dialog->ReadoutX()));
    HoverTo(upper, PlaceOf(dialog->powerView, moment));
    ASSERT_FALSE(dialog->ReadoutText().isEmpty());
    QEvent leave(QEvent::Leave);
    // Sent to the viewport, where the hover moves go as well; without it the last readout would
    // stay after the pointer had left.
    QCoreApplication::sendEvent(upper, &leave);
    EXPECT_TRUE(dialog->ReadoutText().isEmpty());
}

namespace {

void PressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

std::string AccessibleName(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).toStdString();
}

} // namespace

// The charts were two focusable, unnamed fillers: nothing of them reached a keyboard or a screen
// reader.
TEST_F(ShownTrend, TheKeyboardMovesTheReadoutAlongTheReadingsAndTheChartIsNamedAfterIt)
{
    QChartView* upper = dialog->powerView;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(upper)->role(), QAccessible::Chart);
    EXPECT_EQ(AccessibleName(upper), "Power and current");
    EXPECT_EQ(upper->accessibleDescription(),
              QStringLiteral("Latest: Power 601.0 W, Current Diode 601.00 A"));
    EXPECT_EQ(
        dialog->temperatureView->accessibleDescription(),
        QStringLiteral("Latest: NLO 601.0 \u00b0C, Temp. Diode 601.0 \u00b0C, Heat Sink 601.0 \u00b0C"));

    QApplication::setActiveWindow(dialog.get());
    upper->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(upper->hasFocus());
    // On arrival the readout stands at the newest reading, and the name says it.
    EXPECT_EQ(dialog->KeyboardReadoutMs(), kNow);
    EXPECT_EQ(
        AccessibleName(upper),
        ("Power and current, " + LocalTime(kNow) + ", Power 601.0 W, Current Diode 601.00 A").toStdString());
    EXPECT_TRUE(dialog->ReadoutText().contains(QStringLiteral("Power 601.0 W")));

    const struct
    {
        int key;
        std::int64_t at;
    } moves[] = {
        {Qt::Key_Left, kNow - kSecond},
        {Qt::Key_Right, kNow},
        {Qt::Key_Right, kNow}, // the newest reading: the readout stays
        {Qt::Key_PageUp, kNow - 30 * kSecond},
        {Qt::Key_Home, kNow - 300 * kSecond}, // the span's first reading
        {Qt::Key_Left, kNow - 300 * kSecond},
        {Qt::Key_End, kNow},
    };
    for (const auto& move : moves) {
        PressKey(upper, move.key);
        EXPECT_EQ(dialog->KeyboardReadoutMs(), move.at) << QKeySequence(move.key).toString().toStdString();
    }
    // Across the outage from its far side: the reading before it, none in between.
    while (dialog->KeyboardReadoutMs() > kNow - 120 * kSecond)
        PressKey(upper, Qt::Key_Left);
    EXPECT_EQ(dialog->KeyboardReadoutMs(), kNow - 120 * kSecond);
    PressKey(upper, Qt::Key_Left);
    EXPECT_EQ(dialog->KeyboardReadoutMs(), kNow - 150 * kSecond);
    EXPECT_EQ(AccessibleName(upper), ("Power and current, " + LocalTime(kNow - 150 * kSecond) +
                                      ", Power 451.0 W, Current Diode 451.00 A")
                                         .toStdString());
    EXPECT_TRUE(dialog->ReadoutText().contains(QStringLiteral("Temp. Diode 451.0")))
        << "the readout stands in both charts";
    // Where the readout rests, a notification says it: a screen reader does not speak the focused
    // chart's new name.
    EXPECT_EQ(dialog->pendingNotice,
              LocalTime(kNow - 150 * kSecond) + ", Power 451.0 W, Current Diode 451.00 A");
    EXPECT_TRUE(dialog->noticeTimer->isActive());
    dialog->SayReadout();
    QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(dialog->readoutNotice);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role(), QAccessible::Notification);
    EXPECT_EQ(notice->text(QAccessible::Name),
              LocalTime(kNow - 150 * kSecond) + ", Power 451.0 W, Current Diode 451.00 A");
    EXPECT_TRUE(dialog->readoutNotice->isVisible());
    EXPECT_TRUE(dialog->pendingNotice.isEmpty());

    // A new reading neither moves the readout nor renames the focused chart: a reader would say it
    // again once a second.
    const std::string named = AccessibleName(upper);
    const QString described = upper->accessibleDescription();
    history.Append(Reading(kNow + kSecond, 602));
    dialog->Redraw(kNow + kSecond);
    EXPECT_EQ(AccessibleName(upper), named);
    EXPECT_EQ(upper->accessibleDescription(), described);
    EXPECT_EQ(
        dialog->temperatureView->accessibleDescription(),
        QStringLiteral("Latest: NLO 602.0 \u00b0C, Temp. Diode 602.0 \u00b0C, Heat Sink 602.0 \u00b0C"));

    // Leaving the chart takes the readout away and names the chart again.
    dialog->spanBox->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(dialog->KeyboardReadoutMs(), -1);
    EXPECT_TRUE(dialog->ReadoutText().isEmpty());
    EXPECT_EQ(AccessibleName(upper), "Power and current");
    EXPECT_EQ(upper->accessibleDescription(),
              QStringLiteral("Latest: Power 602.0 W, Current Diode 602.00 A"));
}
