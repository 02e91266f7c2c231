#pragma once

#include <QColor>

class QPalette;

// The program's drawing colours were chosen for dark ink on a light button face. Ink drawn on a face
// that comes from the desktop's palette follows that palette, so that it stays readable on a dark
// theme: black is the palette's own text colour; another colour is kept while the palette is light,
// and on a dark face moves toward the palette's text colour until it stands out from the face as
// much as it does on white (at most as much as ordinary text must).
QColor InkOnFace(const QColor& ink, const QColor& face, const QColor& faceText);
// Ink that stands out from face at least `minimum` to 1, on a light face as on a dark one: the colour
// as it is where it does, else moved toward faceText (the face's own text colour) until it does.
QColor InkAtLeast(const QColor& ink, const QColor& face, const QColor& faceText, double minimum);
// The same as InkOnFace for ink on the button face of this palette.
QColor InkOnButtonFace(const QColor& ink, const QPalette& palette);
// The same for ink on the window background of this palette.
QColor InkOnWindow(const QColor& ink, const QPalette& palette);

// The contrast ratio of two colours, 1 (equal) to 21 (black on white), from their relative luminance.
double ContrastRatio(const QColor& first, const QColor& second);
