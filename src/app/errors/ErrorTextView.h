#pragma once

#include <QString>
#include <QWidget>

// The error history grid: one row per laser device, one column per error, a red cell for every error
// reported since the program started. To assistive technology it is a table whose cells say which
// error of which device, whether the last report still has it, and when it was reported; the keyboard
// (Tab, then the arrow keys, Home and End) moves a current cell through it.
class CErrorTextView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Columns = 10; // only the first nine are drawn
    static constexpr int Rows = 5;
    static constexpr int DrawnColumns = 9;

    // What the grid knows of one error of one device.
    struct CellReport
    {
        bool active = false;   // in the last error report
        QString firstReported; // local time of the first report, "14:02:11"; empty: never reported
        QString lastReported;  // local time of the last report that had it
    };

    explicit CErrorTextView(QWidget* parent = nullptr, int controlId = 1050);

    // error 0..9, device 0..4; other indices are ignored. Repaints at once.
    void SetCell(int error, int device, bool flag);
    bool Cell(int error, int device) const;
    int SetCellCount() const;
    // An error report at the local time `time`: active tells for each drawn cell whether the report
    // has that error. Reported errors get their cells set; no cell is ever cleared.
    void TakeReport(const bool active[DrawnColumns][Rows], const QString& time);
    const CellReport& Report(int error, int device) const;

    // What a screen reader says for a cell ("Diode: no current, active, reported at 14:02:11") and the
    // captions of rows and columns ("Diode:", "no current").
    QString CellText(int error, int device) const;
    static QString RowCaption(int device);
    static QString ColumnCaption(int error);

    // The cell the keyboard is on.
    int currentError = 0;
    int currentDevice = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Tells assistive technology which cell is current now that the keyboard is on it.
    void AnnounceCurrentCell();
    void AnnounceCellChange(int error, int device);

    bool cells[Columns][Rows] = {};
    CellReport reports[DrawnColumns][Rows];
};
