#pragma once

#include "link/LaserLink.h"
#include "session/LaserSession.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// The simulated lasers a link talks to, and the wait that lets a stepped link and the lasers' threads
// keep pace without real time in the test: everything the links wrote has reached a laser and been
// answered, and everything the lasers said is there for the next read of the link that has its port
// open. Bytes lost on a closed line are written off.
class CLaserTraffic
{
public:
    explicit CLaserTraffic(CRecordedLaser& first) : lasers{&first} {}

    void Add(CRecordedLaser& laser) { lasers.push_back(&laser); }

    // written and received: the byte counts of every link that talks to these lasers; reading: the
    // link whose port is open for the next read.
    void Settle(long long written, long long received, const CLaserLink& reading)
    {
        const CSerialPort& port = reading.port;
        Settle(written, received, reading.IsOpen(), [&] { return port.BytesWaiting(); });
    }
    // The same for a session's link, read through its traffic counts.
    void Settle(const CLaserSession& session)
    {
        const LinkTraffic now = session.Traffic();
        Settle(now.bytesWritten, now.bytesReceived, now.open, [&] { return session.Traffic().inputWaiting; });
    }
    // open: whether the reading port is open; waiting: the bytes it holds unread now.
    void Settle(long long written, long long received, bool open, const std::function<int()>& waiting)
    {
        using namespace std::chrono_literals;
        if (!WaitUntil([&] { return Sum(&CRecordedLaser::ReceivedCount) + lostOut >= written && Quiet(); },
                       1s))
            lostOut = written - Sum(&CRecordedLaser::ReceivedCount);
        const auto owed = [&] { return Sum(&CRecordedLaser::SentCount) - lostIn - received; };
        if (!open ||
            !WaitUntil([&] { return waiting() >= std::min<long long>(owed(), CLaserLink::ReadChunk); },
                       300ms))
            lostIn = Sum(&CRecordedLaser::SentCount) - received - waiting();
    }

private:
    long long Sum(long long (CRecordedLaser::*count)())
    {
        long long total = 0;
        for (CRecordedLaser* each : lasers)
            total += (each->*count)();
        return total;
    }
    bool Quiet() const
    {
        for (const CRecordedLaser* each : lasers) {
            if (!each->port.IsQuiet())
                return false;
        }
        return true;
    }

    std::vector<CRecordedLaser*> lasers;
    long long lostOut = 0;
    long long lostIn = 0;
};
