#pragma once

#include "requests/GeometryRequest.h"

// Beam-stop window: "?BL"; the beam stop page queues "!BLL", "!BLU", "!BLR", "!BLO" and "!BLS".
class CBeamStopRequest : public CGeometryRequest
{
public:
    static constexpr const char* QueryWord = "?BL";
    CBeamStopRequest();
};
