/*
 * Lists the session's alarms and hands the operator's acknowledgements back to the session.
 * Refresh rebuilds the rows from session.Alarms() and stores in each row whether that alarm waits
 * to be acknowledged. The Acknowledge button and FocusFirstWaiting go by this stored flag, so they
 * are only as current as the last Refresh. Rows have no identity beyond the alarm's name, which
 * carries the selection across a rebuild.
 */
#include "app/AlarmsDlg.h"

#include "session/LaserSession.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Takes milliseconds since the epoch and gives local time. 0 counts as no time and shows as a
// dash.
QString TimeText(std::int64_t ms)
{
    if (ms == 0)
        return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Nothing is put between number and unit, so a blank there has to be part of the unit. The joined
// text is read as UTF-8, which matters for a degree sign.
QString ValueText(double value, const char* unit)
{
    return QString::fromStdString(varno::AlarmValueText(value) + unit);
}

// Red while active and not seen, yellow while it waits for its acknowledgement after clearing.
QColor StateColour(varno::AlarmState state)
{
    switch (state) {
    case varno::AlarmState::Active:
        return QColor(255, 96, 96);
    // Coloured, but not counted as waiting in Refresh.
    case varno::AlarmState::Acknowledged:
        return QColor(255, 176, 112);
    case varno::AlarmState::ClearedUnacked:
        return QColor(255, 240, 128);
    // Leaves the switch for the invalid colour below, which Refresh takes as "keep the palette's
    // colours".
    case varno::AlarmState::Normal:
        break;
    }
    return {};
}

} // namespace

CAlarmsDlg::CAlarmsDlg(CLaserSession& session, QWidget* parent)
    : QDialog(parent), list(new QTreeWidget(this)), note(new QLabel(this)),
      acknowledgeButton(new QPushButton(QStringLiteral("&Acknowledge"), this)),
      acknowledgeAllButton(new QPushButton(QStringLiteral("Acknowledge a&ll"), this)),
      closeButton(new QPushButton(QStringLiteral("&Close"), this)), session(session)
{
    setWindowTitle(QStringLiteral("Alarms"));
    list->setColumnCount(ColumnCount);
    list->setHeaderLabels({QStringLiteral("Alarm"), QStringLiteral("State"), QStringLiteral("Value"),
                           QStringLiteral("Level"), QStringLiteral("Raised"), QStringLiteral("Acknowledged"),
                           QStringLiteral("Cleared")});
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    // Several rows may be selected at once; AcknowledgeSelected goes through them all.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setAccessibleName(QStringLiteral("Alarms"));
    note->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(acknowledgeButton);
    buttons->addWidget(acknowledgeAllButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list, 1);
    layout->addWidget(note);
    layout->addLayout(buttons);

    connect(acknowledgeButton, &QPushButton::clicked, this, &CAlarmsDlg::AcknowledgeSelected);
    connect(acknowledgeAllButton, &QPushButton::clicked, this, &CAlarmsDlg::AcknowledgeAll);
    // Only hides the dialog: its rows and selection stay as they are until the next Refresh.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::hide);
    connect(list, &QTreeWidget::itemSelectionChanged, this, &CAlarmsDlg::ShowWhatCanBeAcknowledged);
    resize(780, 300);
    // Comes last because it uses the columns and both acknowledge buttons, whose enabled state it
    // sets for the first time.
    Refresh();
}

