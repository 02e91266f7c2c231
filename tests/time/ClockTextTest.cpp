/*
 * Checks the text side of the clock: reading the laser's replies, forming the commands that set
 * its date and time, and reading a time someone typed. A reply is first sorted into a kind, and
 * that kind decides which numbers are filled. Out-of-range numbers are treated differently on the
 * two reading paths: replies pass them on as they stand, while typed parts become zero.
 */
#include "time/ClockText.h"

#include <gtest/gtest.h>

using namespace varno;

// The order of the rules matters because the words overlap. "/DATE 08 09 2003 ACK" also contains
// DATE, so the acknowledgement has to be recognised before the plain date reply, and a line with
// both DATE and TIME counts as a date wherever the words stand. Without ACK the line has no kind
// at all.
TEST(ClockReply, FirstRuleThatAppliesDecidesAndFieldsFollowTheirLetters)
{
    using Kind = ClockReplyKind;
    const struct
    {
        const char* name;
        const char* line;
        Kind kind;
        int first, second, third; // day, month, year or hour, minute, second
    } cases[] = {
        {"date reply", "DATE D08 M09 Y2003 ACK", Kind::Date, 8, 9, 2003},
        {"time reply", "TIME H23 M58 S59 ACK", Kind::Time, 23, 58, 59},
        {"date and time in one line read as a date", "DATE D08 M09 Y2003 TIME H23 M58 S59 ACK", Kind::Date, 8,
         9, 2003},
        {"time before date still a date", "TIME H23 M58 S59 DATE D08 M09 Y2003 ACK", Kind::Date, 8, 9, 2003},
        {"set-date acknowledgement", "/DATE 08 09 2003 ACK", Kind::DateAcknowledged, 0, 0, 0},
        {"set-time acknowledgement", "/TIME 23 58 59 ACK", Kind::TimeAcknowledged, 0, 0, 0},
        {"no ACK", "DATE D08 M09 Y2003", Kind::None, 0, 0, 0},
        {"refused set command", "/DATE 08 09 2003 ERR", Kind::None, 0, 0, 0},
        {"neither date nor time", "?STAT ACK", Kind::None, 0, 0, 0},
        {"lower case is not the word", "date D08 M09 Y2003 ACK", Kind::None, 0, 0, 0},
        {"single-digit day before a blank", "DATE D8 M09 Y2003 ACK", Kind::Date, 8, 9, 2003},
        {"year 999", "DATE D31 M12 Y999 ACK", Kind::Date, 31, 12, 999},
        {"word in the middle of the line", "xx DATE D01 M02 Y2004 ACK", Kind::Date, 1, 2, 2004},
        {"missing day: month searched from the start", "DATE M09 Y2003 ACK", Kind::Date, 0, 9, 2003},
        {"letters only searched forward", "DATE D08 Y2003 M09 ACK", Kind::Date, 8, 9, 0},
        {"time without H takes the M of TIME", "TIME M30 S15 ACK", Kind::Time, 0, 0, 15},
        {"time without H and S", "TIME M30 ACK", Kind::Time, 0, 0, 0},
        {"numbers unchecked", "TIME H25 M-1 S99 ACK", Kind::Time, 25, -1, 99},
        {"letter at the end of the line", "DATE ACK D", Kind::Date, 0, 0, 0},
        {"blank before the digits", "DATE D 8 M 9 Y 2003 ACK", Kind::Date, 8, 9, 200},
    };
    for (const auto& c : cases) {
        // Each letter is searched for after the one found before it, so in "D08 Y2003 M09" no Y is
        // left after the M and the year stays 0. The number is read from a field of fixed width,
        // two characters or four for the year: "Y 2003" yields " 200", hence 200.
        const ClockReply r = ReadClockReply(c.line);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        // Kinds other than Time are compared through the date fields, which for acknowledgements
        // and unrecognised lines must have stayed 0.
        if (c.kind == Kind::Time) {
            EXPECT_EQ(r.hour, c.first) << c.name;
            EXPECT_EQ(r.minute, c.second) << c.name;
            EXPECT_EQ(r.second, c.third) << c.name;
        } else {
            EXPECT_EQ(r.day, c.first) << c.name;
            EXPECT_EQ(r.month, c.second) << c.name;
            EXPECT_EQ(r.year, c.third) << c.name;
        }
    }
}

