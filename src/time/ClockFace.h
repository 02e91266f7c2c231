#pragma once

// The analog clock's geometry: a face of 60 dots and three hands drawn from the centre. Angles are in
// degrees, 0 pointing down, 90 right, 180 up, so a hand turns clockwise as its angle falls.
namespace varno {

struct FacePoint
{
    int x = 0;
    int y = 0;
};

struct ClockFace
{
    int cx = 0;
    int cy = 0;
    float radius = 0;
};

// The face in a client rectangle whose right and bottom edges lie just outside it: the centre, and
// as radius the shorter half, so the face touches the nearer pair of edges.
ClockFace FaceIn(int left, int top, int right, int bottom);

// The point at an angle and a distance from the centre, each offset truncated toward zero.
FacePoint PointOnFace(const ClockFace& face, double degrees, double length);

inline constexpr int FaceDotCount = 60;

struct FaceDot
{
    FacePoint centre;
    int halfSize = 1; // 2 for the twelve hour marks
};

// Dot 0 at the bottom, then every 6 degrees.
FaceDot FaceDotAt(const ClockFace& face, int index);

// In drawing order.
enum ClockHand
{
    SecondHand,
    MinuteHand,
    HourHand,
    ClockHandCount
};

struct HandLine
{
    FacePoint end; // the line runs from the centre to here
    int width = 1; // pen width in pixels
    float angle = 0;
};

// The hour hand turns twice a day and moves on with the minutes; the others step with their unit.
HandLine HandAt(const ClockFace& face, ClockHand hand, int hour, int minute, int second);

} // namespace varno
