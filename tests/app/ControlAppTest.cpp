/*
 * Checks the application's static helpers by calling them directly, with no window opened here. An
 * argument list goes through ParseArguments into Options, SettingsFor merges those with the stored
 * port and the defaults into ControlSettings, and ChoosePort changes that object and, when needed,
 * the store. The port tests share one persistent QSettings store, so a test that relies on a
 * stored port writes it first. Further tests cover the embedded pictures and the reshaping of
 * arguments for Qt.
 */
#include "app/ControlApp.h"
#include "resources/ResourceImages.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

TEST(Settings, PortNameRoundTripsUnderKandrelVarnoControl)
{
    CControlApp::WritePortSetting(QStringLiteral("COM3"));
    EXPECT_EQ(CControlApp::ReadPortSetting(), QStringLiteral("COM3"));
    // A second QSettings, built here from the literal names, proves which file the helpers use;
    // reading back through the helpers alone would pass under any name.
    QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
    // The .conf ending is that of Qt's native format on Unix, so this expectation is tied to that
    // platform.
    EXPECT_TRUE(settings.fileName().endsWith(QStringLiteral("/Kandrel/VARNO Control.conf")))
        << settings.fileName().toStdString();
    // Pending changes may still be in memory; sync brings them to disk before the file is read as
    // raw bytes.
    settings.sync();
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // QSettings turns the part of a key before the slash into an INI group, so "Settings/COM-Port"
    // appears as COM-Port under [Settings].
    EXPECT_TRUE(text.contains("[Settings]"));
    EXPECT_TRUE(text.contains("COM-Port=COM3"));

    // With the key gone the helper must return an empty name. The removal also keeps COM3 from
    // staying in the store after the test.
    settings.remove(QStringLiteral("Settings/COM-Port"));
    settings.sync();
    EXPECT_EQ(CControlApp::ReadPortSetting(), QString());
}

TEST(Pictures, DecodedInTheBackgroundAsFromTheirFiles)
{
    VarnoResources::DecodeInBackground();
    // Asked for at once, without waiting, so Bitmap must deliver the complete picture even if
    // background decoding has not finished.
    const QImage logo = VarnoResources::Bitmap(VarnoResources::Logo);
    EXPECT_EQ(logo.size(), QSize(356, 200));
    EXPECT_EQ(logo, QImage(QStringLiteral(":/bitmaps/163.png")));
    EXPECT_EQ(VarnoResources::Bitmap(VarnoResources::LampActive),
              QImage(QStringLiteral(":/bitmaps/160.png")));
    // An unknown number gives a null image instead of some other picture.
    EXPECT_TRUE(VarnoResources::Bitmap(999).isNull());
    const QList<QSize> sizes = VarnoResources::ApplicationIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(128, 128)));
}

TEST(Settings, CommandLinePortStandsInUntilAnotherIsChosen)
{
    // COM2 serves as a marker: if the port given for one run were written to the store, the later
    // reads would no longer find it.
    CControlApp::WritePortSetting(QStringLiteral("COM2"));
    CControlApp::Options given;
    given.port = QStringLiteral("Simulator");
    ControlSettings settings = CControlApp::SettingsFor(given);
    EXPECT_EQ(settings.port, QStringLiteral("Simulator"));
    EXPECT_TRUE(settings.portForThisRun);
    // Choosing the port already in force from the command line is no new choice, so nothing is
    // written while portForThisRun is set.
    CControlApp::ChoosePort(settings, QStringLiteral("Simulator"));
    EXPECT_EQ(CControlApp::ReadPortSetting(), QStringLiteral("COM2")) << "the given port is not stored";
    EXPECT_EQ(CControlApp::SettingsFor({}).port, QStringLiteral("COM2")) << "the next run without --port";

    // A different port ends the override: the flag is cleared and the name stored.
    CControlApp::ChoosePort(settings, QStringLiteral("COM4"));
    EXPECT_FALSE(settings.portForThisRun);
    EXPECT_EQ(settings.port, QStringLiteral("COM4"));
    EXPECT_EQ(CControlApp::ReadPortSetting(), QStringLiteral("COM4"));
    // The same name as at the start is stored this time, because the flag is now clear; the flag
    // decides, not the name.
    CControlApp::ChoosePort(settings, QStringLiteral("Simulator"));
    EXPECT_EQ(CControlApp::ReadPortSetting(), QStringLiteral("Simulator")) << "chosen, not given: stored";
}

TEST(Settings, RemotePortsComeFromTheCommandLineOrTheDefaults)
{
    EXPECT_EQ(CControlApp::SettingsFor({}).stationPort, CRemoteLink::DefaultStationPort);
    EXPECT_EQ(CControlApp::SettingsFor({}).callbackPort, CRemoteLink::DefaultCallbackPort);
    const CControlApp::Options given = CControlApp::ParseArguments(
        {QStringLiteral("varno-control"), QStringLiteral("--station-port"), QStringLiteral("4004"),
         QStringLiteral("--callback-port"), QStringLiteral("4005")});
    ASSERT_TRUE(given.error.isEmpty()) << given.error.toStdString();
    const ControlSettings settings = CControlApp::SettingsFor(given);
    EXPECT_EQ(settings.stationPort, 4004);
    EXPECT_EQ(settings.callbackPort, 4005);
    // The override flag concerns only the port name; giving the two remote ports must leave it
    // clear.
    EXPECT_FALSE(settings.portForThisRun);
}

