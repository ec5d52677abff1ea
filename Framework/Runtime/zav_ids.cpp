#include "Framework/Runtime/zav_ids.h"

namespace zav {

const char* const ZAV_ID_INITIALIZE_NOT_CALLED =
    "simulation not properly initialized: did you forget to call zav_initialize()?";
const char* const ZAV_ID_KV_DEPRECATION = "/VANTOR/Kelvane/deprecated";

}  // namespace zav
