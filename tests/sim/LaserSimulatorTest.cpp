// Conversations with the protocol machine itself: no pseudo-terminal, time moved by hand.
#include "LaserSimulator.h"

#include "link/LaserLink.h"
#include "link/ProtocolText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using varno::BeginsWith;
using varno::Contains;
using varno::Mid;
using varno::ReadInt;

namespace {

// GoogleTest builds a new fixture for each TEST_F, so a test starts with a laser in its default
// state and nothing carries over from the test before. Time stands still between calls: it moves
// only by the milliseconds a test hands to Advance, which makes the exact boundaries below (999
// ms, then 1 ms) repeatable.
class LaserSimulatorTest : public ::testing::Test
{
protected:
    // One line in; what the laser sends at once comes back.
    std::string Ask(const std::string& line)
    {
        // The carriage return that ends the command is fed separately, so callers pass the line
        // without it. Advance(0) moves no time but gives the laser a turn to say what is due now,
        // including unasked error lines. An answer that is delayed is not in the result; fetch it
        // later with After.
        laser.Feed(line.data(), static_cast<int>(line.size()));
        laser.Feed("\r", 1);
        laser.Advance(0);
        return laser.TakeOutput();
    }
    // Appends the checksum with the program's own AddChecksum, so the simulator is tested against
    // the framing the link really sends.
    std::string AskFramed(const std::string& line) { return Ask(CLaserLink::AddChecksum(line)); }
    std::string After(int milliseconds)
    {
        // Returns just what came out since the last TakeOutput; an empty string means the laser
        // kept quiet for the whole span.
        laser.Advance(milliseconds);
        return laser.TakeOutput();
    }
    // In "?STAT MDOF ..." the letters MD stand at offsets 6 and 7, so the two at 8 give the mode,
    // here OF. This sends a real query: it uses up one answer of answerLimit, and gives an empty
    // string when the laser does not answer.
    std::string ModeCode() { return Mid(Ask("?STAT"), 8, 2); }

    CLaserSimulator laser;
};

// The command is written without its carriage return, because Ask adds it; the answer includes the
// one the laser sends.
struct Exchange
{
    const char* command;
    const char* answer;
};

} // namespace

TEST_F(LaserSimulatorTest, AnswersEveryCommandInTheFormatTheProgramReads)
{
    // The order of rows matters, since one laser goes through the whole table and queries read
    // back what earlier rows set: ?LEV first tells L000 M, and after !LEV 60 and !FIXED it tells
    // L060 F. The echo repeats the command as typed, so the two blanks in !GAINX  25 come back,
    // while ?GAIN shows the parsed 25.
    const Exchange conversation[] = {
        {"?CHK", "?CHK- ACK\r"},
        {"?VER RV1.1 MLV1.0", "?VER LV4.2 LHW1000503 MRV1.0 ACK\r"},
        {"/REMOTE+", "/REMOTE+ ACK\r"},
        {"?STAT", "?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK\r"},
        {"?WORK", "?WORK B0 T0 L0 P0 ACK\r"},
        {"?LEV", "?LEV L000 M ACK\r"},
        {"!SLEEP", "!SLEEP ACK\r"},
        {"!STBY", "!STBY ACK\r"},
        {"!RUN 45", "!RUN 45 ACK\r"},
        {"!LEV 60", "!LEV 60 ACK\r"},
        {"!FIXED", "!FIXED ACK\r"},
        {"?LEV", "?LEV L060 F ACK\r"},
        {"!MODUL", "!MODUL ACK\r"},
        {"!OFF", "!OFF ACK\r"},
        {"!BLL 100", "!BLL 100 ACK\r"},
        {"!BLR 20", "!BLR 20 ACK\r"},
        {"!BLO 30", "!BLO 30 ACK\r"},
        {"!BLU 200", "!BLU 200 ACK\r"},
        {"!BLS", "!BLS ACK\r"},
        {"?BL", "?BL L100 R20 U200 O30 ACK\r"},
        {"!WDL 1", "!WDL 1 ACK\r"},
        {"!WDR 2", "!WDR 2 ACK\r"},
        {"!WDO 3", "!WDO 3 ACK\r"},
        {"!WDU 4", "!WDU 4 ACK\r"},
        {"!WDS", "!WDS ACK\r"},
        {"?WD", "?WD L1 R2 U4 O3 ACK\r"},
        {"!GAINX  25", "!GAINX  25 ACK\r"},
        {"!GAINY -128", "!GAINY -128 ACK\r"},
        {"!GAINS", "!GAINS ACK\r"},
        {"?GAIN", "?GAIN X25 Y-128 ACK\r"},
        {"/DATE 08 09 2003", "/DATE 08 09 2003 ACK\r"},
        {"/TIME 23 58 59", "/TIME 23 58 59 ACK\r"},
        {"DATE", "DATE D08 M09 Y2003 ACK\r"},
        {"TIME", "TIME H23 M58 S59 ACK\r"},
        {"?TIMR T0", "?TIMR T0 AN XOF BM H00 M00 S00 ACK\r"},
        {"/TIMR T1 AY XRN100 BM H10 M16 S23 D08 N09 Y2003",
         "/TIMR T1 AY XRN100 BM H10 M16 S23 D08 N09 Y2003 ACK\r"},
        {"?TIMR T1", "?TIMR T1 AY XRN100 BM H10 M16 S23 D08 N09 Y2003 ACK\r"},
        {"/TIMR T6 AN XSL BF H06 M30 S00", "/TIMR T6 AN XSL BF H06 M30 S00 ACK\r"},
        {"?ERROR", "?ERROR WN NE ACK\r"},
        {"/EO D", "/EO D ACK\r"},
        {"/REMOTE-", "/REMOTE- ACK\r"},
        {"!CHK-", "!CHK- ACK\r"},
        {"!CHK+", "!CHK+ ACK\r"},
    };
    // EXPECT lets the loop go on after a mismatch and names the command. As state is carried
    // along, one failed setting can also make a later query fail.
    for (const Exchange& exchange : conversation)
        EXPECT_EQ(Ask(exchange.command), exchange.answer) << exchange.command;
}

