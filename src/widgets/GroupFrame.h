#pragma once

#include <QGroupBox>
#include <QPixmap>

// A group box drawn once and copied after that. The values laid over a page's group boxes change
// every second, and the style would otherwise lay out and draw the whole frame and title again for
// each small region beneath them. Behaves as a QGroupBox in every other way.
class CGroupFrame : public QGroupBox
{
public:
    CGroupFrame(const QString& title, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPixmap drawn;
    QString drawnTitle;
};
