#include "clock/Calendar.h"

#include "widgets/Accessibility.h"
#include "widgets/ColorLabel.h"
#include "widgets/PaletteInk.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QColor ShownDayColour(0, 0, 180);
const QColor NeighbourDayColour(150, 150, 150);
// What the day numbers stand out from the face with, at least: small digits are smoothed, and their
// thin strokes come out some way short of the ink, so the ink has to spare. The other months' days
// stay dimmer than the shown month's, but are read as easily as text must be (4.5 to 1).
constexpr double ShownDayContrast = 7.0;
constexpr double NeighbourDayContrast = 5.5;
const QColor SelectionColour(0, 180, 0);
const QColor TitleColour(0, 0, 160);

// The pixels of a cell whose right and bottom edges lie just outside it.
QRect Pixels(const varno::GridRect& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// A one-pixel black frame filled with fill.
void DrawFramed(QPainter& painter, const QRect& pixels, const QColor& fill)
{
    painter.setPen(Qt::black);
    painter.setBrush(fill);
    painter.drawRect(pixels.adjusted(0, 0, -1, -1));
}

QComboBox* MakeList(QWidget* parent, int controlId, int left, int width)
{
    auto* list = new QComboBox(parent);
    list->setProperty("controlId", controlId);
    list->setFocusPolicy(Qt::StrongFocus);
    list->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A short list that scrolls, not a popup as tall as all its entries.
    list->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    list->setGeometry(left, 0, width, list->sizeHint().height());
    return list;
}

} // namespace

CCalendar::CCalendar(QWidget* parent, int controlId) : QWidget(parent)
{
    setProperty("controlId", controlId);
    // Tab reaches the days; a click selects a day without taking the focus, as it always has.
    setFocusPolicy(Qt::TabFocus);
    VarnoAccessibility::SetReadingCaption(this, QStringLiteral("Date"));
}

void CCalendar::CreateParts()
{
    const CDateTime today = localTime();
    if (today.IsValid()) {
        month = today.Month();
        year = today.Year();
        selected = varno::CellOfDay(today.Day(), month, year);
    }
    // Pixel positions from the right edge, as the lists have always been placed.
    const QRect r = rect();
    const int right = r.right() + 1;
    yearList = MakeList(this, YearListId, right - 70, 70);
    monthList = MakeList(this, MonthListId, right - 180, 100);

    title = new CColorLabel(this, TitleId, QStringLiteral("Kelb"));
    title->setGeometry(r.left(), r.top() + 1, right - 190 - r.left(), monthList->height() - 1);
    title->SetText(QStringLiteral("September 2003"));
    const QColor face = palette().color(QPalette::Button);
    title->SetColors(TitleColour, TitleColour, face, face, face);

    grid = varno::LayOutCalendar({r.left(), r.top(), right, r.bottom() + 1}, title->height());

    for (int entry = firstYear; entry <= lastYear; ++entry)
        yearList->addItem(QString::number(entry));
    for (int entry = 1; entry <= 12; ++entry)
        monthList->addItem(QString::fromStdString(varno::MonthListName(entry)));
    for (int column = 0; column < varno::CalendarColumns; ++column)
        weekdayNames[column] = QString::fromStdString(varno::WeekdayName(column));
    // The open lists reach 120 pixels below the control's top.
    for (QComboBox* list : {yearList, monthList}) {
        const int row = qMax(1, list->view()->sizeHintForRow(0));
        list->setMaxVisibleItems(qMax(1, (120 - list->height()) / row));
    }

    connect(monthList, &QComboBox::activated, this, [this](int index) { ShowMonth(index + 1, year); });
    connect(yearList, &QComboBox::activated, this,
            [this](int index) { ShowMonth(month, index + firstYear); });
    yearList->show();
    monthList->show();
    title->show();
    SelectListEntries();
    ShowSelection();
}

void CCalendar::SetDate(const CDateTime& value)
{
    if (!value.IsValid())
        return;
    month = value.Month();
    year = value.Year();
    selected = varno::CellOfDay(value.Day(), month, year);
    SelectListEntries();
    update();
    ShowSelection();
}

CDateTime CCalendar::GetDate() const
{
    return CDateTime::FromParts(year, month, varno::CellDay(selected, month, year).day);
}

