#pragma once

// The engine's call tracing: an info report at verbosity 500 through the current report
// handler, made only when the handler's level asks for it.

#include "Framework/Runtime/zav_report_handler_if.h"

#define ZAV_ENGINE_TRACE(component, ...)                                                          \
    do {                                                                                           \
        ::zav::zav_report_handler_if* engineTraceHandler = ::zav::zav_get_curr_report_handler();   \
        if (engineTraceHandler->get_verbosity_level() >= 500)                                      \
            engineTraceHandler->report_info_verb(500, component, __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
