/*
 * Runs the shared geometry request on "?WD" with the Scanfail row's defaults.
 */
#include "requests/ScanfailRequest.h"

CScanfailRequest::CScanfailRequest() : CGeometryRequest(QueryWord)
{
    TakeDefaults(RequestKind::Scanfail);
}
