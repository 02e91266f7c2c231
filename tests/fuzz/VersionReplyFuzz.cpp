// The "?VER" answer's acceptance and its reading into a laser's versions, line after line, refusals and
// their limited resends included.
#include "../requests/RecordingTarget.h"
#include "FuzzSupport.h"

#include "laser/VersionReply.h"
#include "link/ProtocolText.h"
#include "requests/CommandIds.h"
#include "requests/StatusRequest.h"
#include "requests/VersionRequest.h"

#include <string>

namespace {

using varno::Contains;

// Tokens end at a blank, so none holds one.
void CheckValues(const varno::LaserVersions& values)
{
    FUZZ_CHECK(!values.laserVersion.empty());
    FUZZ_CHECK(values.laserVersion.find(' ') == std::string::npos);
    FUZZ_CHECK(values.hardwareCode.size() <= 3);
    FUZZ_CHECK(values.hardwareCode.find(' ') == std::string::npos);
    FUZZ_CHECK(values.hardwareRevision.find(' ') == std::string::npos);
    FUZZ_CHECK(values.remoteVersion.find(' ') == std::string::npos);
    // What the program derives from them: the refused-device test and the level command word.
    (void)varno::ReadInt(values.hardwareCode);
    const std::string keyWord = CStatusRequest::LevelKeyWord(values.laserVersion);
    FUZZ_CHECK(keyWord == "!LEV" || keyWord == "!RUN");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    varno::LaserVersions values;
    CRecordingTarget window;
    CVersionRequest request;
    request.target = &window;
    for (const std::string_view piece : varno::fuzz::Lines(varno::fuzz::AsText(data, size))) {
        const std::string line(piece);
        const varno::LaserVersions before = values;
        const int retriesBefore = request.versionRetries;
        window.deliveries.clear();
        request.active = false;
        request.lastReply.clear();
        request.OnReply(line);
        varno::ReadVersionReply(request.lastReply, values);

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
    return 0;
}
