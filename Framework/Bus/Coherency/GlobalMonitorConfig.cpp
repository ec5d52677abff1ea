/*
 * Prints a monitor configuration as aligned text, one printLine call per field, the flags switched
 * to words for the duration.
 */
#include "Framework/Bus/Coherency/GlobalMonitorConfig.h"

#include <string>

namespace pv {
namespace GlobalMonitor {

namespace {

// One more than the longest name printed here: apply_access_width_criteria_to_non_excl_stores has
// 46 characters and so gets one space before the equals sign.
constexpr size_t LABEL_WIDTH = 47;

template <typename T>
void printLine(std::ostream& os, const char* prefix, const char* name, T value)
{
    // The name must not exceed LABEL_WIDTH: the subtraction is unsigned, so a longer one would
    // wrap to a huge padding length.
    const std::string field(name);
    os << prefix << field << std::string(LABEL_WIDTH - field.size(), ' ') << "= " << value << "\n";
}

}  // namespace

void Config::print(std::ostream& os, const char* prefix) const
{
    // The setting stays with the stream, hence the switch back at the end.
    os << std::boolalpha;
    printLine(os, prefix, "number_of_monitors", number_of_monitors);
    printLine(os, prefix, "log2_granule_size", log2_granule_size);
    printLine(os, prefix, "match_secure_state", match_secure_state);
    printLine(os, prefix, "match_access_width", match_access_width);
    printLine(os, prefix, "apply_access_width_criteria_to_non_excl_stores",
              apply_access_width_criteria_to_non_excl_stores);
    printLine(os, prefix, "clear_on_stex_success", clear_on_stex_success);
    printLine(os, prefix, "clear_on_stex_address_mismatch", clear_on_stex_address_mismatch);
    printLine(os, prefix, "clear_on_store_from_same_master", clear_on_store_from_same_master);
    printLine(os, prefix, "clear_on_atomic_from_same_master", clear_on_atomic_from_same_master);
    os << std::noboolalpha;
}

}  // namespace GlobalMonitor
}  // namespace pv
