#pragma once

#include <string>
#include <vector>

class QWidget;

// Every clickable control under root (buttons, radio buttons, check boxes, edits, sliders, combo
// boxes, spin boxes, image buttons) that a click at its centre would not reach, each named with the
// widget that takes the click instead. Empty when every control can be clicked. Controls hidden
// within root and controls of other windows are passed over.
std::vector<std::string> ControlsCoveredAtCentre(QWidget* root);
