// The "?VER" answer's reading into the process-wide version values, line after line, refusals and
// their limited resends included.
#include "../requests/RecordingTarget.h"
#include "FuzzSupport.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"
#include "requests/StatusRequest.h"
#include "requests/VersionRequest.h"
#include "requests/VersionValues.h"

#include <string>

namespace {

using varno::Contains;

// Tokens end at a blank, so none holds one.
void CheckValues(const CVersionValues& values)
{
    FUZZ_CHECK(!values.laserVersion.empty());
    FUZZ_CHECK(values.laserVersion.find(' ') == std::string::npos);
    FUZZ_CHECK(values.hardwareCode.size() <= 3);
    FUZZ_CHECK(values.hardwareCode.find(' ') == std::string::npos);
    FUZZ_CHECK(values.hardwareRevision.find(' ') == std::string::npos);
    FUZZ_CHECK(values.remoteVersion.find(' ') == std::string::npos);
    // What the program derives from them: the refused-device test and the level command word.
    (void)varno::ReadInt(values.hardwareCode);
    const std::string keyWord = CStatusRequest::LevelKeyWord();
    FUZZ_CHECK(keyWord == "!LEV" || keyWord == "!RUN");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVersionValues& values = CVersionValues::Shared();
    values.Restore();
    CRecordingTarget window;
    CVersionRequest request;
    request.target = &window;
    for (const std::string_view piece : varno::fuzz::Lines(varno::fuzz::AsText(data, size))) {
        const std::string line(piece);
        const CVersionValues before = values;
        const int retriesBefore = request.versionRetries;
        window.deliveries.clear();
        request.active = false;
        request.OnReply(line);

        CheckValues(values);
        FUZZ_CHECK(request.versionRetries >= 0 && request.versionRetries <= CVersionRequest::InitialRetries);
        const bool answer = Contains(line, "?VER") && Contains(line, "ACK");
        if (answer) {
            FUZZ_CHECK(request.lastReply == line);
            FUZZ_CHECK(window.deliveries.size() == 1 &&
                       window.deliveries[0].id == CommandId::VersionUpdated && !window.deliveries[0].sent);
        } else {
            // Anything else changes no value and notifies nobody; a refusal may only ask again.
            FUZZ_CHECK(values.laserVersion == before.laserVersion &&
                       values.hardwareCode == before.hardwareCode &&
                       values.hardwareRevision == before.hardwareRevision &&
                       values.remoteVersion == before.remoteVersion);
            FUZZ_CHECK(window.deliveries.empty());
            FUZZ_CHECK(request.active == (request.versionRetries < retriesBefore));
        }
        // Once the resends are used up, only a reset gives new ones.
        if (line.size() % 7 == 0)
            request.Reset();
    }
    values.Restore();
    return 0;
}
