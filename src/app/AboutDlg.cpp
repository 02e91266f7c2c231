/*
 * Builds the modal Info box at a fixed size in dialog units and fills its labels. The constructor
 * places everything and puts a placeholder in the laser version label. showEvent replaces that
 * text with versionLine, so the string has to be set before the box is shown.
 */
#include "app/AboutDlg.h"

#include "resources/ResourceImages.h"
#include "widgets/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent), versionLabel(new QLabel(this)), programVersionLabel(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Info"));
    setProperty("controlId", 100);
    setModal(true);
    // Worked out once from the font the dialog has now: a font set later moves or resizes nothing
    // laid out here.
    const CDialogUnits du(font());
    setFixedSize(du.Size(235, 92));

    auto* icon = new QLabel(this);
    icon->setPixmap(VarnoResources::ApplicationIcon().pixmap(32, 32));
    icon->setGeometry(du.X(11), du.Y(10), 32, 32);

    // Each top is in dialog units. The gap between 10 and 30 leaves room for the program version
    // line at 19.
    const struct
    {
        const char* text;
        int top;
    } lines[] = {
        {"VARNO Control 2007/08/08", 10},
        {"Ostrel Lasertechnik, Kandrel", 30},
        {"Operator software for the VARNO laser light source", 39},
        {"Service: support@kandrel.example", 48},
    };
    for (const auto& line : lines) {
        auto* label = new QLabel(QString::fromLatin1(line.text), this);
        label->setGeometry(du.Rect(40, line.top, 188, 9));
    }
    // The name line has always carried that date; the version is the one --version gives.
    programVersionLabel->setText(QStringLiteral("Program version " VARNO_VERSION));
    programVersionLabel->setGeometry(du.Rect(40, 19, 188, 9));
    // The version comes from the laser: shown as it is, never read as markup.
    versionLabel->setTextFormat(Qt::PlainText);
    versionLabel->setText(QStringLiteral("Laserversion: not available"));
    versionLabel->setProperty("controlId", 1043);
    versionLabel->setGeometry(du.Rect(40, 60, 188, 9));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setProperty("controlId", 1);
    ok->setDefault(true);
    ok->setGeometry(du.Rect(178, 72, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CAboutDlg::showEvent(QShowEvent* event)
{
    // Replaces whatever the label held, even with an empty text. A versionLine changed while the
    // box is up appears at the next show.
    versionLabel->setText(versionLine);
    QDialog::showEvent(event);
}
