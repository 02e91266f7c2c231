/*
 * Pins the conversions between the pages' percent values, -100 to 100, and the laser's numbers,
 * together with the reading of the replies that carry those numbers. Edges span 0 to 255, are
 * rounded and run against the percent values; gains span -255 to 255, are cut towards zero and
 * keep their sign. The reply readers yield laser values already clamped to these ranges, and the
 * page conversions then turn them into percent.
 */
#include "laser/GeometryValues.h"
#include "laser/GeometryReply.h"

#include <gtest/gtest.h>

using namespace varno;

// Page edge values to laser values with both factor roundings. The single-precision factor is just
// below 1.275, so wherever (v + 100) * 1.275 + 0.5 is a whole number it falls one short.
TEST(GeometryValues, EdgeToLaserWithBothScales)
{
    // The laser value is 255 less the rounded product. For -80, 20 * 1.275 + 0.5 is 26 and gives
    // 229, while the slightly smaller factor stops at 25 and gives 230.
    struct Case
    {
        int page;
        int doublePrecision; // beam stop window
        int singlePrecision; // scan-fail window
    } cases[] = {
        {-100, 255, 255}, {-80, 229, 230}, {-40, 178, 179}, {0, 128, 128}, {20, 102, 102},
        {40, 76, 77},     {50, 64, 64},    {80, 26, 26},    {100, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EdgeLaserValue(c.page, DoublePrecisionEdgeScale), c.doublePrecision) << c.page;
        EXPECT_EQ(EdgeLaserValue(c.page, SinglePrecisionEdgeScale), c.singlePrecision) << c.page;
    }
    // Runs over all 201 page values, so a changed factor or rounding that moves a value missing
    // from the table above still shows up.
    int differing = 0;
    for (int page = PageValueMin; page <= PageValueMax; ++page)
        differing +=
            EdgeLaserValue(page, DoublePrecisionEdgeScale) != EdgeLaserValue(page, SinglePrecisionEdgeScale);
    EXPECT_EQ(differing, 3) << "only -80, -40 and 40 differ";
}

// The trip back works because neighbouring percent values lie 1.275 laser units apart and so never
// share one. The single-precision 230 for -80 returns as 25 / 1.275 = 19.6, rounded to 20, less
// 100 = -80.
TEST(GeometryValues, EdgeToPageAndEveryPageValueSurvivesTheRoundTrip)
{
    for (const EdgeScale* scale : {&DoublePrecisionEdgeScale, &SinglePrecisionEdgeScale}) {
        EXPECT_EQ(EdgePageValue(255, *scale), -100);
        EXPECT_EQ(EdgePageValue(128, *scale), 0);
        EXPECT_EQ(EdgePageValue(0, *scale), 100);
        for (int page = PageValueMin; page <= PageValueMax; ++page)
            EXPECT_EQ(EdgePageValue(EdgeLaserValue(page, *scale), *scale), page);
    }
    // In this direction the two factors agree for each laser value, so a reply reads the same with
    // either scale.
    for (int laser = EdgeLaserMin; laser <= EdgeLaserMax; ++laser)
        EXPECT_EQ(EdgePageValue(laser, DoublePrecisionEdgeScale),
                  EdgePageValue(laser, SinglePrecisionEdgeScale))
            << laser;
}

// Edges run in opposite directions, so a percent value above the range becomes 0 and a laser value
// above it -100. Gains keep their direction.
TEST(GeometryValues, OutOfRangeValuesTakeTheNearestBorder)
{
    EXPECT_EQ(EdgeLaserValue(150, DoublePrecisionEdgeScale), 0);
    EXPECT_EQ(EdgeLaserValue(-2000000000, SinglePrecisionEdgeScale), 255);
    EXPECT_EQ(EdgePageValue(300, DoublePrecisionEdgeScale), -100);
    EXPECT_EQ(EdgePageValue(-5, SinglePrecisionEdgeScale), 100);
    EXPECT_EQ(GainPageValue(1000), 100);
    EXPECT_EQ(GainPageValue(-2000000000), -100);
}

TEST(GeometryValues, GainsBothWays)
{
    // The product is taken in double precision: in single precision 50 and 10 would round up to
    // 127.5 and 25.5 and print as 128 and 26.
    struct ToLaser
    {
        int page;
        const char* typed;
        const char* dragged;
    } toLaser[] = {
        {100, "!GAINX 255", "!GAINX 255"}, {50, "!GAINX 127", "!GAINX 127"},
        {10, "!GAINX  25", "!GAINX 25"},   {30, "!GAINX  76", "!GAINX 76"},
        {99, "!GAINX 252", "!GAINX 252"},  {0, "!GAINX   0", "!GAINX  0"},
        {-10, "!GAINX -25", "!GAINX -25"}, {-100, "!GAINX -255", "!GAINX -255"},
    };
    for (const ToLaser& c : toLaser) {
        EXPECT_EQ(GainCommand("!GAINX", c.page, GainEntry::Typed), c.typed) << c.page;
        EXPECT_EQ(GainCommand("!GAINX", c.page, GainEntry::Dragged), c.dragged) << c.page;
    }
    EXPECT_EQ(GainCommand("!GAINY", 10, GainEntry::Typed), "!GAINY  25");

    // Cutting both ways loses a step that edges keep: 99 goes out as 252 and comes back as 98,
    // since 252 / 2.55 is 98.8.
    struct ToPage
    {
        int laser;
        int page;
    } toPage[] = {{255, 100}, {254, 99}, {252, 98}, {128, 50},   {127, 49},
                  {1, 0},     {0, 0},    {-1, 0},   {-127, -49}, {-255, -100}};
    for (const ToPage& c : toPage)
        EXPECT_EQ(GainPageValue(c.laser), c.page) << c.laser;
}

