#include "alarms/AlarmBoard.h"

#include <gtest/gtest.h>

namespace {

using varno::AlarmState;
using varno::AlarmTransition;

// A status reply with only the NLO temperature told (the other places empty).
varno::StatusReply Nlo(const std::string& value)
{
    varno::StatusReply status =
        varno::ReadStatusReply("?STAT MDRN KYON ILON PW1.0 NT" + value + " DT25.0 DC1.20 HT24.0 ACK");
    return status;
}

class AlarmBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        board.wallClock = [this] { return wallMs; };
    }

    void Configure(double high, double deadband, double delay, double stale = 0)
    {
        varno::AlarmSettings settings;
        auto& nlo = settings.readings[static_cast<int>(varno::AlarmReading::NloTemperature)];
        nlo.levels[static_cast<int>(varno::AlarmKind::HighAlarm)] = high;
        nlo.levels[static_cast<int>(varno::AlarmKind::LowWarning)] = 10.0;
        nlo.deadband = deadband;
        nlo.delaySeconds = delay;
        settings.staleSeconds = stale;
        board.Configure(settings);
    }

    // The transitions of the high alarm a reading made, as words.
    std::string Take(const std::string& value, long long atMs)
    {
        wallMs = 1'700'000'000'000 + atMs;
        std::string told;
        for (const varno::AlarmChange& change : board.TakeReading(Nlo(value), atMs))
            told +=
                (told.empty() ? "" : " ") + change.name + ":" + varno::AlarmTransitionName(change.transition);
        return told;
    }

    AlarmState HighState() const { return board.Find("NloTemperatureHighAlarm")->state; }

    varno::CAlarmBoard board;
    std::int64_t wallMs = 0;
};

TEST_F(AlarmBoardTest, NamesEachAlarmByItsKeyInAFixedOrder)
{
    Configure(30, 0, 0, 5);
    ASSERT_EQ(board.All().size(), 3u);
    EXPECT_EQ(board.All()[0].name, "NloTemperatureHighAlarm");
    EXPECT_EQ(board.All()[1].name, "NloTemperatureLowWarning");
    EXPECT_TRUE(board.All()[1].IsWarning());
    EXPECT_EQ(board.All()[2].name, "StaleReadings");
    EXPECT_TRUE(board.Listed().empty());
}

// A value's course through the four states: each row is one reading, with what it tells and the state after.
TEST_F(AlarmBoardTest, StatesFollowTheValueAndTheAcknowledgements)
{
    Configure(30, 1.0, 0);
    struct Row
    {
        const char* value; // empty: an acknowledgement instead of a reading
        const char* told;
        AlarmState after;
    };
    const Row rows[] = {
        {"29.0", "", AlarmState::Normal},
        {"30.0", "", AlarmState::Normal}, // at the level is not beyond it
        {"30.5", "NloTemperatureHighAlarm:raised", AlarmState::Active},
        {"29.5", "", AlarmState::Active}, // inside the level, not yet by the dead band
        {"31.0", "", AlarmState::Active}, // still the same alarm: not raised twice
        {"29.0", "NloTemperatureHighAlarm:cleared", AlarmState::ClearedUnacked},
        {"28.0", "", AlarmState::ClearedUnacked}, // nothing clears unseen
        {"", "NloTemperatureHighAlarm:acknowledged", AlarmState::Normal},
        {"31.0", "NloTemperatureHighAlarm:raised", AlarmState::Active},
        {"", "NloTemperatureHighAlarm:acknowledged", AlarmState::Acknowledged},
        {"", "", AlarmState::Acknowledged}, // a second acknowledgement changes nothing
        {"28.9", "NloTemperatureHighAlarm:cleared", AlarmState::Normal},
    };
    long long at = 0;
    for (const Row& row : rows) {
        at += 1000;
        std::string told;
        if (row.value[0] == '\0') {
            bool found = false;
            for (const varno::AlarmChange& change :
                 board.Acknowledge("NloTemperatureHighAlarm", "ana", found)) {
                told += change.name + ":" + varno::AlarmTransitionName(change.transition);
                EXPECT_EQ(change.who, "ana");
            }
            EXPECT_TRUE(found);
        } else {
            told = Take(row.value, at);
        }
        EXPECT_EQ(told, row.told) << "at " << at << " value " << row.value;
        EXPECT_EQ(HighState(), row.after) << "at " << at << " value " << row.value;
    }
}

