/*
 * Tests the audit trail at the level of its class: the hash, the text of time stamps, the exact
 * bytes of a record, the chain from line to line, and the refusals when the file cannot be trusted
 * or written. Each line carries the hash of the one before it, so a trail must be opened, which
 * reads its last line, before records are appended. Most tests go through Open, Ready and Append
 * and then look at the file itself or run VerifyAuditTrail over it. Each uses a temporary folder
 * of its own, so no state passes between them.
 */
#include "audit/AuditTrail.h"
#include "AuditTestFolder.h"
#include "audit/AuditFile.h"
#include "audit/Sha256.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point At(long long msSinceEpoch)
{
    return system_clock::time_point(milliseconds(msSinceEpoch));
}

// The result of the read is not passed on; a failed read shows only in the text that the caller
// compares.
std::string ReadText(const std::string& path)
{
    std::string text;
    std::string why;
    ReadWholeFile(path, text, why);
    return text;
}

// Opens for writing from the start, so earlier content is dropped. An assertion failing here ends
// only this helper, not the test that called it.
void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Searching backwards from position 0 can match only at the very start, which makes this a test
// for the prefix.
bool StartsNotWritable(const std::string& why)
{
    return why.rfind("audit trail not writable: ", 0) == 0;
}

// The third input has 56 bytes. With the padding byte and the eight bytes of length that makes 65,
// one more than a block holds, so a second block is needed.
TEST(Sha256Test, KnownDigests)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* hex;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sha256Hex(c.bytes), c.hex) << c.name;
}

// Covers the zero point, a millisecond before a year's turn and a leap day. In the last row
// 45296007 ms is 12 h 34 min 56 s and 7 ms.
TEST(AuditTrailTest, TimeIsUtcWithMillisecondsAndZ)
{
    const struct
    {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1767225600123, "2026-01-01T00:00:00.123Z"},
        {1767225599999, "2025-12-31T23:59:59.999Z"},
        {1709164800000 + 45296007, "2024-02-29T12:34:56.007Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CAuditTrail::TimeText(At(c.ms)), c.text);
        // Starts at a value that no case expects; with 0 the first case would pass even if nothing
        // were stored.
        long long back = -1;
        EXPECT_TRUE(ReadAuditTime(c.text, back));
        EXPECT_EQ(back, c.ms) << c.text;
    }
}

// Fixes the line byte by byte, as the hash depends on the order of the fields and on the lack of
// spaces. The first record has 64 zeros where later ones have their predecessor's hash.
TEST(AuditTrailTest, FirstLineHasTheFieldsInOrderAndNamesNoPredecessor)
{
    const CAuditTestFolder folder;
    const std::string path = folder.Path("state/varno-control/audit.jsonl");
    CAuditTrail trail;
    trail.SetWallClock([] { return At(1767225600123); });
    std::string why;
    ASSERT_TRUE(trail.Open(path, why)) << why;
    AuditRecord record = LevelRecord(40, 50);
    record.reason = "batch 7";
    ASSERT_TRUE(trail.Append(record, why)) << why;

    const std::string line =
        "{\"seq\":1,\"time\":\"2026-01-01T00:00:00.123Z\",\"source\":\"cli\",\"who\":"
        "\"operator\",\"laser\":{\"port\":\"/dev/ttyUSB0\",\"version\":\"3.8\"},"
        "\"action\":\"set level\",\"line\":\"!L50\",\"before\":\"40\",\"after\":\"50\","
        "\"result\":\"acknowledged\",\"answer\":\"ACK L\",\"reason\":\"batch 7\",\"prev\":\"" +
        std::string(64, '0') + "\"}";
    EXPECT_EQ(ReadText(path), line + "\n");
    EXPECT_EQ(trail.LastSeq(), 1);
    // The hash covers the line without its line feed.
    EXPECT_EQ(trail.LastHash(), Sha256Hex(line));

    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared. The file is for its owner alone, and so are both
    // folders that Open had to make on the way.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.Path("state/varno-control").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(folder.Path("state").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(AuditTrailTest, MissingValuesAreNullAndLatin1TextIsKept)
{
    const CAuditTestFolder folder;
    CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(folder.Path("audit.jsonl"), why)) << why;
    AuditRecord record;
    record.source = "terminal";
    record.who = "operator";
    record.port = "Simulator";
    record.action = "raw";
    record.line = "!T\xb0\x01\"x\\"; // Latin-1 degree sign, a control byte, a quote, a backslash
    record.result = "not sent";
    ASSERT_TRUE(trail.Append(record, why)) << why;
    const std::string text = ReadText(folder.Path("audit.jsonl"));
    EXPECT_NE(text.find("\"laser\":{\"port\":\"Simulator\",\"version\":null}"), std::string::npos) << text;
    EXPECT_NE(
        text.find("\"before\":null,\"after\":null,\"result\":\"not sent\",\"answer\":null,\"reason\":null"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\"line\":\"!T\xc2\xb0\\u0001\\\"x\\\\\""), std::string::npos) << text;
    std::vector<AuditEntry> entries;
    long long skipped = 0;
    ASSERT_TRUE(ReadAuditEntries(folder.Path("audit.jsonl"), entries, skipped, why));
    ASSERT_EQ(entries.size(), 1u);
    // Read back, the escapes are undone but the degree sign stays UTF-8: the file keeps the
    // character, not the original byte.
    EXPECT_EQ(entries[0].record.line, "!T\xc2\xb0\x01\"x\\");
    EXPECT_FALSE(entries[0].record.version.has_value());
}

