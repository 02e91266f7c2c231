#include "pages/operation/BeamModePage.h"

#include "widgets/DialogUnits.h"
#include "widgets/FixedBeamWarning.h"

#include <QGroupBox>
#include <QRadioButton>

namespace {

// The kinds of answer the page follows: a level answer naming the beam mode, a taken command.
constexpr unsigned BeamModeAnswers = CLaserModel::LevelRead | CLaserModel::BeamModeTaken;

} // namespace

CBeamModePage::CBeamModePage(QWidget* parent) : QWidget(parent)
{
    setProperty("controlId", DialogId);
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(245, 183));

    auto* group = new QGroupBox(QStringLiteral("Beam Mode "), this);
    group->setGeometry(du.Rect(7, 7, 231, 48));
    // One parent, so the two form one radio group: marking one clears the other.
    modulatedButton = new QRadioButton(QStringLiteral("MODULATED"), group);
    modulatedButton->setGeometry(du.Rect(16, 22, 80, 10));
    modulatedButton->setProperty("controlId", ModulatedButtonId);
    fixedButton = new QRadioButton(QStringLiteral("FIXED"), group);
    fixedButton->setGeometry(du.Rect(136, 22, 80, 10));
    fixedButton->setProperty("controlId", FixedButtonId);

    connect(modulatedButton, &QRadioButton::clicked, this, [this] { OnCommand(ModulatedButtonId); });
    connect(fixedButton, &QRadioButton::clicked, this, [this] { OnCommand(FixedButtonId); });
    // The main window never shows this page; it only follows the laser's beam mode.
    hide();
}

void CBeamModePage::OnModelChanged(unsigned parts)
{
    if ((parts & BeamModeAnswers) == 0)
        return;
    if (warningOpen)
        waitingAnswer = parts;
    else
        ShowAnswer(parts);
}

void CBeamModePage::OnCommand(int id)
{
    switch (id) {
    case ModulatedButtonId:
        OnModulatedClicked();
        break;
    case FixedButtonId:
        OnFixedClicked();
        break;
    default:
        break;
    }
}

void CBeamModePage::EnableButtons(bool on)
{
    modulatedButton->setEnabled(on);
    fixedButton->setEnabled(on);
}

void CBeamModePage::OnModulatedClicked()
{
    EnableButtons(false);
    if (session != nullptr)
        session->SetBeamMode(varno::BeamMode::Modulated);
    fixedArmed = true;
}

void CBeamModePage::OnFixedClicked()
{
    if (!fixedArmed)
        return;
    fixedArmed = false;
    warningOpen = true;
    const bool confirmed = ConfirmFixedBeam(parentWidget() != nullptr ? parentWidget()->window() : nullptr);
    warningOpen = false;
    if (confirmed) {
        if (session != nullptr)
            session->SetBeamMode(varno::BeamMode::Fixed);
        EnableButtons(false);
    } else {
        // Back to choosing, with MODULATED marked (which clears FIXED's mark).
        EnableButtons(true);
        modulatedButton->setChecked(true);
        fixedArmed = true;
    }
    // As with a modal box's own loop: an answer that came meanwhile is shown after the answer.
    if (waitingAnswer != 0) {
        const unsigned answer = waitingAnswer;
        waitingAnswer = 0;
        ShowAnswer(answer);
    }
}

void CBeamModePage::ShowAnswer(unsigned parts)
{
    if (session == nullptr)
        return;
    if ((parts & CLaserModel::LevelRead) != 0) {
        // Marking one button clears the other: the two show the one mode the laser reported.
        if ((parts & CLaserModel::BeamModeRead) == 0)
            return;
        EnableButtons(true);
        if (session->Model().beamMode == varno::BeamMode::Fixed)
            fixedButton->setChecked(true);
        else
            modulatedButton->setChecked(true);
        return;
    }
    // The laser took a command this page sent: the operator may choose again.
    EnableButtons(true);
}