TEST_F(LaserSimulatorTest, RefusesUnknownAndMalformedCommandsWithTheirEcho)
{
    // Many rows sit just past a limit: 101 percent, 256 for a beam value, hour 24, timer T7 where
    // T6 is accepted. D31 N02 is refused even without a year. In the last row the two unprintable
    // bytes are echoed as question marks, which with the command's own makes three.
    const Exchange refusals[] = {
        {"XYZ", "XYZ ERR\r"},
        {"?STATX", "?STATX ERR\r"},
        {"!RUN 101", "!RUN 101 ERR\r"},
        {"!RUN 4x", "!RUN 4x ERR\r"},
        {"!BLL 256", "!BLL 256 ERR\r"},
        {"!WDU -1", "!WDU -1 ERR\r"},
        {"!GAINX 300", "!GAINX 300 ERR\r"},
        {"!GAINY", "!GAINY ERR\r"},
        {"/DATE 31 02 2007", "/DATE 31 02 2007 ERR\r"},
        {"/DATE 08 09", "/DATE 08 09 ERR\r"},
        {"/TIME 24 00 00", "/TIME 24 00 00 ERR\r"},
        {"?TIMR T7", "?TIMR T7 ERR\r"},
        {"?TIMR", "?TIMR ERR\r"},
        {"/TIMR T1 AY XRN101 BM H10 M16 S23", "/TIMR T1 AY XRN101 BM H10 M16 S23 ERR\r"},
        {"/TIMR T1 AY XRN100 BM H10 M16", "/TIMR T1 AY XRN100 BM H10 M16 ERR\r"},
        {"/TIMR T1 AQ XOF BM H10 M16 S23", "/TIMR T1 AQ XOF BM H10 M16 S23 ERR\r"},
        {"/TIMR T1 AY XOF BM H10 M16 S23 D31 N02", "/TIMR T1 AY XOF BM H10 M16 S23 D31 N02 ERR\r"},
        {"/EO X", "/EO X ERR\r"},
        {"\x01\xff"
         "?STAT",
         "??"
         "?STAT ERR\r"},
    };
    for (const Exchange& exchange : refusals)
        EXPECT_EQ(Ask(exchange.command), exchange.answer) << exchange.command;
    // Nothing refused changed the laser.
    EXPECT_EQ(Ask("?BL"), "?BL L255 R0 U255 O0 ACK\r");
    // Several refused lines above named T1 with some valid fields, so this shows that a line
    // failing late leaves no part of itself in the entry.
    EXPECT_EQ(Ask("?TIMR T1"), "?TIMR T1 AN XOF BM H00 M00 S00 ACK\r");
}

