#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace varno {
class CReadingHistory;
}

// The trend window as the main window knows it. The window itself lives in a module of its own
// (libvarno-trend.so) together with the chart library it draws with, and is loaded when the operator
// first asks for the trend: the program starts without loading the chart library.
class CTrendWindow : public QDialog
{
public:
    using QDialog::QDialog;

    // A reading was added to the history the window shows.
    virtual void OnNewReading() = 0;
};

// The name the module gives its maker: CTrendWindow* (const varno::CReadingHistory&).
inline constexpr char kMakeTrendWindowSymbol[] = "VarnoMakeTrendWindow";

// A new trend window over history, or null with the reason in error when the module cannot be loaded.
// The module is looked up beside the program (its library folder) unless the program links it.
std::unique_ptr<CTrendWindow> MakeTrendWindow(const varno::CReadingHistory& history, QString& error);
