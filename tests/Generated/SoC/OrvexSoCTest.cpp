// The SoC container: its address map (the four peripheral windows over the board's),
// the reset of its register blocks, its reset trace and the parameters it hides.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/SoC/OrvexSoC.h"
#include "support/DeviceTestSupport.h"
#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// The container with a host master on "pvbus_s" and a recording board on "pvbus_m".
struct Soc
{
    // Members are built in declaration order, not in the order written here: the scheduler exists
    // before the block that uses it, and the block before the host that looks up its port. The
    // board, the address log and the reset signal are ready when the body wires them.
    explicit Soc(const fab::Params& params = fab::Params())
        : block(Orvex_SoC_GetFactory, scheduler, "top.soc", params), host(block->findPort("pvbus_s"))
    {
        // Both callbacks capture this, so a Soc must stay where it was built. They log the address
        // as it arrives at the board, which would expose a window base being subtracted on the
        // way.
        board.device.onRead = [this](pv::ReadTransaction& tx) { boardAddresses.push_back(tx.address); };
        board.device.onWrite = [this](pv::WriteTransaction& tx) { boardAddresses.push_back(tx.address); };
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow. Both connections are made before start().
        EXPECT_TRUE(block->findPort("pvbus_m") >> board.slave->getBusPort());
        EXPECT_TRUE(reset >> block->findPort("soc_reset_in"));
        block.start();
    }
    // The body runs before any member is destroyed, so the board and the callbacks still exist
    // while the block shuts down.
    ~Soc() { block.terminate(); }