TEST_F(LaserSimulatorTest, RepliesSurviveTheProgramsReadingRules)
{
    // With no adjusting time the laser runs at once, so the 120 seconds below are all spent in run
    // mode and the status can show RN and full power.
    laser.options.adjustMs = 0;
    laser.options.firmwareVersion = "1.20";
    laser.options.hardwareCode = "200";
    Ask("!RUN 100");
    Ask("!FIXED");
    laser.Advance(120000);
    // Set after the long Advance, because the running time would otherwise be added to it and the
    // B field could not be compared with exactly 7260.
    laser.generalSeconds = 7260;

    // Version: "LV" searched after "?VER" finds the laser's version, not the query's "MLV".
    const std::string version = Ask("?VER RV1.1 MLV1.0");
    const size_t p = version.find("?VER");
    // For the answer "?VER LV1.20 ..." p is 0 and q is 5; the version starts at 7 and the blank at
    // 11 ends it, so the length is 11 - 5 - 2 = 4.
    const size_t q = version.find("LV", p + 2);
    ASSERT_NE(q, std::string::npos);
    EXPECT_EQ(version.substr(q + 2, version.find(' ', q) - q - 2), "1.20");
    const size_t h = version.find("LHW");
    // The configured hardware code fills the first three digits after LHW and the fixed 0503
    // follows directly, without a blank. A code of another length would shift the second field.
    EXPECT_EQ(Mid(version, static_cast<long>(h) + 3, 3), "200");
    EXPECT_EQ(Mid(version, static_cast<long>(h) + 6, 4), "0503");
    EXPECT_TRUE(Contains(version, "ACK"));

    // Status: fixed fields to offset 21, then five blank-terminated tokens no wider than the page shows.
    const std::string status = Ask("?STAT");
    EXPECT_EQ(Mid(status, 0, 5), "?STAT");
    EXPECT_EQ(Mid(status, 6, 4), "MDRN");
    EXPECT_EQ(Mid(status, 11, 4), "KYON");
    EXPECT_EQ(Mid(status, 16, 4), "ILON");
    const char* keys[] = {"PW", "NT", "DT", "DC", "HT"};
    const size_t widths[] = {3, 4, 4, 4, 4};
    size_t position = 21;
    // Each token runs to the next blank and the following one starts right behind it, so after
    // five rounds position must stand on ACK. The width leaves out the two key letters: PW5.0
    // counts as 3. A missing blank has to stop the test, as npos + 1 would wrap to 0 and reread
    // the line from its start.
    for (int i = 0; i < 5; ++i) {
        const size_t blank = status.find(' ', position);
        ASSERT_NE(blank, std::string::npos) << keys[i];
        const std::string token = status.substr(position, blank - position);
        EXPECT_TRUE(BeginsWith(token, keys[i])) << token;
        EXPECT_LE(token.size() - 2, widths[i]) << token;
        position = blank + 1;
    }
    EXPECT_EQ(status.substr(position), "ACK\r");
    EXPECT_EQ(Mid(status, 21, 5), "PW5.0");

    // Level: digits from p + 6, then the beam letter between blanks.
    const std::string levelReply = Ask("?LEV");
    const size_t l = levelReply.find("?LEV");
    // In "?LEV L100 F ACK" the L is at offset 5, the digits at 6 to 8 and " F " at 9 to 11. This
    // holds because the level is padded to three digits, as in L060.
    EXPECT_EQ(ReadInt(Mid(levelReply, static_cast<long>(l) + 6, 3)), 100);
    EXPECT_EQ(Mid(levelReply, static_cast<long>(l) + 9, 3), " F ");

    // Hours: each key letter occurs once, its number ends at a blank.
    const std::string work = Ask("?WORK");
    // A reader that searches for a single letter takes the first hit, so a second B, T, L or P
    // anywhere in the line, even in the echo, could lead it to the wrong number.
    for (const char* key : {"B", "T", "L", "P"}) {
        const size_t at = work.find(key);
        EXPECT_EQ(work.find(key, at + 1), std::string::npos) << key;
        EXPECT_NE(work.find(' ', at), std::string::npos) << key;
    }
    EXPECT_EQ(ReadInt(Mid(work, static_cast<long>(work.find('B')) + 1)), 7260);

    // Texts the program's watchers react to appear only where they belong.
    for (const char* command : {"?CHK", "?STAT", "?WORK", "?LEV", "?BL", "?WD", "?GAIN", "DATE", "TIME",
                                "?TIMR T0", "!RUN 5", "!MODUL", "?VER"}) {
        // The commands run on the same laser, and some change its level or beam mode. Each reply
        // must also contain its command, since the echo is what ties an answer to its question.
        const std::string reply = Ask(command);
        EXPECT_FALSE(Contains(reply, "EO")) << reply;
        EXPECT_FALSE(Contains(reply, "REMOTE")) << reply;
        EXPECT_FALSE(Contains(reply, "ERR")) << reply;
        EXPECT_TRUE(Contains(reply, command)) << reply;
    }
}

