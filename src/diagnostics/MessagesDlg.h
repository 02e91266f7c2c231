#pragma once

#include "link/LinkInterfaces.h"

#include <QDialog>
#include <QStringList>

#include <ctime>
#include <deque>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;

// The time-stamped trace of the link and the connection supervision. Collects lines whether shown
// or not; "Close" only hides it. Keeps at most 101 lines. While hidden it only keeps them: the list
// is filled when the window is shown, so a trace nobody reads costs no list work.
class CMessagesDlg : public QDialog, public CLogSink
{
    Q_OBJECT

public:
    static constexpr int MaxLinesBeforeAdd = 100;

    // Anchor points as percentages of the client width and height; None stands for the top-left
    // anchor.
    struct Anchor
    {
        int x;
        int y;
    };
    static constexpr Anchor TopLeft{0, 0};
    static constexpr Anchor BottomCentre{50, 100};
    static constexpr Anchor BottomRight{100, 100};
    static constexpr Anchor None{-1, -1};

    explicit CMessagesDlg(QWidget* parent = nullptr);

    void AddLine(const std::string& text) override;
    // The lines kept, oldest first, with their time stamps, shown or not.
    QStringList Lines() const;
    void ClearLines();
    // "%.4i-%.2i-%.2i,%.2i:%.2i:%.2i, " of a second as local time.
    static QString TimeStamp(std::time_t second);

    // Remembers the control's margins to the anchors at the current client size.
    void AddAnchor(QWidget* control, Anchor topLeft, Anchor bottomRight = None);
    // Moves every anchored control for a client size.
    void ArrangeAnchored(int width, int height);

    QListWidget* messageList;
    QGroupBox* group;
    QPushButton* clearButton;
    QPushButton* closeButton;
    QCheckBox* stopBox;
    bool paused = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct AnchoredControl
    {
        QWidget* control;
        Anchor topLeft;
        Anchor bottomRight;
        int marginLeft;
        int marginTop;
        int marginRight;
        int marginBottom;
    };
    // A line as the link gave it: the link traces every step, so a line is only formatted when read.
    struct Entry
    {
        std::time_t second;
        std::string text;
    };
    static QString Format(const Entry& entry);

    std::vector<AnchoredControl> anchors;
    std::deque<Entry> lines;
};
