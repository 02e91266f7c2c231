/*
 * Checks how version answers are accepted, parsed and asked for again after a refusal. OnReply
 * decides whether a line is a version answer and stores it in lastReply; ReadVersionReply then
 * picks the tokens out of that text. The window only learns that something was accepted. Refusals
 * run through a scheduler, because the repeated query shows itself as a command to be sent.
 */
#include "requests/VersionRequest.h"
#include "RecordingTarget.h"
#include "laser/VersionReply.h"
#include "requests/CommandIds.h"
#include "requests/RequestScheduler.h"

#include <gtest/gtest.h>

namespace {

class VersionRequestTest : public testing::Test
{
protected:
    void SetUp() override { request.target = &window; }

    CRecordingTarget window;
    CVersionRequest request;
};

// One answer line and the values expected after it. The hardware token splits after three
// characters, so LHW2000601 gives 200 and 0601, and LHW20 gives just 20. Hardware and remote
// version need a blank behind them to be read, whereas the laser version may end the line.
struct VersionCase
{
    const char* name;
    const char* line;
    const char* laserVersion;
    const char* hardwareCode;
    const char* hardwareRevision;
    const char* remoteVersion;
    bool accepted;
};

// Initial values: "1.0", "100", "0503", "1.0".
const VersionCase versionCases[] = {
    {"AllTokens", "?VER LV4.2 LHW2000601 MRV1.1 ACK", "4.2", "200", "0601", "1.1", true},
    {"LaserVersionEndsLine", "?VER ACK LHW2000601 LV4.3", "4.3", "200", "0601", "1.0", true},
    {"NoBlankAfterHardwareToken", "?VER LV4.2 MRV1.2 ACK LHW2000601", "4.2", "100", "0503", "1.2", true},
    {"NoBlankAfterRemoteVersion", "?VER LV4.2 ACK MRV1.2", "4.2", "100", "0503", "1.0", true},
    {"ShortHardwareToken", "?VER LHW20 ACK", "1.0", "20", "", "1.0", true},
    {"EmptyHardwareToken", "?VER LHW ACK", "1.0", "", "", "1.0", true},
    {"EmptyLaserVersionNotStored", "?VER LV ACK", "1.0", "100", "0503", "1.0", true},
    {"LaserVersionSearchedAfterQuery", "LV9.9 ?VER LV4.2 ACK", "4.2", "100", "0503", "1.0", true},
    {"LaserVersionBeforeQueryOnly", "LV9.9 ?VER ACK", "1.0", "100", "0503", "1.0", true},
    {"HardwareSearchedFromLineStart", "LHW3000701 ?VER ACK", "1.0", "300", "0701", "1.0", true},
    {"NoAcknowledgement", "?VER LV4.2 LHW2000601 MRV1.1 ", "1.0", "100", "0503", "1.0", false},
    {"NotAVersionAnswer", "LV4.2 LHW2000601 MRV1.1 ACK", "1.0", "100", "0503", "1.0", false},
};

TEST_F(VersionRequestTest, ReadsVersionAnswers)
{
    for (const VersionCase& row : versionCases) {
        SCOPED_TRACE(row.name);
        window.deliveries.clear();
        // A refused line must leave this empty, so that the parser below finds no token and the
        // initial values stand.
        request.lastReply.clear();

        request.OnReply(row.line);
        // Fresh for each row, because the parser leaves untouched what a line does not mention.
        varno::LaserVersions values;
        varno::ReadVersionReply(request.lastReply, values);
        EXPECT_EQ(values.laserVersion, row.laserVersion);
        EXPECT_EQ(values.hardwareCode, row.hardwareCode);
        EXPECT_EQ(values.hardwareRevision, row.hardwareRevision);
        EXPECT_EQ(values.remoteVersion, row.remoteVersion);
        EXPECT_EQ(window.CountOf(CommandId::VersionUpdated), row.accepted ? 1 : 0);
        EXPECT_EQ(request.lastReply, row.accepted ? row.line : "");
    }
}

TEST_F(VersionRequestTest, AnswerIsTakenEvenWithoutTarget)
{
    request.target = nullptr;
    request.OnReply("?VER LV4.2 ACK");
    EXPECT_EQ(request.lastReply, "?VER LV4.2 ACK");
}

TEST(VersionReply, TokensOfLaterAnswersReplaceOnlyThemselves)
{
    varno::LaserVersions values;
    varno::ReadVersionReply("?VER LV4.2 LHW2000601 MRV1.1 ACK", values);
    // This answer carries the laser version alone: 4.3 replaces 4.2, while hardware code 200 and
    // remote version 1.1 stay from the first answer.
    varno::ReadVersionReply("?VER LV4.3 ACK", values);
    EXPECT_EQ(values.laserVersion, "4.3");
    EXPECT_EQ(values.hardwareCode, "200");
    EXPECT_EQ(values.remoteVersion, "1.1");
}

TEST_F(VersionRequestTest, RefusedThreeTimesResendsTwiceUntilReset)
{
    CRequestScheduler scheduler;
    scheduler.Register(&request);
    std::string command, key, echo;
    bool acknowledge = false;
    int resends = 0;
    for (int refusal = 0; refusal < 3; ++refusal) {
        request.OnReply("?VER ERR");
        // The first two refusals each use up one retry and make the query due again; the third
        // finds none left, so NextCommand has nothing to give.
        if (scheduler.NextCommand(command, key, acknowledge, echo)) {
            EXPECT_EQ(command, "?VER RV1.1 MLV1.0");
            ++resends;
        }
    }
    EXPECT_EQ(resends, 2);
    EXPECT_EQ(request.versionRetries, 0);
    EXPECT_EQ(window.Count(), 0);

    // Clear resets the request: a new connection may ask again.
    scheduler.Clear();
    EXPECT_EQ(request.versionRetries, 2);
    // Shows that the restored retries are usable, not merely counted: one refusal makes the
    // request active again.
    request.OnReply("?VER ERR");
    EXPECT_TRUE(request.active);
}

TEST_F(VersionRequestTest, RefusalNeedsTheQueryWord)
{
    // Each line has one half of a refusal: the first an ERR to another query, the second the query
    // word without ERR. Neither may cost a retry.
    request.OnReply("?STAT ERR");
    request.OnReply("?VER");
    EXPECT_FALSE(request.active);
    EXPECT_EQ(request.versionRetries, 2);
}

} // namespace
