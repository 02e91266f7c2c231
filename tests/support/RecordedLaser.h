/*
 * Keeps the traffic of a simulated laser for tests: bytes it receives are stored as text, bytes it
 * sends are only counted. The traffic callback writes both under the mutex, and the accessors take
 * the same mutex and return copies.
 */
#pragma once

#include "SimulatedLaserPort.h"

#include <mutex>
#include <string>

// A simulated laser that records every line it receives.
class CRecordedLaser
{
public:
    CRecordedLaser()
    {
        port.traffic = [this](bool fromLaser, const std::string& bytes) {
            std::lock_guard<std::mutex> lock(mutex);
            if (fromLaser)
                sentCount += static_cast<long long>(bytes.size());
            else
                received += bytes;
        };
        // Started only after the callback is set, so no early traffic goes unrecorded.
        ok = port.Start();
    }
    long long SentCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sentCount;
    }
    long long ReceivedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<long long>(received.size());
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    int CountReceived(const std::string& command)
    {
        const std::string all = Received();
        int n = 0;
        // The search resumes one character further on, so overlapping matches count: "aa" is found
        // twice in "aaa".
        for (size_t at = all.find(command); at != std::string::npos; at = all.find(command, at + 1))
            ++n;
        return n;
    }
    bool RemoteMode()
    {
        bool on = false;
        port.Control([&](CLaserSimulator& laser) { on = laser.remoteMode; });
        return on;
    }

    CSimulatedLaserPort port;
    bool ok = false;

private:
    std::mutex mutex;
    std::string received;
    long long sentCount = 0;
};
