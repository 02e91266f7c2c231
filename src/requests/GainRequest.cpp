/*
 * Runs the shared geometry request on "?GAIN" with the Gain row's defaults.
 */
#include "requests/GainRequest.h"

CGainRequest::CGainRequest() : CGeometryRequest(QueryWord)
{
    TakeDefaults(RequestKind::Gain);
}
