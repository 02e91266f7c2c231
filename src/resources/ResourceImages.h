#pragma once

#include <QIcon>
#include <QImage>

// The program's pictures by their resource numbers: icon 128, bitmaps 158 (lamp pressed),
// 159 (lamp normal), 160 (lamp active) and 163 (start logo).
namespace VarnoResources {

inline constexpr int AppIcon = 128;
inline constexpr int LampPressed = 158;
inline constexpr int LampNormal = 159;
inline constexpr int LampActive = 160;
inline constexpr int Logo = 163;

// Registers the compiled-in resource file; safe to call any number of times.
void Load();
// Starts decoding every picture on a worker thread, so that the start of the window does not wait
// for it; the functions below take the results, waiting if they are not ready yet.
void DecodeInBackground();
// A null image for an unknown number.
QImage Bitmap(int id);
QIcon ApplicationIcon();

} // namespace VarnoResources
