#pragma once

#include "remote/RemoteLink.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// What the main window starts with and keeps for its run: the port to open and the remote station's
// ports. Made by the application from the stored setting and the command line, handed to the window.
struct ControlSettings
{
    // The stored port name, or the one given with --port; empty when absent or unreadable.
    QString port;
    // Given with --port: for this run only, not stored, until the operator chooses another.
    bool portForThisRun = false;
    // The remote station's port and the port its callbacks reach this machine on.
    int stationPort = CRemoteLink::DefaultStationPort;
    int callbackPort = CRemoteLink::DefaultCallbackPort;
};

// The application: settings store, command line, start-up and shut-down order, and SIGINT, SIGTERM
// and SIGHUP as a close request of the main window.
class CControlApp
{
public:
    static constexpr const char* Organisation = "Kandrel";
    static constexpr const char* ApplicationName = "VARNO Control";
    static constexpr const char* SettingsGroup = "Settings";
    static constexpr const char* PortKey = "COM-Port";

    struct Options
    {
        std::optional<QString> port;
        std::optional<std::string> record; // record every reading into this new file (its name's bytes)
        std::optional<std::string> audit;  // the audit trail's file instead of the default one
        std::optional<std::string> limits; // [Limits] and [Alarms] from this file, not the settings file
        bool trend = false;                // show the trend window at start
        bool service = false;              // the "&Service" menu with the pages the operator does not see
        std::optional<int> stationPort;
        std::optional<int> callbackPort;
        bool help = false;
        bool version = false;
        // Qt's own -platform or -display was given: the window system is chosen on the command line.
        bool windowSystemChosen = false;
        QString error; // not empty: the command line was not understood
    };

    // The stored port name; empty when absent or unreadable.
    static QString ReadPortSetting();
    static void WritePortSetting(const QString& name);
    // The settings a run starts with: the stored port unless --port gave one, the remote ports given.
    static ControlSettings SettingsFor(const Options& options);
    // The operator chose name: stored, except the port given with --port chosen again (that one is for
    // this run only); any other choice ends the stand-in.
    static void ChoosePort(ControlSettings& settings, const QString& name);

    // The program's own options; Qt's (-platform, -style, -display, ...) are passed over and left to
    // QApplication.
    // rawArguments, when given, are the bytes of the same arguments: a file name is taken from them.
    static Options ParseArguments(const QStringList& arguments, const char* const* rawArguments = nullptr);
    // The arguments as QApplication takes them: a Qt option given as "-name=value" becomes "-name"
    // and "value"; everything else stays as it is.
    static QStringList QtArguments(const QStringList& arguments);
    static QString UsageText();
    static QString VersionText();
    // Whether a window system can be reached: a display, a Wayland socket or a chosen Qt platform.
    static bool HasDisplay(const Options& options);

    // The whole program; returns the process exit code.
    static int Run(int argc, char** argv);
};