// Edge numbers follow one blank without padding, unlike gains.
TEST(GeometryValues, EdgeCommands)
{
    EXPECT_EQ(EdgeCommand("!BLL", 102), "!BLL 102");
    EXPECT_EQ(EdgeCommand("!WDO", 0), "!WDO 0");
}

// Each row: what a "?BL"/"?WD" line yields, in the laser's order left, right, lower, upper.
TEST(GeometryReply, WindowReplies)
{
    // One character in front of each number is skipped whatever it is, so a7 reads as 7. With the
    // doubled blank, the second blank is that character; R2 is then no number and gives 0, and U3
    // lands in the third place.
    struct Case
    {
        const char* name;
        const char* line;
        const char* word;
        int count;
        int laser[4];
    } cases[] = {
        {"whole area", "?BL L255 R0 U255 O0 ACK", "?BL", 4, {255, 0, 255, 0}},
        {"right half", "?BL L128 R0 U255 O0 ACK", "?BL", 4, {128, 0, 255, 0}},
        {"scan-fail word", "?WD L10 R20 U30 O40 ACK", "?WD", 4, {10, 20, 30, 40}},
        {"echo after other text", "xx?WD L1 R2 U3 O4 ACK", "?WD", 4, {1, 2, 3, 4}},
        {"letters are not read", "?BL a7 b8 c9 d10 ACK", "?BL", 4, {7, 8, 9, 10}},
        {"last value needs its blank", "?BL L255 R0 U255 O0", "?BL", 3, {255, 0, 255, 0}},
        {"cut inside the second value", "?BL L255 R1", "?BL", 1, {255, 0, 0, 0}},
        {"nothing after the word", "?BL", "?BL", 0, {0, 0, 0, 0}},
        {"other word", "?WD L1 R2 U3 O4 ACK", "?BL", 0, {0, 0, 0, 0}},
        {"value with trailing letters", "?BL L12x R0 U255 O0 ACK", "?BL", 4, {12, 0, 255, 0}},
        {"out of range is clamped", "?BL L999 R-5 U99999999999999999999 O0 ACK", "?BL", 4, {255, 0, 255, 0}},
        {"a doubled blank shifts the letters", "?BL L1  R2 U3 ACK", "?BL", 3, {1, 0, 3, 0}},
    };
    for (const Case& c : cases) {
        const WindowReply reply = ReadWindowReply(c.line, c.word);
        EXPECT_EQ(reply.count, c.count) << c.name;
        for (int place = 0; place < reply.count; ++place)
            EXPECT_EQ(reply.laser[place], c.laser[place]) << c.name << " place " << place;
    }
}

TEST(GeometryReply, GainReplies)
{
    // x and y are checked even where their flag is false, so an unread gain has to stay 0. X25
    // without a blank after it is not taken, as it could be the start of X255.
    struct Case
    {
        const char* name;
        const char* line;
        bool hasX;
        bool hasY;
        int x;
        int y;
    } cases[] = {
        {"both", "?GAIN X252 Y255 ACK", true, true, 252, 255},
        {"negative", "?GAIN X-255 Y-1 ACK", true, true, -255, -1},
        {"Y without its blank", "?GAIN X255 Y128", true, false, 255, 0},
        {"cut inside X", "?GAIN X25", false, false, 0, 0},
        {"no gain word", "?BL L1 R2 U3 O4 ACK", false, false, 0, 0},
        {"clamped", "?GAIN X300 Y-300 ACK", true, true, 255, -255},
    };
    for (const Case& c : cases) {
        const GainReply reply = ReadGainReply(c.line);
        EXPECT_EQ(reply.hasX, c.hasX) << c.name;
        EXPECT_EQ(reply.hasY, c.hasY) << c.name;
        EXPECT_EQ(reply.x, c.x) << c.name;
        EXPECT_EQ(reply.y, c.y) << c.name;
    }
    const GainReply pinned = ReadGainReply("?GAIN X252 Y255 ACK");
    EXPECT_EQ(GainPageValue(pinned.x), 98);
    EXPECT_EQ(GainPageValue(pinned.y), 100);
}
