/*
 * Supplies "?BL" as both default command and reply filter.
 */
#include "requests/BeamStopRequest.h"

CBeamStopRequest::CBeamStopRequest() : CGeometryRequest(QueryWord) {}
