#pragma once

class QWidget;

// The warning before the laser is switched to a fixed (steady) beam, which ignores the modulation
// input, the scan-fail window and the beam stop: a modal box owned by owner with OK and Cancel.
// True when the operator chose OK; Cancel, Esc and the close box give false.
bool ConfirmFixedBeam(QWidget* owner);
