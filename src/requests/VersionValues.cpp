/*
 * Creates the shared values on first use; Restore assigns the defaults.
 */
#include "requests/VersionValues.h"

CVersionValues& CVersionValues::Shared()
{
    static CVersionValues values;
    return values;
}

void CVersionValues::Restore()
{
    *this = CVersionValues();
}
