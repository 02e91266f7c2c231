#include "widgets/ImageButton.h"

#include "resources/ResourceImages.h"

#include <QMouseEvent>
#include <QPainter>

CImageButton::CImageButton(QWidget* parent, int controlId) : QWidget(parent)
{
    setProperty("controlId", controlId);
}

int CImageButton::SetImage(const QImage& image, int index, const QColor& keyColor)
{
    if (index < 0 || index >= ImageCount)
        return -1;
    images[index] = image.convertToFormat(QImage::Format_ARGB32);
    keyColors[index] = keyColor;
    ++count;
    update();
    return count;
}

int CImageButton::SetImage(int bitmapId, int index, const QColor& keyColor)
{
    return SetImage(VarnoResources::Bitmap(bitmapId), index, keyColor);
}

void CImageButton::SetState(int index)
{
    if (index < 0 || index >= ImageCount)
        return;
    state = index;
    repaint();
}

QImage CImageButton::ComposedImage() const
{
    const QImage& image = images[state];
    if (image.isNull())
        return {};
    // Key-coloured pixels take the button face, so the picture sits on the window like a cut-out.
    QImage composed = image.copy();
    const QRgb key = keyColors[state].rgb() & 0xffffff;
    const QRgb face = palette().color(QPalette::Button).rgb();
    for (int y = 0; y < composed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(composed.scanLine(y));
        for (int x = 0; x < composed.width(); ++x) {
            if ((line[x] & 0xffffff) == key || qAlpha(line[x]) == 0)
                line[x] = face;
        }
    }
    return composed;
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage composed = ComposedImage();
    if (composed.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Button));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), composed);
}

void CImageButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Qt grabs the mouse for the pressed widget, so the release comes back here.
    state = 1;
    repaint();
    event->accept();
}

void CImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    state = 0;
    repaint();
    event->accept();
    // A press dragged off the button before its release is taken back, as with any push button.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}
