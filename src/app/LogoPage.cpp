/*
 * Builds a page with a centred logo picture above a coloured prompt. The constructor creates both
 * children and sets their texts and colours; Arrange places them from the page's current
 * rectangle, first at construction and again on every resize.
 */
#include "app/LogoPage.h"

#include "resources/ResourceImages.h"
#include "widgets/ColorLabel.h"
#include "widgets/DialogUnits.h"

#include <QLabel>
#include <QPixmap>

CLogoPage::CLogoPage(QWidget* parent)
    : QWidget(parent), logo(VarnoResources::Bitmap(VarnoResources::Logo)), picture(new QLabel(this)),
      prompt(new CColorLabel(this, ControlId, QStringLiteral("Hinweis")))
{
    setProperty("controlId", 142);
    resize(CDialogUnits(font()).Size(246, 182));
    picture->setObjectName(QStringLiteral("Startlogo"));
    picture->setProperty("controlId", ControlId);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QPixmap::fromImage(logo));
    const QColor orange(255, 100, 0);
    prompt->SetColors(Qt::black, Qt::black, orange, orange, orange);
    prompt->SelectColors(0, 0);
    prompt->text = QStringLiteral("Please select COM-Port for the Ostrel VARNO!");
    Arrange();
}

void CLogoPage::Arrange()
{
    const QRect r = rect();
    picture->setGeometry(r.adjusted(1, 10, -2, -45));
    // Qt's bottom() is the last row inside, hence the + 1 and the closing -1. In a page 200 high
    // the picture ends at row 154 and the prompt covers rows 165 to 194.
    prompt->setGeometry(
        QRect(QPoint(r.left() + 6, r.bottom() + 1 - 35), QPoint(r.right() + 1 - 5, r.bottom() + 1 - 5))
            .adjusted(0, 0, -1, -1));
}

void CLogoPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Arrange();
}
