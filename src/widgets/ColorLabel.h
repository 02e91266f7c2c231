#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

// One line of text on a solid background inside a thin frame. Text and background colours come from
// small palettes chosen by index, so that one state (for example "connected") maps to one index
// everywhere the label is used. Text on the desktop's button face takes the desktop's text colour
// (PaletteInk.h), so that it stays readable on a dark theme. To assistive technology the label is a
// text named by what it shows (Accessibility.h); its tooltip is its description.
class CColorLabel : public QWidget
{
    Q_OBJECT

public:
    // windowText names the control (its object name); controlId is kept in the property "controlId".
    explicit CColorLabel(QWidget* parent = nullptr, int controlId = -1, const QString& windowText = {});

    // Replaces both palettes; drawn with the next event loop pass.
    void SetColors(const QColor& text0, const QColor& text1, const QColor& background0,
                   const QColor& background1, const QColor& background2);
    // An index outside its range (text 0..1, background 0..2) leaves that choice unchanged. A changed
    // choice is drawn with the next event loop pass.
    void SelectColors(int newTextIndex, int newBackgroundIndex);
    // Stores the text; a changed one is drawn with the next event loop pass.
    void SetText(const QString& newText);

    QString Text() const { return text; }
    // What assistive technology reads: the text, unless the label shows something else in its place.
    virtual QString SpokenText() const { return text; }
    QColor TextColor() const { return textColors[textIndex]; }
    // The text colour as painted: on the palette's button face it follows the palette.
    QColor InkColor() const;
    QColor BackgroundColor() const { return backgrounds[backgroundIndex]; }

    QString text;
    // Qt alignment flags; always drawn as a single line.
    int format = Qt::AlignCenter;
    QColor textColors[2] = {Qt::black, Qt::black};
    // The third background has no default: every user sets all five colours.
    QColor backgrounds[3] = {QColor(2, 255, 255), QColor(2, 255, 255), QColor()};
    int textIndex = 0;
    int backgroundIndex = 0;
    bool framed = true;

signals:
    // SpokenText changed: a screen reader may want to hear it (the window announces its status bars).
    void spokenTextChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Paints the label look onto painter over rect; derived labels reuse it.
    void PaintLabel(QPainter& painter, const QRect& rect);
    // Tells assistive technology and the signal's receivers; derived labels call it when what they
    // show in place of the text changed.
    void SpokenTextChanged();
};
