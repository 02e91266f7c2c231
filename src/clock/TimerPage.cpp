#include "clock/TimerPage.h"

#include "clock/TimerEventDlg.h"
#include "laser/TimerReply.h"
#include "requests/CommandIds.h"
#include "requests/TimerRequest.h"
#include "requests/VersionValues.h"
#include "widgets/CommandNotifier.h"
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

CTimerPage::CTimerPage(QWidget* parent)
    : QWidget(parent), notifier(new CCommandNotifier(this, [this](int id) { OnCommand(id); }))
{
    setProperty("controlId", DialogId);
    for (int i = 0; i < EntryCount; ++i)
        entries[i].index = i;
    BuildControls();
    for (int i = 0; i < EntryCount; ++i) {
        ShowEntry(i);
        EnableEntry(i, false);
    }
    // Created hidden; the main window keeps it so.
    hide();
}

CNotifyTarget* CTimerPage::Notifier() const
{
    return notifier;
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
        const int top = RowTop + i * RowHeight;
        if (i == 0) {
            new CStaticText(this, QStringLiteral("Startup"), du.Rect(14, top + 4, 40, 9));
        } else {
            auto* check = new QCheckBox(QStringLiteral("Timer%1").arg(i), this);
            check->setProperty("controlId", CheckIds[i - 1]);
            check->setGeometry(du.Rect(14, top + 3, 42, 10));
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
    return entry >= 1 && entry < EntryCount ? timerChecks[entry - 1] : nullptr;
}

QPushButton* CTimerPage::EditButton(int entry) const
{
    return entry >= 0 && entry < EntryCount ? editButtons[entry] : nullptr;
}

void CTimerPage::OnCommand(int id)
{
    if (id == CommandId::NewReply) {
        OnReply();
        return;
    }
    if (id == CommandId::TimerReset) {
        OnReset();
        return;
    }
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

void CTimerPage::OnReply()
{
    if (request == nullptr)
        return;
    const std::string line = request->lastReply;
    const varno::TimerPageReply reply = varno::ReadTimerPageReply(line);
    if (reply.timer.NamesEntry()) {
        const int n = static_cast<int>(reply.timer.index);
        varno::StoreTimerReply(reply.timer, entries[n]);
        ShowEntry(n);
        if (QCheckBox* check = Check(n))
            check->setChecked(entries[n].active);
        EnableEntry(n, true);
    }
    if (reply.event.fired && showsTimerEvents)
        ShowTimerEvent(reply.event.number);
    for (int i = 0; i < reply.currentValueHandOvers; ++i)
        settingDlg.OnCurrentValueLine(line);
    if (varno::KeepsDatedTimers(CVersionValues::Shared().laserVersion))
        newFirmware = true;
}

void CTimerPage::ShowTimerEvent(long number)
{
    // No owner window; modal inside the request's synchronous notification, so the main window's
    // timers are dropped until the operator closes the box.
    CTimerEventDlg box;
    box.text = CTimerEventDlg::EventText(number);
    box.exec();
}

void CTimerPage::OnReset()
{
    // An open setting dialog ends as by OK; the edit that opened it then sends its entry.
    settingDlg.CloseAsOk();
    for (int i = 0; i < EntryCount; ++i)
        EnableEntry(i, false);
}

void CTimerPage::OnSwitch(int entry)
{
    QCheckBox* check = Check(entry);
    if (check == nullptr)
        return;
    entries[entry].active = check->isChecked();
    entries[entry].changed = true;
    SendEntry(entry);
    EnableEntry(entry, false);
}

void CTimerPage::OnEdit(int entry)
{
    if (settingDlg.Edit(entries[entry], newFirmware) != QDialog::Accepted)
        return;
    ShowEntry(entry);
    EnableEntry(entry, false);
    SendEntry(entry);
}

void CTimerPage::SendEntry(int entry)
{
    if (entry < 0 || entry >= EntryCount || request == nullptr || !entries[entry].changed)
        return;
    const std::string key = varno::TimerCommandKey(entry);
    const std::string command = varno::TimerCommand(entries[entry], newFirmware);
    entries[entry].changed = false;
    // The acknowledgement carries the entry's tokens and enables its controls again.
    request->SetAcknowledge(true, key);
    request->QueueAndActivate(command, key);
}

void CTimerPage::ShowEntry(int entry)
{
    entryTexts[entry]->setText(FromCore(varno::TimerEntryText(entries[entry])));
}

void CTimerPage::EnableEntry(int entry, bool enable)
{
    if (QCheckBox* check = Check(entry))
        check->setEnabled(enable);
    editButtons[entry]->setEnabled(enable);
}
