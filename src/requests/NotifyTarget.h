#pragma once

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
