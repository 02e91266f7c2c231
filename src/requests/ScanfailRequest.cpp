/*
 * Hands the static query word to the base, which does the work.
 */
#include "requests/ScanfailRequest.h"

CScanfailRequest::CScanfailRequest() : CGeometryRequest(QueryWord) {}
