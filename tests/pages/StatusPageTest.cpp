/*
 * Drives the status page through a session with no laser behind it and checks what the page shows,
 * what it sends and what it posts to the main window. Receive hands a reply line to the session
 * and then delivers the posted events; after that a test reads the page's controls, the session's
 * model and the recorded notifications. In the other direction Click and Drag act as the user, and
 * Sent tells which commands wait in the session. The test framework builds a new fixture for each
 * test, so nothing carries over between tests, but within one test the replies add up and their
 * order matters.
 */
#include "pages/operation/StatusPage.h"
#include "pages/operation/RoundIndicator.h"
#include "requests/CommandIds.h"
#include "requests/NotifyTarget.h"
#include "widgets/ColorLabel.h"
#include "widgets/ImageButton.h"

#include "support/ClickReach.h"
#include "support/SessionWithoutLaser.h"
#include "support/SyntheticMouse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QSlider>

#include <string>
#include <utility>
#include <vector>

namespace {

// Stands in for the main window: records the notifications the page posts.
class CRecordingTarget : public CNotifyTarget
{
public:
    // Posted and sent notifications go into the same list, so the tests count that one arrived but
    // do not tell the two ways apart.
    void PostCommand(int id) override { ids.push_back(id); }
    void SendCommand(int id) override { ids.push_back(id); }
    int Count(int id) const { return static_cast<int>(std::count(ids.begin(), ids.end(), id)); }
    std::vector<int> ids;
};

// A page wired as the main window wires it: it shows a session's model and sends through it.
class StatusPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page.SetSession(&session);
        page.mainWindow = &mainWindow;
    }

    // The line as the link would hand it to the status request, then the page's turn in the event loop.
    void Receive(const std::string& line)
    {
        // Every line goes in as an answer to the status request, the "?LEV", "?WORK" and "!FIXED"
        // ones included; the page has to tell them apart by their text.
        session.Answer(RequestKind::Status, line);
        // The tests enter no event loop, so the posted events are delivered here by hand. A check
        // made before this would still see the old page.
        QCoreApplication::sendPostedEvents();
    }

    // Every command the status request holds for sending, oldest first.
    std::vector<std::string> Sent() { return session.Queued(RequestKind::Status); }

    // A status reading that says whether the laser runs.
    void ReadRunning(bool running)
    {
        // The two lines differ in the mode field alone, so switching between them leaves the
        // measured values as they are.
        Receive(running ? "?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK"
                        : "?STAT MDOF KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    }

    // Hits the lamp near its top left corner. Whether its centre can be reached is checked apart,
    // in EveryControlTakesAClickAtItsCentre.
    void Click(QWidget* lamp) { ClickLeft(lamp, {3, 3}); }

    // A user's drag of the slider to position.
    void Drag(int position)
    {
        // triggerAction emits actionTriggered, which setValue does not. The tests therefore use
        // Drag to act as the user and setValue to place the slider without sending anything.
        page.levelSlider->setSliderPosition(position);
        page.levelSlider->triggerAction(QAbstractSlider::SliderMove);
    }

    QString ShownText(int controlId)
    {
        // Searches all descendants and not just direct children, so a control is found however
        // deeply the layout nests it.
        for (QWidget* child : page.findChildren<QWidget*>()) {
            // A widget without the property gives an invalid variant, which toInt turns into 0, so
            // it is passed over for any id other than 0.
            if (child->property("controlId").toInt() != controlId)
                continue;
            if (auto* label = qobject_cast<QLabel*>(child))
                return label->text();
            if (auto* colorLabel = qobject_cast<CColorLabel*>(child))
                return colorLabel->Text();
            if (auto* indicator = qobject_cast<CRoundIndicator*>(child))
                return indicator->text;
        }
        // An absent control, or one of a type not handled above, gives a text with its id, so the
        // failed comparison says which control was looked for.
        return QStringLiteral("<no control %1>").arg(controlId);
    }

    // Always in the order off, standby, test, run. A lit lamp reads 2 and an unlit one 0, so {0,
    // 0, 2, 0} means that the test lamp alone is lit.
    std::vector<int> LampStates()
    {
        return {page.offLamp->State(), page.standbyLamp->State(), page.testLamp->State(),
                page.runLamp->State()};
    }

    // Declared before the page, so it is built earlier and destroyed later than the page that is
    // given its address.
    CSessionWithoutLaser session;
    CStatusPage page;
    CRecordingTarget mainWindow;
};

} // namespace

