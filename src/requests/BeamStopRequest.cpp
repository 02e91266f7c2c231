#include "requests/BeamStopRequest.h"

CBeamStopRequest::CBeamStopRequest() : CGeometryRequest(QueryWord)
{
    kind = RequestKind::BeamStop;
}
