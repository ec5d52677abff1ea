#pragma once

// The memory space of a debug target named by a text: a space name (exact), or a number
// equal to a space id. -1 with a warning ("parameter error") when there is none such.

#include <cstdint>
#include <string>

#include "Framework/Debug/VESK.h"

namespace zav {

int64_t validateMemSpace(vadedi::VESK* vesk, const std::string& instance, const std::string& text);

}  // namespace zav
