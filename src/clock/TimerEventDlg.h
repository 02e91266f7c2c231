#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The box that tells the operator a timer of the laser has fired: "Timer 4 active!". The timer page
// opens it modally while it handles the laser's line, so the main window's timer work waits until the
// operator closes it.
class CTimerEventDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DialogId = 169;
    static constexpr int TextId = 1041;

    explicit CTimerEventDlg(QWidget* parent = nullptr);

    // "Timer %i active!" for the timer's number.
    static QString EventText(long number);

    // Shown in control 1041 when the box opens.
    QString text;

    QLabel* textLabel;
    QPushButton* closeButton;

protected:
    void showEvent(QShowEvent* event) override;
};
