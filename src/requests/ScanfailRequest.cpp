#include "requests/ScanfailRequest.h"

CScanfailRequest::CScanfailRequest() : CGeometryRequest(QueryWord)
{
    kind = RequestKind::Scanfail;
}
