#pragma once

// What an output tells once of the text its reader did not take by the end's deadline.

#include <cstdint>
#include <string>

namespace fab {

// "48 KiB not taken by the reader of NAME", of `bytes` in the largest whole unit; `name`
// as the user gave it.
std::string untakenText(uint64_t bytes, const std::string& name);

}  // namespace fab
