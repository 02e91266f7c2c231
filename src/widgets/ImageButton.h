#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// A picture button with three looks: 0 normal, 1 pressed, 2 active. Each picture has a key colour
// that is drawn as the button face. Pressing shows the pressed look and releasing the normal look;
// the owner marks the active one with SetState(2). A release inside the button emits clicked(), the
// click notification of the control; a press dragged off the button before its release clicks nothing.
// From the keyboard it is reached with Tab (showing a focus frame) and pressed with Space or Enter.
class CImageButton : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ImageCount = 3;
    static constexpr int NormalState = 0;
    static constexpr int PressedState = 1;
    static constexpr int ActiveState = 2;
    // What a focus frame needs against the face around it to be seen.
    static constexpr double FocusFrameContrast = 3.0;

    explicit CImageButton(QWidget* parent = nullptr, int controlId = -1);

    // Replaces the picture of index 0..2 and remembers its key colour; returns the number of
    // pictures loaded so far, or -1 for an index out of range (nothing changes then).
    int SetImage(const QImage& image, int index, const QColor& keyColor);
    // The picture of a bitmap resource id (for example 159) from the program's resources.
    int SetImage(int bitmapId, int index, const QColor& keyColor);
    // 0..2 shows that look (drawn with the next event loop pass); other values are ignored.
    void SetState(int index);

    int State() const { return state; }
    int Count() const { return count; }
    // The picture of the current state as it is painted: key colour replaced by the button face.
    QImage ComposedImage() const;
    // What a completed press does, by mouse, key or assistive technology: the normal look, then clicked().
    void Click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Shows a look and tells assistive technology when the lamp went on or off.
    void ShowState(int index);
    void AnnounceChecked();

    QImage images[ImageCount];
    QColor keyColors[ImageCount];
    int state = 0;
    int count = 0;
    bool spaceHeld = false;
    bool announcedChecked = false;
    bool checkedAnnouncementDue = false;
};
