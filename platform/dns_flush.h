// The system's own DNS cache flush, run by the client after a connect so
// that names resolve through the new routes at once. The datapath service
// flushes as well (with its rights); this is the user-side program.
#pragma once

#include <cstdint>

namespace vt::platform {

// Starts the flush program and waits for it: 0 when it ran, else a system
// error number (2 when this machine has no such program). The program's own
// exit status is not a launch failure and is not reported.
uint32_t runDnsFlushProgram();

}  // namespace vt::platform