    // Swapping empties the log, so each call returns just the addresses seen since the previous
    // call and no case inherits those of an earlier one.
    std::vector<uint64_t> takeBoardAddresses()
    {
        std::vector<uint64_t> taken;
        taken.swap(boardAddresses);
        return taken;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__Orvex_SoC> block;
    register_test::BusMaster host;
    slave_test::Bench board;
    std::vector<uint64_t> boardAddresses;
    Signal_63 reset;
};

TEST(OrvexSoC, AddressMap)
{
    Soc soc;
    // A value that no on-chip row of the table expects, so reading it shows that the board
    // answered.
    soc.board.device.readValue = 0xB0A4D;
    struct Case
    {
        uint64_t address;
        uint32_t bytes;
        pv::Tx_Result result;
        // Compared when the result is OK; the aborting row's 0 is a filler.
        uint64_t value;
        bool onBoard;
    };
    // The rows sit on the edges of the windows: 0x40000FF8 is still on chip and 0x40001000 is the
    // board's, 0x4003FFFF belongs to a stub and 0x40040000 to the board. The last row is the first
    // address above 32 bits, which aborts without reaching the board.
    const Case cases[] = {
        {0x40000000, 4, pv::Tx_Result::OK, 0, false},           // SCC, CFG_REG0
        {0x40000FF8, 4, pv::Tx_Result::OK, 0x02100008, false},  // SCC, SCC_AID
        {0x40001000, 4, pv::Tx_Result::OK, 0xB0A4D, true},
        {0x40010058, 4, pv::Tx_Result::OK, 0xF00FF00F, false},  // I/O, FPGAIO_GP_REG3
        {0x40011000, 4, pv::Tx_Result::OK, 0xB0A4D, true},
        {0x40020000, 4, pv::Tx_Result::OK, 0, false},           // stub_i2s: fresh, zero
        {0x4003FFFF, 1, pv::Tx_Result::OK, 0, false},           // the last byte of stub_i2c
        {0x40040000, 4, pv::Tx_Result::OK, 0xB0A4D, true},
        {0x40100000, 4, pv::Tx_Result::OK, 0xB0A4D, true},      // the board's own devices
        {0x7FFFFFFC, 4, pv::Tx_Result::OK, 0xB0A4D, true},      // the reserved region
        {0x00000000, 4, pv::Tx_Result::OK, 0xB0A4D, true},
        {0xFFFFFFFC, 4, pv::Tx_Result::OK, 0xB0A4D, true},
        {0x100000000, 4, pv::Tx_Result::ABORT, 0, false},
    };
    for (const Case& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(soc.host.read(c.address, value, c.bytes), c.result) << std::hex << c.address;
        if (c.result == pv::Tx_Result::OK) {
            EXPECT_EQ(value, c.value) << std::hex << c.address;
        }
        // A board row must log exactly one access at the full, unshifted address. On-chip rows and
        // the aborted one must log none.
        EXPECT_EQ(soc.takeBoardAddresses(), c.onBoard ? std::vector<uint64_t>{c.address} : std::vector<uint64_t>{})
            << std::hex << c.address;
    }
    // The stubs keep what is written, the last byte of stub_i2c included.
    soc.host.write32(0x40020010, 0x600DF00D);
    // The top byte of the word at 0x4003FFFC, so the word reads 0x5A << 24 = 0x5A000000 with its
    // other three bytes still zero.
    EXPECT_EQ(soc.host.write(0x4003FFFF, 0x5A, 1), pv::Tx_Result::OK);
    EXPECT_EQ(soc.host.read32(0x40020010), 0x600DF00Du);
    EXPECT_EQ(soc.host.read32(0x4003FFFC), 0x5A000000u);
    EXPECT_TRUE(soc.takeBoardAddresses().empty());
    EXPECT_TRUE(soc.block.messages.empty()) << "the reserved region's warning memory is never reached";
}

TEST(OrvexSoC, ResetInputResetsTheRegisterBlocksOnly)
{
    Soc soc;
    // The two register writes differ from the reset values expected below, 0 and 0xFFFFFFFF, so a
    // reset that did nothing would be noticed.
    soc.host.write32(0x40000004, 0xCAFE);  // SCC CFG_REG1
    soc.host.write32(0x40010050, 0);       // FPGAIO_GP_REG1
    soc.host.write32(0x40030000, 0x1234);  // stub_i2c
    // The signal stays set during the reads: the registers already hold their reset values and
    // answer while the input is held.
    soc.reset.setValue(fab::Signal::Set);
    EXPECT_EQ(soc.host.read32(0x40000004), 0u);
    EXPECT_EQ(soc.host.read32(0x40010050), 0xFFFFFFFFu);
    EXPECT_EQ(soc.host.read32(0x40030000), 0x1234u);
}

TEST(OrvexSoC, ResetTraceAboveDiagnostics3)
{
    // The two levels on either side of the threshold: 3 prints nothing, 4 prints the trace.
    for (const char* level : {"3", "4"}) {
        Soc soc(halvane_test::paramsOf({{"diagnostics", level}}));
        // The Soc is built outside the captured call, so output from its start cannot mix with
        // that of the explicit reset.
        const std::string printed = halvane_test::printed([&] { soc.block.reset(); });
        EXPECT_EQ(printed, std::string(level) == "4" ? "Orvex_SoC::reset()\n" : "") << level;
    }
}

TEST(OrvexSoC, PublishedParametersHideWhatTheContainerFixes)
{
    const window_test::OwnedFactory factory(Orvex_SoC_GetFactory());
    const std::set<std::string> names = window_test::publishedParameters(*factory);
    auto listed = [&](const std::string& name) { return names.count(name) != 0; };
    // These names also give the second loop its meaning: an empty set would pass all of the checks
    // for hidden names.
    for (const char* shown : {"stub_i2c.size", "stub_i2s.size", "stub_i2c.enable_atomic_ops", "reservedMem.read_data",
                              "SCCRegs.cpuwait", "IORegs.diagnostics"})
        EXPECT_TRUE(listed(shown)) << shown;
    for (const char* hidden : {"stub_i2c.fill1", "stub_i2s.fill2", "reservedMem.warning", "reservedMem.abort_on_reads",
                               "reservedMem.abort_on_writes", "SCCRegs.pvbusslave.size"})
        EXPECT_FALSE(listed(hidden)) << hidden;
    halvane_test::expectTargetTexts(*factory->getTargetInfo(0u),
                                    {"Orvex_SoC", "unreleased", "Orvex on-chip peripherals model", "System"});
}

}  // namespace
