#pragma once

#include <QWidget>

class CBeamModeRequest;
class CCommandNotifier;
class CNotifyTarget;
class QRadioButton;

// Switches the laser between a modulated beam (it follows the modulation input) and a fixed, steady
// beam. FIXED asks for confirmation first. Both buttons stay disabled from a click until the laser
// has acknowledged the command or reported its beam mode. The page sends through the beam mode
// request and reads that request's last reply.
class CBeamModePage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DialogId = 108;
    static constexpr int ModulatedButtonId = 1178;
    static constexpr int FixedButtonId = 1179;

    explicit CBeamModePage(QWidget* parent = nullptr);

    // Give this to the beam mode request as its target: its notifications (107) reach OnCommand.
    CNotifyTarget* Notifier() const;
    // 107: the request has a new reply; a button's control id: that button was clicked.
    void OnCommand(int id);

    // Not owned; set by the main window. Null: clicks change only the buttons and the armed flag.
    CBeamModeRequest* request = nullptr;
    QRadioButton* fixedButton;
    QRadioButton* modulatedButton;
    // A click on FIXED is taken only while armed: once fixed output is confirmed, MODULATED must be
    // clicked before FIXED asks again.
    bool fixedArmed = true;

private:
    void OnModulatedClicked();
    void OnFixedClicked();
    void HandleReply();
    void EnableButtons(bool on);

    CCommandNotifier* notifier;
    // The warning is up; replies arriving meanwhile are handled once it has been answered.
    bool warningOpen = false;
    bool replyWaiting = false;
};
