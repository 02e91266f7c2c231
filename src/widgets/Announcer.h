#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class CWindowTimers;

// What a screen reader says without the focus moving: the laser's mode, a lost laser, a device error.
// To assistive technology it is a notification that appears with the text to say (AT-SPI readers speak
// a notification as it shows). It is a window of its own, one pixel off the screen that never takes
// the focus: inside the main window a reader would say the whole window's texts before each news.
// Texts that come together (a lost laser resets three bars at once) are said together, once the burst
// is over, so none cuts another off.
class CAnnouncer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TimerSay = 1;
    // Long enough to gather the bars one event changes, short enough to be heard at once.
    static constexpr int GatherMs = 200;

    // window: the window whose news it says; it lives as long as that.
    explicit CAnnouncer(QWidget* window = nullptr);

    // Says text with the next announcement; an empty text, or one already waiting, adds nothing.
    void Announce(const QString& text);
    // The announcement timer; tests call it in place of waiting.
    void OnTimer(int id);

    // What the last announcement said, and how many were made.
    QString Said() const { return said; }
    int Count() const { return count; }
    QStringList Waiting() const { return waiting; }

    CWindowTimers* timers;

private:
    QStringList waiting;
    QString said;
    int count = 0;
};
