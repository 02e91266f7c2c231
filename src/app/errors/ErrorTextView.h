#pragma once

#include <QWidget>

// The error history grid: one row per laser device, one column per error, a red cell for every error
// reported since the program started.
class CErrorTextView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Columns = 10; // only the first nine are drawn
    static constexpr int Rows = 5;

    explicit CErrorTextView(QWidget* parent = nullptr, int controlId = 1050);

    // error 0..9, device 0..4; other indices are ignored. Repaints at once.
    void SetCell(int error, int device, bool flag);
    bool Cell(int error, int device) const;
    int SetCellCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool cells[Columns][Rows] = {};
};
