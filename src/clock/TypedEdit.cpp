/*
 * Sets the flag before QLineEdit handles the key, so slots run by the resulting edit already see
 * it.
 */
#include "clock/TypedEdit.h"

CTypedEdit::CTypedEdit(QWidget* parent, int controlId) : QLineEdit(parent)
{
    setProperty("controlId", controlId);
}

void CTypedEdit::keyPressEvent(QKeyEvent* event)
{
    typed = true;
    QLineEdit::keyPressEvent(event);
}
