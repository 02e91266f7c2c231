#include "widgets/StaticText.h"

#include <QRect>

CStaticText::CStaticText(QWidget* parent, const QString& text, const QRect& geometry, int controlId)
    : QLabel(text, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Text from the laser is shown as it came, never read as markup.
    setTextFormat(Qt::PlainText);
    setGeometry(geometry);
    setProperty("controlId", controlId);
}
