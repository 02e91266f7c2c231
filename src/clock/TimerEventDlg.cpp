/*
 * Shows one line of text in a fixed-size box with a Close button. The caller sets text before
 * opening the box, because showEvent copies it into the label each time the box is shown.
 */
#include "clock/TimerEventDlg.h"

#include "widgets/DialogUnits.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

CTimerEventDlg::CTimerEventDlg(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      textLabel(new QLabel(this)), closeButton(new QPushButton(QStringLiteral("Close"), this))
{
    setProperty("controlId", DialogId);
    setWindowTitle(QStringLiteral("TimerEvent"));
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(177, 70));

    auto* group = new QGroupBox(QStringLiteral("Timer Event"), this);
    group->setGeometry(du.Rect(7, 5, 163, 38));
    // The group box is created after the label, so it would be stacked on top; lowering it keeps
    // the text in front.
    group->lower();
    textLabel->setProperty("controlId", TextId);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setGeometry(du.Rect(14, 19, 149, 14));
    closeButton->setProperty("controlId", 1);
    closeButton->setDefault(true);
    closeButton->setGeometry(du.Rect(63, 50, 50, 14));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

QString CTimerEventDlg::EventText(long number)
{
    // Number 4 gives "Timer 4 active!".
    return QStringLiteral("Timer %1 active!").arg(number);
}

void CTimerEventDlg::showEvent(QShowEvent* event)
{
    // Copied before the base class handles the event, so the box does not appear with an earlier
    // text.
    textLabel->setText(text);
    QDialog::showEvent(event);
    // It has no owner window: bring it in front of the main window, where the operator looks.
    raise();
    activateWindow();
}
