#include "widgets/ImageButton.h"

#include "resources/ResourceImages.h"
#include "widgets/Accessibility.h"
#include "widgets/PaletteInk.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CImageButton::CImageButton(QWidget* parent, int controlId) : QWidget(parent)
{
    setProperty("controlId", controlId);
    // Tab reaches it; a mouse click does not take the focus, so the mouse user's picture stays as it was.
    setFocusPolicy(Qt::TabFocus);
    VarnoAccessibility::Install();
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
    ShowState(index);
}

void CImageButton::ShowState(int index)
{
    const int previous = state;
    if (index == previous)
        return;
    state = index;
    // Painted with the next event loop pass: several changes within one reply are drawn once.
    update();
    // A lamp may go out and on again within one reply: it is announced once the reply is shown, and
    // only when it really went on or off.
    if ((previous == ActiveState) != (state == ActiveState) && !checkedAnnouncementDue) {
        checkedAnnouncementDue = true;
        QMetaObject::invokeMethod(this, &CImageButton::AnnounceChecked, Qt::QueuedConnection);
    }
}

void CImageButton::AnnounceChecked()
{
    checkedAnnouncementDue = false;
    const bool checked = state == ActiveState;
    if (checked == announcedChecked)
        return;
    announcedChecked = checked;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void CImageButton::Click()
{
    spaceHeld = false;
    ShowState(NormalState);
    emit clicked();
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
    if (composed.isNull())
        painter.fillRect(rect(), palette().color(QPalette::Button));
    else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), composed);
    }
    if (hasFocus()) {
        // The styles' focus marks are faint against the face (under 2 to 1): a dotted frame in the
        // face's text colour, or the highlight where that stands out as well, is seen on any theme.
        const QColor face = palette().color(QPalette::Button);
        const QColor highlight = palette().color(QPalette::Highlight);
        const QColor ink = ContrastRatio(highlight, face) >= FocusFrameContrast
                               ? highlight
                               : palette().color(QPalette::ButtonText);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setPen(QPen(ink, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void CImageButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Qt grabs the mouse for the pressed widget, so the release comes back here.
    ShowState(PressedState);
    event->accept();
}

void CImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // A press dragged off the button before its release is taken back, as with any push button.
    if (rect().contains(event->position().toPoint()))
        Click();
    else
        ShowState(NormalState);
}

// Space presses and its release clicks, as on a push button; Enter clicks at once.
void CImageButton::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        if (!event->isAutoRepeat()) {
            spaceHeld = true;
            ShowState(PressedState);
        }
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            Click();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CImageButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && spaceHeld) {
        event->accept();
        Click();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CImageButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void CImageButton::focusOutEvent(QFocusEvent* event)
{
    // Space held while the focus went elsewhere: the press is taken back, like a drag off the button.
    if (spaceHeld) {
        spaceHeld = false;
        ShowState(NormalState);
    }
    QWidget::focusOutEvent(event);
    update();
}