TEST_F(LaserSimulatorTest, ChecksumModeRefusesLinesWithoutAValidSuffix)
{
    // Sent plain, because the mode starts only with this command. From here on an unframed line
    // gets a bare ERR without echo, while the laser's own replies still carry no suffix.
    EXPECT_EQ(Ask("!CHK+"), "!CHK+ ACK\r");
    EXPECT_EQ(Ask("?STAT"), "ERR\r");
    EXPECT_TRUE(BeginsWith(AskFramed("?STAT"), "?STAT MDOF"));
    EXPECT_EQ(Ask("?STAT _"), "ERR\r");
    EXPECT_EQ(AskFramed("?CHK"), "?CHK+ ACK\r");

    // A sum that would need 13 is framed with 14; the laser accepts that too.
    const std::string substituted = "!WDL 179";
    const std::string framed = CLaserLink::AddChecksum(substituted);
    // 13 is the carriage return that ends a line, so a checksum of that value would cut the
    // command short. The assertion makes sure that this sample really hits the substituted case;
    // if the text is changed, another one with that sum is needed.
    ASSERT_EQ(framed.back(), 14);
    EXPECT_EQ(AskFramed(substituted), substituted + " ACK\r");

    // Leaving the mode still takes a framed line; the plain ?CHK after it shows that the switch
    // took effect at once.
    EXPECT_EQ(AskFramed("!CHK-"), "!CHK- ACK\r");
    EXPECT_EQ(Ask("?CHK"), "?CHK- ACK\r");
}

TEST_F(LaserSimulatorTest, ChecksumVariantsAnswerAsTheNegotiationExpects)
{
    laser.checksumMode = true;
    EXPECT_EQ(Ask("?CHK"), "ERR\r"); // already expecting checksums: a bare refusal

    CLaserSimulator withoutChecksums;
    withoutChecksums.options.checksumSupported = false;
    // Assigning a new simulator replaces the whole state, so the checksum mode set above is gone
    // together with the old options.
    laser = withoutChecksums;
    EXPECT_EQ(Ask("?CHK"), "?CHK ERR\r");
    EXPECT_EQ(Ask("!CHK+"), "!CHK+ ERR\r");
    EXPECT_EQ(Ask("!CHK-"), "!CHK- ACK\r"); // leaving must always work
    EXPECT_EQ(Ask("?STAT").substr(0, 5), "?STAT");
}