TEST(ClockText, CommandsAndTextsPadAsTheLaserAndTheStripExpect)
{
    const struct
    {
        const char* name;
        CDateTime value;
        // The command has day, month and year in that order, the year filled to four places with
        // blanks: year 999 gives two blanks in a row. The date text starts with the year and fills
        // it with zeros.
        const char* setDate;
        const char* setTime;
        const char* dateText;
        const char* timeText;
    } cases[] = {
        {"ordinary", CDateTime::FromParts(2003, 9, 8, 23, 58, 59), "/DATE 08 09 2003", "/TIME 23 58 59",
         "2003/09/08", "23:58:59"},
        {"midnight", CDateTime::FromParts(2004, 2, 29), "/DATE 29 02 2004", "/TIME 00 00 00", "2004/02/29",
         "00:00:00"},
        {"year below 1000 padded with blanks", CDateTime::FromParts(999, 12, 31, 1, 2, 3), "/DATE 31 12  999",
         "/TIME 01 02 03", "0999/12/31", "01:02:03"},
        {"year 1", CDateTime::FromParts(1, 1, 1), "/DATE 01 01    1", "/TIME 00 00 00", "0001/01/01",
         "00:00:00"},
        {"invalid forms nothing", CDateTime::Invalid(), "", "", "", ""},
    };
    // An invalid date and time gives four empty strings, so a caller can tell from the empty
    // command that there is nothing to send.
    for (const auto& c : cases) {
        EXPECT_EQ(SetDateCommand(c.value), c.setDate) << c.name;
        EXPECT_EQ(SetTimeCommand(c.value), c.setTime) << c.name;
        EXPECT_EQ(DateText(c.value), c.dateText) << c.name;
        EXPECT_EQ(TimeText(c.value), c.timeText) << c.name;
    }
}

TEST(ClockText, TypedTimeReadsPartsByColonsAndZeroesWhatIsOutOfRange)
{
    const struct
    {
        const char* name;
        const char* text;
        // The highest hour accepted, which depends on the caller: with 24 the text "24:00:00"
        // keeps its hour, with 23 the hour becomes 0.
        int highestHour;
        int hour, minute, second;
    } cases[] = {
        {"full", "23:58:59", 23, 23, 58, 59},
        {"short parts", "7:5", 23, 7, 5, 0},
        {"no colon", "9", 23, 9, 0, 0},
        {"empty", "", 23, 0, 0, 0},
        {"hour 24 in the dialog", "24:00:00", 23, 0, 0, 0},
        {"hour 24 where accepted", "24:00:00", 24, 24, 0, 0},
        {"hour 25 where 24 is accepted", "25:00:00", 24, 0, 0, 0},
        {"minute 75", "12:75", 23, 12, 0, 0},
        {"minute 60 keeps the second", "12:60:10", 23, 12, 0, 10},
        {"negative hour", "-1:30", 23, 0, 30, 0},
        {"blanks before digits", " 7: 5: 9", 23, 7, 5, 9},
        {"letters", "a:b:c", 23, 0, 0, 0},
        {"trailing garbage", "10x:20y:30z", 23, 10, 20, 30},
        {"third colon ends the second", "1:2:3:4", 23, 1, 2, 3},
        {"empty hour", ":15:20", 23, 0, 15, 20},
    };
    for (const auto& c : cases) {
        // Each part is judged alone, so "12:60:10" loses only its minute and becomes 12:00:10.
        // Digits are read up to the first other character, which makes "10x" a 10 and "a" a 0; a
        // missing part is 0 as well.
        const TimeOfDay t = ReadTimeText(c.text, c.highestHour);
        EXPECT_EQ(t.hour, c.hour) << c.name;
        EXPECT_EQ(t.minute, c.minute) << c.name;
        EXPECT_EQ(t.second, c.second) << c.name;
    }
}