TEST(AuditTrailTest, ReopenedTrailContinuesSeqAndPrev)
{
    const CAuditTestFolder folder;
    const std::string path = folder.Path("audit.jsonl");
    std::string why;
    {
        CAuditTrail trail;
        ASSERT_TRUE(trail.Open(path, why)) << why;
        ASSERT_TRUE(trail.Append(LevelRecord(10, 20), why)) << why;
        ASSERT_TRUE(trail.Append(LevelRecord(20, 30), why)) << why;
    }
    // A new object knows nothing of the first. Number 2 and the hash for the next record can come
    // only from the last line of the file.
    CAuditTrail trail;
    ASSERT_TRUE(trail.Open(path, why)) << why;
    EXPECT_EQ(trail.LastSeq(), 2);
    ASSERT_TRUE(trail.Append(LevelRecord(30, 40), why)) << why;
    const AuditVerdict verdict = VerifyAuditTrail(path);
    EXPECT_TRUE(verdict.whole) << verdict.why;
    EXPECT_EQ(verdict.lines, 3);
    EXPECT_EQ(verdict.lastSeq, 3);
    EXPECT_EQ(verdict.lastHash, trail.LastHash());
}

// Both are opened while the file is empty and then take turns, so what one remembers of the last
// line is out of date after the other's append. The chain stays whole only if each append goes on
// from the line that is last at that moment.
TEST(AuditTrailTest, TwoProgramsAppendingToOneFileKeepOneChain)
{
    const CAuditTestFolder folder;
    const std::string path = folder.Path("audit.jsonl");
    CAuditTrail window;
    CAuditTrail shell;
    std::string why;
    ASSERT_TRUE(window.Open(path, why)) << why;
    ASSERT_TRUE(shell.Open(path, why)) << why;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(window.Append(LevelRecord(i, i + 1), why)) << why;
        ASSERT_TRUE(shell.Append(LevelRecord(i + 1, i), why)) << why;
    }
    const AuditVerdict verdict = VerifyAuditTrail(path);
    EXPECT_TRUE(verdict.whole) << verdict.why;
    EXPECT_EQ(verdict.lines, 6);
}

