#pragma once

#include "remote/RpcServer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

// Where a remote link leaves its callback server when it lets the station go, for the next link of the
// same owner to serve on: the window's link and its terminal's hand the station over to each other,
// and a station that keeps its callback connection between deliveries finds it still there, with
// whatever it sent in between. Shared by the links that use it; any thread.
class CCallbackHandOver
{
public:
    using Clock = std::chrono::steady_clock;
    // Kept this long for the next link; then closed, so the port is free again.
    static constexpr int DefaultKeepMs = 5000;
    std::atomic<int> keepMs{DefaultKeepMs};

    // Keeps the server's sockets, closing any kept before.
    void Keep(std::unique_ptr<CRpcServer::CParked> parked);
    // The sockets kept for this port, if any and not yet due to close.
    std::unique_ptr<CRpcServer::CParked> Take(uint16_t port);
    // Closes what has been kept for keepMs. Returns when to ask again (max: nothing kept).
    Clock::time_point CloseExpired();

private:
    std::mutex mutex;
    std::unique_ptr<CRpcServer::CParked> kept;
    Clock::time_point keptAt;
};
