#pragma once

#include "../requests/RecordingTarget.h"

#include "requests/BeamModeRequest.h"
#include "requests/BeamStopRequest.h"
#include "requests/ChecksumRequest.h"
#include "requests/CommandIds.h"
#include "requests/DateTimeRequest.h"
#include "requests/ErrorRequest.h"
#include "requests/GainRequest.h"
#include "requests/RemoteRequest.h"
#include "requests/RequestKinds.h"
#include "requests/RequestScheduler.h"
#include "requests/ScanfailRequest.h"
#include "requests/StatusRequest.h"
#include "requests/TimerRequest.h"
#include "requests/VersionRequest.h"

#include <array>

// The main window's eleven requests, each with a window of its own that records what it is told, and
// the two registrations of a connection in the window's priority order.
struct CRequestSet
{
    struct Wiring
    {
        CLaserRequest* request;
        CRecordingTarget* window;
    };

    CRequestSet()
    {
        // The members are declared further down but already constructed when this body runs, so
        // their addresses can be stored here.
        for (const Wiring& wiring : Wirings())
            wiring.request->target = wiring.window;
    }

    // The size must match the list: with only ten pairs the eleventh would hold null pointers,
    // which the constructor would dereference. The order here is not the registration order, which
    // starts with remote.
    std::array<Wiring, 11> Wirings()
    {
        return {{{&error, &errorWindow},
                 {&remote, &remoteWindow},
                 {&checksum, &checksumWindow},
                 {&status, &statusPage},
                 {&beamMode, &beamModePage},
                 {&dateTime, &dateTimePage},
                 {&version, &versionWindow},
                 {&timer, &timerPage},
                 {&gain, &gainPage},
                 {&beamStop, &beamStopPage},
                 {&scanfail, &scanfailPage}}};
    }

    // Each request at its kind's number, as the session keeps them.
    std::array<CLaserRequest*, RequestKindCount> ByKind()
    {
        std::array<CLaserRequest*, RequestKindCount> byKind{};
        for (const Wiring& wiring : Wirings())
            byKind[static_cast<size_t>(wiring.request->kind)] = wiring.request;
        return byKind;
    }

    // On connecting: the handshake's watchers, as the session registers them.
    void RegisterHandshake(CRequestScheduler& scheduler)
    {
        RegisterStage(scheduler, RequestStage::Handshake, ByKind());
    }

    // After the remote handshake: everything that polls.
    void RegisterPolling(CRequestScheduler& scheduler)
    {
        RegisterStage(scheduler, RequestStage::Polling, ByKind());
        timer.QueueAllTimers();
    }

    CErrorRequest error;
    CRemoteRequest remote;
    CChecksumRequest checksum;
    CStatusRequest status;
    CBeamModeRequest beamMode;
    CDateTimeRequest dateTime;
    CVersionRequest version;
    CTimerRequest timer;
    CGainRequest gain;
    CBeamStopRequest beamStop;
    CScanfailRequest scanfail;

    // Destroyed before the requests, being declared after them, so a request's destructor must not
    // use its target.
    CRecordingTarget errorWindow, remoteWindow, checksumWindow, versionWindow;
    CRecordingTarget statusPage, beamModePage, dateTimePage, timerPage, gainPage, beamStopPage, scanfailPage;
};
