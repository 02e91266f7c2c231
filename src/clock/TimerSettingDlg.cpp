/*
 * Runs a modal box in which the operator edits one timer entry, with text and index members
 * standing between the entry and the controls. Edit fills those members, InitialiseDialog moves
 * them into the controls, and the state and beam handlers and accept read them back through
 * ExchangeValues before acting. Time, date, state and level go to the entry only through accept,
 * while a beam choice is written as soon as OnBeamChange takes it. The laser's present values
 * arrive later through OnModelChanged and are merged only while the box is open and waiting for
 * them.
 */
#include "clock/TimerSettingDlg.h"

#include "link/ProtocolText.h"
#include "widgets/DialogUnits.h"
#include "widgets/FixedBeamWarning.h"
#include "widgets/SpinEdit.h"
#include "widgets/StaticText.h"
#include "widgets/UpDownCtrl.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

constexpr int MaxLevel = 100;

std::string ToCore(const QString& text)
{
    return text.toStdString();
}

QString FromCore(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

CTimerSettingDlg::CTimerSettingDlg(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dateBox(new QComboBox(this)), levelField(new CSpinEdit(this)), levelLabel(nullptr),
      beamList(new QComboBox(this)), stateList(new QComboBox(this)), group(new QGroupBox(this)),
      levelArrows(new CUpDownCtrl(this, LevelArrowsId)), timeField(new QLineEdit(this)),
      currentValueButton(new QPushButton(QStringLiteral("GetCurrentValue"), this)),
      okButton(new QPushButton(QStringLiteral("OK"), this)),
      cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setProperty("controlId", DialogId);
    setWindowTitle(QStringLiteral("Timersetting"));
    setModal(true);
    BuildControls();
}

void CTimerSettingDlg::BuildControls()
{
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(174, 146));

    group->setProperty("controlId", GroupId);
    group->setGeometry(du.Rect(7, 4, 160, 114));
    // Later siblings are stacked above earlier ones, and the group box is created after the date,
    // level, beam and state fields. Without this it would lie over them and take their mouse
    // clicks.
    group->lower();
    const struct
    {
        const char* text;
        int top;
    } labels[] = {{"Time: ", 18}, {"Date:", 34}, {"Beam: ", 50}, {"State: ", 66}};
    for (const auto& label : labels)
        new CStaticText(this, QString::fromLatin1(label.text), du.Rect(16, label.top, 30, 9));
    levelLabel = new CStaticText(this, QStringLiteral("Level:"), du.Rect(16, 82, 30, 9), LevelLabelId);

    timeField->setProperty("controlId", TimeFieldId);
    timeField->setGeometry(du.Rect(50, 16, 72, 12));
    // Eight characters is exactly the length of a time such as 00:00:00.
    timeField->setMaxLength(8);

    dateBox->setProperty("controlId", DateBoxId);
    dateBox->setGeometry(du.Rect(50, 32, 72, 12));
    dateBox->setEditable(true);
    // Typed dates are not collected into the list.
    dateBox->setInsertPolicy(QComboBox::NoInsert);

    beamList->setProperty("controlId", BeamListId);
    beamList->setGeometry(du.Rect(50, 48, 72, 12));
    beamList->addItems({QStringLiteral("FIXED"), QStringLiteral("MODULATED")});

    stateList->setProperty("controlId", StateListId);
    stateList->setGeometry(du.Rect(50, 64, 72, 12));
    stateList->addItems({QStringLiteral("STANDBY"), QStringLiteral("RUN"), QStringLiteral("OFF")});

    levelField->setProperty("controlId", LevelFieldId);
    levelField->setGeometry(du.Rect(50, 80, 40, 12));
    levelField->setAlignment(Qt::AlignCenter);
    // Digits only, so no sign can be typed. The pattern also matches an empty text, which lets the
    // operator clear the field before typing a new level.
    levelField->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), levelField));
    levelField->filter = true;
    levelField->digits = 3;
    levelField->minimum = 0;
    levelField->maximum = MaxLevel;
    levelArrows->SetBuddy(levelField);
    // The level row starts hidden; OnStateChange shows it while the state is RUN.
    for (QWidget* level : {static_cast<QWidget*>(levelLabel), static_cast<QWidget*>(levelField),
                           static_cast<QWidget*>(levelArrows)})
        level->hide();

    currentValueButton->setProperty("controlId", CurrentValueId);
    currentValueButton->setGeometry(du.Rect(50, 98, 72, 14));
    okButton->setProperty("controlId", 1);
    okButton->setGeometry(du.Rect(30, 125, 50, 14));
    okButton->setDefault(true);
    cancelButton->setProperty("controlId", 2);
    cancelButton->setGeometry(du.Rect(94, 125, 50, 14));
    // An auto-default button becomes the default while it has the focus. With that off, Enter does
    // not press these two in place of OK.
    for (QPushButton* button : {currentValueButton, cancelButton})
        button->setAutoDefault(false);

    // The operator's choices only: lists set from values or current values call the handlers directly.
    connect(stateList, &QComboBox::activated, this, [this] { OnStateChange(); });
    connect(beamList, &QComboBox::activated, this, [this] { OnBeamChange(); });
    // Unlike activated, textChanged also fires when the program sets the text, so OnLevelChange
    // runs during ExchangeValues(false) too.
    connect(levelField, &QLineEdit::textChanged, this, [this] { OnLevelChange(); });
    connect(currentValueButton, &QPushButton::clicked, this, [this] { OnGetCurrentValue(); });
    connect(okButton, &QPushButton::clicked, this, &CTimerSettingDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CTimerSettingDlg::reject);
}

