/*
 * Checks the geometry of an analogue clock face: centre and radius from a rectangle, then hands
 * and edge dots placed on that face. Angles are in degrees from straight down, with 90 to the
 * right and 180 up, so y grows with the cosine as it does on screen. Hands and dots share this
 * convention and the truncation of their offsets to whole pixels.
 */
#include "time/ClockFace.h"

#include <gtest/gtest.h>

using namespace varno;

TEST(ClockFace, RadiusIsHalfTheShorterSide)
{
    const struct
    {
        const char* name;
        int right, bottom;
        int cx, cy;
        // Halving drops the fraction although the radius is a float: a height of 101 gives 50, not
        // 50.5.
        float radius;
    } cases[] = {
        {"wider than high", 200, 100, 100, 50, 50},
        {"higher than wide", 100, 200, 50, 100, 50},
        {"odd sizes truncate", 201, 101, 100, 50, 50},
        {"square", 160, 160, 80, 80, 80},
    };
    for (const auto& c : cases) {
        const ClockFace face = FaceIn(0, 0, c.right, c.bottom);
        EXPECT_EQ(face.cx, c.cx) << c.name;
        EXPECT_EQ(face.cy, c.cy) << c.name;
        EXPECT_EQ(face.radius, c.radius) << c.name;
    }
}

// A 200 x 100 face: centre (100, 50), radius 50; hands 20 (hour), 35 (minute) and 50 (second) long.
// With pi taken as 3.1415 a hand pointing straight up falls just short of a whole pixel.
TEST(ClockFace, HandsPointByTheirAnglesWidthsAndLengths)
{
    const ClockFace face = FaceIn(0, 0, 200, 100);
    const struct
    {
        const char* name;
        int hour, minute, second;
        ClockHand hand;
        // A hand's angle falls as time passes. The hour hand's is 180 - 30 * hour - minute / 2 and
        // is not folded into one turn: 6:30 gives -15 and 15:00 gives -270.
        float angle;
        // The offset is cut toward zero before the centre is added. The second hand at midnight
        // reaches up 49.99..., cut to 49, so y is 50 - 49 = 1; straight down is exact, and the
        // minute hand ends at 50 + 35 = 85.
        int x, y;
        int width;
    } cases[] = {
        {"midnight: second up", 0, 0, 0, SecondHand, 180, 100, 1, 1},
        {"midnight: minute up", 0, 0, 0, MinuteHand, 180, 100, 16, 5},
        {"midnight: hour up", 0, 0, 0, HourHand, 180, 100, 31, 4},
        {"three o'clock: hour right", 3, 0, 0, HourHand, 90, 119, 50, 4},
        {"half past six: hour 15 degrees left of down", 6, 30, 0, HourHand, -15, 95, 69, 4},
        {"half past six: minute down", 6, 30, 0, MinuteHand, 0, 100, 85, 5},
        {"fifteen seconds: second right", 6, 30, 15, SecondHand, 90, 149, 50, 1},
        {"afternoon: hour makes a second turn", 15, 0, 0, HourHand, -270, 119, 50, 4},
    };
    for (const auto& c : cases) {
        const HandLine line = HandAt(face, c.hand, c.hour, c.minute, c.second);
        EXPECT_FLOAT_EQ(line.angle, c.angle) << c.name;
        EXPECT_EQ(line.end.x, c.x) << c.name;
        EXPECT_EQ(line.end.y, c.y) << c.name;
        EXPECT_EQ(line.width, c.width) << c.name;
    }
}

TEST(ClockFace, SixtyDotsWithLargerHourMarks)
{
    const ClockFace face = FaceIn(0, 0, 200, 100);
    const struct
    {
        const char* name;
        // Dots count from the bottom in steps of 6 degrees, against the clock's direction. Dot 1
        // lies 5.2 right and 49.7 down of the centre, cut to (105, 99).
        int index;
        int x, y;
        int halfSize;
    } cases[] = {
        {"bottom", 0, 100, 100, 2},
        {"one minute on", 1, 105, 99, 1},
        {"right", 15, 149, 50, 2},
        {"left", 45, 51, 50, 2},
    };
    for (const auto& c : cases) {
        const FaceDot dot = FaceDotAt(face, c.index);
        EXPECT_EQ(dot.centre.x, c.x) << c.name;
        EXPECT_EQ(dot.centre.y, c.y) << c.name;
        EXPECT_EQ(dot.halfSize, c.halfSize) << c.name;
    }
    // Every index is visited here, since the table samples only four of them.
    int hourMarks = 0;
    for (int i = 0; i < FaceDotCount; ++i)
        hourMarks += FaceDotAt(face, i).halfSize == 2 ? 1 : 0;
    EXPECT_EQ(hourMarks, 12);
}
