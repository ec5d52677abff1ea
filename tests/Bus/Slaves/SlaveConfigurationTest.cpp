/*
 * Checks how a bus slave is set up: the environment variable that splits unaligned placement into
 * percentages, the factory's size and width parameters, and the port and behaviour names of a
 * built slave. The split tests set the variable, then create and delete a slave, and compare the
 * captured output or the exit code. The variable belongs to the whole process, so a value left by
 * one test is seen by each slave built later until it is changed or unset.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Framework/Components/Core/FABParams.h"
#include "Bus/SlaveTestSupport.h"
#include "support/ExitInTime.h"

using namespace slave_test;

namespace {

struct Printed
{
    std::string out;
    std::string err;
};

// A null value removes the variable, while an empty string leaves it set; the two give different
// output. The variable keeps its last value after the return.
Printed buildWithUnalignedSplit(const char* value)
{
    if (value)
        setenv("PLINTOR_BUS_SLAVE_UNALIGNED", value, 1);
    else
        unsetenv("PLINTOR_BUS_SLAVE_UNALIGNED");
    // Capture has to start before the slave exists, and both streams must be collected before the
    // next call, as googletest allows one capture per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    delete PVBusSlave_Create("slave", nullptr, 0, pv::ACCESS_64_BITS);
    Printed printed;
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
    return printed;
}

// The shares are passed as text so that a caller can also expect a wrapped 64-bit number.
std::string summary(const char* host, const char* oneKiB, const char* unaligned)
{
    return std::string("PLINTOR_BUS_SLAVE_UNALIGNED:-\n    percent_aligned_host_page  = ") + host +
           "\n    percent_aligned_1KiB       = " + oneKiB + "\n    percent_unaligned_1KiB     = " + unaligned + "\n";
}

TEST(SlaveConfiguration, TheUnalignedPlacementSplitIsSummarised)
{
    struct Case
    {
        const char* value;
        std::string out;
    };
    // A lone 1 KiB share of 30 leaves 70 to host pages and nothing unaligned. With both shares
    // given, the rest is unaligned: 100 - 50 - 0x14 (20) = 30. Spaces around names and values are
    // accepted.
    const Case cases[] = {
        {nullptr, ""},
        {"", summary("100", "0", "0")},
        {"percent_aligned_1KiB=30", summary("70", "30", "0")},
        {" percent_aligned_host_page = 50 , percent_aligned_1KiB=0x14", summary("50", "20", "30")},
    };
    for (const Case& c : cases) {
        const Printed printed = buildWithUnalignedSplit(c.value);
        EXPECT_EQ(printed.out, c.out) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(printed.err, "");
    }
}

TEST(SlaveConfiguration, SharesAboveOneHundredAreAnErrorAndTheRemainderShowsAsUnsigned)
{
    const Printed printed = buildWithUnalignedSplit("percent_aligned_host_page=80,percent_aligned_1KiB=30");
    EXPECT_EQ(printed.err, "Failed to parse environment variable PLINTOR_BUS_SLAVE_UNALIGNED:-\n"
                           "    percent_aligned_host_page=80,percent_aligned_1KiB=30\n"
                           "Total percentages add up to more than 100!    percent_aligned_host_page  = 80\n"
                           "    percent_aligned_1KiB       = 30\n");
    // 100 - 80 - 30 is -10, which prints as 2^64 - 10. The error does not stop the build, so the
    // summary still appears.
    EXPECT_EQ(printed.out, summary("80", "30", "18446744073709551606"));
    // Without a host-page share it is what the 1 KiB share leaves, below zero here too.
    const Printed alone = buildWithUnalignedSplit("percent_aligned_1KiB=150");
    EXPECT_EQ(alone.out, summary("18446744073709551566", "150", "0"));
    EXPECT_NE(alone.err.find("Total percentages add up to more than 100!"), std::string::npos) << alone.err;
}

TEST(SlaveConfiguration, AMalformedSplitEndsTheProcess)
{
    // In order: not a number, an unknown name, no value, text after the number, and 2^32, one more
    // than 32 unsigned bits hold.
    for (const char* value : {"percent_aligned_1KiB=many", "percent_unaligned=3", "percent_aligned_1KiB",
                              "percent_aligned_1KiB=1 x", "percent_aligned_1KiB=4294967296"}) {
        setenv("PLINTOR_BUS_SLAVE_UNALIGNED", value, 1);
        // The statement runs in a child process, so its exit leaves the test program running.
        EXPECT_EXIT_IN_TIME(delete PVBusSlave_Create("slave", nullptr, 0, pv::ACCESS_64_BITS),
                            testing::ExitedWithCode(1), testing::ContainsRegex("Failed to parse environment variable"))
            << value;
    }
    // Otherwise the next slave built in this process would meet the last malformed value and exit.
    unsetenv("PLINTOR_BUS_SLAVE_UNALIGNED");
}

TEST(SlaveConfiguration, TheFactoryReadsSizeAndWidthInBytes)
{
    unsetenv("PLINTOR_BUS_SLAVE_UNALIGNED");
    struct Case
    {
        const char* width;
        pv::AccessWidth expected;
    };
    // Width 3 prints an error and falls back to 64 bits, the same width as when the parameter is
    // absent.
    for (const Case& c : {Case{nullptr, pv::ACCESS_64_BITS}, Case{"1", pv::ACCESS_8_BITS}, Case{"16", pv::ACCESS_128_BITS},
                          Case{"3", pv::ACCESS_64_BITS}}) {
        pv::BusSlaveFactory* factory = PVBusSlave_GetFactory();
        fab::Params params;
        params.set("size", "0x4000");
        if (c.width)
            params.set("max_access_width", c.width);
        testing::internal::CaptureStdout();
        auto* slave = static_cast<pv::BusSlave*>(factory->instantiate("top.memory", nullptr, params));
        const std::string out = testing::internal::GetCapturedStdout();
        // The slave is still used after this reference is given up; the test deletes it
        // separately.
        factory->dereference();
        EXPECT_EQ(slave->getSize(), 0x4000u);
        EXPECT_EQ(slave->getMaxAccessWidth(), c.expected);
        EXPECT_EQ(out.find("ERROR: ") != std::string::npos, c.width && std::string(c.width) == "3") << out;
        delete slave;
    }
}

TEST(SlaveConfiguration, PortsAndControlBehavioursAreThoseOfTheProtocol)
{
    Bench bench;
    for (const char* port : {"pvbus_s", "device", "control", "reset"})
        EXPECT_NE(bench.slave->findPortOrNullptr(port), nullptr) << port;
    const std::vector<std::string> behaviours = {
        "setFillPattern", "setAccess", "getReadStorage", "getWriteStorage", "getRegionIterHandle",
        "getNextRegionInfo", "closeRegionIterHandle", "provideReadStorage", "provideReadStorageEx",
        "provideWriteStorage", "provideWriteStorageEx", "provideReadWriteStorage", "provideReadWriteStorageEx",
        "configure", "reset"};
    std::vector<std::string> names;
    for (const auto& entry : bench.control)
        names.push_back(entry.first);
    // Vector equality also compares order, so the list above must follow the control port's
    // iteration order.
    EXPECT_EQ(names, behaviours);
    EXPECT_EQ(bench.device.port.getProtocolID(), "VANTOR::pv.PVDevice");
}

}  // namespace