TEST_F(AlarmBoardTest, ALevelCountsOnlyAfterItsDelayBeyondIt)
{
    Configure(30, 0, 2.5);
    EXPECT_EQ(Take("31", 0), "");
    EXPECT_EQ(Take("31", 2000), "");
    EXPECT_EQ(Take("29", 3000), ""); // back inside: the delay starts again
    EXPECT_EQ(Take("31", 4000), "");
    EXPECT_EQ(Take("31", 6000), "");
    EXPECT_EQ(Take("31", 6500), "NloTemperatureHighAlarm:raised");
    EXPECT_EQ(board.Find("NloTemperatureHighAlarm")->raisedMs, 1'700'000'006'500);
}

TEST_F(AlarmBoardTest, ALowLevelIsCrossedDownwardAndClearedAboveItsDeadBand)
{
    Configure(30, 2.0, 0);
    EXPECT_EQ(Take("9.9", 1000), "NloTemperatureLowWarning:raised");
    EXPECT_EQ(Take("11.9", 2000), "");
    EXPECT_EQ(Take("12.0", 3000), "NloTemperatureLowWarning:cleared");
}

// A garbled value is no value: it neither raises a low alarm as a 0 nor clears a high one.
TEST_F(AlarmBoardTest, GarbledValueIsNotReadAsZero)
{
    Configure(30, 0, 0);
    EXPECT_EQ(Take("3x.0", 1000), "");
    EXPECT_EQ(board.Find("NloTemperatureLowWarning")->state, AlarmState::Normal);
    EXPECT_EQ(Take("31.0", 2000), "NloTemperatureHighAlarm:raised");
    EXPECT_EQ(Take("--", 3000), "");
    EXPECT_EQ(HighState(), AlarmState::Active);
    varno::StatusReply lost; // "?STAT ERROR": no values at all
    EXPECT_TRUE(board.TakeReading(lost, 4000).empty());
    EXPECT_EQ(HighState(), AlarmState::Active);
}

TEST_F(AlarmBoardTest, AcknowledgeAllAndUnknownNames)
{
    Configure(30, 0, 0);
    Take("5", 1000);
    Take("31", 2000); // the low warning clears unseen while the high alarm is raised
    ASSERT_EQ(board.Listed().size(), 2u);
    EXPECT_TRUE(board.AnyUnacknowledged());
    bool found = false;
    EXPECT_TRUE(board.Acknowledge("NoSuchAlarm", "ana", found).empty());
    EXPECT_FALSE(found);
    EXPECT_EQ(board.Acknowledge("all", "ana", found).size(), 2u);
    EXPECT_TRUE(found);
    EXPECT_FALSE(board.AnyUnacknowledged());
    ASSERT_EQ(board.Listed().size(), 1u);
    EXPECT_EQ(board.Listed().front().state, AlarmState::Acknowledged);
    EXPECT_EQ(board.Listed().front().acknowledgedBy, "ana");
}

TEST_F(AlarmBoardTest, StaleReadingsWhileConnectedOnly)
{
    Configure(30, 0, 0, 5);
    EXPECT_TRUE(board.CheckStale(false, 0).empty());
    EXPECT_EQ(board.NextDueMs(), -1);
    EXPECT_TRUE(board.CheckStale(true, 1000).empty()); // the wait starts with the connection
    EXPECT_EQ(board.NextDueMs(), 6000);
    Take("25", 3000);
    EXPECT_EQ(board.NextDueMs(), 8000);
    EXPECT_TRUE(board.CheckStale(true, 7999).empty());
    const auto raised = board.CheckStale(true, 8000);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised.front().name, "StaleReadings");
    EXPECT_EQ(raised.front().transition, AlarmTransition::Raised);
    EXPECT_EQ(raised.front().value, 5.0);
    EXPECT_EQ(board.NextDueMs(), -1);
    EXPECT_TRUE(board.CheckStale(true, 9000).empty()); // raised once
    EXPECT_EQ(Take("25", 9500), "StaleReadings:cleared");
    EXPECT_EQ(board.Find("StaleReadings")->state, AlarmState::ClearedUnacked);

    // Losing the connection is an outage: a stale alarm clears with it.
    board.CheckStale(true, 20000);
    ASSERT_EQ(board.Find("StaleReadings")->state, AlarmState::Active);
    const auto cleared = board.CheckStale(false, 21000);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared.front().transition, AlarmTransition::Cleared);
}

} // namespace
