/*
 * Checks how a single command line is judged against the laser's limits. ReadCommandDemand turns
 * the text into a level, if the line carries one, and the run, test and fixed flags; LimitRefusal
 * weighs a line against LimitSettings and a LimitAsker, and an empty string from it means the line
 * is not refused. IsRemoteSource sorts sources into local and remote by name. The first three
 * tests walk tables of cases and share no state, so a row can be added or removed alone.
 */
#include "alarms/CommandLimits.h"

#include <gtest/gtest.h>

namespace {

using varno::LimitAsker;
using varno::LimitSettings;
using varno::RemoteEmission;

TEST(CommandLimits, ReadsWhatALineAsksOfTheLaser)
{
    struct Case
    {
        const char* line;
        bool carriesLevel;
        int level;
        bool run, test, fixed;
    };
    // Command words match in either case, after leading blanks and with or without a space before
    // the number, but only as whole words: "!RUN90" carries 90, while "!RUNX 90" asks for nothing.
    // In the timer lines XRN85 reads as a run at 85 and XSL as fixed. A number too long for an int
    // ends at 1000000, which still lies above any percentage, instead of wrapping round to a small
    // level.
    const Case cases[] = {
        {"!LEV 40", true, 40, false, false, false},
        {"!lev 90", true, 90, false, false, false},
        {"  !RUN 75", true, 75, true, false, false},
        {"!RUN90", true, 90, true, false, false},
        {"!RUN", false, 0, true, false, false},
        {"!RUNX 90", false, 0, false, false, false},
        {"!STBY", false, 0, false, true, false},
        {"!FIXED", false, 0, false, false, true},
        {"!MODUL", false, 0, false, false, false},
        {"!OFF", false, 0, false, false, false},
        {"?LEV", false, 0, false, false, false},
        {"/TIMR T2 AY XRN85 BM H10 M16 S23", true, 85, true, false, false},
        {"/TIMR T2 AY XSL BF H10 M16 S23", false, 0, false, false, true},
        {"/TIMR T2 AN XOF BM H10 M16 S23", false, 0, false, false, false},
        {"!LEV 999999999999", true, 1000000, false, false, false},
        {"!LEV 0000090", true, 90, false, false, false},
    };
    for (const Case& c : cases) {
        const varno::CommandDemand demand = varno::ReadCommandDemand(c.line);
        EXPECT_EQ(demand.carriesLevel, c.carriesLevel) << c.line;
        // The level means something only when carriesLevel is set, so the 0 in the other rows is a
        // filler and is not compared.
        if (c.carriesLevel) {
            EXPECT_EQ(demand.level, c.level) << c.line;
        }
        EXPECT_EQ(demand.run, c.run) << c.line;
        EXPECT_EQ(demand.test, c.test) << c.line;
        EXPECT_EQ(demand.fixed, c.fixed) << c.line;
    }
}

TEST(CommandLimits, NoLevelAboveTheLimitWhoeverAsks)
{
    struct Case
    {
        const char* line;
        int maxLevel;
        LimitAsker asker;
        const char* refusal;
    };
    // Left at its defaults, the asker is not remote and its laser's level is unknown. That is why
    // a bare "!RUN" from it is refused at a limit of 80 but passes at 100, where no level could be
    // too high.
    const LimitAsker local{};
    const LimitAsker atForty{false, false, true, 40};
    const LimitAsker atNinety{false, false, true, 90};
    const Case cases[] = {
        {"!LEV 80", 80, local, ""},
        {"!LEV 81", 80, local, "above the limit of 80 %"},
        {"!RUN 81", 80, local, "above the limit of 80 %"},
        {"/TIMR T1 AY XRN95 BM H10 M00 S00", 80, local, "above the limit of 80 %"},
        // A bare RUN runs at the laser's level: refused when that is above the limit, or unknown.
        {"!RUN", 80, atForty, ""},
        {"!RUN", 80, atNinety, "above the limit of 80 %"},
        {"!RUN", 80, local, "above the limit of 80 %"},
        {"!RUN", 100, local, ""},
        {"!LEV 1", 0, local, "above the limit of 0 %"},
        {"!OFF", 0, local, ""},
    };
    for (const Case& c : cases) {
        LimitSettings limits;
        limits.maxLevel = c.maxLevel;
        EXPECT_EQ(varno::LimitRefusal(c.line, limits, c.asker), c.refusal) << c.line << " " << c.maxLevel;
    }
}

TEST(CommandLimits, RemoteEmissionFollowsItsSetting)
{
    const char* const emitting[] = {"!STBY", "!RUN 40", "!FIXED", "/TIMR T3 AY XRN40 BM H01 M00 S00"};
    const char* const quiet[] = {"!OFF", "!SLEEP", "!MODUL", "!LEV 40"};
    struct Case
    {
        RemoteEmission emission;
        bool remote;
        bool confirmed;
        const char* refusal;
    };
    const Case cases[] = {
        {RemoteEmission::Allow, true, false, ""},
        {RemoteEmission::Confirm, true, false, "emission from a remote front end needs confirmation"},
        {RemoteEmission::Confirm, true, true, ""},
        {RemoteEmission::Deny, true, true, "emission from a remote front end is denied"},
        {RemoteEmission::Deny, false, false, ""},
    };
    for (const Case& c : cases) {
        LimitSettings limits;
        limits.remoteEmission = c.emission;
        // The known level of 40 is below the default limit, so a refusal in this test can come
        // only from the emission setting.
        const LimitAsker asker{c.remote, c.confirmed, true, 40};
        for (const char* line : emitting)
            EXPECT_EQ(varno::LimitRefusal(line, limits, asker), c.refusal)
                << line << " " << varno::RemoteEmissionName(c.emission);
        for (const char* line : quiet)
            EXPECT_EQ(varno::LimitRefusal(line, limits, asker), "") << line;
    }
}

TEST(CommandLimits, OnlyTheKnownLocalSourcesAreLocal)
{
    EXPECT_FALSE(varno::IsRemoteSource("window"));
    EXPECT_FALSE(varno::IsRemoteSource("terminal"));
    EXPECT_FALSE(varno::IsRemoteSource("cli"));
    EXPECT_TRUE(varno::IsRemoteSource("mqtt"));
    EXPECT_TRUE(varno::IsRemoteSource("line-gateway"));
    // A name that is not known counts as remote, so a new source gets the stricter treatment until
    // it is listed as local.
    EXPECT_TRUE(varno::IsRemoteSource("something new"));
}

} // namespace
