/*
 * Holds a CGroupFrame against a plain QGroupBox by grabbing both into images and comparing them
 * pixel by pixel. The two get the same title and size and must match before anything changes. Then
 * both take the same change and are compared again, step after step. The changes add up: the font
 * step is compared with the new size, title and palette still in force.
 */
#include "widgets/GroupFrame.h"

#include <QGroupBox>
#include <QImage>
#include <QPalette>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Equal up to one step a channel: the frame's translucent pixels pass once more through a pixmap.
bool LookAlike(const QImage& first, const QImage& second)
{
    if (first.size() != second.size())
        return false;
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // A red of 120 against 121 passes; 120 against 122 in a single channel, alpha
            // included, fails the whole image.
            if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
                std::abs(qBlue(p) - qBlue(q)) > 1 || std::abs(qAlpha(p) - qAlpha(q)) > 1)
                return false;
        }
    }
    return true;
}

} // namespace

// The copy looks as the group box the style draws, also after what the style draws from has changed.
TEST(GroupFrame, LooksAsAGroupBoxAfterEachChange)
{
    QGroupBox plain(QStringLiteral("Laserstatus"));
    CGroupFrame copied(QStringLiteral("Laserstatus"), nullptr);
    const auto same = [&] { return LookAlike(plain.grab().toImage(), copied.grab().toImage()); };
    plain.resize(200, 120);
    copied.resize(200, 120);
    // Stops here when the starting looks differ, since a later mismatch would then say nothing
    // about the change it names.
    ASSERT_TRUE(same());

    const struct
    {
        const char* change;
        std::function<void(QGroupBox&)> apply;
    } changes[] = {
        {"size", [](QGroupBox& box) { box.resize(240, 90); }},
        {"title", [](QGroupBox& box) { box.setTitle(QStringLiteral("Operation Hours")); }},
        {"palette",
         [](QGroupBox& box) {
             QPalette palette = box.palette();
             palette.setColor(QPalette::Window, Qt::darkCyan);
             palette.setColor(QPalette::WindowText, Qt::yellow);
             box.setPalette(palette);
         }},
        {"font",
         [](QGroupBox& box) {
             QFont font = box.font();
             font.setPointSize(font.pointSize() + 4);
             box.setFont(font);
         }},
        {"enabled", [](QGroupBox& box) { box.setEnabled(false); }},
    };
    for (const auto& c : changes) {
        c.apply(plain);
        c.apply(copied);
        EXPECT_TRUE(same()) << c.change;
    }
}