TEST_F(LaserSimulatorTest, ModeFollowsCommandsKeyInterlockAndDeviceErrors)
{
    // The mode shows TC while the laser adjusts and turns to RN when the 1000 ms are over. At
    // level 50 the power settles at 2.5, half of the 5.0 reported at level 100.
    laser.options.adjustMs = 1000;
    Ask("!RUN 50");
    EXPECT_EQ(ModeCode(), "TC");
    laser.Advance(1000);
    EXPECT_EQ(ModeCode(), "RN");
    laser.Advance(5000);
    EXPECT_EQ(Mid(Ask("?STAT"), 21, 5), "PW2.5");
    Ask("!SLEEP");
    EXPECT_EQ(ModeCode(), "SL");
    Ask("!STBY");
    EXPECT_EQ(ModeCode(), "SB");

    laser.keyOn = false;
    laser.Advance(0);
    EXPECT_EQ(Mid(Ask("?STAT"), 6, 9), "MDOF KYOF");
    // ACK only says that the line was well formed. With the key off the command is acknowledged
    // and the mode still stays OF, so a caller has to read the status to know whether the laser
    // runs.
    EXPECT_EQ(Ask("!RUN 50"), "!RUN 50 ACK\r");
    laser.Advance(2000);
    EXPECT_EQ(ModeCode(), "OF");

    laser.keyOn = true;
    laser.interlockClosed = false;
    Ask("!STBY");
    EXPECT_EQ(Mid(Ask("?STAT"), 6, 14), "MDOF KYON ILOF");
    laser.interlockClosed = true;

    // Any nonzero error word forces ER, and !RUN cannot leave it. Once the word is cleared the
    // mode falls to OF; the !RUN 10 given meanwhile is not made up for.
    laser.deviceErrors[0] = 0x0003;
    laser.Advance(0);
    EXPECT_EQ(ModeCode(), "ER");
    Ask("!RUN 10");
    EXPECT_EQ(ModeCode(), "ER");
    laser.deviceErrors[0] = 0;
    laser.Advance(0);
    EXPECT_EQ(ModeCode(), "OF");
}

TEST_F(LaserSimulatorTest, LevelCommandNeedsFirmwareAboveFourPointOne)
{
    laser.options.firmwareVersion = "4.1";
    EXPECT_EQ(Ask("!LEV 30"), "!LEV 30 ERR\r");
    // The limit is exclusive: 4.1 itself still refuses the command, and 4.2 is the first version
    // tried here that takes it.
    laser.options.firmwareVersion = "4.2";
    EXPECT_EQ(Ask("!LEV 30"), "!LEV 30 ACK\r");
    EXPECT_EQ(Ask("?LEV"), "?LEV L030 M ACK\r");
}

TEST_F(LaserSimulatorTest, HourCountersRunWithTheMode)
{
    // Three seconds of sleep, five at level 20 and two at level 0 give B = 3 + 5 + 2 = 10, T = 3,
    // L = 5 + 2 = 7 and P = 5. So L counts run mode at any level, and P just the time with a level
    // above zero. An adjusting time would shift these sums.
    laser.options.adjustMs = 0;
    Ask("!SLEEP");
    laser.Advance(3000);
    Ask("!RUN 20");
    laser.Advance(5000);
    Ask("!RUN 0");
    laser.Advance(2000);
    EXPECT_EQ(Ask("?WORK"), "?WORK B10 T3 L7 P5 ACK\r");
}

TEST_F(LaserSimulatorTest, ClockRunsWithAdvanceAcrossMidnight)
{
    // 23:59:58 plus 2.5 seconds is half a second past midnight. The rest is cut off, not rounded,
    // and day, month and year all roll over.
    laser.SetClock(2003, 12, 31, 23, 59, 58);
    laser.Advance(2500);
    EXPECT_EQ(Ask("DATE"), "DATE D01 M01 Y2004 ACK\r");
    EXPECT_EQ(Ask("TIME"), "TIME H00 M00 S00 ACK\r");
    EXPECT_EQ(Ask("/DATE 29 02 2004"), "/DATE 29 02 2004 ACK\r");
    EXPECT_EQ(Ask("TIME"), "TIME H00 M00 S00 ACK\r"); // setting the date keeps the time
    // A year of three digits comes padded with a blank and is read back with a leading zero.
    EXPECT_EQ(Ask("/DATE 08 09  999"), "/DATE 08 09  999 ACK\r");
    EXPECT_EQ(Ask("DATE"), "DATE D08 M09 Y0999 ACK\r");
}

