#include "requests/GainRequest.h"

CGainRequest::CGainRequest() : CGeometryRequest(QueryWord)
{
    kind = RequestKind::Gain;
}
