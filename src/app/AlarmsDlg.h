#pragma once

#include <QDialog>

class CLaserSession;
class QLabel;
class QPushButton;
class QTreeWidget;

// "Alarms...": every alarm the settings name with its state, last value, level and times, and the
// operator's acknowledgement. A view of the session's alarms; it refreshes when told.
class CAlarmsDlg : public QDialog
{
    Q_OBJECT

public:
    enum Column
    {
        ColumnName,
        ColumnState,
        ColumnValue,
        ColumnLevel,
        ColumnRaised,
        ColumnAcknowledged,
        ColumnCleared,
        ColumnCount
    };

    explicit CAlarmsDlg(CLaserSession& session, QWidget* parent = nullptr);

    // Shows the alarms as the session has them now; the selection stays on the alarm it was on.
    void Refresh();
    // Acknowledges the selected alarm, or every one.
    void AcknowledgeSelected();
    void AcknowledgeAll();
    // Shown for the keyboard: the list has the focus, on the first alarm that waits to be acknowledged
    // (or the first alarm), selected, so Alt+A acknowledges it.
    void FocusFirstWaiting();

    QTreeWidget* list;
    QLabel* note;
    QPushButton* acknowledgeButton;
    QPushButton* acknowledgeAllButton;
    QPushButton* closeButton;

private:
    void ShowWhatCanBeAcknowledged();
    void Acknowledge(const std::string& name);

    CLaserSession& session;
};