TEST_F(LaserSimulatorTest, TimerFiresAtItsTimeOfDayAndDate)
{
    laser.options.adjustMs = 0;
    // The clock starts three seconds before T1 is due: 2000 ms reach 10:16:22 and bring nothing,
    // the next 1000 ms reach 10:16:23 and fire it.
    laser.SetClock(2003, 9, 8, 10, 16, 20);
    Ask("/REMOTE+");
    Ask("/TIMR T1 AY XRN80 BF H10 M16 S23");
    Ask("/TIMR T2 AY XSL BM H10 M16 S30 D09 N09 Y2003"); // tomorrow
    Ask("/TIMR T3 AN XSL BM H10 M16 S40");               // switched off

    EXPECT_EQ(After(2000), "");
    EXPECT_EQ(After(1000), "!TIMR 1 AY XRN80 BF H10 M16 S23\r");
    EXPECT_EQ(Ask("?LEV"), "?LEV L080 F ACK\r");
    EXPECT_EQ(ModeCode(), "RN");
    // This minute passes 10:16:30 and 10:16:40, so it shows that T2 waits for its date and that
    // T3, switched off, does not fire.
    EXPECT_EQ(After(60000), "");

    // Daily: again on the next day; the dated entry fires on its day only.
    const std::string nextDay = After(24 * 3600 * 1000);
    // One Advance over a whole day must not skip entries: both fire in order of their time, T1 at
    // 10:16:23 and T2 at 10:16:30. T2 acts last, which is why the mode ends as SL.
    EXPECT_EQ(nextDay, "!TIMR 1 AY XRN80 BF H10 M16 S23\r!TIMR 2 AY XSL BM H10 M16 S30 D09 N09 Y2003\r");
    EXPECT_EQ(ModeCode(), "SL");

    // FireTimer acts regardless of the clock and of the AN switch, so a test can trigger an entry
    // directly.
    laser.FireTimer(3);
    EXPECT_EQ(laser.TakeOutput(), "!TIMR 3 AN XSL BM H10 M16 S40\r");

    // Outside remote mode a timer still acts, but says nothing.
    Ask("/REMOTE-");
    laser.FireTimer(1);
    EXPECT_EQ(laser.TakeOutput(), "");
    EXPECT_EQ(ModeCode(), "RN");
}

TEST_F(LaserSimulatorTest, OldFirmwareKeepsTimersDaily)
{
    // Firmware 3.7 accepts a dated entry but drops the date, and the echo shows the shortened
    // entry instead of the line sent; 3.8 keeps it.
    laser.options.firmwareVersion = "3.7";
    EXPECT_EQ(Ask("/TIMR T4 AY XOF BM H01 M02 S03 D08 N09 Y2003"), "/TIMR T4 AY XOF BM H01 M02 S03 ACK\r");
    laser.options.firmwareVersion = "3.8";
    EXPECT_EQ(Ask("/TIMR T4 AY XOF BM H01 M02 S03 D08 N09 Y2003"),
              "/TIMR T4 AY XOF BM H01 M02 S03 D08 N09 Y2003 ACK\r");
}

TEST_F(LaserSimulatorTest, ErrorLinesGoOutUnaskedInRemoteModeUntilDisabled)
{
    // The words appear as four hexadecimal digits under their own keys, and words that are zero
    // are left out. The number after EO matches the bits set in all words: 2 + 1 gives EO3, and
    // 0x0007 below makes it EO4.
    laser.deviceErrors[0] = 0x0003;
    laser.deviceErrors[3] = 0x0010;
    EXPECT_EQ(After(10000), ""); // not in remote mode: the laser keeps quiet

    EXPECT_EQ(Ask("/REMOTE+"), "/REMOTE+ ACK\r?ERROR WN DI0003 HS0010\rEO3 DI0003 HS0010\r");
    // The lines repeat every 5000 ms, counted from the moment they were first sent.
    EXPECT_EQ(After(4999), "");
    EXPECT_EQ(After(1), "?ERROR WN DI0003 HS0010\rEO3 DI0003 HS0010\r");

    EXPECT_EQ(Ask("/EO D"), "/EO D ACK\r");
    // /EO D silences the EO line alone; the ?ERROR line keeps its interval. A change in the error
    // words brings the EO line back at once.
    EXPECT_EQ(After(5000), "?ERROR WN DI0003 HS0010\r");

    laser.deviceErrors[0] = 0x0007; // a new error is told again
    EXPECT_EQ(After(0), "?ERROR WN DI0007 HS0010\rEO4 DI0007 HS0010\r");

    // The return to no errors is told once, without an EO line, and then nothing is repeated.
    laser.deviceErrors = {};
    EXPECT_EQ(After(0), "?ERROR WN NE\r");
    EXPECT_EQ(After(60000), "");

    laser.warning = true;
    EXPECT_EQ(After(0), "?ERROR WY NE\r");
    EXPECT_EQ(Ask("?ERROR"), "?ERROR WY NE ACK\r");
}