TEST(AuditTrailTest, CutShortLastLineIsNeverAppendedTo)
{
    const CAuditTestFolder folder;
    const std::string path = folder.Path("audit.jsonl");
    std::string why;
    {
        CAuditTrail trail;
        ASSERT_TRUE(trail.Open(path, why)) << why;
        ASSERT_TRUE(trail.Append(LevelRecord(10, 20), why)) << why;
        ASSERT_TRUE(trail.Append(LevelRecord(20, 30), why)) << why;
    }
    // Two good records, the base that each case below damages at its end and writes back in full.
    const std::string whole = ReadText(path);
    const struct
    {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"no line feed", whole.substr(0, whole.size() - 1), "cut short"},
        {"half a line", whole.substr(0, whole.size() - 40), "cut short"},
        {"no record", whole + "garbage\n", "no record"},
    };
    for (const auto& c : cases) {
        WriteText(path, c.text);
        CAuditTrail trail;
        EXPECT_FALSE(trail.Open(path, why)) << c.name;
        EXPECT_TRUE(StartsNotWritable(why)) << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
        std::string readyWhy;
        EXPECT_FALSE(trail.Ready(readyWhy)) << c.name;
        // The reason given by Open is kept, so a later Ready repeats it word for word.
        EXPECT_EQ(readyWhy, why) << c.name;
        EXPECT_FALSE(trail.Append(LevelRecord(1, 2), readyWhy)) << c.name;
        // The refused append must not have added or repaired anything.
        EXPECT_EQ(ReadText(path), c.text) << c.name;
    }
}

TEST(AuditTrailTest, UnwritableFolderRefusesWithTheReason)
{
    const CAuditTestFolder folder;
    // /proc takes no new folders, not even from root.
    struct Case
    {
        const char* name;
        std::string path;
    };
    std::vector<Case> cases = {{"under /proc", "/proc/varno-audit-test/audit.jsonl"},
                               {"a file where the folder should be", folder.Path("file/audit.jsonl")}};
    // A plain file takes the name that the second path needs for a folder, so that folder cannot
    // be made. It must be in place before the loop.
    WriteText(folder.Path("file"), "x");
    for (const Case& c : cases) {
        CAuditTrail trail;
        std::string why;
        EXPECT_FALSE(trail.Open(c.path, why)) << c.name;
        EXPECT_TRUE(StartsNotWritable(why)) << c.name << ": " << why;
        std::string readyWhy;
        EXPECT_FALSE(trail.Ready(readyWhy)) << c.name;
        EXPECT_EQ(readyWhy, why) << c.name;
    }
}

TEST(AuditTrailTest, FolderWithoutWritePermissionRefuses)
{
    if (::geteuid() == 0)
        GTEST_SKIP()
            << "root writes into a folder without write permission; the /proc case covers the refusal";
    const CAuditTestFolder folder;
    // Mode 0500 lets the owner list and enter the folder but not create a file in it.
    ASSERT_EQ(::mkdir(folder.Path("locked").c_str(), 0500), 0);
    CAuditTrail trail;
    std::string why;
    EXPECT_FALSE(trail.Open(folder.Path("locked/audit.jsonl"), why));
    EXPECT_TRUE(StartsNotWritable(why)) << why;
    EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
}

TEST(AuditTrailTest, FullDiskRefusesBeforeAnythingIsWritten)
{
    const CAuditTestFolder folder;
    const std::string path = folder.Path("audit.jsonl");
    CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(path, why)) << why;
    ASSERT_TRUE(trail.Ready(why)) << why;
    // No disk has this much room, so the check fails without a disk having to be filled. Ready
    // succeeded just before, so the limit alone causes the refusal.
    trail.SetMinimumFreeBytes(ULLONG_MAX);
    EXPECT_FALSE(trail.Ready(why));
    EXPECT_TRUE(StartsNotWritable(why)) << why;
    EXPECT_NE(why.find("no room on the disk"), std::string::npos) << why;
    EXPECT_FALSE(trail.Append(LevelRecord(1, 2), why));
    EXPECT_EQ(ReadText(path), "");
    // The same object accepts a record once there is room: this refusal does not last, unlike one
    // over a damaged last line.
    trail.SetMinimumFreeBytes(0);
    EXPECT_TRUE(trail.Append(LevelRecord(1, 2), why)) << why;
}

