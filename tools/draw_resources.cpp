// Draws the program's pictures: application icon, the three lamp looks and the start logo.
// Run once after changing a picture; the PNG files are kept in src/resources/images.
//   varno-draw-resources <output folder>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// All coordinates are on a grid of 128 by 128 which the painter scales to the wanted size: at 16
// the factor is 0.125, and the border of 3 becomes 0.375 of a pixel.
QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the corners outside the rounded square are never
    // painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    QLinearGradient face(0, 0, 0, 128);
    face.setColorAt(0, QColor(30, 60, 110));
    face.setColorAt(1, QColor(10, 20, 45));
    p.setPen(QPen(QColor(200, 210, 225), 3));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 22, 22);
    // The beam leaving the aperture and fanning out.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 255, 90, 120));
    QPainterPath fan;
    fan.moveTo(26, 92);
    fan.lineTo(112, 30);
    fan.lineTo(112, 60);
    fan.closeSubpath();
    p.drawPath(fan);
    p.setPen(QPen(QColor(120, 255, 140), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 92), QPointF(112, 45));
    p.setPen(Qt::NoPen);
    QRadialGradient glow(QPointF(26, 92), 18);
    glow.setColorAt(0, QColor(255, 255, 255));
    glow.setColorAt(0.4, QColor(140, 255, 150));
    // The outer colour is fully transparent at 18, the radius of the circle below, so the glow
    // fades out without an edge.
    glow.setColorAt(1, QColor(60, 255, 90, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(26, 92), 18, 18);
    // At size 16 the letter would be 34 * 0.125, about 4 pixels high, and only blur the picture.
    if (size >= 32) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(34);
        p.setFont(font);
        p.setPen(QColor(235, 240, 250));
        p.drawText(QRectF(0, 6, 118, 50), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("V"));
    }
    return image;
}

// The lamp on a key-coloured square; the button draws the key colour as its face.
QImage DrawLamp(const QColor& key, const QColor& centre, const QColor& edge, bool pressed, bool glowing)
{
    const int size = 48;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(key);
    QPainter p(&image);
    // Smooth edges would mix the lamp with the key colour; such pixels no longer equal the key and
    // would stay as a pale rim on the button.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPointF middle = pressed ? QPointF(25, 25) : QPointF(24, 24);
    if (glowing) {
        // The largest disc comes first and each smaller one covers all but its rim. The third
        // number is blue, not opacity: it falls from 120 at radius 23 to 90 at radius 20.
        for (int r = 23; r > 19; --r) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(120, 255, 120 - (23 - r) * 10));
            p.drawEllipse(middle, r, r);
        }
    }
    // Bezel: darker when pressed, as if the lamp sank into the panel.
    p.setPen(QPen(pressed ? QColor(40, 40, 40) : QColor(90, 90, 90), 2));
    p.setBrush(pressed ? QColor(110, 110, 110) : QColor(170, 170, 170));
    p.drawEllipse(middle, 19, 19);
    // The bright centre lies up and to the left of the lens, as if lit from there. The far rim is
    // about 21 away from it, beyond the 18, and so has the plain edge colour.
    QRadialGradient lens(middle - QPointF(5, 5), 18);
    lens.setColorAt(0, centre);
    lens.setColorAt(1, edge);
    p.setPen(QPen(QColor(50, 50, 50), 1));
    p.setBrush(lens);
    p.drawEllipse(middle, 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, pressed ? 70 : 150));
    p.drawEllipse(middle - QPointF(5, 6), 4, 3);
    return image;
}

QImage DrawLogo()
{
    QImage image(356, 200, QImage::Format_RGB32);
    // No fill is needed before this, as the sky covers the whole image.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 200);
    sky.setColorAt(0, QColor(16, 28, 58));
    sky.setColorAt(1, QColor(4, 8, 20));
    p.fillRect(image.rect(), sky);
    // A fan of beams from the aperture at the lower left.
    const QPointF aperture(40, 170);
    const QColor beams[] = {QColor(255, 60, 60), QColor(255, 200, 40), QColor(70, 255, 100),
                            QColor(60, 170, 255)};
    for (int i = 0; i < 4; ++i) {
        QColor c = beams[i];
        c.setAlpha(170);
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        // The beams end on the right edge at heights 20, 48, 76 and 104.
        p.drawLine(aperture, QPointF(356, 20 + i * 28));
    }
    QRadialGradient glow(aperture, 30);
    glow.setColorAt(0, Qt::white);
    glow.setColorAt(0.5, QColor(255, 255, 200, 160));
    glow.setColorAt(1, QColor(255, 255, 200, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(aperture, 30, 30);
    // Drawn after the beams and the glow, so that it covers the left part of the glow and the
    // light seems to come out of its right end.
    p.setBrush(QColor(60, 70, 90));
    p.drawRoundedRect(QRectF(4, 156, 40, 28), 4, 4);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(64);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(title);
    p.setPen(QColor(240, 244, 255));
    p.drawText(QRectF(0, 26, 356, 80), Qt::AlignCenter, QStringLiteral("VARNO"));
    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setPixelSize(16);
    p.setFont(subtitle);
    p.setPen(QColor(170, 190, 225));
    p.drawText(QRectF(0, 96, 356, 24), Qt::AlignCenter,
               QStringLiteral("Laser Light Source  \u00b7  Control"));
    return image;
}

} // namespace

// Returns 0 when all pictures were written, 1 when at least one could not be saved and 2 for a
// wrong call. The output folder must exist, since saving does not create it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: varno-draw-resources <output folder>\n");
        return 2;
    }
    // Must come before the application object, which picks its platform plugin when it is built.
    // With "offscreen" no display is needed; the object itself is needed for drawing text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QColor nearWhite(254, 254, 254);
    bool ok = DrawIcon(128).save(out.filePath(QStringLiteral("icon-128.png")));
    // The save stands before "&& ok": the other way round, one failure would skip all pictures
    // after it.
    ok = DrawIcon(16).save(out.filePath(QStringLiteral("icon-16.png"))) && ok;
    ok = DrawLamp(nearWhite, QColor(200, 210, 200), QColor(110, 125, 110), false, false)
             .save(out.filePath(QStringLiteral("lamp-normal.png"))) &&
         ok;
    // The pressed lamp stands on pure white, the other two on 254, so each picture must be keyed
    // with its own colour.
    ok = DrawLamp(Qt::white, QColor(150, 160, 150), QColor(70, 80, 70), true, false)
             .save(out.filePath(QStringLiteral("lamp-pressed.png"))) &&
         ok;
    ok = DrawLamp(nearWhite, QColor(220, 255, 220), QColor(0, 190, 40), false, true)
             .save(out.filePath(QStringLiteral("lamp-active.png"))) &&
         ok;
    ok = DrawLogo().save(out.filePath(QStringLiteral("logo.png"))) && ok;
    return ok ? 0 : 1;
}
