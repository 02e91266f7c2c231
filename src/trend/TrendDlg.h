#pragma once

#include "recording/ReadingHistory.h"
#include "recording/TimeTicks.h"
#include "trend/TrendWindow.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsTextItem;
class QLineSeries;
class QTimer;
class QValueAxis;

// The laser's readings over time: power and diode current in one chart, the three temperatures in
// another, on one time axis ending now that ticks on round times. Where the pointer rests, a line
// across both charts reads out the time and each value there. From the keyboard, a chart that has the
// focus (Tab) shows that readout at the newest reading, and Left and Right move it a reading at a time
// (Page Up and Page Down a tenth of the span, Home and End to either end). To assistive technology a
// chart is named after what the readout says while it has the focus, and describes the newest values
// otherwise; where the keyboard's readout comes to rest, a notification says it (a screen reader does
// not speak the name changes of the focused object that Qt 6.4 sends). Draws only while shown, at most
// once per reading.
class CTrendDlg : public CTrendWindow
{
    Q_OBJECT

public:
    // The spans the operator can choose, in the order of the span list.
    static constexpr std::int64_t SpanMs[] = {5 * 60 * 1000, 60 * 60 * 1000, 8 * 60 * 60 * 1000,
                                              24 * 60 * 60 * 1000};

    explicit CTrendDlg(const varno::CReadingHistory& history, QWidget* parent = nullptr);

    void OnNewReading() override;
    // Draws the chosen span ending at nowMs.
    void Redraw(std::int64_t nowMs);

    // The legend entry of a series ("Power 1.50 W"), with the newest value.
    QString LegendText(varno::TrendSeries series) const;
    // The points a series shows now, over all its pieces.
    QList<QPointF> Points(varno::TrendSeries series) const;
    // The time axis's labels as shown, oldest first: "16:40", "00:00\n2026-12-16".
    const QStringList& TimeLabels() const { return timeLabels; }
    // What the readout shows, one line each, the upper chart first; empty while it is hidden.
    QString ReadoutText() const;
    // Where the readout's line stands in the upper chart, in the chart's coordinates; NaN while hidden.
    qreal ReadoutX() const;
    // The time of the reading the keyboard's readout stands at; -1 while the keyboard has none.
    std::int64_t KeyboardReadoutMs() const { return keyTimeMs; }
    // The newest values of a chart's series, as its description gives them ("Power 1.5 W, ...").
    QString LatestText(const QChartView* view) const;

    QComboBox* spanBox;
    QChartView* powerView;
    QChartView* temperatureView;
    // Says the keyboard's readout: a notification to assistive technology, a window of its own one
    // pixel off the screen that never takes the focus.
    QWidget* readoutNotice;
    // What it says next, once the readout has rested (ReadoutNoticeMs), and the timer that waits.
    QString pendingNotice;
    QTimer* noticeTimer;
    static constexpr int ReadoutNoticeMs = 250;
    // Says pendingNotice now; the timer calls it, tests call it in its place.
    void SayReadout();
    // How often the charts were drawn; a hidden window draws nothing.
    int redrawCount = 0;
    // The wall clock in milliseconds since 1970; tests set a clock of their own.
    std::function<std::int64_t()> now;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One plotted quantity: a line series per segment between gaps, the first one in the legend.
    struct Line
    {
        varno::TrendSeries series;
        QString name;
        QString unit;
        int decimals = 1;
        QChart* chart = nullptr;
        QValueAxis* axis = nullptr;
        QCategoryAxis* timeAxis = nullptr;
        std::vector<QLineSeries*> pieces;
    };
    // The pointer's line and the box with the time and the chart's values beside it.
    struct Readout
    {
        QChart* chart = nullptr;
        QGraphicsLineItem* line = nullptr;
        QGraphicsRectItem* box = nullptr;
        QGraphicsTextItem* text = nullptr;
    };

    QLineSeries* Piece(Line& line, std::size_t index);
    void AlignPlotAreas();
    void RedrawNow();
    void SetTimeTicks(QCategoryAxis* axis, const std::vector<varno::TimeTick>& ticks);
    QString ValueText(const Line& line, float value) const;
    // The readout at the pointer, a position in view's viewport; hidden off the plot.
    void ShowReadout(QChartView* view, QPoint position);
    // The readout at a moment of the span, with the reading there (or none).
    void ShowReadoutAt(std::int64_t timeMs, const varno::TrendReading* reading);
    void HideReadout();
    // The keyboard's readout: moved by a key, shown when a chart takes the focus, gone when it leaves.
    bool MoveKeyboardReadout(QChartView* view, int key);
    void ShowKeyboardReadout(QChartView* view);
    void FollowFocus(QChartView* view, bool focused);
    // The index in the history of the reading at timeMs, or of the one nearest before it.
    std::ptrdiff_t IndexAtOrBefore(std::int64_t timeMs) const;
    // What a chart's name says about a reading: "Power and current, 14:02:11, Power 1.5 W, ...".
    QString SpokenReading(const QChartView* view, const varno::TrendReading& reading) const;
    QString ValuesText(const QChart* chart, const varno::TrendReading* reading) const;
    QString TimeText(std::int64_t timeMs) const;
    QString ChartName(const QChartView* view) const;
    static void SetAccessibleText(QWidget* view, const QString& name, const QString& description);

    const varno::CReadingHistory& history;
    std::array<Line, varno::kTrendSeriesCount> lines;
    QCategoryAxis* powerTimeAxis;
    QCategoryAxis* temperatureTimeAxis;
    QValueAxis* powerAxis;
    QValueAxis* currentAxis;
    QValueAxis* temperatureAxis;
    std::array<Readout, 2> readouts;
    // The span drawn last, and where the pointer rests (null view: not over a chart).
    std::int64_t shownFromMs = 0;
    std::int64_t shownToMs = 0;
    bool shownWithDates = false;
    std::vector<varno::TimeTick> shownTicks;
    QStringList timeLabels;
    QChartView* pointerView = nullptr;
    QPoint pointerPosition;
    std::int64_t keyTimeMs = -1;
    bool stale = true;
    bool aligning = false;
};
