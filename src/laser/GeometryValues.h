#pragma once

#include <string>
#include <string_view>

// Page values are what the geometry pages show: edges and gains from -100 to 100. Laser values are
// what the laser takes and reports: edges from 0 to 255 running the opposite way (page -100 is 255),
// gains from -255 to 255.
namespace varno {

inline constexpr int PageValueMin = -100;
inline constexpr int PageValueMax = 100;
inline constexpr int EdgeLaserMin = 0;
inline constexpr int EdgeLaserMax = 255;
inline constexpr int GainLaserMin = -255;
inline constexpr int GainLaserMax = 255;

// The two factors between page and laser edge values. The beam stop and scan-fail windows use the
// same formulas with differently rounded factors, and the laser's stored windows were set with them,
// so each keeps its own: the results differ at -80, -40 and 40.
struct EdgeScale
{
    double toLaser; // 255 / 200
    double toPage;  // 200 / 255
};

// Beam stop window: both factors in double precision.
inline constexpr EdgeScale DoublePrecisionEdgeScale{1.275, 0.7843137254901962};
// Scan-fail window: both factors rounded to single precision (1.275f is 1.27499997615814...); the
// arithmetic itself stays double.
inline constexpr EdgeScale SinglePrecisionEdgeScale{1.275f, 0.78431374f};

// 255 - truncate((page + 100) * toLaser + 0.5). The page value is taken within -100..100.
int EdgeLaserValue(int pageValue, const EdgeScale& scale);
// truncate((255 - laser) * toPage + 0.5) - 100. A laser value outside 0..255 (noise on the line) is
// taken as the nearest border.
int EdgePageValue(int laserValue, const EdgeScale& scale);

// "!BLL 102": the command word, a blank and the laser value.
std::string EdgeCommand(std::string_view word, int laserValue);

// The gain command's number is printed with a minimum width: three characters when the operator
// typed the gain, two when the window was dragged in the picture. The laser reads both.
enum class GainEntry
{
    Typed,
    Dragged,
};

// page * 2.55f (single-precision factor, double arithmetic), the page value taken within -100..100.
double GainLaserValue(int pageValue);
// truncate(laser * 0.39215687f): cut toward zero, not rounded, so 252 reads as 98. A laser value
// outside -255..255 is taken as the nearest border.
int GainPageValue(int laserValue);
// "!GAINX  25" (typed 10) or "!GAINX 25" (dragged to 10): the word, a blank and the laser value
// without decimals, at least three (typed) or two (dragged) characters wide.
std::string GainCommand(std::string_view word, int pageValue, GainEntry entry);

} // namespace varno