TEST_F(LaserSimulatorTest, SilentAndRefusingLasers)
{
    laser.options.silent = true;
    EXPECT_EQ(Ask("?STAT"), "");
    laser.deviceErrors[0] = 1;
    laser.remoteMode = true;
    EXPECT_EQ(After(10000), "");

    // Errors and remote mode are taken back first, so that no unasked lines mix with the refusals
    // compared below.
    laser.options.silent = false;
    laser.deviceErrors[0] = 0;
    laser.remoteMode = false;
    laser.options.refuseAll = true;
    EXPECT_EQ(Ask("?STAT"), "?STAT ERROR\r");
    EXPECT_EQ(Ask("!OFF"), "!OFF ERR\r");
    EXPECT_EQ(Ask("?CHK"), "?CHK ERR\r");
}

TEST_F(LaserSimulatorTest, StopsAnsweringAfterItsLimit)
{
    laser.options.answerLimit = 2;
    EXPECT_NE(Ask("?CHK"), "");
    EXPECT_NE(Ask("!OFF"), "");
    EXPECT_EQ(Ask("?CHK"), "");
    EXPECT_EQ(Ask("!RUN 50"), "");
    EXPECT_EQ(ModeCode(), ""); // a hung laser does nothing at all
    laser.options.answerLimit = -1;
    // OF, not RN, shows that the !RUN 50 sent while the laser hung was not carried out later. A
    // limit of -1 means no limit.
    EXPECT_EQ(ModeCode(), "OF");
}

TEST_F(LaserSimulatorTest, LateAndSplitOutput)
{
    laser.options.answerDelayMs = 300;
    EXPECT_EQ(Ask("?CHK"), "");
    EXPECT_EQ(After(299), "");
    EXPECT_EQ(After(1), "?CHK- ACK\r");

    laser.options.answerDelayMs = 0;
    // "?CHK- ACK\r" has ten characters, so it leaves as 4 + 4 + 2 at 0, 10 and 20 ms.
    laser.options.pieceSize = 4;
    laser.options.pieceGapMs = 10;
    EXPECT_EQ(Ask("?CHK"), "?CHK");
    EXPECT_EQ(After(9), "");
    EXPECT_EQ(After(1), "- AC");
    EXPECT_EQ(After(10), "K\r");
    // The next line waits behind the last piece of the one before.
    EXPECT_EQ(Ask("?CHK"), "?CHK");
    EXPECT_EQ(Ask("!OFF"), "");
    // The first piece of the second answer goes out at 20 ms together with the last piece of the
    // first one, so two answers are never interleaved.
    EXPECT_EQ(After(20), "- ACK\r!OFF");
}

TEST_F(LaserSimulatorTest, LineEndsAndNoise)
{
    laser.options.crlf = true;
    EXPECT_EQ(Ask("?CHK"), "?CHK- ACK\r\n");
    laser.options.crlf = false;

    // A garbage line at every interval: high bytes only, closed by its own carriage return.
    laser.options.noiseIntervalMs = 1000;
    std::string noise = After(0);
    for (int burst = 0; burst < 3; ++burst) {
        // At least one garbage byte and the carriage return. This must stop the test, as back() on
        // an empty string is undefined.
        ASSERT_GE(noise.size(), 2u);
        EXPECT_EQ(noise.back(), '\r');
        for (size_t i = 0; i + 1 < noise.size(); ++i)
            EXPECT_GE(static_cast<unsigned char>(noise[i]), 0x80) << i;
        EXPECT_EQ(After(999), "");
        noise = After(1);
    }
}

