#pragma once

#include <QLabel>

class QRect;

// A plain static text of a page: a caption or a value shown as plain text. Like a static control
// it never takes the mouse, so a click on a text that overlaps a button (the page layouts have such
// overlaps) reaches the button below it. Every page makes its plain texts with this class.
class CStaticText : public QLabel
{
public:
    CStaticText(QWidget* parent, const QString& text, const QRect& geometry, int controlId = -1);
};
