/*
 * Computes where the dots and hands of an analog clock go, in pixels. FaceIn gives the centre and
 * radius that the other functions take, and both FaceDotAt and HandAt choose an angle and length
 * and leave the conversion to PointOnFace.
 */
#include "time/ClockFace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace varno {

namespace {

// Degrees to radians with pi taken as 3.1415, as the clock has always turned its hands.
constexpr double RadiansPerDegree = 3.1415 / 180;

} // namespace

ClockFace FaceIn(int left, int top, int right, int bottom)
{
    ClockFace face;
    face.cx = (left + right) / 2;
    face.cy = (top + bottom) / 2;
    face.radius = static_cast<float>(std::min(std::abs(face.cy - top), std::abs(face.cx - left)));
    return face;
}

FacePoint PointOnFace(const ClockFace& face, double degrees, double length)
{
    const double radians = degrees * RadiansPerDegree;
    // Screen y grows downward, so adding the cosine puts angle 0 at the bottom. The short pi
    // matters with truncation: at length 100, 90 degrees gives an x offset of 99, not 100.
    return {face.cx + static_cast<int>(std::trunc(std::sin(radians) * length)),
            face.cy + static_cast<int>(std::trunc(std::cos(radians) * length))};
}

FaceDot FaceDotAt(const ClockFace& face, int index)
{
    const int degrees = index * 6;
    return {PointOnFace(face, degrees, face.radius), degrees % 30 == 0 ? 2 : 1};
}

HandLine HandAt(const ClockFace& face, ClockHand hand, int hour, int minute, int second)
{
    float angle = 0;
    float length = face.radius;
    int width = 1;
    switch (hand) {
    case HourHand:
        // 3:30 gives 180 - 90 - 15 = 75. Hour 15 gives -285, practically the same direction, so
        // 24-hour values need no reduction.
        angle = 180.0f - 30.0f * static_cast<float>(hour) - 0.5f * static_cast<float>(minute);
        length = face.radius - 30;
        width = 4;
        break;
    case MinuteHand:
        angle = 180.0f - 6.0f * static_cast<float>(minute);
        length = face.radius - 15;
        width = 5;
        break;
    case SecondHand:
    case ClockHandCount:
        angle = 180.0f - 6.0f * static_cast<float>(second);
        break;
    }
    return {PointOnFace(face, angle, length), width, angle};
}

} // namespace varno