// The handlers write through the stored pointer while exec runs, so the caller's entry must
// outlive this call. The entry and the firmware flag are set first because InitialiseDialog reads
// both.
int CTimerSettingDlg::Edit(varno::TimerEntry& edited, bool firmwareKeepsDates)
{
    newFirmware = firmwareKeepsDates;
    entry = &edited;
    LoadState(edited.state);
    if (edited.index == 0) {
        // The start-up entry has no time, date or beam of its own to load.
        caption = QStringLiteral("STARTUP");
    } else {
        caption = QStringLiteral("Timer%1").arg(edited.index);
        if (const int beam = varno::BeamChoice(edited.beam); beam != varno::NoChoice)
            beamIndex = beam;
        timeText = FromCore(varno::EntryTimeText(edited.time));
        dateText = FromCore(varno::DialogDateText(edited.date));
    }
    InitialiseDialog();
    return exec();
}

void CTimerSettingDlg::InitialiseDialog()
{
    ExchangeValues(false);
    dateBox->clear();
    dateBox->addItems({QStringLiteral("01-01-2000"), QStringLiteral("daily")});
    // Filling the emptied list selects its first item and puts 01-01-2000 into the field, so the
    // entry's own date has to be written again.
    dateBox->setEditText(dateText);
    levelArrows->SetRange(0, MaxLevel);
    group->setTitle(caption);
    levelField->SetValue(static_cast<int>(varno::ReadInt(ToCore(levelText))));

    // The dialog is reused: an earlier edit of the start-up entry or for older firmware may have
    // left these disabled.
    for (QWidget* control :
         {static_cast<QWidget*>(timeField), static_cast<QWidget*>(dateBox), static_cast<QWidget*>(beamList)})
        control->setEnabled(true);
    const bool startup = entry != nullptr && entry->index == 0;
    if (entry != nullptr) {
        if (startup) {
            timeField->setEnabled(false);
            beamList->setEnabled(false);
            // Setting the index in code does not emit activated, so OnBeamChange does not run and
            // the entry's beam is not written here.
            beamList->setCurrentIndex(varno::ModulatedChoice);
        }
        // Only newer firmware keeps a date; the start-up entry never has one.
        if (!newFirmware || startup) {
            dateBox->setEditText(QStringLiteral("daily"));
            dateBox->setEnabled(false);
        }
    }
    warnFixed = true;
    open = true;
    // Called by hand because loading the lists emits no activated. It also reads the controls
    // back, so dateText and beamIndex take over a "daily" or MODULATED forced above.
    OnStateChange();
}

void CTimerSettingDlg::ExchangeValues(bool save)
{
    if (save) {
        timeText = timeField->text();
        stateIndex = stateList->currentIndex();
        levelText = levelField->text();
        beamIndex = beamList->currentIndex();
        dateText = dateBox->currentText();
        return;
    }
    timeField->setText(timeText);
    stateList->setCurrentIndex(stateIndex);
    levelField->setText(levelText);
    beamList->setCurrentIndex(beamIndex);
    dateBox->setEditText(dateText);
}

