#include "widgets/FixedBeamWarning.h"

#include <QMessageBox>

bool ConfirmFixedBeam(QWidget* owner)
{
    // Plain text, so the blanks before two of the line breaks and before "ARE" stay as they are.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Warning"),
                    QStringLiteral("A STEADY BEAM WILL BE EMITTED \nIN FIXED MODE REGARDLESS OF \n"
                                   "MODULATION INPUT,\nSCANFAIL AND BEAMSTOP!\n\n ARE YOU SURE?"),
                    QMessageBox::Ok | QMessageBox::Cancel, owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
}
