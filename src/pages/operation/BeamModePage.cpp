#include "pages/operation/BeamModePage.h"

#include "laser/LevelReply.h"
#include "requests/BeamModeRequest.h"
#include "requests/CommandIds.h"
#include "widgets/CommandNotifier.h"
#include "widgets/DialogUnits.h"
#include "widgets/FixedBeamWarning.h"

#include <QGroupBox>
#include <QRadioButton>

CBeamModePage::CBeamModePage(QWidget* parent)
    : QWidget(parent), notifier(new CCommandNotifier(this, [this](int id) { OnCommand(id); }))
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

CNotifyTarget* CBeamModePage::Notifier() const
{
    return notifier;
}

void CBeamModePage::OnCommand(int id)
{
    switch (id) {
    case CommandId::NewReply:
        if (warningOpen)
            replyWaiting = true;
        else
            HandleReply();
        break;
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
    if (request != nullptr)
        request->Submit("!MODUL");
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
        if (request != nullptr)
            request->Submit("!FIXED");
        EnableButtons(false);
    } else {
        // Back to choosing, with MODULATED marked (which clears FIXED's mark).
        EnableButtons(true);
        modulatedButton->setChecked(true);
        fixedArmed = true;
    }
    // As with a modal box's own loop: a reply that came meanwhile is read after the answer.
    if (replyWaiting) {
        replyWaiting = false;
        HandleReply();
    }
}

void CBeamModePage::HandleReply()
{
    if (request == nullptr || request->lastReply.empty())
        return;
    const std::string& reply = request->lastReply;
    if (const varno::LevelReply level = varno::ReadLevelReply(reply); level.isLevel) {
        // Marking one button clears the other: the two show the one mode the laser reported.
        if (level.beamMode == varno::BeamMode::Modulated) {
            EnableButtons(true);
            modulatedButton->setChecked(true);
        } else if (level.beamMode == varno::BeamMode::Fixed) {
            EnableButtons(true);
            fixedButton->setChecked(true);
        }
        return;
    }
    // The laser took a command this page sent: the operator may choose again.
    if (varno::ReadBeamModeReply(reply).isBeamMode)
        EnableButtons(true);
}
