#include "Framework/Runtime/zav_ids.h"

namespace zav {

const char* const ZAV_ID_INITIALIZE_NOT_CALLED =
    "simulation not properly initialized: did you forget to call zav_initialize()?";
const char* const ZAV_ID_KV_DEPRECATION = "/VANTOR/Kelvane/deprecated";
const char* const ZAV_ID_INVALID_FACTORY = "factory pointer must not be NULL";
const char* const ZAV_ID_INSTANTIATE_FAILED = "instantiate() failed";
const char* const ZAV_ID_INTERNAL_ERROR = "internal error";
const char* const ZAV_ID_INCOMPATIBLE_PTHREADS =
    "the pthreads library on this Linux system is not compatible with Vantor Kelvane: the 'NPTL' version of "
    "pthreads is required.";
const char* const ZAV_ID_PARAM_ERROR = "parameter error";
const char* const ZAV_ID_INSTANCE_NOT_FOUND = "target instance not found";
const char* const ZAV_ID_LOAD_APPLICATION = "load application failed";
const char* const ZAV_ID_LOAD_DATA = "load data failed";

}  // namespace zav
