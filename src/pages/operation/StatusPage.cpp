/*
 * Shows the session's laser model as lamps, value labels, counters and a slider, and turns clicks
 * and slider moves into session commands. Data comes in through OnModelChanged, whose bits pick
 * the Show methods. Commands leave through OnLampClicked and OnLevelScroll, and the lamps change
 * only when a status comes back. The slider is shared state: a reported level moves it, and its
 * value goes into both the mode text and the command a lamp sends. The controls are built first
 * and given their start values second, since the second step uses the pointers the first one sets.
 */
#include "pages/operation/StatusPage.h"

#include "laser/StatusCommands.h"
#include "pages/operation/RoundIndicator.h"
#include "requests/CommandIds.h"
#include "requests/NotifyTarget.h"
#include "resources/ResourceImages.h"
#include "widgets/Accessibility.h"
#include "widgets/ColorLabel.h"
#include "widgets/DialogUnits.h"
#include "widgets/ImageButton.h"
#include "widgets/PortComboBox.h"
#include "widgets/StaticText.h"

#include "widgets/GroupFrame.h"
#include <QLabel>
#include <QSlider>
#include <QToolTip>

namespace {

const QColor kBlack(0, 0, 0);
const QColor kOrange(255, 100, 0);
const QColor kGreen(0, 170, 0);
const QColor kRed(255, 0, 0);
// The lamp pictures' transparent colour.
const QColor kLampKey(254, 254, 254);

// QString::fromStdString reads the bytes as UTF-8, so any non-ASCII sign in a text from the core
// must be encoded that way.
QString FromCore(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

CStatusPage::CStatusPage(QWidget* parent) : QWidget(parent)
{
    setProperty("controlId", DialogId);
    BuildControls();
    InitialiseControls();
    // Created hidden; the main window's page frame shows it once the laser is connected.
    hide();
}

QString CStatusPage::GetBeamModeText() const
{
    // Without a session the text is empty, so a caller need not check for one first.
    return session != nullptr ? FromCore(varno::BeamModeText(session->Model().beamMode)) : QString();
}

void CStatusPage::BuildControls()
{
    // The font has to be set before the dialog units are made from font(), because the rectangles
    // below are worked out through them.
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(246, 183));

    auto* modeGroup = new CGroupFrame(QStringLiteral("Operation Mode"), this);
    modeGroup->setGeometry(du.Rect(7, 3, 232, 64));
    auto* statusGroup = new CGroupFrame(QStringLiteral("Laserstatus"), this);
    statusGroup->setGeometry(du.Rect(7, 70, 126, 109));
    auto* hoursGroup = new CGroupFrame(QStringLiteral("Operation Hours"), this);
    hoursGroup->setGeometry(du.Rect(139, 70, 100, 66));

    // Declaration order: TEST, STANDBY, RUN, OFF; on screen OFF, STANDBY, TEST, RUN from the left.
    testLamp = new CImageButton(this, TestLampId);
    standbyLamp = new CImageButton(this, StandbyLampId);
    runLamp = new CImageButton(this, RunLampId);
    offLamp = new CImageButton(this, OffLampId);
    struct LampPlace
    {
        CImageButton* lamp;
        const char* label;
        int x;
    } lamps[] = {
        {offLamp, "OFF", 14}, {standbyLamp, "STANDBY", 60}, {testLamp, "TEST", 122}, {runLamp, "RUN", 165}};
    // One x places a whole lamp: STANDBY at 60 has its picture from 60 to 79 and its caption from
    // 82 to 118, just short of TEST's picture at 122.
    for (const LampPlace& place : lamps) {
        place.lamp->setGeometry(du.Rect(place.x, 17, 19, 15));
        place.lamp->setCursor(Qt::PointingHandCursor);
        place.lamp->setAccessibleName(QString::fromLatin1(place.label));
        new CStaticText(this, QString::fromLatin1(place.label), du.Rect(place.x + 22, 20, 36, 9));
    }

    // The two indicators get no place here; the value table further down sets their geometry along
    // with that of the measured values.
    keyIndicator = new CRoundIndicator(this, KeyIndicatorId);
    interlockIndicator = new CRoundIndicator(this, InterlockIndicatorId);

    standbyHours = new CStaticText(this, {}, du.Rect(178, 97, 56, 9), StandbyHoursId);
    powerHours = new CStaticText(this, {}, du.Rect(178, 123, 56, 9), PowerHoursId);
    laserHours = new CStaticText(this, {}, du.Rect(178, 110, 56, 9), LaserHoursId);
    generalHours = new CStaticText(this, {}, du.Rect(178, 84, 56, 9), GeneralHoursId);
    new CStaticText(this, QStringLiteral("General:"), du.Rect(146, 84, 30, 9));
    new CStaticText(this, QStringLiteral("Standby:"), du.Rect(146, 97, 30, 9));
    new CStaticText(this, QStringLiteral("Laser:"), du.Rect(146, 110, 30, 9));
    new CStaticText(this, QStringLiteral("Power:"), du.Rect(146, 123, 30, 9));

    levelText = new CStaticText(this, {}, du.Rect(208, 20, 28, 9), LevelTextId);
    levelSlider = new QSlider(Qt::Horizontal, this);
    levelSlider->setGeometry(du.Rect(13, 40, 220, 20));
    levelSlider->setProperty("controlId", LevelSliderId);
    levelSlider->setTickPosition(QSlider::TicksBelow);
    levelSlider->setPageStep(10);

    powerValue = new CColorLabel(this, PowerValueId);
    nloValue = new CColorLabel(this, NloValueId);
    heatSinkValue = new CColorLabel(this, HeatSinkValueId);
    diodeTemperatureValue = new CColorLabel(this, DiodeTemperatureValueId);
    diodeCurrentValue = new CColorLabel(this, DiodeCurrentValueId);
    struct ValuePlace
    {
        // A plain QWidget, because the table mixes colour labels with the two round indicators.
        QWidget* control;
        const char* label;
        int y;
        // What a screen reader says before the value, the short caption spelled out.
        const char* spoken;
    } values[] = {
        {powerValue, "Power:", 82, "Output power"},
        {diodeCurrentValue, "Current Diode:", 95, "Diode current"},
        {diodeTemperatureValue, "Temp. Diode:", 108, "Diode temperature"},
        {heatSinkValue, "Heat Sink:", 121, "Heat sink temperature"},
        {nloValue, "NLO:", 134, "NLO temperature"},
        {keyIndicator, "Key:", 147, "Key"},
        {interlockIndicator, "Interlock:", 160, "Interlock"},
    };
    // Rows are 13 units apart and fields 12 high, which leaves one unit between them. The caption
    // sits 2 units lower than its field: for Power at 82 the field runs to 94 and the caption
    // starts at 84.
    for (const ValuePlace& place : values) {
        new CStaticText(this, QString::fromLatin1(place.label), du.Rect(14, place.y + 2, 52, 9));
        place.control->setGeometry(du.Rect(68, place.y, 58, 12));
        VarnoAccessibility::SetReadingCaption(place.control, QString::fromLatin1(place.spoken));
    }
    levelSlider->setAccessibleName(QStringLiteral("Level"));

    // Tab goes from the window's port selector through the lamps from left to right to the slider.
    QWidget* previous = parentWidget() != nullptr
                            ? parentWidget()->findChild<CPortComboBox*>({}, Qt::FindDirectChildrenOnly)
                            : nullptr;
    QWidget* const tabChain[] = {offLamp, standbyLamp, testLamp, runLamp, levelSlider};
    // setTabOrder links two widgets at a time, so the chain must be walked in order, each control
    // following the one before. Without a parent or a port selector among its direct children,
    // previous starts as null and the chain begins at the OFF lamp. The selector is found only if
    // it exists before this page is constructed.
    for (QWidget* next : tabChain) {
        if (previous != nullptr)
            setTabOrder(previous, next);
        previous = next;
    }

    for (CImageButton* lamp : {testLamp, standbyLamp, runLamp, offLamp}) {
        // The id is captured by value because the lambda outlives the loop. A lamp lacking the
        // property would yield 0, which OnCommand ignores.
        const int id = lamp->property("controlId").toInt();
        connect(lamp, &CImageButton::clicked, this, [this, id] { OnCommand(id); });
    }
    // User actions only: the slider moved by a "?LEV" reply must not send the level back.
    connect(levelSlider, &QSlider::actionTriggered, this, [this](int) { OnLevelScroll(); });
    // The end of a drag sends the final position once more.
    connect(levelSlider, &QSlider::sliderReleased, this, &CStatusPage::OnLevelScroll);
}

void CStatusPage::InitialiseControls()
{
    // The range comes before any value, because setValue clamps to the range in force at that
    // moment.
    levelSlider->setRange(0, 100);
    levelSlider->setValue(0);
    levelSlider->setTickInterval(10);
    SetLevelText(0);
    setWindowTitle(QStringLiteral("Laserstatus"));

    const QColor face = palette().color(QPalette::Button);
    struct ValueInit
    {
        CColorLabel* label;
        varno::StatusValuePlace place;
    } values[] = {
        {powerValue, varno::PowerValue},
        {diodeCurrentValue, varno::DiodeCurrentValue},
        {diodeTemperatureValue, varno::DiodeTemperatureValue},
        {heatSinkValue, varno::HeatSinkTemperatureValue},
        {nloValue, varno::NloTemperatureValue},
    };
    // The start texts pass through the same formatter as real readings, so a label looks alike
    // before and after the first status.
    for (const ValueInit& value : values) {
        value.label->SetText(FromCore(varno::StatusValueText(value.place, "0")));
        value.label->SetColors(kBlack, kBlack, kOrange, face, kGreen);
        value.label->SelectColors(0, 1);
        value.label->format = Qt::AlignLeft | Qt::AlignVCenter;
        value.label->framed = false;
    }
    levelSlider->setObjectName(QStringLiteral("RunSlider"));

    // ShowStatus later asks for states 0 and 2, the numbers given here to the normal and the
    // active picture.
    for (CImageButton* lamp : {testLamp, standbyLamp, runLamp, offLamp}) {
        lamp->SetImage(VarnoResources::LampNormal, 0, kLampKey);
        lamp->SetImage(VarnoResources::LampPressed, 1, Qt::white);
        lamp->SetImage(VarnoResources::LampActive, 2, kLampKey);
    }
    for (QLabel* hours : {standbyHours, powerHours, laserHours, generalHours})
        hours->setText(QStringLiteral("n.a."));
    ResetMeasuredValues();
}

// Runs once at start and again whenever the model reports that measuring was lost. The lamps, the
// mode text and the operating hours are not touched here.
void CStatusPage::ResetMeasuredValues()
{
    levelSlider->setTickInterval(10);
    // The laser could not measure; the slider keeps the operator's setting.
    levelText->setText(QStringLiteral("10%"));
    heatSinkValue->SetText(FromCore(varno::StatusValueText(varno::HeatSinkTemperatureValue, "0")));
    diodeTemperatureValue->SetText(FromCore(varno::StatusValueText(varno::DiodeTemperatureValue, "0")));
    nloValue->SetText(FromCore(varno::StatusValueText(varno::NloTemperatureValue, "0")));
    diodeCurrentValue->SetText(FromCore(varno::StatusValueText(varno::DiodeCurrentValue, "0")));
    powerValue->SetText(FromCore(varno::StatusValueText(varno::PowerValue, "0")));
    const QColor face = palette().color(QPalette::Button);
    keyIndicator->SetIndicator(false, face);
    interlockIndicator->SetIndicator(false, face);
    keyIndicator->update();
    interlockIndicator->update();
}

void CStatusPage::OnCommand(int id)
{
    // Only the four lamp ids pass. The slider does not come this way; its signals go straight to
    // OnLevelScroll.
    switch (id) {
    case OffLampId:
    case StandbyLampId:
    case TestLampId:
    case RunLampId:
        OnLampClicked(id);
        break;
    default:
        break;
    }
}

void CStatusPage::OnModelChanged(unsigned parts)
{
    if (session == nullptr)
        return;
    const CLaserModel& model = session->Model();
    // Lost measuring takes precedence: the return keeps other bits of the same call from filling
    // the values again right after the reset.
    if ((parts & CLaserModel::MeasuringLost) != 0) {
        ResetMeasuredValues();
        return;
    }
    if ((parts & CLaserModel::Work) != 0)
        ShowWork(model.work);
    // ShowStatus reads the slider, so when one call brings both a status and a level, the mode
    // text carries the level from before ShowLevel moves the slider.
    if ((parts & CLaserModel::Status) != 0 && model.hasStatus)
        ShowStatus(model.status);
    if ((parts & CLaserModel::LevelRead) != 0)
        ShowLevel(model.level);
    // A fixed beam runs at level 0; the level stays what the laser last reported.
    if ((parts & CLaserModel::BeamModeTaken) != 0 && model.beamMode == varno::BeamMode::Fixed)
        ShowLevel(0);
}

void CStatusPage::ShowWork(const varno::WorkReply& work)
{
    if (!work.isWork)
        return;
    // The order must match the counter indexes of WorkReply: general, standby, laser, power. A
    // counter that was not found keeps its earlier text, which is "n.a." until a first value
    // arrives.
    QLabel* const shownIn[varno::WorkCounterCount] = {generalHours, standbyHours, laserHours, powerHours};
    for (int counter = 0; counter < varno::WorkCounterCount; ++counter) {
        if (work.found[counter])
            shownIn[counter]->setText(FromCore(varno::OperatingHoursText(work.seconds[counter])));
    }
}

void CStatusPage::ShowStatus(const varno::StatusReply& status)
{
    // A reply without a mode is dropped whole, its switches and measured values included.
    if (!status.hasMode)
        return;
    CImageButton* lit = nullptr;
    switch (status.mode) {
    case varno::OperatingMode::Off:
        lit = offLamp;
        break;
    case varno::OperatingMode::Test:
        lit = testLamp;
        break;
    case varno::OperatingMode::Ready:
        lit = standbyLamp;
        break;
    case varno::OperatingMode::Run:
        lit = runLamp;
        break;
    // These modes have no lamp of their own: lit stays null, so the loop below puts out all four.
    case varno::OperatingMode::Adjusting:
    case varno::OperatingMode::Error:
    case varno::OperatingMode::Unknown:
        break;
    }
    // Each lamp is set once, to what it shows now: out, or lit for the mode the laser reports.
    for (CImageButton* lamp : {testLamp, standbyLamp, runLamp, offLamp})
        lamp->SetState(lamp == lit ? 2 : 0);
    // An unknown mode leaves the last text standing. The text is set before the command below goes
    // out, so a receiver that calls GetModeText at once gets the new one.
    if (status.mode != varno::OperatingMode::Unknown)
        modeText = FromCore(varno::OperatingModeText(status.mode, levelSlider->value()));
    // Handed over at once: a posted command would wake the event loop once more for every reading.
    if (mainWindow != nullptr)
        mainWindow->SendCommand(CommandId::ModeTextsChanged);

    struct SwitchPlace
    {
        bool read;
        bool on;
        CRoundIndicator* indicator;
    } switches[] = {{status.hasKey, status.keyOn, keyIndicator},
                    {status.hasInterlock, status.interlockOn, interlockIndicator}};
    // A switch missing from the reply keeps what its indicator showed before; it is not taken as
    // OFF.
    for (const SwitchPlace& place : switches) {
        if (!place.read)
            continue;
        place.indicator->SetIndicator(true, place.on ? kGreen : kRed);
        place.indicator->SetIndicatorText(place.on ? QStringLiteral("ON") : QStringLiteral("OFF"), kBlack);
    }

    // The index is cast to StatusValuePlace, so this order must follow that enumeration and not
    // the order on screen. A reply with three values updates power, NLO and diode temperature and
    // leaves the other two labels as they were. valueCount must not exceed StatusValueCount.
    CColorLabel* const shownIn[varno::StatusValueCount] = {powerValue, nloValue, diodeTemperatureValue,
                                                           diodeCurrentValue, heatSinkValue};
    for (int place = 0; place < status.valueCount; ++place) {
        const auto valuePlace = static_cast<varno::StatusValuePlace>(place);
        shownIn[place]->SetText(FromCore(varno::StatusValueText(valuePlace, status.values[place])));
    }
}

void CStatusPage::ShowLevel(int level)
{
    // setValue does not emit actionTriggered, so showing a reported level sends no command.
    levelSlider->setValue(level);
    SetLevelText(level);
}

void CStatusPage::OnLampClicked(int lampId)
{
    if (session == nullptr)
        return;
    // Off is the start value and also the answer for OffLampId, the one id not tested below;
    // OnCommand lets no id through but the four lamps.
    varno::ModeLamp lamp = varno::ModeLamp::Off;
    if (lampId == StandbyLampId)
        lamp = varno::ModeLamp::Standby;
    else if (lampId == TestLampId)
        lamp = varno::ModeLamp::Test;
    else if (lampId == RunLampId)
        lamp = varno::ModeLamp::Run;
    // The lamp stays grey until a status reply lights the lamp of the mode the laser reports.
    session->SetMode(lamp, levelSlider->value());
}

void CStatusPage::ShowLimit()
{
    // No session counts as no limit, and an empty tooltip removes an earlier one. With a limit of
    // 60 the text reads "limited to 60 %": arg replaces %1 and leaves the lone percent sign alone.
    const int limit = session != nullptr ? session->Limits().maxLevel : 100;
    levelSlider->setToolTip(limit < 100 ? QStringLiteral("The level is limited to %1 % by the settings "
                                                         "([Limits] MaxLevel).")
                                              .arg(limit)
                                        : QString());
}

void CStatusPage::OnLevelScroll()
{
    // Qt emits actionTriggered after moving sliderPosition but before updating value, so value()
    // would still give the old level here.
    int position = levelSlider->sliderPosition();
    // The slider stops at the limit: the session would refuse a level above it anyway. The scale
    // stays 0 to 100, so a laser that runs above the limit is shown where it is.
    if (session != nullptr && position > session->Limits().maxLevel) {
        // With a limit of 60, a page step from 55 asks for 65: the position is set back to 60, and
        // 60 is what the text shows and the session gets. Setting the position inside the signal
        // also decides the value Qt takes over afterwards.
        position = session->Limits().maxLevel;
        levelSlider->setSliderPosition(position);
        // The tooltip is refreshed before it is popped up, so it names the current limit. It
        // cannot be empty here: the position is at most 100, so a limit below it is under 100.
        ShowLimit();
        QToolTip::showText(levelSlider->mapToGlobal(QPoint(0, levelSlider->height())), levelSlider->toolTip(),
                           levelSlider);
    }
    SetLevelText(position);
    if (session != nullptr)
        session->SetLevel(position);
}

void CStatusPage::SetLevelText(int value)
{
    levelText->setText(FromCore(varno::LevelText(value)));
}
