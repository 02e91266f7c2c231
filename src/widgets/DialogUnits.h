#pragma once

#include <QFont>
#include <QRect>

class QWidget;

// Dialog units of a dialog font: horizontal units are a quarter of the font's average character
// width, vertical units an eighth of its height, so that layouts follow the font actually used.
class CDialogUnits
{
public:
    // The dialog font: the platform's sans font at 8 points.
    static QFont DialogFont();
    // Where a fixed-pitch face is wanted ("Courier New" on other systems).
    static QFont MonospaceFont(int points);
    // Where a plain sans face is wanted ("Arial" on other systems).
    static QFont SansFont(int points);

    explicit CDialogUnits(const QFont& font = DialogFont());

    int X(int units) const { return (units * baseX + 2) / 4; }
    int Y(int units) const { return (units * baseY + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    int BaseX() const { return baseX; }
    int BaseY() const { return baseY; }

private:
    int baseX;
    int baseY;
};
