#pragma once

#include "session/LaserSession.h"

#include <QWidget>

class QRadioButton;

// Switches the laser between a modulated beam (it follows the modulation input) and a fixed, steady
// beam. FIXED asks for confirmation first. Both buttons stay disabled from a click until the laser
// has acknowledged the command or reported its beam mode. The page shows the session's model and
// hands the beam mode chosen to the session.
class CBeamModePage : public QWidget, public CSessionView
{
    Q_OBJECT

public:
    static constexpr int DialogId = 108;
    static constexpr int ModulatedButtonId = 1178;
    static constexpr int FixedButtonId = 1179;

    // Without a session (SetSession) clicks change only the buttons and the armed flag.
    explicit CBeamModePage(QWidget* parent = nullptr);

    void OnModelChanged(unsigned parts) override;
    // A button's control id: that button was clicked.
    void OnCommand(int id);

    QRadioButton* fixedButton;
    QRadioButton* modulatedButton;
    // A click on FIXED is taken only while armed: once fixed output is confirmed, MODULATED must be
    // clicked before FIXED asks again.
    bool fixedArmed = true;

private:
    void OnModulatedClicked();
    void OnFixedClicked();
    // What the laser's last beam-mode answer says (the model's kind bits).
    void ShowAnswer(unsigned parts);
    void EnableButtons(bool on);

    // The warning is up; the last answer arriving meanwhile is shown once it has been answered.
    bool warningOpen = false;
    unsigned waitingAnswer = 0;
};
