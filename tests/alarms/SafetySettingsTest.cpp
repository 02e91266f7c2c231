/*
 * Checks how the limits and alarm levels are read from settings text and from a file.
 * ReadSafetySettings works on text, fills a SafetySettings that starts at its defaults, and adds a
 * message to the problems list for what it cannot read; LoadSafetySettings does the same for a
 * path and also decides what a missing file means. Both return false when something was wrong, yet
 * still leave usable settings behind. The Read and Level helpers shorten the tests on text, and
 * the SafetySettingsFile fixture gives the tests on files a folder of their own.
 */
#include "alarms/SafetySettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using varno::AlarmKind;
using varno::AlarmReading;
using varno::RemoteEmission;
using varno::SafetySettings;

// The return value is dropped here, so a caller that cares about success looks at problems
// instead.
SafetySettings Read(const std::string& text, std::vector<std::string>& problems)
{
    SafetySettings settings;
    varno::ReadSafetySettings(text, settings, problems);
    return settings;
}

// The enum values serve directly as array indexes, so their order has to match the layout of
// readings and levels. An empty optional means that this level is not watched.
std::optional<double> Level(const SafetySettings& settings, AlarmReading reading, AlarmKind kind)
{
    return settings.alarms.readings[static_cast<int>(reading)].levels[static_cast<int>(kind)];
}

