/*
 * Holds at most one parked server with the time it was kept, all under one mutex.
 */
#include "remote/CallbackHandOver.h"

void CCallbackHandOver::Keep(std::unique_ptr<CRpcServer::CParked> parked)
{
    // Declared before the lock, so it is destroyed after the mutex is released and closing the old
    // sockets holds up no other thread.
    std::unique_ptr<CRpcServer::CParked> old;
    std::lock_guard<std::mutex> lock(mutex);
    old = std::move(kept);
    kept = std::move(parked);
    keptAt = Clock::now();
}

std::unique_ptr<CRpcServer::CParked> CCallbackHandOver::Take(uint16_t port)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!kept || kept->Port() != port || Clock::now() - keptAt >= std::chrono::milliseconds(keepMs))
        return nullptr;
    // The move leaves kept null, so a second Take gets nothing.
    return std::move(kept);
}

CCallbackHandOver::Clock::time_point CCallbackHandOver::CloseExpired()
{
    std::unique_ptr<CRpcServer::CParked> expired;
    std::lock_guard<std::mutex> lock(mutex);
    if (!kept)
        return Clock::time_point::max();
    const auto due = keptAt + std::chrono::milliseconds(keepMs);
    if (Clock::now() < due)
        return due;
    expired = std::move(kept);
    return Clock::time_point::max();
}