// The trail is opened properly first and loses its file afterwards, so Ready must compare what it
// opened with what now lies at the path.
TEST(AuditTrailTest, RemovedFolderOrReplacedFileRefuses)
{
    const struct
    {
        const char* name;
        bool removeFolder;
        const char* says;
    } cases[] = {
        {"folder removed", true, "is gone"},
        {"file replaced", false, "replaced by another file"},
    };
    for (const auto& c : cases) {
        const CAuditTestFolder folder;
        const std::string path = folder.Path("trail/audit.jsonl");
        CAuditTrail trail;
        std::string why;
        ASSERT_TRUE(trail.Open(path, why)) << why;
        std::error_code ignored;
        if (c.removeFolder) {
            std::filesystem::remove_all(folder.Path("trail"), ignored);
        } else {
            std::filesystem::remove(path, ignored);
            // The new file has the same name and is as empty as the first, so neither name nor
            // content gives the exchange away.
            WriteText(path, "");
        }
        EXPECT_FALSE(trail.Ready(why)) << c.name;
        EXPECT_TRUE(StartsNotWritable(why)) << c.name << ": " << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
}

// A disk that fills in the middle of a line: the piece must not stay, or every later record would
// follow a cut-short line.
TEST(AuditTrailTest, DiskFullMidLineLeavesNoCutShortLine)
{
    const CAuditTestFolder folder;
    const std::string path = folder.Path("audit.jsonl");
    CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(path, why)) << why;
    ASSERT_TRUE(trail.Append(LevelRecord(1, 2), why)) << why;
    const std::string before = ReadText(path);

    // A file size limit stands in for the full disk: the write takes what fits.
    rlimit old = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write return an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    // Leaves room for 50 bytes after the first record, less than a whole line, so the write stops
    // in the middle of the second.
    limit.rlim_cur = before.size() + 50;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Kept in a variable and checked only after the limit and the signal handler are restored:
    // both apply to the whole process and would hamper the tests that follow.
    const bool appended = trail.Append(LevelRecord(2, 3), why);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(appended);
    EXPECT_TRUE(StartsNotWritable(why)) << why;
    EXPECT_NE(why.find("took only 50 of"), std::string::npos) << why;
    // The 50 bytes that did get written have been taken away again.
    EXPECT_EQ(ReadText(path), before);
    // Room again: the trail reads its tail again and goes on with the chain.
    EXPECT_TRUE(trail.Ready(why)) << why;
    ASSERT_TRUE(trail.Append(LevelRecord(2, 3), why)) << why;
    const AuditVerdict verdict = VerifyAuditTrail(path);
    EXPECT_TRUE(verdict.whole) << verdict.why;
    // The first record and the repeated one; the failed attempt has left no line and no gap in the
    // numbers.
    EXPECT_EQ(verdict.lines, 2);
}

// Checks the chain with a separate implementation, so an error shared by Append and
// VerifyAuditTrail would still be noticed.
TEST(AuditTrailTest, PythonHashlibRecomputesTheChain)
{
    const CAuditTestFolder folder;
    const std::string path = folder.Path("audit.jsonl");
    CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(path, why)) << why;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(trail.Append(LevelRecord(i * 10, i * 10 + 10), why)) << why;
    // A record with text that needs care: UTF-8 in one field, a Latin-1 byte and a tab in another,
    // quotes in the reason. It stands between ordinary records, so the next one's link depends on
    // its exact bytes.
    AuditRecord odd;
    odd.source = "mqtt";
    odd.who = "m\xc3\xbcller client-7";
    odd.port = "Remote";
    odd.action = "raw";
    odd.line = "/X\xb5\t";
    odd.result = "refused";
    odd.reason = "calibration \"A\"";
    ASSERT_TRUE(trail.Append(odd, why)) << why;
    ASSERT_TRUE(trail.Append(LevelRecord(60, 70), why)) << why;

    // Error output is joined to the normal output, so a message from the script appears in the
    // failure text. The quotes keep the path one argument for the shell.
    const std::string command = std::string(VARNO_PYTHON) + " " + VARNO_CHAIN_CHECK + " '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    // This is the wait status, which is zero only if the command ended normally with exit code 0.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // The script must print the last hash and nothing else, so a stray warning fails the test too.
    EXPECT_EQ(output, trail.LastHash() + "\n");
}

} // namespace
} // namespace varno