// Clearing the list destroys its items, so the names of the selected rows and of the current row
// are noted first and matched against the new rows. An alarm that is no longer there simply drops
// out of the selection.
void CAlarmsDlg::Refresh()
{
    QStringList selected;
    for (const QTreeWidgetItem* item : list->selectedItems())
        selected << item->text(ColumnName);
    const QString current =
        list->currentItem() != nullptr ? list->currentItem()->text(ColumnName) : QString();
    list->clear();
    bool waiting = false;
    for (const varno::Alarm& alarm : session.Alarms().All()) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(ColumnName, QString::fromStdString(alarm.name));
        item->setText(ColumnState, QString::fromLatin1(varno::AlarmStateText(alarm.state)));
        item->setText(ColumnValue, alarm.value ? ValueText(*alarm.value, alarm.Unit()) : QStringLiteral("-"));
        item->setText(ColumnLevel, ValueText(alarm.level, alarm.Unit()));
        item->setText(ColumnRaised, TimeText(alarm.raisedMs));
        item->setText(ColumnAcknowledged, alarm.acknowledgedMs == 0
                                              ? QStringLiteral("-")
                                              : TimeText(alarm.acknowledgedMs) +
                                                    (alarm.acknowledgedBy.empty()
                                                         ? QString()
                                                         : QStringLiteral(" by ") +
                                                               QString::fromStdString(alarm.acknowledgedBy)));
        item->setText(ColumnCleared, TimeText(alarm.clearedMs));
        if (const QColor colour = StateColour(alarm.state); colour.isValid()) {
            // Dark text on the light state colour whatever the desktop's palette says.
            for (int column = 0; column < ColumnCount; ++column) {
                item->setBackground(column, colour);
                item->setForeground(column, Qt::black);
            }
        }
        // Of three alarms that are Active, Acknowledged and ClearedUnacked, the first and the
        // third wait. One such row is enough to enable "Acknowledge all".
        const bool waits =
            alarm.state == varno::AlarmState::Active || alarm.state == varno::AlarmState::ClearedUnacked;
        // Kept with the name cell under the user role, where FocusFirstWaiting and
        // ShowWhatCanBeAcknowledged read it.
        item->setData(ColumnName, Qt::UserRole, waits);
        waiting = waiting || waits;
        if (selected.contains(item->text(ColumnName)))
            item->setSelected(true);
        // NoUpdate moves only the keyboard position. A plain setCurrentItem would also change the
        // selection that is being restored here.
        if (item->text(ColumnName) == current)
            list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    for (int column = 0; column < ColumnCount; ++column)
        list->resizeColumnToContents(column);
    note->setText(session.Alarms().All().empty()
                      ? QStringLiteral("No alarms are set. They are set in the [Alarms] section of the "
                                       "settings file.")
                      : QString());
    note->setVisible(session.Alarms().All().empty());
    // Called directly, as the selection signal need not come when no row is selected.
    ShowWhatCanBeAcknowledged();
    acknowledgeAllButton->setEnabled(waiting);
}

void CAlarmsDlg::FocusFirstWaiting()
{
    list->setFocus(Qt::OtherFocusReason);
    // A selection the operator already has is left alone, and an empty list has nothing to select.
    if (list->topLevelItemCount() == 0 || !list->selectedItems().isEmpty())
        return;
    // Row 0 is the fallback when no row waits. With rows Normal, Acknowledged, Active the loop
    // settles on the third.
    QTreeWidgetItem* first = list->topLevelItem(0);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->data(ColumnName, Qt::UserRole).toBool()) {
            first = list->topLevelItem(row);
            break;
        }
    }
    // Making the row current selects it too, and the selection signal then enables the Acknowledge
    // button.
    list->setCurrentItem(first);
}

void CAlarmsDlg::ShowWhatCanBeAcknowledged()
{
    // An alarm already seen, or one that never went off, has nothing to acknowledge.
    bool any = false;
    for (const QTreeWidgetItem* item : list->selectedItems())
        any = any || item->data(ColumnName, Qt::UserRole).toBool();
    // One waiting row in a mixed selection is enough; AcknowledgeSelected still passes on the
    // names of all selected rows.
    acknowledgeButton->setEnabled(any);
}

void CAlarmsDlg::Acknowledge(const std::string& name)
{
    // The session tells the change (the window refreshes this list) or says why not in the error bar.
    session.AcknowledgeAlarm(name);
}

void CAlarmsDlg::AcknowledgeSelected()
{
    // The names are copied before the first acknowledgement, because the session's news of it can
    // refresh the list and destroy the items being walked.
    std::vector<std::string> names;
    for (const QTreeWidgetItem* item : list->selectedItems())
        names.push_back(item->text(ColumnName).toStdString());
    for (const std::string& name : names)
        Acknowledge(name);
    Refresh();
}

void CAlarmsDlg::AcknowledgeAll()
{
    // The word goes where an alarm's name would. No rows are looked at, so the selection plays no
    // part.
    Acknowledge("all");
    Refresh();
}
