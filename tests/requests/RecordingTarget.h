#pragma once

#include "requests/NotifyTarget.h"

#include <algorithm>
#include <functional>
#include <vector>

// A window stand-in that records every notification and how it was delivered.
class CRecordingTarget : public CNotifyTarget
{
public:
    struct Delivery
    {
        int id;
        bool sent; // delivered synchronously
    };

    void PostCommand(int id) override { deliveries.push_back({id, false}); }
    void SendCommand(int id) override
    {
        deliveries.push_back({id, true});
        if (onSend)
            onSend(id);
    }

    int CountOf(int id) const
    {
        return static_cast<int>(std::count_if(deliveries.begin(), deliveries.end(),
                                              [id](const Delivery& d) { return d.id == id; }));
    }
    int Count() const { return static_cast<int>(deliveries.size()); }

    std::vector<Delivery> deliveries;
    // Runs inside SendCommand, as a window's handler would.
    std::function<void(int)> onSend;
};
