/*
 * Runs the built command line program as a child process on an audit trail and checks its exit
 * status and its output, then tests the option parser directly. SetUp writes five records with a
 * fixed clock, through the same class the programs use, and keeps the file's text and last hash as
 * the reference. Tests that need a damaged trail build it from that text and write it over the
 * file before calling the program.
 */
#include "AuditTestFolder.h"
#include "ChildProcess.h"
#include "CliOptions.h"
#include "audit/AuditFile.h"
#include "audit/AuditTrail.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace varno {
namespace {

// The shell tool's audit commands as an operator runs them, on a trail of five records.
class AuditCliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Below "state" this is the place the program looks in by default, so one file serves both
        // the calls that name it and the one that sets XDG_STATE_HOME.
        path = folder.Path("state/varno-control/audit.jsonl");
        CAuditTrail trail;
        std::string why;
        ASSERT_TRUE(trail.Open(path, why)) << why;
        long long ms = 1767225600000; // 2026-01-01T00:00:00Z, one record an hour
        // Captures the local by reference, so adding to ms in the loop dates the next record. The
        // trail does not outlive SetUp, and nothing asks it for the time after the loop.
        trail.SetWallClock(
            [&ms] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)); });
        for (int i = 0; i < 5; ++i) {
            AuditRecord record = LevelRecord(i * 10, i * 10 + 10);
            // The third record, level 20 to 30 at 02:00, is the only one with a reason.
            // ShowListsEntriesSinceATime looks for it.
            if (i == 2)
                record.reason = "batch 7";
            ASSERT_TRUE(trail.Append(record, why)) << why;
            ms += 3600 * 1000;
        }
        lastHash = trail.LastHash();
        std::string error;
        ASSERT_TRUE(ReadWholeFile(path, text, error));
    }

    // Puts the program's path in front, so callers give only the arguments. The environment
    // entries are NAME=value strings.
    ProgramResult Cli(std::vector<std::string> arguments, const std::vector<std::string>& environment = {})
    {
        arguments.insert(arguments.begin(), VARNO_CLI_PATH);
        return RunProgram(arguments, environment);
    }

    // Replaces the whole file, so each damaged text starts afresh and nothing of an earlier case
    // remains.
    void Rewrite(const std::string& newText)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(newText.data(), 1, newText.size(), file);
        std::fclose(file);
    }

    // Each piece keeps its line feed, so pieces can be joined again in another order into a
    // well-formed file. The text must end in a line feed, as one written by Append does.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start + 1));
            start = end + 1;
        }
        return lines;
    }

    CAuditTestFolder folder;
    std::string path;
    std::string text;
    std::string lastHash;
};

TEST_F(AuditCliTest, VerifyPrintsTheLastHashOfAWholeChain)
{
    const ProgramResult result = Cli({"audit", "verify", path});
    EXPECT_EQ(result.status, ExitDone) << result.errors;
    EXPECT_NE(result.output.find("whole: 5 lines"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("last hash " + lastHash), std::string::npos) << result.output;
    // The default file lies under XDG_STATE_HOME.
    const ProgramResult byDefault = Cli({"audit", "verify"}, {"XDG_STATE_HOME=" + folder.Path("state")});
    EXPECT_EQ(byDefault.status, ExitDone) << byDefault.errors;
    EXPECT_NE(byDefault.output.find(lastHash), std::string::npos) << byDefault.output;
    const ProgramResult json = Cli({"audit", "verify", path, "--json"});
    EXPECT_EQ(json.status, ExitDone);
    EXPECT_NE(json.output.find("\"whole\":true"), std::string::npos) << json.output;
}

// Each case damages the trail in one way and expects the first line at which the chain no longer
// fits, with the kind of damage named.
TEST_F(AuditCliTest, VerifyExitsOneNamingTheBrokenLine)
{
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    std::string changed = text;
    // Offset 60 within the second line is the "h" of the key "who"; flipping its lowest bit makes
    // it "i". The line keeps its length and its line feed, so only its content tells.
    changed[lines[0].size() + 60] ^= 0x01; // a byte of line 2
    // The third place now holds record 4, whose number and predecessor do not fit after record 2.
    std::string removed = lines[0] + lines[1] + lines[3] + lines[4];
    std::string swapped = lines[0] + lines[2] + lines[1] + lines[3] + lines[4];
    const struct
    {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"a byte of line 2 changed", changed, "broken at line 2: line 2 was changed"},
        {"line 3 removed", removed, "broken at line 3: 1 line was removed"},
        {"lines 2 and 3 swapped", swapped, "broken at line 2: lines were reordered"},
        {"cut short", text.substr(0, text.size() - 10), "broken at line 5: line 5 is cut short"},
    };
    for (const auto& c : cases) {
        Rewrite(c.text);
        const ProgramResult result = Cli({"audit", "verify", path});
        EXPECT_EQ(result.status, ExitRefused) << c.name;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.name << ": " << result.output;
    }
}

