#pragma once

#include "laser/TimerEntry.h"
#include "laser/TimerSettingForms.h"
#include "session/LaserSession.h"

#include <QDialog>
#include <QString>

#include <string>

class CSpinEdit;
class CUpDownCtrl;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Edits one entry of the laser's timer programme: time of day, date or "daily", beam mode (with the
// warning before FIXED) and state with its run level. "GetCurrentValue" takes state, level and beam
// mode from the laser's present values. On OK every changed field is written into the entry, which is
// then marked changed for the timer page to send. One object serves every edit; what Edit does not
// load stays from the previous use.
class CTimerSettingDlg : public QDialog, public CSessionView
{
    Q_OBJECT

public:
    static constexpr int DialogId = 141;
    static constexpr int DateBoxId = 1175;
    static constexpr int LevelFieldId = 1132;
    static constexpr int LevelLabelId = 1157;
    static constexpr int BeamListId = 1090;
    static constexpr int StateListId = 1130;
    static constexpr int GroupId = 1158;
    static constexpr int LevelArrowsId = 1134;
    static constexpr int TimeFieldId = 1127;
    static constexpr int CurrentValueId = 3;

    // The session (SetSession) is asked for the current values and its model has them; without one
    // "GetCurrentValue" does nothing.
    explicit CTimerSettingDlg(QWidget* parent = nullptr);

    // The model's current values followed a level or status answer (CurrentValuesRead).
    void OnModelChanged(unsigned parts) override;

    // Loads the entry and runs the dialog modally; QDialog::Accepted when it ended with OK.
    int Edit(varno::TimerEntry& entry, bool newFirmware);
    // Ends an open dialog as by OK, but without writing the entry (the connection was reset); an open
    // FIXED warning ends as by Cancel.
    void CloseAsOk();

    // Controls.
    QComboBox* dateBox;
    CSpinEdit* levelField;
    QLabel* levelLabel;
    QComboBox* beamList;
    QComboBox* stateList;
    QGroupBox* group;
    CUpDownCtrl* levelArrows;
    QLineEdit* timeField;
    QPushButton* currentValueButton;
    QPushButton* okButton;
    QPushButton* cancelButton;

    // Values exchanged with the controls.
    QString timeText = QStringLiteral("00:00:00");
    int stateIndex = varno::NoChoice;
    QString levelText = QStringLiteral("0");
    int beamIndex = varno::NoChoice;
    QString dateText = QStringLiteral("daily");

    // The entry being edited, not owned; null outside Edit's first use.
    varno::TimerEntry* entry = nullptr;
    QString caption = QStringLiteral("Timersettings");
    // The FIXED warning is still to be shown.
    bool warnFixed = true;
    bool newFirmware = false;
    // The dialog is on screen.
    bool open = false;
    // "GetCurrentValue" was pressed and no current value has been applied since.
    bool awaitingCurrent = false;

public slots:
    // OK: the fields that differ go into the entry.
    void accept() override;
    // Cancel, Esc and the close box: the entry keeps what it has.
    void reject() override;

private:
    void BuildControls();
    void InitialiseDialog();
    // Moves the values into the controls, or with save the controls into the values.
    void ExchangeValues(bool save);
    void LoadState(const std::string& state);
    void OnStateChange();
    void OnBeamChange();
    void OnLevelChange();
    void OnGetCurrentValue();
    void TakeCurrentValues(const varno::TimerCurrentValues& current);
};
