// The audit file's reader: any bytes as a file of chained lines. A whole verdict must mean a chain the
// trail can continue; a broken one names a line of the file.
#include "FuzzSupport.h"

#include "audit/AuditFile.h"
#include "audit/AuditTrail.h"
#include "audit/Sha256.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = varno::fuzz::AsText(data, size);
    const varno::AuditVerdict verdict = varno::VerifyAuditText(text);
    const auto feeds = static_cast<long long>(std::count(text.begin(), text.end(), '\n'));
    if (!verdict.whole) {
        FUZZ_CHECK(verdict.brokenLine >= 1 && verdict.brokenLine <= feeds + 1);
        FUZZ_CHECK(verdict.why.find("line") != std::string::npos);
        return 0;
    }
    FUZZ_CHECK(text.empty() || text.back() == '\n');
    FUZZ_CHECK(verdict.lines == feeds && verdict.lastSeq == verdict.lines);
    FUZZ_CHECK(verdict.lastHash.size() == 64);
    // The next line the trail would write keeps the chain whole.
    varno::AuditRecord record;
    record.source = "cli";
    record.line = std::string(text.substr(0, std::min<size_t>(text.size(), 40)));
    const std::string next = varno::CAuditTrail::FormLine(record, verdict.lastSeq + 1, {}, verdict.lastHash);
    const varno::AuditVerdict longer = varno::VerifyAuditText(std::string(text) + next + "\n");
    FUZZ_CHECK(longer.whole && longer.lines == verdict.lines + 1 &&
               longer.lastHash == varno::Sha256Hex(next));
    return 0;
}
