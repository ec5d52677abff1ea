/*
 * Gives each report id its text, as a constant pointer to a string literal. The header has to be
 * included here: a const at namespace scope has internal linkage in C++ unless an extern
 * declaration comes first, so without it code elsewhere that uses an id would fail to link.
 * Literals need no run-time initialization, so the ids can already be used from constructors of
 * static objects.
 */
#include "Framework/Runtime/zav_ids.h"

namespace zav {

const char* const ZAV_ID_DISABLE_THREAD_MARSHALLING = "disabling thread marshalling";
const char* const ZAV_ID_LIST_INST_ERROR = "list instance error";
const char* const ZAV_ID_LIST_MEM_ERROR = "list memory error";
const char* const ZAV_ID_LIST_REG_ERROR = "list register error";
const char* const ZAV_ID_SAVE_ERROR = "save command failed";
const char* const ZAV_ID_RESTORE_ERROR = "restore command failed";
const char* const ZAV_ID_QD_DEBUG_POINT = "stop at a debug point failed";
const char* const ZAV_ID_CONFIG_FILE_ERROR = "configuration file error";
const char* const ZAV_ID_DUMP_ERROR = "memory dump error";
const char* const ZAV_ID_START_ERROR = "set start PC error";
const char* const ZAV_ID_BPT_ERROR = "breakpoint error";
const char* const ZAV_ID_PARAM_ERROR = "parameter error";
const char* const ZAV_ID_LOAD_DATA = "load data failed";
const char* const ZAV_ID_LOAD_APPLICATION = "load application failed";
const char* const ZAV_ID_ADD_CALLBACK = "add callback failed";
const char* const ZAV_ID_REGISTER_PLUGINS = "register plug-ins failed";
const char* const ZAV_ID_LOAD_PLUGINS = "load plug-ins failed";
const char* const ZAV_ID_GET_SCHEDULER = "get scheduler failed";
const char* const ZAV_ID_GET_REPORT_HANDLER = "get report handler failed";
// Reads as a whole message, unlike the short failure categories above, so it makes sense even when
// printed with nothing after it.
const char* const ZAV_ID_INVALID_SIMCONTROL = "simulation control pointer must not be NULL";
const char* const ZAV_ID_INSTANCE_NOT_FOUND = "target instance not found";
const char* const ZAV_ID_INSTANTIATE_FAILED = "instantiate() failed";
const char* const ZAV_ID_INVALID_FACTORY = "factory pointer must not be NULL";
const char* const ZAV_ID_EVS_EXISTS = "EVS already exists";
const char* const ZAV_ID_INTERNAL_ERROR = "internal error";
const char* const ZAV_ID_INITIALIZE_NOT_CALLED = "simulation not properly initialized: did you forget to call zav_initialize()?";
const char* const ZAV_ID_INCOMPATIBLE_PTHREADS = "the pthreads library on this Linux system is not compatible with VANTOR Kelvane: the 'NPTL' version of pthreads is required.";
// SystemC's report handler tells message types apart by their text, so rewording an id also
// changes which per-type actions apply to it.
const char* const ZAV_ID_KV_DEPRECATION = "/VANTOR/Kelvane/deprecated";

}  // namespace zav
