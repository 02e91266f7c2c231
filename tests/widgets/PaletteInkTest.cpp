#include "widgets/PaletteInk.h"

#include <QPalette>

#include <gtest/gtest.h>

namespace {

const QColor LightFace(240, 240, 240);
const QColor DarkFace(53, 53, 53);
const QColor LightText(230, 230, 230);

} // namespace

TEST(PaletteInk, ContrastRatioRunsFromOneToTwentyOne)
{
    // The ends of the WCAG scale: (1 + 0.05) / (0 + 0.05) = 21 for white against black, and 1 for
    // a colour against itself.
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(DarkFace, DarkFace), 1.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::white, DarkFace), ContrastRatio(DarkFace, Qt::white));
}

// A light palette keeps every colour as drawn; only black, the text colour, comes from the palette.
TEST(PaletteInk, LightFaceKeepsTheProgramsColours)
{
    const QColor inks[] = {QColor(0, 0, 180), QColor(150, 150, 150), QColor(60, 60, 60), QColor(255, 100, 0)};
    for (const QColor& ink : inks)
        EXPECT_EQ(InkOnFace(ink, LightFace, Qt::black), ink) << ink.name().toStdString();
    EXPECT_EQ(InkOnFace(Qt::black, LightFace, Qt::black), QColor(Qt::black));
    EXPECT_EQ(InkOnFace(Qt::black, LightFace, QColor(20, 20, 40)), QColor(20, 20, 40));
}

TEST(PaletteInk, DarkFaceTurnsInkReadableAndKeepsDimTextDim)
{
    EXPECT_EQ(InkOnFace(Qt::black, DarkFace, LightText), LightText);

    const struct
    {
        const char* name;
        QColor ink;
        double atLeast;
        // 21 is no real upper limit, as only pure black against pure white reaches it; the bound
        // matters for the grey row, which must stay under 4.5.
        double below;
    } cases[] = {
        {"shown days, dark blue", QColor(0, 0, 180), 4.5, 21},
        {"calendar title, dark blue", QColor(0, 0, 160), 4.5, 21},
        {"hour hand, dark grey", QColor(60, 60, 60), 4.5, 21},
        // Grey on white is about 3 to 1, and so it stays: the days of other months look dimmer.
        {"neighbouring days, grey", QColor(150, 150, 150), 2.9, 4.5},
    };
    for (const auto& c : cases) {
        const QColor ink = InkOnFace(c.ink, DarkFace, LightText);
        const double contrast = ContrastRatio(ink, DarkFace);
        EXPECT_GE(contrast, c.atLeast) << c.name;
        EXPECT_LT(contrast, c.below) << c.name;
    }
    // Blue stays blue, only lighter.
    const QColor blue = InkOnFace(QColor(0, 0, 180), DarkFace, LightText);
    // The margin rules out a plain fall back to the text colour: LightText has blue 230 and red
    // 230, and 230 > 250 fails.
    EXPECT_GT(blue.blue(), blue.red() + 20);
}

TEST(PaletteInk, ButtonFaceAndWindowTakeTheirOwnRoles)
{
    QPalette palette;
    palette.setColor(QPalette::Button, DarkFace);
    palette.setColor(QPalette::ButtonText, LightText);
    palette.setColor(QPalette::Window, LightFace);
    palette.setColor(QPalette::WindowText, Qt::black);
    // The button is dark and the window light in one palette, so the same black gives two results;
    // mixed-up roles would show here.
    EXPECT_EQ(InkOnButtonFace(Qt::black, palette), LightText);
    EXPECT_EQ(InkOnWindow(Qt::black, palette), QColor(Qt::black));
    EXPECT_EQ(InkOnWindow(QColor(60, 60, 60), palette), QColor(60, 60, 60));
}

// The calendar's days: the other months' grey was 2.6 to 1 on a light face and 3.8 on a dark one.
TEST(PaletteInk, InkAtLeastReachesItsContrastOnLightAndDarkFacesAndKeepsInkThatDoes)
{
    const QColor grey(150, 150, 150);
    const QColor blue(0, 0, 180);
    const struct
    {
        const char* name;
        QColor ink;
        QColor face;
        QColor faceText;
        double minimum;
    } cases[] = {
        {"grey on a light face", grey, LightFace, Qt::black, 5.5},
        {"grey on a dark face", grey, DarkFace, LightText, 5.5},
        {"blue on a dark face", blue, DarkFace, LightText, 7.0},
        {"blue on a light face, already enough", blue, LightFace, Qt::black, 7.0},
    };
    for (const auto& c : cases) {
        const QColor ink = InkAtLeast(c.ink, c.face, c.faceText, c.minimum);
        EXPECT_GE(ContrastRatio(ink, c.face), c.minimum) << c.name;
        if (ContrastRatio(c.ink, c.face) >= c.minimum) {
            EXPECT_EQ(ink, c.ink) << c.name;
        }
    }
    // Grey stays dimmer than the blue days beside it on the dark face.
    EXPECT_LT(ContrastRatio(InkAtLeast(grey, DarkFace, LightText, 5.5), DarkFace),
              ContrastRatio(InkAtLeast(blue, DarkFace, LightText, 7.0), DarkFace));
}
