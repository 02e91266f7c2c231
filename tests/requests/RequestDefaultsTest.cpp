/*
 * Pins down the state a request has when it is built and the way a whole set of requests is
 * registered. The first tests build each request alone and compare it with literal values, then
 * repeat the window's acknowledgement call to show it changes nothing. The later tests take a
 * complete request set, compare each wired request with the row of its kind, and register the
 * handshake and polling stages with a scheduler. Registration order matters there because the
 * scheduler serves requests in that order.
 */
#include "../fuzz/RequestSet.h"
#include "requests/BeamModeRequest.h"
#include "requests/BeamStopRequest.h"
#include "requests/ChecksumRequest.h"
#include "requests/DateTimeRequest.h"
#include "requests/ErrorRequest.h"
#include "requests/GainRequest.h"
#include "requests/RemoteRequest.h"
#include "requests/RequestKinds.h"
#include "requests/ScanfailRequest.h"
#include "requests/StatusRequest.h"
#include "requests/TimerRequest.h"
#include "requests/VersionRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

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

// Gives each concrete request type the same function signature, so a table row can hold its
// constructor and each use of the row gets a fresh object.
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
        // Tests whether a value is there, not whether it is true: BeamMode holds false and still
        // goes through this branch, while the nullopt rows skip it.
        if (row.windowAcknowledge) {
            request->SetAcknowledge(*row.windowAcknowledge, "");
            EXPECT_EQ(request->echo, row.echo);
            EXPECT_EQ(request->acknowledge, row.acknowledge);
        }
    }
}

TEST(RequestDefaults, OwnFieldsStartAsDocumented)
{
    // These fields belong to the concrete types and cannot be reached through the base pointer the
    // table test uses.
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

// The table is the one place a kind's defaults and registration live: every kind stands once, and a
// request of each kind starts with its row's command and acknowledgement.
TEST(RequestKinds, EveryKindHasOneRowAndItsRequestTakesTheRowsDefaults)
{
    CRequestSet set;
    std::set<RequestKind> kinds;
    // insert reports false in second when the kind is already in the set, so a duplicate row fails
    // under its own name. The size check that follows then catches a kind that has no row.
    for (const RequestKindRow& row : RequestKinds())
        EXPECT_TRUE(kinds.insert(row.kind).second) << row.name;
    EXPECT_EQ(kinds.size(), RequestKindCount);
    for (const CRequestSet::Wiring& wiring : set.Wirings()) {
        const CLaserRequest* request = wiring.request;
        const RequestKindRow& row = RequestKindOf(request->kind);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(request->command, row.command);
        EXPECT_EQ(request->acknowledge, row.acknowledge);
        // An acknowledged row with an empty echo expects its own command back; other rows expect
        // the echo they state. The std::string in one branch makes the whole expression a string,
        // so contents are compared rather than pointers.
        EXPECT_EQ(request->echo, row.acknowledge && *row.echo == '\0' ? std::string(row.command) : row.echo);
    }
}

TEST(RequestKinds, StagesRegisterInPriorityOrder)
{
    CRequestSet set;
    CRequestScheduler scheduler;
    set.RegisterHandshake(scheduler);
    std::vector<RequestKind> order;
    for (int i = 0; i < scheduler.Count(); ++i)
        order.push_back(scheduler.At(i)->kind);
    EXPECT_EQ(order,
              (std::vector<RequestKind>{RequestKind::Remote, RequestKind::Error, RequestKind::Checksum}));
    // Takes the three handshake requests off again; without it the count of 10 below would include
    // them.
    scheduler.Clear();
    set.RegisterPolling(scheduler);
    ASSERT_EQ(scheduler.Count(), 10);
    EXPECT_EQ(scheduler.At(2)->kind, RequestKind::Version);
    // Registering for polling also sets which requests start active: version and status ask at
    // once, the date request waits.
    EXPECT_TRUE(set.version.active && set.status.active && !set.dateTime.active);
    EXPECT_TRUE(set.timer.HasQueued()) << "the programme is asked entry by entry";
}
