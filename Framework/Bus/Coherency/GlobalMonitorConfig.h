#pragma once

// The configuration of the global exclusive monitors that the process-wide sparse
// storage keeps for the stores it carries out, and its printed form.

#include <cstdint>
#include <ostream>

namespace pv {
namespace GlobalMonitor {

struct Config
{
    uint32_t number_of_monitors = 0;
    bool match_secure_state = false;
    bool match_access_width = false;
    bool apply_access_width_criteria_to_non_excl_stores = false;
    bool clear_on_stex_success = false;
    bool clear_on_stex_address_mismatch = false;
    bool clear_on_store_from_same_master = false;
    bool clear_on_atomic_from_same_master = false;
    uint32_t log2_granule_size = 0;

    // One "<prefix><name padded to 47>= <value>" line per field, the flags as words;
    // the stream prints booleans as digits afterwards.
    void print(std::ostream& os, const char* prefix) const;
};

}  // namespace GlobalMonitor
}  // namespace pv
