#include "app/errors/ErrorHistoryDlg.h"

#include "app/errors/ErrorTextView.h"
#include "laser/ErrorLines.h"
#include "widgets/DialogUnits.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTime>

CErrorHistoryDlg::CErrorHistoryDlg(QWidget* parent) : QDialog(parent)
{
    setProperty("controlId", DialogId);
    setWindowTitle(QStringLiteral("Error History"));
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(483, 156));

    auto* group = new QGroupBox(QStringLiteral("Error History"), this);
    group->setGeometry(du.Rect(7, 7, 469, 120));
    textView = new CErrorTextView(this, TextViewId);
    // The grid's columns are laid out in pixels up to x = 635 plus the last column.
    const QRect viewRect = du.Rect(14, 20, 455, 100);
    textView->setGeometry(viewRect.x(), viewRect.y(), qMax(viewRect.width(), 690), viewRect.height());
    // A view at x = 20 with the minimum width of 690 ends at pixel 709; a dialog too narrow for
    // that plus the margin grows, and the group box with it.
    if (textView->geometry().right() + du.X(14) > width()) {
        setFixedWidth(textView->geometry().right() + du.X(14));
        group->setFixedWidth(textView->geometry().right() + du.X(7) - group->x());
    }

    auto* countCaption = new QLabel(QStringLiteral("number of errors:"), this);
    countCaption->setGeometry(du.Rect(14, 137, 84, 10));
    errorCount = new QLabel(this);
    // The count is whatever the laser sent: shown as it is, never read as markup.
    errorCount->setTextFormat(Qt::PlainText);
    errorCount->setGeometry(du.Rect(100, 137, 60, 10));
    errorCount->setProperty("controlId", ErrorCountId);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setProperty("controlId", 1);
    close->setDefault(true);
    close->setGeometry(du.Rect(426, 134, 50, 14));
    // Placed again from the right edge, because the dialog may have been widened above.
    close->move(width() - du.X(7) - close->width(), close->y());
    connect(close, &QPushButton::clicked, this, &QDialog::hide);

    // Set only after the layout, whose distances are all measured with the dialog font.
    setFont(CDialogUnits::MonospaceFont(9));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void CErrorHistoryDlg::ShowErrorText(const std::string& line)
{
    if (!varno::IsErrorHistoryLine(line))
        return;
    table.Reset();
    table.Update(line, true);
    std::string count;
    if (varno::ReadErrorCount(line, count))
        errorCount->setText(QString::fromStdString(count));
    // Only set, never cleared: the grid shows every error since the program started, and keeps for a
    // screen reader which ones this report still has and when they were reported.
    bool active[CErrorTextView::DrawnColumns][CErrorTextView::Rows] = {};
    for (int device = 0; device < kErrorDeviceCount; ++device) {
        for (int error = 0; error < kErrorsPerDevice; ++error)
            active[error][device] = table.devices[device].entries[error].active;
    }
    textView->TakeReport(active, localTime().toString(QStringLiteral("HH:mm:ss")));
    update();
}
