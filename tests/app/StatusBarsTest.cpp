// The window's status bars as a view of its session: what they say follows the session's events and
// model, never a page's controls.
#include "app/StatusBars.h"

#include "app/errors/ErrorIndicator.h"
#include "support/SessionWithoutLaser.h"
#include "widgets/ColorLabel.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

const QColor Green(0, 170, 0);
const QColor Orange(255, 100, 0);

class StatusBarsView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bars.SetSession(&session);
        bars.resize(400, 80);
        bars.Arrange(25);
    }
    void TearDown() override { bars.SetSession(nullptr); }

    QString Laser() const { return bars.laserStatus->Text(); }
    QString Beam() const { return bars.beamMode->Text(); }
    QString Error() const { return bars.errorStatus->Text(); }

    CSessionWithoutLaser session;
    QWidget window;
    CStatusBars bars{&window};
};

} // namespace

// The mode's text is the model's: a level only once the laser told one, not where a slider stands.
TEST_F(StatusBarsView, ModeAndBeamAreTheModelsAsEachReadingComes)
{
    EXPECT_EQ(Laser(), QStringLiteral("Laserstatus: - - -"));
    EXPECT_EQ(Beam(), QStringLiteral("Beammode: - - -"));
    const char* running = "?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK";
    session.Answer(RequestKind::Status, running);
    EXPECT_EQ(Laser(), QStringLiteral("Laserstatus: RUN")) << "no level told yet";
    EXPECT_EQ(bars.laserStatus->BackgroundColor(), Green);
    EXPECT_EQ(Beam(), QStringLiteral("Beammode: - - - ")) << "no beam mode told yet";

    session.Answer(RequestKind::Status, "?LEV L030 F ACK");
    session.Answer(RequestKind::Status, running);
    EXPECT_EQ(Laser(), QStringLiteral("Laserstatus: RUN 30%"));
    EXPECT_EQ(Beam(), QStringLiteral("Beammode: FIXED"));
    session.Answer(RequestKind::Status, "?STAT MDTC KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    EXPECT_EQ(Laser(), QStringLiteral("Laserstatus: ADJUSTING"));
    EXPECT_EQ(bars.laserStatus->BackgroundColor(), QColor(200, 200, 0)) << "adjusting is an alarm";
}

// The course as the bars tell it: a lost laser, a refused command, a fired timer's pause and its end.
TEST_F(StatusBarsView, FollowTheConnectionsCourse)
{
    session.Answer(RequestKind::Status, "?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    ASSERT_NE(Laser(), QStringLiteral("Laserstatus: - - -"));

    bars.OnSessionEvent({SessionEvent::CommandRefused, "audit trail not writable: disk full", {}, 0});
    EXPECT_EQ(Error(), QStringLiteral("audit trail not writable: disk full"));
    EXPECT_EQ(bars.errorStatus->BackgroundColor(), Orange);

    bars.OnSessionEvent({SessionEvent::Connected, {}, {}, 0});
    bars.OnSessionEvent({SessionEvent::TimerFired, {}, {}, 4});
    EXPECT_EQ(Error(), QStringLiteral("Polling paused: timer 4 active"));
    EXPECT_EQ(bars.errorStatus->BackgroundColor(), Orange);
    bars.OnSessionEvent({SessionEvent::PollingResumed, {}, {}, 0});
    EXPECT_EQ(Error(), QString()) << "the bar as it was before the pause";
    EXPECT_EQ(bars.errorStatus->BackgroundColor(), Green);

    bars.OnSessionEvent({SessionEvent::Lost, "Laser not responding!", {}, 0});
    EXPECT_EQ(Error(), QStringLiteral("Laser not responding!"));
    EXPECT_EQ(bars.errorStatus->BackgroundColor(), Orange);
    EXPECT_EQ(Laser(), QStringLiteral("Laserstatus: - - -"));
    EXPECT_EQ(Beam(), QStringLiteral("Beammode: - - -"));
}
