#include "Framework/Runtime/zav_report_handler_if.h"

#include "Framework/Runtime/zav_ids.h"

#include <cstdio>
#include <cstdlib>

namespace zav {

zav_report_handler_if* report_handler_ptr = nullptr;

zav_report_handler_if* zav_get_curr_report_handler()
{
    if (!report_handler_ptr) {
        std::fprintf(stderr, "Fatal: %s\n", ZAV_ID_INITIALIZE_NOT_CALLED);
        std::fflush(stderr);
        std::exit(1);
    }
    return report_handler_ptr;
}

}  // namespace zav
