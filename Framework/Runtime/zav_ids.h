#pragma once

// Report ids of the runtime: the SystemC message types of its reports.

namespace zav {

extern const char* const ZAV_ID_INITIALIZE_NOT_CALLED;
// Every deprecation warning of the runtime.
extern const char* const ZAV_ID_KV_DEPRECATION;
// The exported subsystem's reports: its construction and instantiation, its parameters,
// and the loading of applications and data.
extern const char* const ZAV_ID_INVALID_FACTORY;
extern const char* const ZAV_ID_INSTANTIATE_FAILED;
extern const char* const ZAV_ID_INTERNAL_ERROR;
extern const char* const ZAV_ID_INCOMPATIBLE_PTHREADS;
extern const char* const ZAV_ID_PARAM_ERROR;
extern const char* const ZAV_ID_INSTANCE_NOT_FOUND;
extern const char* const ZAV_ID_LOAD_APPLICATION;
extern const char* const ZAV_ID_LOAD_DATA;

}  // namespace zav
