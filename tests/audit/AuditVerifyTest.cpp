/*
 * Builds a chain of audit lines in memory, damages it in one known way and checks that
 * VerifyAuditText names the line where the chain first breaks, and why. Each line carries the hash
 * of the line before it, so ChainLines has to form them in order, each from the finished text of
 * the one before. Join turns the lines into the text of a trail. The last test leaves the chain
 * aside and gives single lines to ReadAuditLine.
 */
#include "AuditTestFolder.h"
#include "audit/AuditFile.h"
#include "audit/AuditTrail.h"
#include "audit/Sha256.h"

#include <gtest/gtest.h>

#include <vector>

namespace varno {
namespace {

// Six chained lines, as the trail writes them.
std::vector<std::string> ChainLines(int count = 6)
{
    std::vector<std::string> lines;
    std::string prev = kAuditFirstPrev;
    for (int i = 0; i < count; ++i) {
        const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600000 + i));
        lines.push_back(CAuditTrail::FormLine(LevelRecord(i, i + 1), i + 1, time, prev));
        // The hash covers the line without its line feed, which Join adds later.
        prev = Sha256Hex(lines.back());
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool Says(const AuditVerdict& verdict, const char* word)
{
    return verdict.why.find(word) != std::string::npos;
}

TEST(AuditVerifyTest, WholeChainGivesTheLastLinesHash)
{
    const std::vector<std::string> lines = ChainLines();
    const AuditVerdict verdict = VerifyAuditText(Join(lines));
    EXPECT_TRUE(verdict.whole) << verdict.why;
    EXPECT_EQ(verdict.lines, 6);
    EXPECT_EQ(verdict.lastSeq, 6);
    EXPECT_EQ(verdict.lastHash, Sha256Hex(lines.back()));

    // An empty trail is whole, and its last hash is the value a first line is chained to.
    const AuditVerdict empty = VerifyAuditText("");
    EXPECT_TRUE(empty.whole);
    EXPECT_EQ(empty.lines, 0);
    EXPECT_EQ(empty.lastHash, kAuditFirstPrev);
}

// Any one byte of any line but the last, whatever field it lies in, names that line as changed.
TEST(AuditVerifyTest, EveryChangedByteNamesItsLine)
{
    const std::vector<std::string> lines = ChainLines();
    // Stops before the last line, since no later line holds its hash: of 6 lines, k runs over 0 to
    // 4.
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        for (size_t at = 0; at < lines[k].size(); ++at) {
            std::vector<std::string> changed = lines;
            // Flipping the lowest bit always gives a different byte and never turns a printable
            // ASCII character into a line feed, so the line count holds. A '{' becomes 'z': a line
            // that is no JSON any more must still be called changed.
            changed[k][at] = static_cast<char>(changed[k][at] ^ 0x01);
            const AuditVerdict verdict = VerifyAuditText(Join(changed));
            ASSERT_FALSE(verdict.whole) << "line " << k + 1 << " byte " << at;
            ASSERT_EQ(verdict.brokenLine, static_cast<long long>(k) + 1)
                << "byte " << at << " ('" << lines[k][at] << "'): " << verdict.why;
            ASSERT_TRUE(Says(verdict, "changed")) << verdict.why;
        }
    }
}

TEST(AuditVerifyTest, RemovedInsertedReorderedAndCutShortLinesAreNamed)
{
    const std::vector<std::string> lines = ChainLines();
    struct Case
    {
        std::string name;
        std::vector<std::string> lines;
        std::string tail; // appended after the joined lines
        long long brokenLine;
        const char* says;
    };
    std::vector<Case> cases;
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        std::vector<std::string> removed = lines;
        removed.erase(removed.begin() + static_cast<long>(k));
        cases.push_back({"line " + std::to_string(k + 1) + " removed", removed, "",
                         static_cast<long long>(k) + 1, "removed"});
        std::vector<std::string> swapped = lines;
        std::swap(swapped[k], swapped[k + 1]);
        cases.push_back({"lines " + std::to_string(k + 1) + " and " + std::to_string(k + 2) + " swapped",
                         swapped, "", static_cast<long long>(k) + 1, "reordered"});
    }
    std::vector<std::string> twoRemoved = lines;
    // The end of the range is left out, so indexes 2 and 3 go. Seq 5 then stands where 3 is due: 5
    // - 3 = 2 lines removed.
    twoRemoved.erase(twoRemoved.begin() + 2, twoRemoved.begin() + 4);
    cases.push_back({"lines 3 and 4 removed", twoRemoved, "", 3, "2 lines were removed"});
    std::vector<std::string> farSwap = lines;
    std::swap(farSwap[1], farSwap[4]);
    cases.push_back({"lines 2 and 5 swapped", farSwap, "", 2, "reordered"});
    std::vector<std::string> copied = lines;
    copied.insert(copied.begin() + 3, lines[1]);
    cases.push_back({"line 2 copied after line 3", copied, "", 4, "inserted"});
    std::vector<std::string> first = lines;
    first.insert(first.begin(), lines[0]);
    cases.push_back({"line 1 twice", first, "", 2, "inserted"});
    // Five finished lines, with the sixth as a tail that gets no line feed. Without one even its
    // complete text counts as cut short.
    std::vector<std::string> allButLast(lines.begin(), lines.end() - 1);
    cases.push_back({"last line feed missing", allButLast, lines.back(), 6, "cut short"});
    cases.push_back({"last line half written", allButLast, lines.back().substr(0, 50), 6, "cut short"});
    std::vector<std::string> blank = lines;
    blank.insert(blank.begin() + 2, "");
    cases.push_back({"blank line", blank, "", 3, "no record"});