void CCalendar::ShowMonth(int newMonth, int newYear)
{
    selected = varno::CellAfterMonthChange(selected, month, year, newMonth, newYear);
    month = newMonth;
    year = newYear;
    update();
    ShowSelection();
}

void CCalendar::ShowSelection()
{
    const varno::CalendarCell day = varno::CellDay(selected, month, year);
    VarnoAccessibility::ShowReading(this, QStringLiteral("%1 %2 %3")
                                              .arg(day.day)
                                              .arg(QString::fromStdString(varno::MonthListName(month)))
                                              .arg(year));
}

void CCalendar::SelectListEntries()
{
    if (monthList == nullptr || yearList == nullptr)
        return;
    monthList->setCurrentIndex(month - 1);
    // A year outside the list selects no entry.
    const int yearEntry = year - firstYear;
    yearList->setCurrentIndex(yearEntry >= 0 && yearEntry < yearList->count() ? yearEntry : -1);
}

void CCalendar::paintEvent(QPaintEvent*)
{
    if (title != nullptr) {
        const QString titleText = QString::fromStdString(varno::CalendarTitle(month, year));
        if (title->text != titleText) {
            title->text = titleText;
            title->update();
        }
    }
    const QColor face = palette().color(QPalette::Button);
    QPainter painter(this);
    painter.setFont(font());
    DrawFramed(painter, QRect(QPoint(0, grid.top), QPoint(width() - 1, height() - 1)), face);

    for (int column = 0; column < varno::CalendarColumns; ++column) {
        const QRect cell = Pixels(grid.weekdayCells[column]);
        DrawFramed(painter, cell, face);
        painter.setPen(InkOnButtonFace(Qt::black, palette()));
        painter.drawText(cell.adjusted(0, 1, 0, 0), Qt::AlignCenter | Qt::TextSingleLine,
                         weekdayNames[column]);
    }
    const QColor faceText = palette().color(QPalette::ButtonText);
    const QColor shownInk = InkAtLeast(ShownDayColour, face, faceText, ShownDayContrast);
    const QColor neighbourInk = InkAtLeast(NeighbourDayColour, face, faceText, NeighbourDayContrast);
    for (int index = 0; index < varno::CalendarCells; ++index) {
        const QRect cell = Pixels(grid.dayCells[index]);
        DrawFramed(painter, cell, index == selected ? SelectionColour : face);
        const varno::CalendarCell day = varno::CellDay(index, month, year);
        // The green of the selected cell is fixed; the face is the desktop's, and so is the ink on it.
        const QColor drawn = day.shownMonth ? ShownDayColour : NeighbourDayColour;
        const QColor ink = index == selected ? drawn : day.shownMonth ? shownInk : neighbourInk;
        painter.setPen(ink);
        painter.drawText(cell.adjusted(3, 1, 0, 0), Qt::AlignCenter | Qt::TextSingleLine,
                         QString::number(day.day));
    }
    // A dotted frame in the selected day once the keyboard brought the focus here; the styles'
    // own focus marks are too faint on the green.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange) && selected >= 0 &&
        selected < varno::CalendarCells) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(Pixels(grid.dayCells[selected]).adjusted(2, 2, -3, -3));
    }
}

void CCalendar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const int cell = varno::DayCellAt(grid, at.x(), at.y());
        if (cell >= 0 && varno::CellDay(cell, month, year).shownMonth) {
            selected = cell;
            repaint();
            ShowSelection();
        }
    }
    QWidget::mousePressEvent(event);
}

// The arrows move a day or a week, Home and End go to the first and the last day; the selection
// stays within the shown month, whose lists change it.
void CCalendar::keyPressEvent(QKeyEvent* event)
{
    const int days = varno::DaysIn(month, year);
    const varno::CalendarCell current = varno::CellDay(selected, month, year);
    const int day = current.shownMonth ? current.day : 1;
    int wanted = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        wanted = day - 1;
        break;
    case Qt::Key_Right:
        wanted = day + 1;
        break;
    case Qt::Key_Up:
        wanted = day - 7;
        break;
    case Qt::Key_Down:
        wanted = day + 7;
        break;
    case Qt::Key_Home:
        wanted = 1;
        break;
    case Qt::Key_End:
        wanted = days;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    selected = varno::CellOfDay(std::clamp(wanted, 1, days), month, year);
    update();
    ShowSelection();
}

void CCalendar::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void CCalendar::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
