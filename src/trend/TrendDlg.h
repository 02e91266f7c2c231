#pragma once

#include "trend/ReadingHistory.h"

#include <QDialog>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

// The laser's readings over time: power and diode current in one chart, the three temperatures in
// another, on one time axis ending now. Draws only while shown, at most once per reading.
class CTrendDlg : public QDialog
{
    Q_OBJECT

public:
    // The spans the operator can choose, in the order of the span list.
    static constexpr std::int64_t SpanMs[] = {5 * 60 * 1000, 60 * 60 * 1000, 8 * 60 * 60 * 1000,
                                              24 * 60 * 60 * 1000};

    explicit CTrendDlg(const varno::CReadingHistory& history, QWidget* parent = nullptr);

    // A reading was added to the history.
    void OnNewReading();
    // Draws the chosen span ending at nowMs.
    void Redraw(std::int64_t nowMs);

    // The legend entry of a series ("Power 1.50 W"), with the newest value.
    QString LegendText(varno::TrendSeries series) const;
    // The points a series shows now, over all its pieces.
    QList<QPointF> Points(varno::TrendSeries series) const;

    QComboBox* spanBox;
    QChartView* powerView;
    QChartView* temperatureView;
    // How often the charts were drawn; a hidden window draws nothing.
    int redrawCount = 0;
    // The wall clock in milliseconds since 1970; tests set a clock of their own.
    std::function<std::int64_t()> now;

protected:
    void showEvent(QShowEvent* event) override;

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
        QDateTimeAxis* timeAxis = nullptr;
        std::vector<QLineSeries*> pieces;
    };

    QLineSeries* Piece(Line& line, std::size_t index);
    void AlignPlotAreas();
    void RedrawNow();

    const varno::CReadingHistory& history;
    std::array<Line, varno::kTrendSeriesCount> lines;
    QDateTimeAxis* powerTimeAxis;
    QDateTimeAxis* temperatureTimeAxis;
    QValueAxis* powerAxis;
    QValueAxis* currentAxis;
    QValueAxis* temperatureAxis;
    bool stale = true;
    bool aligning = false;
};
