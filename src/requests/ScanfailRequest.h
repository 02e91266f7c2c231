#pragma once

#include "requests/GeometryRequest.h"

// Scan-fail window: "?WD"; the scan-fail page queues "!WDL", "!WDU", "!WDR", "!WDO" and "!WDS".
class CScanfailRequest : public CGeometryRequest
{
public:
    static constexpr const char* QueryWord = "?WD";
    CScanfailRequest();
};