// A file that cannot be read has an exit status apart from that of a broken chain, and the reason
// goes to the error output.
TEST_F(AuditCliTest, VerifyOfAMissingFileSaysWhy)
{
    const ProgramResult result = Cli({"audit", "verify", folder.Path("none.jsonl")});
    EXPECT_EQ(result.status, ExitPortFailed);
    EXPECT_NE(result.errors.find("No such file"), std::string::npos) << result.errors;
}

TEST_F(AuditCliTest, ShowListsEntriesSinceATime)
{
    const ProgramResult all = Cli({"audit", "show", path});
    ASSERT_EQ(all.status, ExitDone) << all.errors;
    EXPECT_NE(
        all.output.find("2026-01-01T02:00:00.000Z  #3  cli  operator  set level  20 -> 30  acknowledged  "
                        "line !L30  answer ACK L  laser /dev/ttyUSB0 3.8  reason: batch 7\n"),
        std::string::npos)
        << all.output;
    EXPECT_EQ(std::count(all.output.begin(), all.output.end(), '\n'), 5);

    // The records lie at 00:00 to 04:00. The limit is inclusive: the one at 03:00 is listed, so
    // two remain, #4 and #5.
    const ProgramResult since = Cli({"audit", "show", path, "--since", "2026-01-01T03:00Z"});
    ASSERT_EQ(since.status, ExitDone) << since.errors;
    EXPECT_EQ(std::count(since.output.begin(), since.output.end(), '\n'), 2) << since.output;
    EXPECT_EQ(since.output.find("#3"), std::string::npos) << since.output;

    const ProgramResult json = Cli({"audit", "show", "--json", path});
    ASSERT_EQ(json.status, ExitDone) << json.errors;
    // With --json the entries come out byte for byte as they stand in the file, so their hashes
    // can still be computed from the output.
    EXPECT_EQ(json.output, text);
}

// Which words and options go together: show takes --since and verify does not, either takes at
// most one file, and a time must be a real one, so 30 February is refused.
TEST(AuditCliOptionsTest, AuditCommandsAndTheirOptions)
{
    const struct
    {
        std::vector<std::string> arguments;
        bool valid;
        CliCommand command;
        const char* file;
    } cases[] = {
        {{"audit", "verify"}, true, CliCommand::AuditVerify, ""},
        {{"audit", "verify", "/tmp/a.jsonl"}, true, CliCommand::AuditVerify, "/tmp/a.jsonl"},
        {{"audit", "show", "--since", "2026-01-01"}, true, CliCommand::AuditShow, ""},
        {{"audit", "show", "f", "--json"}, true, CliCommand::AuditShow, "f"},
        {{"audit"}, false, CliCommand::None, ""},
        {{"audit", "list"}, false, CliCommand::None, ""},
        {{"audit", "show", "a", "b"}, false, CliCommand::None, ""},
        {{"audit", "verify", "--since", "2026-01-01"}, false, CliCommand::None, ""},
        {{"audit", "show", "--since", "yesterday"}, false, CliCommand::None, ""},
        {{"audit", "show", "--since", "2026-02-30"}, false, CliCommand::None, ""},
    };
    for (const auto& c : cases) {
        CliOptions options;
        std::string error;
        const bool valid = ParseCliOptions(c.arguments, options, error);
        EXPECT_EQ(valid, c.valid) << c.arguments.back() << ": " << error;
        // Command and file are compared only for accepted rows; what a refused call leaves in the
        // options is not checked.
        if (valid && c.valid) {
            EXPECT_EQ(options.command, c.command);
            EXPECT_EQ(options.file, c.file);
        }
    }
    CliOptions options;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"audit", "show", "--since", "2026-01-01T03:00:00Z"}, options, error))
        << error;
    EXPECT_TRUE(options.hasSince);
    // Three hours past midnight is 10,800,000 ms on top of the start of the day, read as UTC
    // because of the Z.
    EXPECT_EQ(options.sinceMs, 1767225600000 + 3 * 3600 * 1000);
}

} // namespace
} // namespace varno
