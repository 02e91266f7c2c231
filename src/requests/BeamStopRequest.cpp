/*
 * Runs the shared geometry request on "?BL" with the BeamStop row's defaults.
 */
#include "requests/BeamStopRequest.h"

CBeamStopRequest::CBeamStopRequest() : CGeometryRequest(QueryWord)
{
    TakeDefaults(RequestKind::BeamStop);
}
