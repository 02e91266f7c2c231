#include "clock/AnalogClock.h"
#include "time/ClockFace.h"

#include <gtest/gtest.h>

#include <QImage>

// The dots came out mid-grey: smoothed ellipses two and four pixels wide are blurs, not black
// outlines around a white fill.
TEST(AnalogClock, DotsAndHourMarksAreCrispBlackOutlinesWithWhiteFill)
{
    CAnalogClock clock;
    clock.resize(160, 150);
    clock.SetTime(CDateTime::FromParts(2003, 9, 8, 0, 0, 0));
    const QImage picture = clock.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = clock.palette().color(QPalette::Window).rgb();
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);

    const varno::ClockFace face = varno::FaceIn(0, 0, clock.width(), clock.height());
    for (int index = 0; index < varno::FaceDotCount; ++index) {
        // At midnight every hand points up, across dot 30.
        if (index == 30)
            continue;
        const varno::FaceDot dot = varno::FaceDotAt(face, index);
        const int size = 2 * dot.halfSize;
        for (int row = 0; row < size; ++row) {
            for (int column = 0; column < size; ++column) {
                const QPoint at(dot.centre.x - dot.halfSize + column, dot.centre.y - dot.halfSize + row);
                // The face touches the nearer edges, so half of the dot there lies outside.
                if (!picture.rect().contains(at))
                    continue;
                const QRgb pixel = picture.pixel(at);
                const bool edge = row == 0 || column == 0 || row == size - 1 || column == size - 1;
                const bool corner = (row == 0 || row == size - 1) && (column == 0 || column == size - 1);
                QRgb expected = edge ? black : white;
                if (size > 2 && corner)
                    expected = background;
                EXPECT_EQ(pixel, expected) << "dot " << index << " pixel " << column << "," << row;
            }
        }
    }
}
