#pragma once

#include "clock/TimerSettingDlg.h"
#include "laser/TimerEntry.h"

#include <QWidget>

#include <array>

class CCommandNotifier;
class CNotifyTarget;
class CTimerRequest;
class QCheckBox;
class QLabel;
class QPushButton;

// The laser's timer programme: one line per entry (the start-up entry and timers 1 to 6), a check box
// that switches a timer on or off, and an "Edit" button that opens the setting dialog. It reads the
// timer request's replies into its entries, sends a changed entry as a "/TIMR T" command, and shows
// the timer event box when the laser reports that a timer has fired.
class CTimerPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DialogId = 109;
    static constexpr int EntryCount = varno::TimerEntry::Count;
    // Control ids by entry: texts and "Edit" buttons of entries 0 to 6, check boxes of timers 1 to 6.
    static constexpr std::array<int, EntryCount> TextIds = {1136, 1138, 1140, 1142, 1144, 1146, 1153};
    static constexpr std::array<int, EntryCount> EditIds = {1124, 1147, 1148, 1149, 1150, 1151, 1152};
    static constexpr std::array<int, EntryCount - 1> CheckIds = {1156, 1161, 1160, 1159, 1157, 1158};

    explicit CTimerPage(QWidget* parent = nullptr);

    // Give this to the timer request as its target: its notifications (107 sent, 113 posted) reach
    // OnCommand.
    CNotifyTarget* Notifier() const;
    // 107: a new reply; 113: the request was reset; a check box's or "Edit" button's control id.
    void OnCommand(int id);

    // Entry n's controls: its check box (null for the start-up entry) and its "Edit" button.
    QCheckBox* Check(int entry) const;
    QPushButton* EditButton(int entry) const;

    std::array<QLabel*, EntryCount> entryTexts{};
    std::array<QCheckBox*, EntryCount - 1> timerChecks{};
    std::array<QPushButton*, EntryCount> editButtons{};

    // Not owned; set by the main window. Null: nothing is read or sent.
    CTimerRequest* request = nullptr;
    // A top-level dialog of its own, reused for every edit.
    CTimerSettingDlg settingDlg;
    std::array<varno::TimerEntry, EntryCount> entries;
    // The laser's firmware keeps dated timers; once seen, it stays set.
    bool newFirmware = false;
    // False where a session shows fired timers itself (the main window): the page then shows no box.
    bool showsTimerEvents = true;

private:
    void BuildControls();
    void OnReply();
    void OnReset();
    void OnSwitch(int entry);
    void OnEdit(int entry);
    void SendEntry(int entry);
    void ShowEntry(int entry);
    void EnableEntry(int entry, bool enable);
    void ShowTimerEvent(long number);

    CCommandNotifier* notifier;
};
