#pragma once

#include <QString>

class QWidget;

// What assistive technology (a screen reader, the accessibility bus) learns about the program's own
// controls: the mode lamps are check boxes that are checked while lit and pressed like buttons, a
// reading (a colour label, an indicator) is named after what it shows, its caption first ("Output
// power 1.5 W"), and an announcer (Announcer.h) is a notification.
namespace VarnoAccessibility {

// Makes Qt ask the program for the interfaces of its own controls. Their constructors call it.
void Install();

// The words said before what the reading shows; none for a status bar, whose text says it all.
void SetReadingCaption(QWidget* reading, const QString& caption);
// The reading now shows this: its name follows, and assistive technology hears of a change, so a
// screen reader can announce it. A colour label is read from its text; it only announces.
void ShowReading(QWidget* reading, const QString& shown);
// Tells assistive technology that the reading's name changed.
void AnnounceReading(QWidget* reading);
// A plain widget that holds a window's status bars: a status bar to assistive technology. Before
// anything asks for its interface.
void MarkStatusArea(QWidget* area);

} // namespace VarnoAccessibility
