/*
 * Keeps coloured text readable on a face whose colour comes from the palette. ContrastRatio
 * compares two colours by luminance; InkOnFace and InkAtLeast use it to move an ink towards the
 * face's text colour in small steps, stopping at the first mix that contrasts enough. The palette
 * versions only pick the pair of colours.
 */
#include "widgets/PaletteInk.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// What ordinary text needs against its background to be read comfortably.
constexpr double TextContrast = 4.5;
constexpr int MixSteps = 20;

// Undoes the sRGB curve for a channel in 0..1, because the luminance weights apply to linear
// light.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour)
{
    return 0.2126 * Linear(colour.redF()) + 0.7152 * Linear(colour.greenF()) +
           0.0722 * Linear(colour.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double share)
{
    const auto channel = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

double ContrastRatio(const QColor& first, const QColor& second)
{
    const double a = Luminance(first);
    const double b = Luminance(second);
    // Black and white give 1.05 / 0.05 = 21, equal colours 1, in either order.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor InkOnFace(const QColor& ink, const QColor& face, const QColor& faceText)
{
    if (ink.rgb() == QColor(Qt::black).rgb())
        return faceText;
    const bool darkFace = Luminance(faceText) > Luminance(face);
    if (!darkFace)
        return ink;
    // Asks no more than the ink achieves on white: pure red reaches about 4.0 there, so 4.0 is
    // wanted, not 4.5.
    const double wanted = std::min(ContrastRatio(ink, Qt::white), TextContrast);
    for (int step = 0; step <= MixSteps; ++step) {
        const QColor mixed = Mix(ink, faceText, static_cast<double>(step) / MixSteps);
        if (ContrastRatio(mixed, face) >= wanted)
            return mixed;
    }
    return faceText;
}

QColor InkAtLeast(const QColor& ink, const QColor& face, const QColor& faceText, double minimum)
{
    // Step 0 tests the ink itself, so one that already passes keeps its colour.
    for (int step = 0; step <= MixSteps; ++step) {
        const QColor mixed = Mix(ink, faceText, static_cast<double>(step) / MixSteps);
        if (ContrastRatio(mixed, face) >= minimum)
            return mixed;
    }
    return faceText;
}

QColor InkOnButtonFace(const QColor& ink, const QPalette& palette)
{
    return InkOnFace(ink, palette.color(QPalette::Button), palette.color(QPalette::ButtonText));
}

QColor InkOnWindow(const QColor& ink, const QPalette& palette)
{
    return InkOnFace(ink, palette.color(QPalette::Window), palette.color(QPalette::WindowText));
}
