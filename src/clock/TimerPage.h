#pragma once

#include "clock/TimerSettingDlg.h"
#include "laser/TimerEntry.h"
#include "session/LaserSession.h"

#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

// The laser's timer programme: one line per entry (the start-up entry and timers 1 to 6), a check box
// that switches a timer on or off, and an "Edit" button that opens the setting dialog. It shows the
// entries of the session's model, hands a changed entry to the session to send, and shows the timer
// event box when the laser reports that a timer has fired.
class CTimerPage : public QWidget, public CSessionView
{
    Q_OBJECT

public:
    static constexpr int DialogId = 109;
    static constexpr int EntryCount = varno::TimerEntry::Count;
    // Control ids by entry: texts and "Edit" buttons of entries 0 to 6, check boxes of timers 1 to 6.
    static constexpr std::array<int, EntryCount> TextIds = {1136, 1138, 1140, 1142, 1144, 1146, 1153};
    static constexpr std::array<int, EntryCount> EditIds = {1124, 1147, 1148, 1149, 1150, 1151, 1152};
    static constexpr std::array<int, EntryCount - 1> CheckIds = {1156, 1161, 1160, 1159, 1157, 1158};

    // The session (SetSession) is also the setting dialog's.
    explicit CTimerPage(QWidget* parent = nullptr);

    // An answer named an entry (TimerRead), the answers start anew (TimersReset), or a new connection
    // knows no entry yet (TimersCleared).
    void OnModelChanged(unsigned parts) override;
    // A fired timer (TimerFired), where the page shows the box.
    void OnSessionEvent(const CSessionEventInfo& event) override;
    // A check box's or "Edit" button's control id.
    void OnCommand(int id);

    // Entry n as shown: as the operator last changed it until the laser has answered for it, else as
    // the laser told it.
    const varno::TimerEntry& Entry(int entry) const;

    // Entry n's controls: its check box (null for the start-up entry) and its "Edit" button.
    QCheckBox* Check(int entry) const;
    QPushButton* EditButton(int entry) const;

    std::array<QLabel*, EntryCount> entryTexts{};
    std::array<QCheckBox*, EntryCount - 1> timerChecks{};
    std::array<QPushButton*, EntryCount> editButtons{};

    // A window of its own, reused for every edit. The page owns it, so it and its FIXED warning go
    // wherever the page is shown and are found there when the link goes.
    CTimerSettingDlg settingDlg{this};
    // False where the window shows fired timers itself: the page then shows no box.
    bool showsTimerEvents = true;

private:
    void BuildControls();
    void OnEntryRead(int entry);
    void OnReset();
    void OnProgrammeCleared();
    void OnSwitch(int entry);
    void OnEdit(int entry);
    void SendEntry(int entry);
    void ShowEntry(int entry);
    void EnableEntry(int entry, bool enable);
    void ShowTimerEvent(long number);
    void OnSessionSet() override;

    // Entries the operator changed, shown until the laser's answer for them.
    std::array<std::optional<varno::TimerEntry>, EntryCount> changedEntries;
    // Counts the link's resets: an edit that saw one was made for a laser that has gone.
    unsigned resets = 0;
};