TEST_F(StatusPageTest, InitialisedAsTheLaserWasNeverHeard)
{
    // The level text starts at "10%" while the slider stands at 0: the two are separate at the
    // start and agree only once the slider is moved or a level is read.
    EXPECT_EQ(ShownText(CStatusPage::LevelTextId), "10%");
    EXPECT_EQ(ShownText(CStatusPage::PowerValueId), "0 W");
    EXPECT_EQ(ShownText(CStatusPage::NloValueId), "0 \u00b0C");
    EXPECT_EQ(ShownText(CStatusPage::DiodeCurrentValueId), "0 A");
    EXPECT_EQ(ShownText(CStatusPage::GeneralHoursId), "n.a.");
    EXPECT_EQ(page.levelSlider->value(), 0);
    EXPECT_EQ(page.levelSlider->objectName(), "RunSlider");
    EXPECT_EQ(page.GetModeText(), "");
    EXPECT_EQ(page.GetBeamModeText(), "");
    EXPECT_EQ(page.offLamp->Count(), 3);
    EXPECT_FALSE(page.isVisible());
    // What the laser reports is shown as it is, never read as markup.
    for (const QLabel* label : page.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(StatusPageTest, FullStatusReplyFillsTheLampsIndicatorsAndValues)
{
    // The status reply carries no level, so the 45 in "RUN 45%" below can come only from the
    // slider set here.
    page.levelSlider->setValue(45);
    Receive("?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    EXPECT_EQ(page.GetModeText(), "RUN 45%");
    EXPECT_EQ(LampStates(), (std::vector<int>{0, 0, 0, 2}));
    EXPECT_TRUE(session.IsRunning());
    EXPECT_EQ(ShownText(CStatusPage::KeyIndicatorId), "ON");
    EXPECT_TRUE(page.keyIndicator->circle);
    EXPECT_EQ(page.keyIndicator->fillColor, QColor(0, 170, 0));
    EXPECT_EQ(ShownText(CStatusPage::InterlockIndicatorId), "OFF");
    EXPECT_EQ(page.interlockIndicator->fillColor, QColor(255, 0, 0));
    EXPECT_EQ(ShownText(CStatusPage::PowerValueId), "1.5 W");
    EXPECT_EQ(ShownText(CStatusPage::NloValueId), "25.0 \u00b0C");
    EXPECT_EQ(ShownText(CStatusPage::DiodeTemperatureValueId), "24.8 \u00b0C");
    EXPECT_EQ(ShownText(CStatusPage::DiodeCurrentValueId), "1.20 A");
    EXPECT_EQ(ShownText(CStatusPage::HeatSinkValueId), "30.1 \u00b0C");
    // One reply posts one notification, however many lamps and values it changes.
    EXPECT_EQ(mainWindow.Count(CommandId::ModeTextsChanged), 1);
}

// Key and interlock as a filled circle in the laser's colour with a black "ON"/"OFF" beside it, on the
// button face; after "?STAT ERROR" the circle is gone and the text stays.
TEST_F(StatusPageTest, IndicatorsDrawTheirColours)
{
    const QColor face = page.palette().color(QPalette::Button);
    const auto look = [&](CRoundIndicator* indicator) {
        const QImage shot = indicator->grab().toImage();
        // Repeats the indicator's drawing geometry. With a height of 30, d is 20 and c is 15: the
        // circle's middle is sampled at (10, 15), and the text is looked for in rows 5 to 25 from
        // column 26 on. A change to how the indicator is laid out has to be followed here.
        const int d = indicator->height() - 10;
        const int c = indicator->height() / 2;
        struct Look
        {
            QColor circleCentre;
            int blackTextPixels = 0;
            QColor rightEnd;
        } result;
        result.circleCentre = shot.pixelColor((1 + d) / 2, (5 + c + d / 2) / 2);
        for (int y = c - d / 2; y <= c + d / 2; ++y) {
            for (int x = 1 + d + 5; x < indicator->width() - 1; ++x) {
                const QColor p = shot.pixelColor(x, y);
                // The limit of 60 per channel also accepts the darker pixels of smoothed letter
                // edges, while both circle colours stay out because one of their channels is at
                // least 170.
                result.blackTextPixels += p.red() < 60 && p.green() < 60 && p.blue() < 60 ? 1 : 0;
            }
        }
        // Close to the right edge, beyond the short text, where only the background should show.
        result.rightEnd = shot.pixelColor(indicator->width() - 3, c);
        return result;
    };

    Receive("?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    for (const auto& [indicator, colour] : {std::pair{page.keyIndicator, QColor(0, 170, 0)},
                                            std::pair{page.interlockIndicator, QColor(255, 0, 0)}}) {
        // Names the indicator by its text, "ON" or "OFF", when a check in this round fails.
        SCOPED_TRACE(indicator->text.toStdString());
        const auto shown = look(indicator);
        EXPECT_EQ(shown.circleCentre, colour);
        EXPECT_GT(shown.blackTextPixels, 0);
        EXPECT_EQ(shown.rightEnd, face);
    }

    Receive("?STAT ERROR");
    const auto shown = look(page.keyIndicator);
    EXPECT_EQ(shown.circleCentre, face);
    EXPECT_GT(shown.blackTextPixels, 0) << "the text stays";
}

TEST_F(StatusPageTest, BadFieldsStopTheLineButKeepWhatCameBefore)
{
    // Gives every field a known value first. The notifications are then cleared, so the count
    // below belongs to the unknown mode's line alone.
    Receive("?STAT MDSL KYOF ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    mainWindow.ids.clear();

    // Unknown mode: lamps grey, texts and running kept, 112 still posted, nothing after it read.
    Receive("?STAT MDXX KYON ILOF PW9.9 NT99.0 DT99.0 DC9.99 HT99.9 ACK");
    EXPECT_EQ(LampStates(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(page.GetModeText(), "READY");
    EXPECT_EQ(ShownText(CStatusPage::KeyIndicatorId), "OFF");
    EXPECT_EQ(ShownText(CStatusPage::PowerValueId), "1.5 W");
    EXPECT_EQ(mainWindow.Count(CommandId::ModeTextsChanged), 1);

    // A bad key token: the mode is taken, the rest is not.
    Receive("?STAT MDOF KYXX ILOF PW9.9 NT99.0 DT99.0 DC9.99 HT99.9 ACK");
    EXPECT_EQ(page.GetModeText(), "OFF");
    EXPECT_EQ(LampStates(), (std::vector<int>{2, 0, 0, 0}));
    EXPECT_EQ(ShownText(CStatusPage::KeyIndicatorId), "OFF");
    EXPECT_EQ(ShownText(CStatusPage::InterlockIndicatorId), "ON");
    EXPECT_EQ(ShownText(CStatusPage::PowerValueId), "1.5 W");

    // Without "ACK" nothing changes and nothing is posted.
    mainWindow.ids.clear();
    // Every field here is well formed and differs from what is shown, so any part of the line that
    // was taken would be noticed.
    Receive("?STAT MDRN KYON ILON PW9.9 NT99.0 DT99.0 DC9.99 HT99.9 ");
    EXPECT_EQ(page.GetModeText(), "OFF");
    EXPECT_FALSE(session.IsRunning());
    EXPECT_TRUE(mainWindow.ids.empty());
}

TEST_F(StatusPageTest, StatusErrorResetsOnlyTheMeasuredValues)
{
    Receive("?STAT MDSB KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    // The hours and the level get values other than their initial ones, so a reset that reached
    // too far would show.
    Receive("?WORK B3600 T0 L59 P7260 ACK");
    Receive("?LEV L050 M ACK");
    Receive("?STAT ERROR");
    EXPECT_EQ(ShownText(CStatusPage::HeatSinkValueId), "0 \u00b0C");
    EXPECT_EQ(ShownText(CStatusPage::DiodeTemperatureValueId), "0 \u00b0C");
    EXPECT_EQ(ShownText(CStatusPage::NloValueId), "0 \u00b0C");
    EXPECT_EQ(ShownText(CStatusPage::DiodeCurrentValueId), "0 A");
    EXPECT_EQ(ShownText(CStatusPage::PowerValueId), "0 W");
    // The text falls back to "10%" although the slider keeps the 50 from the "?LEV" reply.
    EXPECT_EQ(ShownText(CStatusPage::LevelTextId), "10%");
    EXPECT_EQ(page.levelSlider->value(), 50);
    EXPECT_FALSE(page.keyIndicator->circle);
    EXPECT_EQ(ShownText(CStatusPage::KeyIndicatorId), "ON");
    EXPECT_EQ(ShownText(CStatusPage::InterlockIndicatorId), "OFF");
    EXPECT_EQ(LampStates(), (std::vector<int>{0, 0, 2, 0}));
    // The mode text follows the shown level text, now 10%, and not the slider's 50.
    EXPECT_EQ(page.GetModeText(), "TEST 10%");
    EXPECT_EQ(ShownText(CStatusPage::GeneralHoursId), "1h:0min");
}

TEST_F(StatusPageTest, LevelBeamModeAndWorkReplies)
{
    // Each step starts from what the one before it left, so the rows cannot be reordered. "X" in
    // the third row keeps the "FIXED" of the second, and the refused "!MODUL ERR" keeps everything
    // from the row above.
    struct Step
    {
        const char* line;
        int slider;
        int level;
        const char* levelText;
        const char* beamMode;
    } steps[] = {
        {"?LEV L050 M ACK", 50, 50, "50%", "MODULATED"},
        {"?LEV L5 F ACK", 5, 5, "5%", "FIXED"},
        {"?LEV L70 X ACK", 70, 70, "70%", "FIXED"},
        {"!MODUL ACK", 70, 70, "70%", "MODULATED"},
        {"!FIXED ACK", 0, 70, "0%", "FIXED"},
        {"!MODUL ERR", 0, 70, "0%", "FIXED"},
    };
    for (const Step& step : steps) {
        Receive(step.line);
        EXPECT_EQ(page.levelSlider->value(), step.slider) << step.line;
        // The model's level is not the slider's position: "!FIXED ACK" moves the slider from 70 to
        // 0 while the model keeps 70.
        EXPECT_EQ(session.Model().level, step.level) << step.line;
        EXPECT_EQ(ShownText(CStatusPage::LevelTextId), step.levelText) << step.line;
        EXPECT_EQ(page.GetBeamModeText(), step.beamMode) << step.line;
    }
    EXPECT_TRUE(mainWindow.ids.empty());
    // Replies moving the slider never send a level back.
    EXPECT_TRUE(Sent().empty());

    // The counters are seconds, cut down to whole minutes: 7260 is 2 hours and 60 seconds, hence
    // "2h:1min", while 59 seconds still show as "0h:0min".
    Receive("?WORK B3600 T0 L59 P7260 ACK");
    EXPECT_EQ(ShownText(CStatusPage::GeneralHoursId), "1h:0min");
    EXPECT_EQ(ShownText(CStatusPage::StandbyHoursId), "0h:0min");
    EXPECT_EQ(ShownText(CStatusPage::LaserHoursId), "0h:0min");
    EXPECT_EQ(ShownText(CStatusPage::PowerHoursId), "2h:1min");
}

TEST_F(StatusPageTest, LampClicksSendModeCommands)
{
    page.levelSlider->setValue(0);
    Click(page.offLamp);
    Click(page.standbyLamp);
    Click(page.testLamp);
    EXPECT_FALSE(session.IsRunning());
    // The session counts as running from the click on, before any reply confirms it.
    Click(page.runLamp);
    EXPECT_TRUE(session.IsRunning());
    // The standby lamp sends "!SLEEP" and the test lamp "!STBY". This fits the replies, where MDSL
    // is shown as "READY" and MDSB as "TEST".
    EXPECT_EQ(Sent(), (std::vector<std::string>{"!OFF", "!SLEEP", "!STBY", "!RUN 0"}));
    // The page lights no lamp itself; the next status reply does.
    EXPECT_EQ(LampStates(), (std::vector<int>{0, 0, 0, 0}));
}

// The "OFF" and "TEST" captions are wider than the gap to the next lamp and lie over it.
TEST_F(StatusPageTest, EveryControlTakesAClickAtItsCentre)
{
    EXPECT_THAT(ControlsCoveredAtCentre(&page), testing::IsEmpty());
}

TEST_F(StatusPageTest, SliderFollowsTheFirmwareVersion)
{
    // Version 4.2 takes "!LEV" whether the laser runs or not. The older ones get the level as part
    // of "!RUN", and only while running, since that command would otherwise start the laser.
    struct Case
    {
        const char* version;
        bool running;
        std::vector<std::string> sent;
    } cases[] = {
        {"4.2", false, {"!LEV 30"}}, {"4.2", true, {"!LEV 30"}}, {"4.1", true, {"!RUN 30"}},
        {"4.1", false, {}},          {"1.0", true, {"!RUN 30"}}, {"1.0", false, {}},
    };
    for (const Case& c : cases) {
        session.ReportVersion(c.version);
        ReadRunning(c.running);
        Drag(30);
        // The text follows the drag at once, even where no command is sent.
        EXPECT_EQ(ShownText(CStatusPage::LevelTextId), "30%") << c.version;
        EXPECT_EQ(Sent(), c.sent) << c.version << " running " << c.running;
        // Put back without acting as the user, so nothing is queued and the next case's drag to 30
        // is a real move again.
        page.levelSlider->setValue(0);
    }

    // A fast drag leaves only the newest level waiting.
    session.ReportVersion("4.2");
    for (int position = 10; position <= 60; position += 10)
        Drag(position);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"!LEV 60"}));
}

TEST_F(StatusPageTest, WithoutSessionNothingIsSentOrRead)
{
    page.SetSession(nullptr);
    session.ReportVersion("4.2");
    // The session itself now runs with version 4.2, so a page still attached to it would send on
    // the click and the drag below.
    ReadRunning(true);
    Click(page.runLamp);
    Drag(40);
    EXPECT_EQ(ShownText(CStatusPage::LevelTextId), "40%");
    Receive("?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    EXPECT_EQ(page.GetModeText(), "");
    EXPECT_TRUE(mainWindow.ids.empty());
    EXPECT_TRUE(Sent().empty());
}