    for (const Case& c : cases) {
        const AuditVerdict verdict = VerifyAuditText(Join(c.lines) + c.tail);
        EXPECT_FALSE(verdict.whole) << c.name;
        EXPECT_EQ(verdict.brokenLine, c.brokenLine) << c.name << ": " << verdict.why;
        EXPECT_TRUE(Says(verdict, c.says)) << c.name << ": " << verdict.why;
    }
}

TEST(AuditVerifyTest, LinesThatAreNoRecord)
{
    const std::string zeros = kAuditFirstPrev;
    // The first row must pass. From "seq zero" on, each row changes one thing in it, so a refusal
    // can be put down to that alone.
    const struct
    {
        const char* name;
        std::string line;
        bool isRecord;
    } cases[] = {
        {"smallest record", "{\"seq\":1,\"time\":\"t\",\"prev\":\"" + zeros + "\"}", true},
        {"not JSON", "seq 1", false},
        {"an array", "[1,2]", false},
        {"seq zero", "{\"seq\":0,\"time\":\"t\",\"prev\":\"" + zeros + "\"}", false},
        {"seq negative", "{\"seq\":-1,\"time\":\"t\",\"prev\":\"" + zeros + "\"}", false},
        {"seq a text", "{\"seq\":\"1\",\"time\":\"t\",\"prev\":\"" + zeros + "\"}", false},
        {"seq a fraction", "{\"seq\":1.5,\"time\":\"t\",\"prev\":\"" + zeros + "\"}", false},
        {"no time", "{\"seq\":1,\"prev\":\"" + zeros + "\"}", false},
        {"prev upper case", "{\"seq\":1,\"time\":\"t\",\"prev\":\"" + std::string(63, '0') + "A\"}", false},
        {"prev short", "{\"seq\":1,\"time\":\"t\",\"prev\":\"" + std::string(63, '0') + "\"}", false},
        {"who a number", "{\"seq\":1,\"time\":\"t\",\"who\":5,\"prev\":\"" + zeros + "\"}", false},
        {"invalid UTF-8", "{\"seq\":1,\"time\":\"\xff\",\"prev\":\"" + zeros + "\"}", false},
    };
    for (const auto& c : cases) {
        AuditEntry entry;
        EXPECT_EQ(ReadAuditLine(c.line, entry), c.isRecord) << c.name;
    }
}

} // namespace
} // namespace varno