TEST(SafetySettings, DefaultsAllowEveryLevelAndAskRemoteEmissionToBeConfirmed)
{
    std::vector<std::string> problems;
    const SafetySettings settings = Read("[Settings]\nCOM-Port=/dev/ttyUSB0\n", problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(settings.limits.maxLevel, 100);
    EXPECT_EQ(settings.limits.remoteEmission, RemoteEmission::Confirm);
    EXPECT_EQ(settings.alarms.staleSeconds, 0.0);
    for (const auto& reading : settings.alarms.readings)
        for (const auto& level : reading.levels)
            EXPECT_FALSE(level.has_value());
}

// The MaxLevel=10 under [Settings] comes last and must not replace the 80 from [Limits]: a key
// counts only within its own section. The text also mixes in a quoted number, an exponent, blanks
// round the equals sign and a trailing comment after a semicolon.
TEST(SafetySettings, ReadsTheWindowsSettingsFileBesideItsOtherSections)
{
    // As the window's settings store writes it: other groups around, values quoted where it chose to.
    const std::string text = "[General]\nx=1\n\n[Limits]\nMaxLevel=80\nRemoteEmission=deny\n\n"
                             "[Alarms]\nNloTemperatureHighAlarm=30\nNloTemperatureHighWarning=\"28.5\"\n"
                             "NloTemperatureDeadband=0.5\nNloTemperatureDelay=2\nPowerLowAlarm=-1e-1\n"
                             "DiodeCurrentHighWarning = 2.4 ; amperes\nStaleReadings=5\n"
                             "\n[Settings]\nMaxLevel=10\n";
    std::vector<std::string> problems;
    const SafetySettings settings = Read(text, problems);
    // Calling front() on an empty vector would be undefined, but the streamed part is evaluated
    // only when the check fails, and then there is a problem to show.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(settings.limits.maxLevel, 80);
    EXPECT_EQ(settings.limits.remoteEmission, RemoteEmission::Deny);
    EXPECT_EQ(Level(settings, AlarmReading::NloTemperature, AlarmKind::HighAlarm), 30.0);
    EXPECT_EQ(Level(settings, AlarmReading::NloTemperature, AlarmKind::HighWarning), 28.5);
    EXPECT_FALSE(Level(settings, AlarmReading::NloTemperature, AlarmKind::LowAlarm));
    EXPECT_EQ(settings.alarms.readings[static_cast<int>(AlarmReading::NloTemperature)].deadband, 0.5);
    EXPECT_EQ(settings.alarms.readings[static_cast<int>(AlarmReading::NloTemperature)].delaySeconds, 2.0);
    EXPECT_EQ(Level(settings, AlarmReading::Power, AlarmKind::LowAlarm), -0.1);
    EXPECT_EQ(Level(settings, AlarmReading::DiodeCurrent, AlarmKind::HighWarning), 2.4);
    EXPECT_EQ(settings.alarms.staleSeconds, 5.0);
}

TEST(SafetySettings, EveryReadingAndKindHasItsKey)
{
    for (int reading = 0; reading < varno::AlarmReadingCount; ++reading) {
        for (int kind = 0; kind < varno::AlarmKindCount; ++kind) {
            // The key is the reading's name followed directly by the kind's name, as in
            // NloTemperatureHighAlarm. Building it from the name functions means that a new
            // reading or kind is tested without a change here, as long as the counts grow with the
            // enums.
            const std::string key = std::string(varno::AlarmReadingName(static_cast<AlarmReading>(reading))) +
                                    varno::AlarmKindName(static_cast<AlarmKind>(kind));
            std::vector<std::string> problems;
            const SafetySettings settings = Read("[Alarms]\n" + key + "=7\n", problems);
            EXPECT_TRUE(problems.empty()) << key;
            EXPECT_EQ(Level(settings, static_cast<AlarmReading>(reading), static_cast<AlarmKind>(kind)), 7.0)
                << key;
        }
    }
}

// What cannot be read leaves the safe side, and says so.
TEST(SafetySettings, UnreadableValuesFallToTheSafeSide)
{
    struct Case
    {
        const char* text;
        int maxLevel;
        RemoteEmission emission;
        bool nloHighWatched;
    };
    // A bad MaxLevel drops to 0 and a bad RemoteEmission to Deny, and the word is case-sensitive,
    // so "Allow" is not accepted. A bad alarm level leaves that alarm unwatched, whereas a bad
    // deadband costs only the deadband: the HighAlarm of 30 in the same text still stands. A
    // misspelt key changes no setting but is reported like the rest.
    const Case cases[] = {
        {"[Limits]\nMaxLevel=eighty\n", 0, RemoteEmission::Confirm, false},
        {"[Limits]\nMaxLevel=101\n", 0, RemoteEmission::Confirm, false},
        {"[Limits]\nMaxLevel=-5\n", 0, RemoteEmission::Confirm, false},
        {"[Limits]\nMaxLevel=50.5\n", 0, RemoteEmission::Confirm, false},
        {"[Limits]\nMaxLevel=80%\n", 0, RemoteEmission::Confirm, false},
        {"[Limits]\nRemoteEmission=yes\n", 100, RemoteEmission::Deny, false},
        {"[Limits]\nRemoteEmission=Allow\n", 100, RemoteEmission::Deny, false},
        {"[Alarms]\nNloTemperatureHighAlarm=30C\n", 100, RemoteEmission::Confirm, false},
        {"[Alarms]\nNloTemperatureHighAlarm=\n", 100, RemoteEmission::Confirm, false},
        {"[Alarms]\nNloTemperatureHighAlarm=nan\n", 100, RemoteEmission::Confirm, false},
        {"[Alarms]\nNloTemperatureHighAlrm=30\n", 100, RemoteEmission::Confirm, false},
        {"[Alarms]\nNloTemperatureDeadband=-1\nNloTemperatureHighAlarm=30\n", 100, RemoteEmission::Confirm,
         true},
        {"[Alarms]\nStaleReadings=soon\n", 100, RemoteEmission::Confirm, false},
        {"[Limits]\nMaxLevl=50\n", 100, RemoteEmission::Confirm, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        // Fresh settings for each case, so a 0 or Deny left by one row cannot make the next one
        // pass.
        SafetySettings settings;
        EXPECT_FALSE(varno::ReadSafetySettings(c.text, settings, problems)) << c.text;
        // Each text holds exactly one mistake. This has to be an ASSERT, because the next check
        // reads the first element.
        ASSERT_EQ(problems.size(), 1u) << c.text;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with "line ".
        EXPECT_EQ(problems.front().rfind("line ", 0), 0u) << problems.front();
        EXPECT_EQ(settings.limits.maxLevel, c.maxLevel) << c.text;
        EXPECT_EQ(settings.limits.remoteEmission, c.emission) << c.text;
        EXPECT_EQ(Level(settings, AlarmReading::NloTemperature, AlarmKind::HighAlarm).has_value(),
                  c.nloHighWatched)
            << c.text;
    }
}

TEST(SafetySettings, NumbersAreReadWithAPointWhateverTheLocale)
{
    const std::optional<double> read = varno::ReadDecimalValue(" 28.5 ");
    EXPECT_EQ(read, 28.5);
    // A decimal comma fails the whole value. Stopping at the comma would give 28, a wrong level
    // that nobody is told about.
    EXPECT_FALSE(varno::ReadDecimalValue("28,5"));
    EXPECT_FALSE(varno::ReadDecimalValue("1.2.3"));
    EXPECT_FALSE(varno::ReadDecimalValue("inf"));
    EXPECT_EQ(varno::ReadDecimalValue("+3"), 3.0);
}

class SafetySettingsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test runs that go on at the same time out of
        // each other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("varno-limits-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(SafetySettingsFile, AMissingWindowFileKeepsTheDefaultsButAMissingLimitsFileAllowsNothing)
{
    const std::string missing = (folder / "none.conf").string();
    SafetySettings settings;
    std::vector<std::string> problems;
    // The second argument says whether the file may be missing. With true, its absence is no
    // problem and the defaults stay.
    EXPECT_TRUE(varno::LoadSafetySettings(missing, true, settings, problems));
    EXPECT_EQ(settings.limits.maxLevel, 100);

    // --limits FILE names limits the operator wants: if they cannot be read, nothing above 0 goes out.
    EXPECT_FALSE(varno::LoadSafetySettings(missing, false, settings, problems));
    // The same list went through both loads, so a count of one also shows that the first load
    // added nothing.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems.front().find("none.conf"), std::string::npos);
    // The settings held 100 from the first load, so the failed load has to overwrite them actively
    // and not just leave them alone.
    EXPECT_EQ(settings.limits.maxLevel, 0);
    EXPECT_EQ(settings.limits.remoteEmission, RemoteEmission::Deny);
}

TEST_F(SafetySettingsFile, ReadsAFile)
{
    const std::string path = (folder / "limits.conf").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded. The carriage returns check that Windows line ends do not become
    // part of a value, which would make "60" unreadable.
    std::ofstream(path) << "[Limits]\r\nMaxLevel=60\r\nRemoteEmission=allow\r\n";
    SafetySettings settings;
    std::vector<std::string> problems;
    EXPECT_TRUE(varno::LoadSafetySettings(path, false, settings, problems));
    EXPECT_EQ(settings.limits.maxLevel, 60);
    EXPECT_EQ(settings.limits.remoteEmission, RemoteEmission::Allow);
}

} // namespace
