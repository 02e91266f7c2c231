#include "clock/TimerPage.h"

#include "clock/TimerEventDlg.h"
#include "widgets/DialogUnits.h"
#include "widgets/StaticText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

QString FromCore(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

CTimerPage::CTimerPage(QWidget* parent) : QWidget(parent)
{
    setProperty("controlId", DialogId);
    BuildControls();
    // Rows start disabled because no answer has confirmed their entries yet; OnEntryRead enables
    // them one by one.
    for (int i = 0; i < EntryCount; ++i) {
        ShowEntry(i);
        EnableEntry(i, false);
    }
    // Created hidden; the main window keeps it so.
    hide();
}

void CTimerPage::OnSessionSet()
{
    // The dialog needs the same session for its current values. The rows are redrawn because Entry
    // now reads the model instead of the placeholders, but they stay enabled or disabled as they
    // were.
    settingDlg.SetSession(session);
    for (int i = 0; i < EntryCount; ++i)
        ShowEntry(i);
}

// The operator's copy comes first, then the session's model, then a numbered placeholder. The
// index is not checked here, so callers must pass 0 to EntryCount - 1. The reference may point
// into changedEntries, so code that alters an entry works on a copy.
const varno::TimerEntry& CTimerPage::Entry(int entry) const
{
    // Static, so that the returned reference stays valid after the call.
    static const auto unknown = CLaserModel::NumberedTimers();
    const auto index = static_cast<size_t>(entry);
    if (changedEntries[index])
        return *changedEntries[index];
    return session != nullptr ? session->Model().timers[index] : unknown[index];
}

void CTimerPage::BuildControls()
{
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(246, 183));

    auto* group = new QGroupBox(QStringLiteral("Timer"), this);
    group->setGeometry(du.Rect(7, 3, 232, 176));
    constexpr int RowTop = 15;
    constexpr int RowHeight = 23;
    for (int i = 0; i < EntryCount; ++i) {
        // Rows are 23 dialog units apart from 15 down: entry 3 starts at 15 + 3 * 23 = 84.
        const int top = RowTop + i * RowHeight;
        if (i == 0) {
            new CStaticText(this, QStringLiteral("Startup"), du.Rect(14, top + 4, 40, 9));
        } else {
            auto* check = new QCheckBox(QStringLiteral("Timer%1").arg(i), this);
            check->setProperty("controlId", CheckIds[i - 1]);
            check->setGeometry(du.Rect(14, top + 3, 42, 10));
            // The check box arrays have no element for the start-up entry, so timer n is found at
            // n - 1.
            timerChecks[i - 1] = check;
            const int id = CheckIds[i - 1];
            // A user's click only: replies set the mark without sending anything.
            connect(check, &QCheckBox::clicked, this, [this, id] { OnCommand(id); });
        }
        entryTexts[i] = new CStaticText(this, QString(), du.Rect(58, top, 140, 18), TextIds[i]);

        auto* edit = new QPushButton(QStringLiteral("Edit"), this);
        edit->setProperty("controlId", EditIds[i]);
        edit->setGeometry(du.Rect(202, top + 2, 30, 14));
        edit->setAutoDefault(false);
        editButtons[i] = edit;
        const int id = EditIds[i];
        connect(edit, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    }
}

QCheckBox* CTimerPage::Check(int entry) const
{
    // Entry 0 gives null as well as an index out of range, so callers test the result instead of
    // treating the start-up entry apart.
    return entry >= 1 && entry < EntryCount ? timerChecks[entry - 1] : nullptr;
}

QPushButton* CTimerPage::EditButton(int entry) const
{
    return entry >= 0 && entry < EntryCount ? editButtons[entry] : nullptr;
}

void CTimerPage::OnCommand(int id)
{
    // Ids are looked up in the tables because they do not run in entry order: 1161 is CheckIds[1]
    // and therefore switches timer 2. An id found in neither table is ignored.
    for (int i = 0; i < EntryCount; ++i) {
        if (id == EditIds[i]) {
            OnEdit(i);
            return;
        }
        if (i > 0 && id == CheckIds[i - 1]) {
            OnSwitch(i);
            return;
        }
    }
}

void CTimerPage::OnModelChanged(unsigned parts)
{
    if (session == nullptr)
        return;
    if ((parts & CLaserModel::TimerRead) != 0)
        OnEntryRead(session->Model().lastTimer);
    if ((parts & CLaserModel::TimersReset) != 0)
        OnReset();
    if ((parts & CLaserModel::TimersCleared) != 0)
        OnProgrammeCleared();
}

void CTimerPage::OnSessionEvent(const CSessionEventInfo& event)
{
    if (event.kind != SessionEvent::TimerFired || !showsTimerEvents || session == nullptr)
        return;
    // This returns when the box is closed, so the acknowledgement below waits for the operator.
    ShowTimerEvent(event.number);
    // The operator has seen it here: polling goes on.
    session->AcknowledgeTimerEvent();
}

void CTimerPage::OnEntryRead(int entry)
{
    if (entry < 0 || entry >= EntryCount)
        return;
    // The laser's word stands for the entry now, also over a change it has not taken.
    changedEntries[static_cast<size_t>(entry)].reset();
    // Must follow the reset of the changed copy, otherwise Entry would still return the operator's
    // version here and for the check mark.
    ShowEntry(entry);
    if (QCheckBox* check = Check(entry))
        check->setChecked(Entry(entry).active);
    EnableEntry(entry, true);
}

void CTimerPage::ShowTimerEvent(long number)
{
    // No owner window; modal inside the session's notification, so the main window's
    // timers are dropped until the operator closes the box.
    CTimerEventDlg box;
    box.text = CTimerEventDlg::EventText(number);
    box.exec();
}

void CTimerPage::OnReset()
{
    ++resets;
    // An open setting dialog ends; the edit that opened it sends nothing (OnEdit).
    settingDlg.CloseAsOk();
    for (int i = 0; i < EntryCount; ++i)
        EnableEntry(i, false);
}

void CTimerPage::OnProgrammeCleared()
{
    OnReset();
    // What the operator changed was for the laser before; this one tells its own entries.
    for (int i = 0; i < EntryCount; ++i) {
        changedEntries[static_cast<size_t>(i)].reset();
        ShowEntry(i);
        if (QCheckBox* check = Check(i))
            check->setChecked(Entry(i).active);
    }
}

void CTimerPage::OnSwitch(int entry)
{
    QCheckBox* check = Check(entry);
    if (check == nullptr)
        return;
    varno::TimerEntry switched = Entry(entry);
    // Qt toggles the box before it emits clicked, so this is already the new state.
    switched.active = check->isChecked();
    switched.changed = true;
    changedEntries[static_cast<size_t>(entry)] = switched;
    SendEntry(entry);
    EnableEntry(entry, false);
}

void CTimerPage::OnEdit(int entry)
{
    varno::TimerEntry edited = Entry(entry);
    const bool datedTimers = session != nullptr && session->Model().datedTimers;
    const unsigned resetsBefore = resets;
    const int result = settingDlg.Edit(edited, datedTimers);
    // The link went while the dialog was open: what was confirmed in it belongs to that link and
    // must not reach whichever laser answers now.
    if (resets != resetsBefore)
        return;
    // A confirmed FIXED stays in the entry even when the dialog is cancelled afterwards.
    changedEntries[static_cast<size_t>(entry)] = edited;
    if (result != QDialog::Accepted)
        return;
    ShowEntry(entry);
    EnableEntry(entry, false);
    SendEntry(entry);
}

void CTimerPage::SendEntry(int entry)
{
    if (entry < 0 || entry >= EntryCount || session == nullptr)
        return;
    std::optional<varno::TimerEntry>& changed = changedEntries[static_cast<size_t>(entry)];
    // The mark is cleared once the entry is handed over, so the same change is not sent twice.
    // Without a session the function returns earlier and the mark stays set.
    if (!changed || !changed->changed)
        return;
    session->SetTimerEntry(*changed);
    changed->changed = false;
}

void CTimerPage::ShowEntry(int entry)
{
    entryTexts[entry]->setText(FromCore(varno::TimerEntryText(Entry(entry))));
}

void CTimerPage::EnableEntry(int entry, bool enable)
{
    if (QCheckBox* check = Check(entry))
        check->setEnabled(enable);
    editButtons[entry]->setEnabled(enable);
}
