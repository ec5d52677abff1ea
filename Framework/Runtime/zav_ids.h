#pragma once

// Report ids of the runtime: the SystemC message types of its reports.

namespace zav {

extern const char* const ZAV_ID_INITIALIZE_NOT_CALLED;
// Every deprecation warning of the runtime.
extern const char* const ZAV_ID_KV_DEPRECATION;

}  // namespace zav
