#pragma once

#include "requests/GeometryRequest.h"

// Projection gains: "?GAIN"; the projection page queues "!GAINX", "!GAINY" and "!GAINS".
class CGainRequest : public CGeometryRequest
{
public:
    static constexpr const char* QueryWord = "?GAIN";
    CGainRequest();
};
