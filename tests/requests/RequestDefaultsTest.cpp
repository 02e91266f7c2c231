#include "requests/BeamModeRequest.h"
#include "requests/BeamStopRequest.h"
#include "requests/ChecksumRequest.h"
#include "requests/DateTimeRequest.h"
#include "requests/ErrorRequest.h"
#include "requests/GainRequest.h"
#include "requests/RemoteRequest.h"
#include "requests/ScanfailRequest.h"
#include "requests/StatusRequest.h"
#include "requests/TimerRequest.h"
#include "requests/VersionRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

struct DefaultsCase
{
    const char* name;
    std::function<std::unique_ptr<CLaserRequest>()> make;
    const char* command;
    const char* echo;
    bool acknowledge;
    // What the main window passes to SetAcknowledge(on, "") at initialisation, if anything.
    std::optional<bool> windowAcknowledge;
};

template <typename T> std::unique_ptr<CLaserRequest> Make()
{
    return std::make_unique<T>();
}

const DefaultsCase defaultsCases[] = {
    {"Error", Make<CErrorRequest>, "?ERROR", "", false, std::nullopt},
    {"Remote", Make<CRemoteRequest>, "/REMOTE+", "/REMOTE+", true, true},
    {"Checksum", Make<CChecksumRequest>, "?CHK", "?CHK", true, true},
    {"Status", Make<CStatusRequest>, "?STAT", "", false, std::nullopt},
    {"BeamMode", Make<CBeamModeRequest>, "?LEV", "", false, false},
    {"DateTime", Make<CDateTimeRequest>, "DATE", "DATE", true, std::nullopt},
    {"Version", Make<CVersionRequest>, "?VER RV1.1 MLV1.0", "?VER", false, std::nullopt},
    {"Timer", Make<CTimerRequest>, "?TIMR T0", "", false, std::nullopt},
    {"Gain", Make<CGainRequest>, "?GAIN", "?GAIN", true, true},
    {"BeamStop", Make<CBeamStopRequest>, "?BL", "?BL", true, true},
    {"Scanfail", Make<CScanfailRequest>, "?WD", "?WD", true, true},
};

// A request works without the main window, and the window's own acknowledgement settings at
// initialisation change nothing.
TEST(RequestDefaults, ConstructedAsAfterWindowInitialisation)
{
    for (const DefaultsCase& row : defaultsCases) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CLaserRequest> request = row.make();
        EXPECT_EQ(request->command, row.command);
        EXPECT_EQ(request->echo, row.echo);
        EXPECT_EQ(request->acknowledge, row.acknowledge);
        EXPECT_FALSE(request->active);
        EXPECT_EQ(request->target, nullptr);
        EXPECT_TRUE(request->lastReply.empty());
        EXPECT_FALSE(request->HasQueued());
        if (row.windowAcknowledge) {
            request->SetAcknowledge(*row.windowAcknowledge, "");
            EXPECT_EQ(request->echo, row.echo);
            EXPECT_EQ(request->acknowledge, row.acknowledge);
        }
    }
}

TEST(RequestDefaults, OwnFieldsStartAsDocumented)
{
    CChecksumRequest checksum;
    EXPECT_TRUE(checksum.checksumOn);
    EXPECT_TRUE(checksum.enableChecksum);
    CBeamModeRequest beamMode;
    EXPECT_TRUE(beamMode.retryEnabled);
    EXPECT_FALSE(beamMode.answered);
    EXPECT_EQ(beamMode.retriesLeft, 3);
    EXPECT_EQ(CStatusRequest().workCountdown, 0);
    EXPECT_EQ(CVersionRequest().versionRetries, 2);
}

} // namespace
