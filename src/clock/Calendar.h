#pragma once

#include "time/CalendarMonth.h"
#include "time/DateTime.h"

#include <QString>
#include <QWidget>

#include <functional>

class CColorLabel;
class QComboBox;

// One month as six weeks from Monday to Sunday below a title and a month and a year list. The
// operator picks the month and the year with the lists and a day of the shown month by clicking it;
// the grey days of the neighbouring months do not react. From the keyboard, Tab reaches the days and
// the arrow keys, Home and End choose one; a screen reader hears the chosen date.
class CCalendar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MonthListId = 109;
    static constexpr int YearListId = 110;
    static constexpr int TitleId = 111;

    explicit CCalendar(QWidget* parent = nullptr, int controlId = -1);

    // Makes the lists and the title and lays out the cells for the present size. Once.
    void CreateParts();
    // Shows the value's month and selects its day. An invalid value changes nothing.
    void SetDate(const CDateTime& value);
    // The shown month with the selected day, at 00:00:00.
    CDateTime GetDate() const;

    QComboBox* yearList = nullptr;
    QComboBox* monthList = nullptr;
    CColorLabel* title = nullptr;
    QString weekdayNames[varno::CalendarColumns];
    varno::CalendarGrid grid;
    int selected = 1;
    int month = 10;
    int year = 2003;
    int firstYear = 2003;
    int lastYear = 2050;
    // The computer's local time, for the month shown before SetDate.
    std::function<CDateTime()> localTime = &CDateTime::Now;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowMonth(int newMonth, int newYear);
    // Tells assistive technology the selected date ("8 September 2003").
    void ShowSelection();
    void SelectListEntries();
};
