/*
 * Sets four fields of a monitor configuration, prints it under a prefix and compares the whole
 * text, so a change in a field's name, order, padding or default shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Framework/Bus/Coherency/GlobalMonitorConfig.h"

namespace {

TEST(MasterMonitorConfig, PrintsOneAlignedLinePerFieldWithFlagsAsWords)
{
    pv::GlobalMonitor::Config config;
    config.number_of_monitors = 16;
    config.log2_granule_size = 6;
    config.match_secure_state = true;
    config.clear_on_atomic_from_same_master = true;

    std::ostringstream out;
    // Hex is set before the call and 16 comes out as 10, so print() must write numbers in whatever
    // base the stream already has.
    out << std::hex;
    config.print(out, "FastRAM:   GlobalMonitor.");
    // This has to read 1, not true: print() may not leave boolalpha switched on in the caller's
    // stream.
    out << true;

    EXPECT_EQ(out.str(),
              "FastRAM:   GlobalMonitor.number_of_monitors                             = 10\n"
              "FastRAM:   GlobalMonitor.log2_granule_size                              = 6\n"
              "FastRAM:   GlobalMonitor.match_secure_state                             = true\n"
              "FastRAM:   GlobalMonitor.match_access_width                             = false\n"
              "FastRAM:   GlobalMonitor.apply_access_width_criteria_to_non_excl_stores = false\n"
              "FastRAM:   GlobalMonitor.clear_on_stex_success                          = false\n"
              "FastRAM:   GlobalMonitor.clear_on_stex_address_mismatch                 = false\n"
              "FastRAM:   GlobalMonitor.clear_on_store_from_same_master                = false\n"
              "FastRAM:   GlobalMonitor.clear_on_atomic_from_same_master               = true\n"
              "1");
}

}  // namespace
