#pragma once

#include "CliOptions.h"

namespace varno {

// audit verify and audit show: read the audit file, no laser needed. The exit status.
int RunAuditCommand(const CliOptions& options);

} // namespace varno
