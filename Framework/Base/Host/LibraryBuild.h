#pragma once

// The build a library file says it is of, read from the file itself, before the loader runs
// any of its code: the 32-bit word at the start of the data symbol it exports under BuildSymbol.

#include <cstdint>
#include <string>

namespace fab {

constexpr const char* BuildSymbol = "halvane_build";

// true and `build` set where the regular file at `path`, an ELF file of this process's class
// and byte order, exports the symbol; false for anything else (a file that exports none, one
// that cannot be read as such, a FIFO). Opened without blocking.
bool exportedBuildOf(const std::string& path, uint32_t& build);

} // namespace fab
