#pragma once

#include "session/LaserSession.h"

#include <QString>
#include <QWidget>

class CColorLabel;
class CImageButton;
class CNotifyTarget;
class CRoundIndicator;
class QLabel;
class QSlider;

// The page the operator works with while the laser is connected: the operating mode as four lamps
// that also switch it, the output level slider, the measured values, key switch, interlock and
// operating hours. It shows the session's model and hands the lamps' and the slider's commands to it.
class CStatusPage : public QWidget, public CSessionView
{
    Q_OBJECT

public:
    static constexpr int DialogId = 101;
    // Control ids of the dialog.
    static constexpr int OffLampId = 1011;
    static constexpr int StandbyLampId = 1173;
    static constexpr int TestLampId = 1013;
    static constexpr int RunLampId = 1174;
    static constexpr int LevelSliderId = 1010;
    static constexpr int KeyIndicatorId = 1024;
    static constexpr int InterlockIndicatorId = 1025;
    static constexpr int GeneralHoursId = 1030;
    static constexpr int StandbyHoursId = 1031;
    static constexpr int LaserHoursId = 1032;
    static constexpr int PowerHoursId = 1033;
    static constexpr int LevelTextId = 1029;
    static constexpr int PowerValueId = 1023;
    static constexpr int NloValueId = 1026;
    static constexpr int HeatSinkValueId = 1022;
    static constexpr int DiodeTemperatureValueId = 1028;
    static constexpr int DiodeCurrentValueId = 1027;

    explicit CStatusPage(QWidget* parent = nullptr);

    void OnModelChanged(unsigned parts) override;
    // A lamp's control id: that lamp was clicked.
    void OnCommand(int id);
    // The slider's tooltip says the session's level limit, when there is one below 100 %.
    void ShowLimit();

    // Operating-mode text ("OFF", "TEST 10%", "READY", "RUN 45%", "ADJUSTING", "Error"), empty until
    // the first status reply.
    QString GetModeText() const { return modeText; }
    // "MODULATED", "FIXED", or empty until the laser reported a beam mode.
    QString GetBeamModeText() const;

    CImageButton* testLamp;
    CImageButton* standbyLamp;
    CImageButton* runLamp;
    CImageButton* offLamp;
    CRoundIndicator* keyIndicator;
    CRoundIndicator* interlockIndicator;
    QLabel* standbyHours;
    QLabel* powerHours;
    QLabel* laserHours;
    QLabel* generalHours;
    QLabel* levelText;
    QSlider* levelSlider;
    CColorLabel* powerValue;
    CColorLabel* nloValue;
    CColorLabel* heatSinkValue;
    CColorLabel* diodeTemperatureValue;
    CColorLabel* diodeCurrentValue;

    // Receives 112 when the mode texts may have changed (the main window). Not owned.
    CNotifyTarget* mainWindow = nullptr;
    // The mode as the status bar shows it, with the level the slider stood at when it was read.
    QString modeText;

protected:
    void OnSessionSet() override { ShowLimit(); }

private:
    void BuildControls();
    void InitialiseControls();
    void ResetMeasuredValues();
    void ShowWork(const varno::WorkReply& work);
    void ShowStatus(const varno::StatusReply& status);
    void ShowLevel(int level);
    void OnLampClicked(int lampId);
    void OnLevelScroll();
    void SetLevelText(int value);
};
