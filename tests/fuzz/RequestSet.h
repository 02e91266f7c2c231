/*
 * Gives each laser request a recording target, so that what a request delivers can be inspected
 * per request. Construction connects the pairs listed by Wirings; a caller then passes its
 * scheduler to the registration for the stage it needs. The requests and windows are direct
 * members and are handed out by address, so the set must stay in place while those pointers are in
 * use.
 */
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

    // On connecting: the handshake's watchers, the checksum query active.
    void RegisterHandshake(CRequestScheduler& scheduler)
    {
        scheduler.Register(&remote);
        scheduler.Register(&error);
        scheduler.Register(&checksum);
    }

    // After the remote handshake: everything that polls.
    void RegisterPolling(CRequestScheduler& scheduler)
    {
        scheduler.Register(&remote);
        scheduler.Register(&error);
        scheduler.Register(&version);
        version.SetActive(true);
        scheduler.Register(&status);
        status.SetActive(true);
        scheduler.Register(&beamMode);
        beamMode.SetActive(true);
        scheduler.Register(&beamStop);
        beamStop.SetActive(true);
        scheduler.Register(&gain);
        gain.SetActive(true);
        // Registered without being activated here, unlike its neighbours.
        scheduler.Register(&dateTime);
        scheduler.Register(&scanfail);
        scanfail.SetActive(true);
        scheduler.Register(&timer);
        // Timer gets its work through this call instead of SetActive.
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
