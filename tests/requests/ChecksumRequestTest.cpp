/*
 * Checks how the checksum request turns one reply line into a new state: checksums on, checksums
 * off, a follow-up "!CHK+" command, or no change. A table of lines runs as parameterised tests
 * against a fresh request and a recording window, and separate tests cover the two-step switch-on,
 * a missing target and disabled checksums. On and Off end the negotiation with one notification
 * and put the command back to "?CHK", while SwitchOn stays silent until the laser has answered the
 * second command.
 */
#include "requests/ChecksumRequest.h"
#include "RecordingTarget.h"
#include "requests/CommandIds.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

enum class Outcome
{
    On,       // checksumOn true, "?CHK" again, 104 posted
    Off,      // checksumOn false, "?CHK" again, 104 posted
    SwitchOn, // "!CHK+" becomes the next command, no notification
    Nothing,
};

// One reply line and its expected effect. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct ChecksumCase
{
    const char* name;
    const char* line;
    Outcome outcome;
};

// The rules are ordered and some only hold at the line's start.
const ChecksumCase checksumCases[] = {
    {"OffRefusal", "?CHK- ERR", Outcome::Off},
    {"OffRefusalAnywhere", "x ?CHK- ERR", Outcome::Off},
    {"OffRefusalBeforeBareErr", "ERR ?CHK- ERR", Outcome::Off},
    {"BareErr", "ERR", Outcome::On},
    {"ErrAtStartBeatsSwitchOn", "ERR ?CHK- ACK", Outcome::On},
    {"QueryRefused", "?CHK ERR", Outcome::Off},
    {"QueryRefusedNotAtStart", "x?CHK ERR", Outcome::Nothing},
    {"ErrNotAtStart", " ERR", Outcome::Nothing},
    {"LaserHasChecksumsOff", "?CHK- ACK", Outcome::SwitchOn},
    {"SwitchOnAcknowledged", "!CHK+ ACK", Outcome::On},
    {"SwitchOnWithoutAck", "!CHK+", Outcome::Nothing},
    {"SwitchOnRefused", "!CHK+ ERR", Outcome::Nothing},
    {"SwitchOnBeatsSwitchOff", "!CHK+ !CHK- ACK", Outcome::On},
    {"SwitchOffAcknowledged", "!CHK- ACK", Outcome::Off},
    {"SwitchOffWithoutAck", "!CHK-", Outcome::Nothing},
    {"QueryAcknowledgedOn", "?CHK+ ACK", Outcome::Nothing},
    {"Unrelated", "?STAT ACK", Outcome::Nothing},
    {"Empty", "", Outcome::Nothing},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChecksumCase. Failures then show the reply line instead of raw bytes.
void PrintTo(const ChecksumCase& row, std::ostream* os)
{
    *os << '"' << row.line << '"';
}

class ChecksumRules : public testing::TestWithParam<ChecksumCase>
{
};

// Several rows pin the order of the rules. "ERR ?CHK- ERR" gives Off because the refusal is looked
// for anywhere before a leading ERR counts, whereas "ERR ?CHK- ACK" gives On because the leading
// ERR is tested before the switch-on rule.
TEST_P(ChecksumRules, Apply)
{
    const ChecksumCase& row = GetParam();
    // Both starting values, so that On and Off are told apart from Nothing.
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "checksumOn before" : "checksumOff before");
        CRecordingTarget window;
        CChecksumRequest request;
        request.target = &window;
        request.checksumOn = before;
        request.OnReply(row.line);

        switch (row.outcome) {
        case Outcome::On:
        case Outcome::Off:
            EXPECT_EQ(request.checksumOn, row.outcome == Outcome::On);
            EXPECT_EQ(window.CountOf(CommandId::ChecksumNegotiated), 1);
            // Together with the count above, this shows that no other notification went out.
            EXPECT_EQ(window.Count(), 1);
            EXPECT_EQ(request.command, "?CHK");
            EXPECT_FALSE(request.active);
            break;
        case Outcome::SwitchOn:
            // The flag keeps its old value here, since the laser has yet to confirm the switch.
            EXPECT_EQ(request.checksumOn, before);
            EXPECT_EQ(window.Count(), 0);
            EXPECT_EQ(request.command, "!CHK+");
            EXPECT_EQ(request.echo, "!CHK+");
            EXPECT_TRUE(request.acknowledge);
            EXPECT_TRUE(request.active);
            break;
        case Outcome::Nothing:
            EXPECT_EQ(request.checksumOn, before);
            EXPECT_EQ(window.Count(), 0);
            EXPECT_EQ(request.command, "?CHK");
            EXPECT_FALSE(request.active);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ChecksumRules, testing::ValuesIn(checksumCases),
                         [](const testing::TestParamInfo<ChecksumCase>& info) { return info.param.name; });

TEST(ChecksumRequest, LaserWithChecksumsOffIsSwitchedOn)
{
    CRecordingTarget window;
    CChecksumRequest request;
    request.target = &window;
    request.checksumOn = false;

    request.OnReply("?CHK- ACK");
    std::string command, key, echo;
    bool acknowledge = false;
    // Take the command from the request directly, as no scheduler takes part in this test.
    request.TakeCommand(command, key, acknowledge, echo);
    EXPECT_EQ(command, "!CHK+");
    EXPECT_EQ(echo, "!CHK+");
    EXPECT_TRUE(acknowledge);
    EXPECT_EQ(window.Count(), 0);

    request.OnReply("!CHK+ ACK");
    // The flag started as false, so it is this acknowledgement that turns it on.
    EXPECT_TRUE(request.checksumOn);
    EXPECT_EQ(window.CountOf(CommandId::ChecksumNegotiated), 1);
    // Posted rather than sent, so the window handles it after the reply has been processed.
    EXPECT_FALSE(window.deliveries[0].sent);
    EXPECT_EQ(request.command, "?CHK");
    EXPECT_EQ(request.echo, "?CHK");
}

TEST(ChecksumRequest, IgnoresLinesWithoutTarget)
{
    CChecksumRequest request;
    // Start from false, because with a target "ERR" would set the flag to true. Likewise "?CHK-
    // ACK" would change the command and activate the request, so the checks below would notice
    // either line being handled.
    request.checksumOn = false;
    request.OnReply("ERR");
    request.OnReply("?CHK- ACK");
    EXPECT_FALSE(request.checksumOn);
    EXPECT_EQ(request.command, "?CHK");
    EXPECT_FALSE(request.active);
}

TEST(ChecksumRequest, DisabledChecksumTurnsOffInsteadOfSwitchingOn)
{
    CRecordingTarget window;
    CChecksumRequest request;
    request.target = &window;
    request.enableChecksum = false;
    // The same line yields SwitchOn in the table. With enableChecksum false it ends the
    // negotiation at once with checksums off.
    request.OnReply("?CHK- ACK");
    EXPECT_FALSE(request.checksumOn);
    EXPECT_EQ(window.CountOf(CommandId::ChecksumNegotiated), 1);
    EXPECT_EQ(request.command, "?CHK");
}

} // namespace
