#include "widgets/FixedBeamWarning.h"

#include "laser/FixedBeamWarningText.h"

#include <QMessageBox>

bool ConfirmFixedBeam(QWidget* owner)
{
    // Plain text, so the blanks before two of the line breaks and before "ARE" stay as they are.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Warning"),
                    QString::fromLatin1(varno::FixedBeamWarningText), QMessageBox::Ok | QMessageBox::Cancel,
                    owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
}