TEST_F(LaserSimulatorTest, SurvivesBadInputWithoutGrowing)
{
    const std::string overlong(10000, 'A');
    EXPECT_EQ(Ask(overlong), "ERR\r");
    EXPECT_EQ(Ask("?CHK"), "?CHK- ACK\r");

    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once. The four unprintable bytes come back as question marks; "[2J" is printable and
    // stays.
    const std::string binary("\0\x80\xff\x1b[2J?STAT", 12);
    EXPECT_EQ(Ask(binary), "????[2J?STAT ERR\r");
    EXPECT_EQ(Ask(""), ""); // an empty line is no command
    laser.Feed("\r\r\r", 3);
    EXPECT_EQ(laser.TakeOutput(), "");
    laser.Feed("\n?CHK\r\n", 7); // a terminal's CR LF
    EXPECT_EQ(laser.TakeOutput(), "?CHK- ACK\r");
    laser.Feed(nullptr, 5);
    laser.Feed("?CHK", -1);

    // Nobody takes the output: it stops at its bound instead of growing.
    laser.options.answerDelayMs = 1000;
    // Time does not move in the loop, so with the delay set every answer stays queued. The lower
    // bound after it makes sure that output really piled up and the upper check was not met by an
    // empty queue.
    const std::string many = "?WORK\r";
    for (int i = 0; i < 10000; ++i)
        laser.Feed(many.data(), static_cast<int>(many.size()));
    EXPECT_LE(laser.PendingOutputSize(), CLaserSimulator::MaxPendingOutput);
    EXPECT_GT(laser.PendingOutputSize(), CLaserSimulator::MaxPendingOutput / 2);
}

TEST_F(LaserSimulatorTest, DroppedLineLosesHalfLinesAndWaitingOutput)
{
    laser.options.answerDelayMs = 100;
    Ask("?CHK");
    // Together with the later "AT" this would form a valid ?STAT. The answer "AT ERR" therefore
    // proves that the half line was thrown away.
    laser.Feed("?ST", 3);
    laser.DropLine();
    EXPECT_EQ(After(200), "");
    laser.options.answerDelayMs = 0;
    EXPECT_EQ(Ask("AT"), "AT ERR\r");
}

TEST_F(LaserSimulatorTest, RestartAppliesTheStartupEntryAndSavedSettings)
{
    laser.options.adjustMs = 0;
    Ask("!BLL 10");
    Ask("!BLS");
    Ask("!BLR 20");
    Ask("!GAINX 100");
    Ask("/TIMR T0 AN XRN40 BF H00 M00 S00");
    Ask("/REMOTE+");
    // Comes last, because plain lines would be refused after it. That ?CHK is answered plain below
    // shows that the restart ended the mode.
    Ask("!CHK+");

    // Only saved values survive: L10 was stored by !BLS, while R20 came after it and the gain was
    // never stored, so both return to their defaults. Entry T0 is applied at startup although it
    // is marked AN, which gives level 40, a fixed beam and run mode.
    laser.Restart();
    EXPECT_FALSE(laser.remoteMode);
    EXPECT_EQ(Ask("?CHK"), "?CHK- ACK\r");
    EXPECT_EQ(Ask("?BL"), "?BL L10 R0 U255 O0 ACK\r");
    EXPECT_EQ(Ask("?GAIN"), "?GAIN X255 Y255 ACK\r");
    EXPECT_EQ(Ask("?LEV"), "?LEV L040 F ACK\r");
    EXPECT_EQ(ModeCode(), "RN");
}

// The room's temperature is where every part settles while the laser is off, so a warm room drives
// the temperature alarms as a real one would.
TEST(LaserSimulatorTemperatures, PartsSettleAtTheAmbientTemperatureWhileOff)
{
    CLaserSimulator laser;
    laser.options.ambientTemperature = 35.0;
    // One part starts above the room's temperature and must cool down to it. Five minutes in steps
    // of a second are enough to bring the three parts within 0.1 degrees.
    laser.nloTemperature = 60.0;
    for (int second = 0; second < 300; ++second)
        laser.Advance(1000);
    EXPECT_NEAR(laser.nloTemperature, 35.0, 0.1);
    EXPECT_NEAR(laser.diodeTemperature, 35.0, 0.1);
    EXPECT_NEAR(laser.heatsinkTemperature, 35.0, 0.1);
}
