#pragma once

#include "laser/DeviceErrorTable.h"

#include <QDialog>
#include <QTime>

#include <functional>
#include <string>

class CErrorTextView;
class QLabel;

// Every error the laser reported during this run, as a grid that only ever gains red cells, with the
// number of errors of the last error output line. Modeless; closing only hides it.
class CErrorHistoryDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DialogId = 168;
    static constexpr int TextViewId = 1050;
    static constexpr int ErrorCountId = 1042;

    // Created hidden and centred on the screen.
    explicit CErrorHistoryDlg(QWidget* parent = nullptr);

    // An error output line ("EO..."), the part after "->" of the error request's text.
    void ShowErrorText(const std::string& line);

    CErrorTextView* textView;
    QLabel* errorCount;
    DeviceErrorTable table{false};
    // The computer's local time, when a report arrives; tests put a clock of their own here.
    std::function<QTime()> localTime = &QTime::currentTime;
};
