#include "trend/TrendDlg.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

using varno::TrendSeries;

namespace {

struct LineRow
{
    TrendSeries series;
    const char* name;
    const char* unit;
    int decimals;
    QColor color;
};

// Indexed by TrendSeries.
const LineRow kLineRows[varno::kTrendSeriesCount] = {
    {TrendSeries::Power, "Power", "W", 1, QColor(200, 0, 0)},
    {TrendSeries::NloTemperature, "NLO", "\u00b0C", 1, QColor(0, 130, 0)},
    {TrendSeries::DiodeTemperature, "Temp. Diode", "\u00b0C", 1, QColor(200, 100, 0)},
    {TrendSeries::DiodeCurrent, "Current Diode", "A", 2, QColor(0, 0, 200)},
    {TrendSeries::HeatSinkTemperature, "Heat Sink", "\u00b0C", 1, QColor(120, 0, 160)},
};

constexpr int ChartMargin = 4;
// The room a time label takes on the axis, so the marks never crowd: "00:00" over a date.
constexpr int TimeLabelSpacing = 64;
// Readings come about once a second; the readout takes the one within this of the pointer at least.
constexpr std::int64_t ReadoutToleranceMs = 1500;

// What the two charts are called, for a screen reader.
const char* const kChartNames[2] = {"Power and current", "Temperatures"};

const char* const kNoticeProperty = "trendReadoutNotice";

// A chart is a chart to assistive technology, named and described by the window; the readout's notice
// is a notification.
QAccessibleInterface* ChartViewFor(const QString& className, QObject* object)
{
    if (!object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QChartView"))
        return new QAccessibleWidget(widget, QAccessible::Chart);
    if (className == QLatin1String("QWidget") && widget->property(kNoticeProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return nullptr;
}

QChart* MakeChart()
{
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(ChartMargin, ChartMargin, ChartMargin, ChartMargin));
    return chart;
}

QCategoryAxis* AddTimeAxis(QChart* chart)
{
    // Marks and labels where TimeTicks puts them: a date-time axis spreads its ticks evenly from the
    // span's first moment, on odd seconds.
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setTruncateLabels(false);
    chart->addAxis(axis, Qt::AlignBottom);
    return axis;
}

QValueAxis* AddValueAxis(QChart* chart, const QString& title, Qt::Alignment side)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%.1f"));
    chart->addAxis(axis, side);
    return axis;
}

// Fits an axis to the points shown, with a margin so a flat line is not drawn on the frame.
void FitAxis(QValueAxis* axis, double low, double high, double minimumSpan)
{
    if (!(low <= high)) {
        low = 0;
        high = minimumSpan;
    }
    const double margin = std::max((high - low) * 0.05, minimumSpan / 2);
    // Readings that are never negative (a power, a current) keep the axis at zero or above.
    axis->setRange(low >= 0 ? std::max(0.0, low - margin) : low - margin, high + margin);
    // Ticks on round values (0.2 A steps, not 0.23, 0.45, ...) are read at a glance.
    axis->setTickCount(5);
    axis->applyNiceNumbers();
}

} // namespace

CTrendDlg::CTrendDlg(const varno::CReadingHistory& readings, QWidget* parent)
    : CTrendWindow(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); }), history(readings)
{
    setWindowTitle(QStringLiteral("Trend"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    spanBox = new QComboBox(this);
    spanBox->addItems(
        {QStringLiteral("5 min"), QStringLiteral("1 h"), QStringLiteral("8 h"), QStringLiteral("24 h")});
    spanBox->setAccessibleName(QStringLiteral("Span"));
    connect(spanBox, &QComboBox::currentIndexChanged, this, [this] { RedrawNow(); });

    QChart* powerChart = MakeChart();
    QChart* temperatureChart = MakeChart();
    powerTimeAxis = AddTimeAxis(powerChart);
    temperatureTimeAxis = AddTimeAxis(temperatureChart);
    powerAxis = AddValueAxis(powerChart, QStringLiteral("W"), Qt::AlignLeft);
    currentAxis = AddValueAxis(powerChart, QStringLiteral("A"), Qt::AlignRight);
    currentAxis->setLabelFormat(QStringLiteral("%.2f"));
    temperatureAxis = AddValueAxis(temperatureChart, QStringLiteral("\u00b0C"), Qt::AlignLeft);

    for (int i = 0; i < varno::kTrendSeriesCount; ++i) {
        const LineRow& row = kLineRows[i];
        Line& line = lines[i];
        line.series = row.series;
        line.name = QString::fromUtf8(row.name);
        line.unit = QString::fromUtf8(row.unit);
        line.decimals = row.decimals;
        const bool power = row.series == TrendSeries::Power || row.series == TrendSeries::DiodeCurrent;
        line.chart = power ? powerChart : temperatureChart;
        line.timeAxis = power ? powerTimeAxis : temperatureTimeAxis;
        line.axis = row.series == TrendSeries::Power          ? powerAxis
                    : row.series == TrendSeries::DiodeCurrent ? currentAxis
                                                              : temperatureAxis;
        Piece(line, 0)->setName(LegendText(row.series));
    }

    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&ChartViewFor);
        return true;
    }();
    (void)factoryInstalled;
    readoutNotice = new QWidget(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    readoutNotice->setProperty(kNoticeProperty, true);
    readoutNotice->setAttribute(Qt::WA_ShowWithoutActivating);
    readoutNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    readoutNotice->setGeometry(-16, -16, 1, 1);
    // Held arrow keys move the readout many times a second: it is said where it comes to rest.
    noticeTimer = new QTimer(this);
    noticeTimer->setSingleShot(true);
    noticeTimer->setInterval(ReadoutNoticeMs);
    connect(noticeTimer, &QTimer::timeout, this, &CTrendDlg::SayReadout);
    powerView = new QChartView(powerChart, this);
    temperatureView = new QChartView(temperatureChart, this);
    for (QChartView* view : {powerView, temperatureView}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(480, 200);
        // The readout follows the pointer without a button held.
        view->viewport()->setMouseTracking(true);
        view->viewport()->installEventFilter(this);
        // And the keyboard, on the chart that has the focus.
        view->setFocusPolicy(Qt::StrongFocus);
        view->installEventFilter(this);
        view->setAccessibleName(ChartName(view));
    }
    for (std::size_t i = 0; i < readouts.size(); ++i) {
        Readout& readout = readouts[i];
        readout.chart = i == 0 ? powerChart : temperatureChart;
        readout.line = new QGraphicsLineItem(readout.chart);
        readout.line->setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
        readout.line->setZValue(10);
        readout.box = new QGraphicsRectItem(readout.chart);
        readout.box->setBrush(QColor(255, 255, 255, 235));
        readout.box->setPen(QPen(QColor(150, 150, 150)));
        readout.box->setZValue(11);
        readout.text = new QGraphicsTextItem(readout.box);
        readout.line->hide();
        readout.box->hide();
    }

    auto* top = new QHBoxLayout;
    auto* spanLabel = new QLabel(QStringLiteral("Span:"), this);
    spanLabel->setBuddy(spanBox);
    top->addWidget(spanLabel);
    top->addWidget(spanBox);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(powerView, 1);
    layout->addWidget(temperatureView, 1);
    resize(760, 560);

    for (QChart* chart : {powerChart, temperatureChart})
        connect(chart, &QChart::plotAreaChanged, this, &CTrendDlg::AlignPlotAreas);
}

void CTrendDlg::AlignPlotAreas()
{
    // The two charts share one time axis, but their value axes take different room (only the upper
    // one has an axis on the right): each chart's side margin makes up the difference, so a moment
    // stands in the same pixel column in both.
    if (aligning)
        return; // the layouts below report their own changes
    aligning = true;
    QChart* charts[] = {powerView->chart(), temperatureView->chart()};
    qreal axesLeft[2];
    qreal axesRight[2];
    bool laidOut = true;
    for (int i = 0; i < 2; ++i) {
        // A chart whose margins changed has not been laid out again yet; its plot area would be stale.
        charts[i]->layout()->activate();
        const QRectF area = charts[i]->plotArea();
        laidOut = laidOut && !area.isEmpty();
        // What the axes take, without the margin added here.
        axesLeft[i] = area.left() - charts[i]->margins().left();
        axesRight[i] = charts[i]->size().width() - area.right() - charts[i]->margins().right();
    }
    if (laidOut) {
        const qreal left = std::max(axesLeft[0], axesLeft[1]);
        const qreal right = std::max(axesRight[0], axesRight[1]);
        for (int i = 0; i < 2; ++i) {
            QMargins margins = charts[i]->margins();
            margins.setLeft(ChartMargin + static_cast<int>(std::lround(left - axesLeft[i])));
            margins.setRight(ChartMargin + static_cast<int>(std::lround(right - axesRight[i])));
            if (margins != charts[i]->margins()) {
                charts[i]->setMargins(margins);
                charts[i]->layout()->activate();
            }
        }
    }
    aligning = false;
}

QLineSeries* CTrendDlg::Piece(Line& line, std::size_t index)
{
    while (line.pieces.size() <= index) {
        auto* series = new QLineSeries;
        series->setColor(kLineRows[static_cast<int>(line.series)].color);
        line.chart->addSeries(series);
        series->attachAxis(line.timeAxis);
        series->attachAxis(line.axis);
        // Only the first piece of a quantity stands in the legend.
        if (!line.pieces.empty()) {
            for (QLegendMarker* marker : line.chart->legend()->markers(series))
                marker->setVisible(false);
        }
        line.pieces.push_back(series);
    }
    return line.pieces[index];
}

QString CTrendDlg::ValueText(const Line& line, float value) const
{
    const QString number =
        std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', line.decimals);
    return line.name + QLatin1Char(' ') + number + QLatin1Char(' ') + line.unit;
}

QString CTrendDlg::LegendText(TrendSeries series) const
{
    const varno::TrendReading* latest = history.Latest();
    return ValueText(lines[static_cast<int>(series)],
                     latest ? latest->Value(series) : std::numeric_limits<float>::quiet_NaN());
}

QString CTrendDlg::ReadoutText() const
{
    QStringList texts;
    for (const Readout& readout : readouts) {
        if (readout.box->isVisible())
            texts << readout.text->toPlainText();
    }
    return texts.join(QLatin1Char('\n'));
}

qreal CTrendDlg::ReadoutX() const
{
    const QGraphicsLineItem* line = readouts[0].line;
    return line->isVisible() ? line->line().x1() : std::numeric_limits<qreal>::quiet_NaN();
}

bool CTrendDlg::eventFilter(QObject* watched, QEvent* event)
{
    for (QChartView* view : {powerView, temperatureView}) {
        if (watched == view) {
            if (event->type() == QEvent::KeyPress &&
                MoveKeyboardReadout(view, static_cast<QKeyEvent*>(event)->key()))
                return true;
            if (event->type() == QEvent::FocusIn)
                FollowFocus(view, true);
            else if (event->type() == QEvent::FocusOut)
                FollowFocus(view, false);
            continue;
        }
        if (watched != view->viewport())
            continue;
        if (event->type() == QEvent::MouseMove) {
            ShowReadout(view, static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (event->type() == QEvent::Leave) {
            pointerView = nullptr;
            HideReadout();
            // The keyboard's readout stays with the focused chart.
            for (QChartView* focused : {powerView, temperatureView}) {
                if (focused->hasFocus())
                    ShowKeyboardReadout(focused);
            }
        }
    }
    return CTrendWindow::eventFilter(watched, event);
}

void CTrendDlg::HideReadout()
{
    for (Readout& readout : readouts) {
        readout.line->hide();
        readout.box->hide();
    }
}

void CTrendDlg::ShowReadout(QChartView* view, QPoint position)
{
    pointerView = view;
    pointerPosition = position;
    const QPointF at = view->chart()->mapFromScene(view->mapToScene(position));
    const QRectF area = view->chart()->plotArea();
    const std::int64_t spanMs = shownToMs - shownFromMs;
    if (!area.contains(at) || spanMs <= 0) {
        HideReadout();
        return;
    }
    std::int64_t timeMs = shownFromMs + std::llround((at.x() - area.left()) / area.width() * spanMs);
    // The reading nearest the pointer, within a pixel column when a column holds more than a reading;
    // the line stands where it was read, so time and values belong together.
    const std::int64_t columnMs = static_cast<std::int64_t>(spanMs / std::max<qreal>(area.width(), 1));
    const varno::TrendReading* reading = history.Nearest(timeMs, std::max(ReadoutToleranceMs, columnMs));
    if (reading)
        timeMs = reading->timeMs;
    ShowReadoutAt(timeMs, reading);
}

void CTrendDlg::SetAccessibleText(QWidget* view, const QString& name, const QString& description)
{
    // Qt tells assistive technology of every call, also one that changes nothing.
    if (view->accessibleName() != name)
        view->setAccessibleName(name);
    if (view->accessibleDescription() != description)
        view->setAccessibleDescription(description);
}

QString CTrendDlg::TimeText(std::int64_t timeMs) const
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(
        shownWithDates ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("HH:mm:ss"));
}

QString CTrendDlg::ChartName(const QChartView* view) const
{
    return QString::fromLatin1(kChartNames[view == powerView ? 0 : 1]);
}

QString CTrendDlg::ValuesText(const QChart* chart, const varno::TrendReading* reading) const
{
    QStringList values;
    for (const Line& line : lines) {
        if (line.chart == chart)
            values << ValueText(line, reading ? reading->Value(line.series)
                                              : std::numeric_limits<float>::quiet_NaN());
    }
    return values.join(QStringLiteral(", "));
}

QString CTrendDlg::LatestText(const QChartView* view) const
{
    return QStringLiteral("Latest: ") + ValuesText(view->chart(), history.Latest());
}

QString CTrendDlg::SpokenReading(const QChartView* view, const varno::TrendReading& reading) const
{
    return ChartName(view) + QStringLiteral(", ") + TimeText(reading.timeMs) + QStringLiteral(", ") +
           ValuesText(view->chart(), &reading);
}

std::ptrdiff_t CTrendDlg::IndexAtOrBefore(std::int64_t timeMs) const
{
    for (std::ptrdiff_t index = static_cast<std::ptrdiff_t>(history.Size()) - 1; index >= 0; --index) {
        const varno::TrendReading& reading = history.At(static_cast<std::size_t>(index));
        if (!reading.gap && reading.timeMs <= timeMs)
            return index;
    }
    return -1;
}

bool CTrendDlg::MoveKeyboardReadout(QChartView* view, int key)
{
    const auto inSpan = [this](std::ptrdiff_t index) {
        if (index < 0 || index >= static_cast<std::ptrdiff_t>(history.Size()))
            return false;
        const varno::TrendReading& reading = history.At(static_cast<std::size_t>(index));
        return !reading.gap && reading.timeMs >= shownFromMs && reading.timeMs <= shownToMs;
    };
    const std::int64_t pageMs = std::max<std::int64_t>((shownToMs - shownFromMs) / 10, 1);
    std::ptrdiff_t index = keyTimeMs < 0 ? IndexAtOrBefore(shownToMs) : IndexAtOrBefore(keyTimeMs);
    switch (key) {
    case Qt::Key_Left:
        // Readings in arrival order; gaps (outages) are passed over.
        for (--index; index >= 0 && history.At(static_cast<std::size_t>(index)).gap; --index) {
        }
        break;
    case Qt::Key_Right:
        for (++index; index < static_cast<std::ptrdiff_t>(history.Size()) &&
                      history.At(static_cast<std::size_t>(index)).gap;
             ++index) {
        }
        break;
    case Qt::Key_PageUp:
        index = IndexAtOrBefore((keyTimeMs < 0 ? shownToMs : keyTimeMs) - pageMs);
        break;
    case Qt::Key_PageDown:
        index = IndexAtOrBefore((keyTimeMs < 0 ? shownToMs : keyTimeMs) + pageMs);
        break;
    case Qt::Key_Home:
        for (index = 0; index < static_cast<std::ptrdiff_t>(history.Size()) && !inSpan(index); ++index) {
        }
        break;
    case Qt::Key_End:
        index = IndexAtOrBefore(shownToMs);
        break;
    default:
        return false;
    }
    // At either end of the span the readout stays where it is.
    if (!inSpan(index))
        return true;
    keyTimeMs = history.At(static_cast<std::size_t>(index)).timeMs;
    ShowKeyboardReadout(view);
    const varno::TrendReading& reading = history.At(static_cast<std::size_t>(index));
    pendingNotice = TimeText(reading.timeMs) + QStringLiteral(", ") + ValuesText(view->chart(), &reading);
    noticeTimer->start();
    return true;
}

void CTrendDlg::SayReadout()
{
    noticeTimer->stop();
    if (pendingNotice.isEmpty())
        return;
    // A screen reader speaks a notification as it appears; Qt tells of a tooltip window's showing only
    // when asked.
    readoutNotice->hide();
    readoutNotice->setAccessibleName(pendingNotice);
    pendingNotice.clear();
    readoutNotice->show();
    QAccessibleEvent shown(readoutNotice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void CTrendDlg::ShowKeyboardReadout(QChartView* view)
{
    if (keyTimeMs < 0)
        return;
    const std::ptrdiff_t index = IndexAtOrBefore(keyTimeMs);
    if (index < 0)
        return;
    const varno::TrendReading& reading = history.At(static_cast<std::size_t>(index));
    ShowReadoutAt(reading.timeMs, &reading);
    // The focused chart's name is what a screen reader says as the readout moves; told only when it
    // changed, or the reader would say it again at every reading.
    SetAccessibleText(view, SpokenReading(view, reading), view->accessibleDescription());
}

void CTrendDlg::FollowFocus(QChartView* view, bool focused)
{
    if (!focused) {
        keyTimeMs = -1;
        pendingNotice.clear();
        noticeTimer->stop();
        SetAccessibleText(view, ChartName(view), LatestText(view));
        if (pointerView)
            ShowReadout(pointerView, pointerPosition);
        else
            HideReadout();
        return;
    }
    // The newest reading first, before the focus is told: the name is what is read on arrival.
    const std::ptrdiff_t newest = IndexAtOrBefore(shownToMs);
    if (newest < 0 || history.At(static_cast<std::size_t>(newest)).timeMs < shownFromMs)
        return;
    keyTimeMs = history.At(static_cast<std::size_t>(newest)).timeMs;
    ShowKeyboardReadout(view);
}

void CTrendDlg::ShowReadoutAt(std::int64_t timeMs, const varno::TrendReading* reading)
{
    const std::int64_t spanMs = shownToMs - shownFromMs;
    if (spanMs <= 0)
        return;
    const QString time = TimeText(timeMs);
    for (Readout& readout : readouts) {
        const QRectF plot = readout.chart->plotArea();
        const qreal x = plot.left() + static_cast<qreal>(timeMs - shownFromMs) * plot.width() / spanMs;
        readout.line->setLine(x, plot.top(), x, plot.bottom());
        QString html = QStringLiteral("<b>") + time + QStringLiteral("</b>");
        for (const Line& line : lines) {
            if (line.chart != readout.chart)
                continue;
            const float value =
                reading ? reading->Value(line.series) : std::numeric_limits<float>::quiet_NaN();
            html += QStringLiteral("<br><span style=\"color:%1\">%2</span>")
                        .arg(kLineRows[static_cast<int>(line.series)].color.name(), ValueText(line, value));
        }
        readout.text->setHtml(html);
        const QSizeF size = readout.text->boundingRect().size();
        // Beside the line, on its left where the right has no room.
        const qreal left = x + 6 + size.width() <= plot.right() ? x + 6 : x - 6 - size.width();
        readout.box->setRect(0, 0, size.width(), size.height());
        readout.box->setPos(left, plot.top() + 4);
        readout.line->show();
        readout.box->show();
    }
}

void CTrendDlg::SetTimeTicks(QCategoryAxis* axis, const std::vector<varno::TimeTick>& ticks)
{
    for (const QString& label : axis->categoriesLabels())
        axis->remove(label);
    for (const varno::TimeTick& tick : ticks) {
        QString label = QString::fromStdString(tick.time);
        if (!tick.date.empty()) {
            // Centred, so the time stands on its mark as the other labels do.
            label = QStringLiteral("<div align=\"center\">") + label + QStringLiteral("<br>") +
                    QString::fromStdString(tick.date) + QStringLiteral("</div>");
        }
        // Labels name the categories and must differ: the hour repeated when the clock is put back.
        while (axis->categoriesLabels().contains(label))
            label += QChar(0x200B);
        axis->append(label, static_cast<qreal>(tick.timeMs));
    }
}

QList<QPointF> CTrendDlg::Points(TrendSeries series) const
{
    QList<QPointF> points;
    for (const QLineSeries* piece : lines[static_cast<int>(series)].pieces)
        points.append(piece->points());
    return points;
}

void CTrendDlg::OnNewReading()
{
    stale = true;
    if (isVisible())
        RedrawNow();
}

void CTrendDlg::showEvent(QShowEvent* event)
{
    CTrendWindow::showEvent(event);
    if (stale)
        RedrawNow();
}

void CTrendDlg::RedrawNow()
{
    Redraw(now());
}

void CTrendDlg::Redraw(std::int64_t nowMs)
{
    stale = false;
    ++redrawCount;
    const int spanIndex = std::clamp(spanBox->currentIndex(), 0, static_cast<int>(std::size(SpanMs)) - 1);
    const std::int64_t fromMs = nowMs - SpanMs[spanIndex];
    shownFromMs = fromMs;
    shownToMs = nowMs;
    // Before the first layout the plot area is empty; the view's width less the value axes will do.
    const qreal plotWidth = powerView->chart()->plotArea().width();
    const int maxTicks =
        static_cast<int>((plotWidth > 0 ? plotWidth : powerView->width() - 120) / TimeLabelSpacing);
    std::vector<varno::TimeTick> ticks = varno::TimeTicks(fromMs, nowMs, std::max(maxTicks, 2));
    // The marks move once a step (a minute for five minutes): most readings only slide the range.
    if (ticks != shownTicks) {
        for (QCategoryAxis* axis : {powerTimeAxis, temperatureTimeAxis})
            SetTimeTicks(axis, ticks);
        timeLabels.clear();
        shownWithDates = false;
        for (const varno::TimeTick& tick : ticks) {
            timeLabels << QString::fromStdString(tick.date.empty() ? tick.time
                                                                   : tick.time + '\n' + tick.date);
            shownWithDates = shownWithDates || !tick.date.empty();
        }
        shownTicks = std::move(ticks);
    }
    for (QCategoryAxis* axis : {powerTimeAxis, temperatureTimeAxis}) {
        // A category ends at each mark; the first begins just before the span so a mark may stand on
        // its first moment.
        axis->setStartValue(static_cast<qreal>(fromMs) - 1);
        axis->setRange(static_cast<qreal>(fromMs), static_cast<qreal>(nowMs));
    }
    // Two points per pixel column at most, whatever the span.
    const int columns = std::max(100, powerView->width());

    struct Range
    {
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
    };
    Range power, current, temperature;
    for (Line& line : lines) {
        const auto segments = varno::DecimateSeries(history, line.series, fromMs, nowMs, columns);
        Range& range = line.series == TrendSeries::Power          ? power
                       : line.series == TrendSeries::DiodeCurrent ? current
                                                                  : temperature;
        for (std::size_t i = 0; i < std::max<std::size_t>(segments.size(), line.pieces.size()); ++i) {
            QList<QPointF> points;
            if (i < segments.size()) {
                points.reserve(static_cast<qsizetype>(segments[i].size()));
                for (const varno::TrendPoint& point : segments[i]) {
                    points.append(QPointF(static_cast<double>(point.timeMs), point.value));
                    range.low = std::min(range.low, static_cast<double>(point.value));
                    range.high = std::max(range.high, static_cast<double>(point.value));
                }
            }
            Piece(line, i)->replace(points);
        }
        line.pieces.front()->setName(LegendText(line.series));
    }
    FitAxis(powerAxis, power.low, power.high, 1.0);
    FitAxis(currentAxis, current.low, current.high, 0.2);
    FitAxis(temperatureAxis, temperature.low, temperature.high, 2.0);
    // The time under a resting pointer moves on with the span; the keyboard's stays at its reading,
    // while that is in the span.
    QChartView* focused = nullptr;
    for (QChartView* view : {powerView, temperatureView}) {
        if (view->hasFocus())
            focused = view;
        else
            // Not on the focused chart, which would be read out again at every reading.
            SetAccessibleText(view, view->accessibleName(), LatestText(view));
    }
    if (focused && keyTimeMs >= shownFromMs)
        ShowKeyboardReadout(focused);
    else if (focused)
        FollowFocus(focused, true);
    else if (pointerView)
        ShowReadout(pointerView, pointerPosition);
}

// The module's one entry point, which the main window looks up by name (kMakeTrendWindowSymbol).
extern "C" Q_DECL_EXPORT CTrendWindow* VarnoMakeTrendWindow(const varno::CReadingHistory& history)
{
    return new CTrendDlg(history);
}
