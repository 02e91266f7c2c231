#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A small indicator for a two-state laser input (key switch, interlock): a coloured circle with a
// text beside it, or, without the circle, the text on a plain coloured field.
class CRoundIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit CRoundIndicator(QWidget* parent = nullptr, int controlId = -1);

    // Stores both; a change is drawn with the next event loop pass.
    void SetIndicator(bool withCircle, const QColor& fill);
    // Stores both; a change is drawn with the next event loop pass.
    void SetIndicatorText(const QString& newText, const QColor& newTextColor);

    QString text;
    QColor textColor = QColor(0, 0, 255);
    QColor fillColor;
    bool circle = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};