TEST(CommandLine, OptionsAndMistakes)
{
    const struct
    {
        const char* name;
        QStringList arguments;
        // nullopt means that no port name was taken from the arguments, which differs from an
        // empty name.
        std::optional<QString> port;
        bool help;
        bool version;
        bool error;
        // Comes last with a default so that rows not concerned with it can leave it out. The rows
        // expect true for platform and display options, but false for a style alone.
        bool windowSystemChosen = false;
    } cases[] = {
        {"nothing", {}, std::nullopt, false, false, false},
        {"port", {"--port", "COM3"}, QStringLiteral("COM3"), false, false, false},
        {"port with equals", {"--port=/dev/ttyUSB0"}, QStringLiteral("/dev/ttyUSB0"), false, false, false},
        {"help", {"--help"}, std::nullopt, true, false, false},
        {"version", {"--version"}, std::nullopt, false, true, false},
        {"port without name", {"--port"}, std::nullopt, false, false, true},
        {"unknown", {"--fast"}, std::nullopt, false, false, true},
        {"Qt platform beside the port",
         {"-platform", "offscreen", "--port", "COM3"},
         QStringLiteral("COM3"),
         false,
         false,
         false,
         true},
        {"Qt style and display",
         {"-style", "Fusion", "-display", ":91"},
         std::nullopt,
         false,
         false,
         false,
         true},
        {"Qt options with equals and two dashes",
         {"-style=Fusion", "--platform", "offscreen", "-reverse"},
         std::nullopt,
         false,
         false,
         false,
         true},
        {"Qt style alone chooses no window system",
         {"-style", "Fusion"},
         std::nullopt,
         false,
         false,
         false,
         false},
        {"Qt option without its value",
         {"--port", "COM3", "-platform"},
         QStringLiteral("COM3"),
         false,
         false,
         true},
        {"a flag given a value", {"-reverse=yes"}, std::nullopt, false, false, true},
    };
    for (const auto& c : cases) {
        const auto options =
            CControlApp::ParseArguments(QStringList{QStringLiteral("varno-control")} + c.arguments);
        // Compared in failing rows too: "--port COM3 -platform" reports an error yet still keeps
        // COM3.
        EXPECT_EQ(options.port, c.port) << c.name;
        EXPECT_EQ(options.help, c.help) << c.name;
        EXPECT_EQ(options.version, c.version) << c.name;
        EXPECT_EQ(!options.error.isEmpty(), c.error) << c.name;
        // After an error the window system flag is left unspecified, so it is compared only for
        // rows that parse.
        if (!c.error) {
            EXPECT_EQ(options.windowSystemChosen, c.windowSystemChosen) << c.name;
        }
    }
}

TEST(Arguments, LimitsComeFromTheFileGivenOrTheSettingsFile)
{
    // Puts the program name first, as ParseArguments expects a full argument list.
    const auto parse = [](QStringList arguments) {
        return CControlApp::ParseArguments(QStringList{QStringLiteral("varno-control")} + arguments);
    };
    EXPECT_FALSE(parse({}).limits.has_value());
    EXPECT_EQ(parse({QStringLiteral("--limits"), QStringLiteral("/etc/varno/limits.conf")}).limits,
              std::optional<std::string>("/etc/varno/limits.conf"));
    // Only the first equals sign separates option and value, so the file name keeps its own:
    // "a=b.conf".
    EXPECT_EQ(parse({QStringLiteral("--limits=a=b.conf")}).limits, std::optional<std::string>("a=b.conf"));
    EXPECT_FALSE(parse({QStringLiteral("--limits")}).error.isEmpty());
    EXPECT_TRUE(CControlApp::UsageText().contains(QStringLiteral("--limits FILE")));
}

// Qt does not take "-platform=offscreen": without a display the program aborted, with one it opened on
// X. Qt's own options reach QApplication in the two-argument form; everything else as given.
TEST(Arguments, QtOptionsWithAnEqualsSignAreSplitForQt)
{
    // Eight arguments become ten: the platform and display entries each split in two, keeping
    // their one or two dashes, while the already separate style, the bare flag and the program's
    // own --port= and --record= stay whole.
    const QStringList given = {QStringLiteral("varno-control"), QStringLiteral("-platform=offscreen"),
                               QStringLiteral("--display=:1"),  QStringLiteral("-style"),
                               QStringLiteral("Fusion"),        QStringLiteral("-reverse"),
                               QStringLiteral("--port=COM2"),   QStringLiteral("--record=a=b.csv")};
    const QStringList expected = {
        QStringLiteral("varno-control"),   QStringLiteral("-platform"), QStringLiteral("offscreen"),
        QStringLiteral("--display"),       QStringLiteral(":1"),        QStringLiteral("-style"),
        QStringLiteral("Fusion"),          QStringLiteral("-reverse"),  QStringLiteral("--port=COM2"),
        QStringLiteral("--record=a=b.csv")};
    EXPECT_EQ(CControlApp::QtArguments(given), expected);
}
