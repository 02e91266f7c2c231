#pragma once

#include <atomic>

// A window that receives command notifications. The id carries no data: the receiver reads the
// sender's public fields when it handles it.
class CNotifyTarget
{
public:
    virtual ~CNotifyTarget() = default;
    // Queued: handled later by the receiver's event loop.
    virtual void PostCommand(int id) = 0;
    // Synchronous: handled before this returns.
    virtual void SendCommand(int id) = 0;
};

// Notes from any thread that a notification came, for an owner that looks at its next step, and passes
// it on to whoever should wake that owner meanwhile (may stay null).
class CNotifyFlag : public CNotifyTarget
{
public:
    void PostCommand(int id) override
    {
        waiting = true;
        if (forward != nullptr)
            forward->PostCommand(id);
    }
    void SendCommand(int id) override { PostCommand(id); }

    std::atomic<bool> waiting{false};
    CNotifyTarget* forward = nullptr;
};
