/*
 * Declares the ids that reporting code shares, with their texts kept in the one source file that
 * defines them, so a reworded text recompiles only that file. Both the pointer and the characters
 * are const, so an id can be neither redirected nor edited at run time. A new id needs its extern
 * line here and its definition there: with only the declaration, the first use fails at link time.
 */
#pragma once

// Report ids of the runtime: the SystemC message types of its reports, and in a few
// fatal messages plain message text.

namespace zav {

extern const char* const ZAV_ID_DISABLE_THREAD_MARSHALLING;
extern const char* const ZAV_ID_LIST_INST_ERROR;
extern const char* const ZAV_ID_LIST_MEM_ERROR;
extern const char* const ZAV_ID_LIST_REG_ERROR;
extern const char* const ZAV_ID_SAVE_ERROR;
extern const char* const ZAV_ID_RESTORE_ERROR;
extern const char* const ZAV_ID_QD_DEBUG_POINT;
extern const char* const ZAV_ID_CONFIG_FILE_ERROR;
extern const char* const ZAV_ID_DUMP_ERROR;
extern const char* const ZAV_ID_START_ERROR;
extern const char* const ZAV_ID_BPT_ERROR;
extern const char* const ZAV_ID_PARAM_ERROR;
extern const char* const ZAV_ID_LOAD_DATA;
extern const char* const ZAV_ID_LOAD_APPLICATION;
extern const char* const ZAV_ID_ADD_CALLBACK;
extern const char* const ZAV_ID_REGISTER_PLUGINS;
extern const char* const ZAV_ID_LOAD_PLUGINS;
extern const char* const ZAV_ID_GET_SCHEDULER;
extern const char* const ZAV_ID_GET_REPORT_HANDLER;
extern const char* const ZAV_ID_INVALID_SIMCONTROL;
extern const char* const ZAV_ID_INSTANCE_NOT_FOUND;
extern const char* const ZAV_ID_INSTANTIATE_FAILED;
extern const char* const ZAV_ID_INVALID_FACTORY;
extern const char* const ZAV_ID_EVS_EXISTS;
extern const char* const ZAV_ID_INTERNAL_ERROR;
extern const char* const ZAV_ID_INITIALIZE_NOT_CALLED;
extern const char* const ZAV_ID_INCOMPATIBLE_PTHREADS;
extern const char* const ZAV_ID_KV_DEPRECATION;

}  // namespace zav