// A state that is not recognised leaves both the state and the level as they were; a recognised
// one without a level replaces only the state.
void CTimerSettingDlg::LoadState(const std::string& state)
{
    const varno::TimerStateLoad load = varno::LoadTimerState(state);
    if (load.stateIndex == varno::NoChoice)
        return;
    stateIndex = load.stateIndex;
    if (load.hasLevel)
        levelText = FromCore(load.levelText);
}

void CTimerSettingDlg::OnStateChange()
{
    ExchangeValues(true);
    const bool run = stateIndex == varno::RunChoice;
    levelLabel->setVisible(run);
    levelField->setVisible(run);
    levelArrows->setVisible(run);
    // With the focus on OK, Enter confirms right after a state was chosen.
    okButton->setFocus();
}

void CTimerSettingDlg::OnBeamChange()
{
    ExchangeValues(true);
    if (beamIndex == varno::FixedChoice) {
        if (!warnFixed)
            return;
        // Cleared before the warning opens, because current values arriving while it is up call
        // this method again and would open a second one. After a confirmation it stays cleared, so
        // picking FIXED again asks nothing until MODULATED has been chosen.
        warnFixed = false;
        if (ConfirmFixedBeam(this)) {
            if (entry != nullptr) {
                entry->beam = "F";
                entry->changed = true;
            }
        } else {
            // beamIndex still says FIXED here; accept reads the list again before using it.
            beamList->setCurrentIndex(varno::ModulatedChoice);
            warnFixed = true;
        }
    } else if (beamIndex == varno::ModulatedChoice) {
        if (entry != nullptr) {
            entry->beam = "M";
            entry->changed = true;
        }
        warnFixed = true;
    }
}

void CTimerSettingDlg::OnLevelChange()
{
    levelText = QString::number(levelField->GetValue());
}

void CTimerSettingDlg::OnModelChanged(unsigned parts)
{
    if (session != nullptr && (parts & CLaserModel::CurrentValuesRead) != 0)
        TakeCurrentValues(session->Model().timerCurrent);
}

void CTimerSettingDlg::OnGetCurrentValue()
{
    if (session == nullptr)
        return;
    // Set before asking, so that an answer delivered within the call is taken as well.
    awaitingCurrent = true;
    session->AskCurrentValues();
}

void CTimerSettingDlg::TakeCurrentValues(const varno::TimerCurrentValues& current)
{
    if (!open || !awaitingCurrent)
        return;
    // The first level or status answer after the button, with the last values seen before it. What
    // the operator typed since the controls were last read is read first, so it is not overwritten.
    awaitingCurrent = false;
    ExchangeValues(true);
    if (const int beam = varno::BeamChoice(current.beam); beam != varno::NoChoice)
        beamIndex = beam;
    LoadState(current.StateCode());
    ExchangeValues(false);
    OnStateChange();
    // Called last because its warning can hold this method up until the operator answers; by then
    // the level row already fits the new state.
    OnBeamChange();
}

void CTimerSettingDlg::accept()
{
    if (entry != nullptr) {
        ExchangeValues(true);
        varno::TimerSettingValues values;
        values.beamIndex = beamIndex;
        values.stateIndex = stateIndex;
        // Read from the field even when it is hidden, so a level is passed along for STANDBY and
        // OFF too.
        values.level = levelField->GetValue();
        values.timeText = ToCore(timeText);
        values.dateText = ToCore(dateText);
        varno::ApplyTimerSetting(values, *entry);
    }
    open = false;
    QDialog::accept();
}

void CTimerSettingDlg::CloseAsOk()
{
    // The timer page calls this at every reset of the link, whether or not an edit is running.
    if (!open)
        return;
    open = false;
    // A FIXED warning still up was asked for the laser that went: it ends as by Cancel, so no later
    // answer to it writes the entry.
    for (QMessageBox* warning : findChildren<QMessageBox*>()) {
        if (warning->isVisible())
            warning->reject();
    }
    ExchangeValues(true);
    // The base class is called directly, which skips the write to the entry in accept. Edit still
    // returns Accepted, so the page has to tell this case apart by its reset count.
    QDialog::accept();
}

// The value members are not rolled back: what the handlers have read stays until a later Edit
// loads over it.
void CTimerSettingDlg::reject()
{
    open = false;
    QDialog::reject();
}
