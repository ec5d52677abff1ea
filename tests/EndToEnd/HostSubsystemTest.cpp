// The host subsystem with its script-driven cluster: the cores are held in their CPU
// wait, core 0 is woken through the host system control registers, and its accesses go
// the cluster's way (labeller, exclusive monitor, firewall, decoders) to the host's
// registers, the interrupt-controller adaptor and, behind the router, a timer interrupt.

#include <gtest/gtest.h>

#include <string>

#include "EndToEnd/EndToEndRig.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Host/OrvexHost.h"
#include "support/ExitInTime.h"

namespace {

// Each check sets its bit of the exit code: 0xFF when all hold.
const char* const HostChecks = R"(
        .org 0x80000000
start:  mov r0, #0
        mov r1, #0x1a010300     ; HOST_CPU_BOOT_MSK
        ld4 r2, [r1]
        bab c1
        cmp r2, #1
        bne c1
        or r0, r0, #1
c1:     mov r1, #0x1a220008     ; CNTTIDR of ap_refclk
        ld4 r2, [r1]
        bab c2
        cmp r2, #0x11
        bne c2
        or r0, r0, #2
c2:     mov r1, #0x1000         ; beyond bir
        ld4 r2, [r1]
        bok c3
        or r0, r0, #4
c3:     mov r1, #0x1a020000     ; beyond the control registers
        ld4 r2, [r1]
        bok c4
        or r0, r0, #8
c4:     mov r1, #0x1a010300     ; a byte of a register
        ld1 r2, [r1]
        bok c5
        or r0, r0, #0x10
c5:     mov r1, #0x1c000000     ; a reserved region of the adaptor
        ld4 r2, [r1]
        bok c6
        or r0, r0, #0x20
c6:     mov r1, #0x1c090000     ; beyond the adaptor's frames
        ld4 r2, [r1]
        bok c7
        or r0, r0, #0x40
c7:     mov r1, #0x1a500000     ; the router: shared interrupt 3 to interface 1
        mov r2, #3
        st4 r2, [r1, #0x10c]
        mov r2, #2
        st4 r2, [r1, #0x104]
        mov r1, #0x1a220000
        mov r2, #0x3f
        st4 r2, [r1, #0x40]     ; CNTACR0: full access to frame 0
        mov r1, #0x1a230000
        mov r2, #100
        st4 r2, [r1, #0x28]     ; CNTP_TVAL
        mov r2, #1
        st4 r2, [r1, #0x2c]     ; CNTP_CTL: enabled
        mov r1, #0x1c010204     ; GICD_ISPENDR1: input 2 is interrupt 34
        mov r6, #0
poll:   ld4 r2, [r1]
        and r2, r2, #4
        cmp r2, #4
        beq seen
        add r6, r6, #1
        cmp r6, #100000
        bne poll
        svc #0
seen:   or r0, r0, #0x80
        svc #0
)";

// HostChecks is assembled at this address, the RAM is mapped here and core 0's reset vector is set
// to it, so the three must change together.
constexpr uint64_t DramBase = 0x80000000;
constexpr uint64_t DramSize = 0x100000;
// The same block that the program reads at 0x1a010300, reached here from the enclave's side.
constexpr uint64_t HostSysCtrlRegs = 0x1A010000;
constexpr uint64_t PE0_RVBARADDR_LW = 0x014;
constexpr uint64_t HOST_CPU_WAKEUP = 0x308;

// Set-up wires the host and holds the cores; the callback later releases core 0, which runs
// HostChecks from the DRAM. The exit code names the check that failed: 0x7F, for instance, means
// that the timer's interrupt wasn't seen pending within 100000 polls. The captured output is
// checked too: the reserved-region message must appear exactly once, for the read at 0x1c000000,
// and nothing may mention findPort.
TEST(HostSubsystem, CoreZeroWokenFromTheCpuWaitReachesTheHostsDevicesTheClustersWay)
{
    IN_A_FRESH_PROCESS({
        IoT_Halvane_2400_NMS::Signal_63 cpuwait;
        std::unique_ptr<register_test::BusMaster> enclave;
        bool woken = false;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const e2e::RunResult run = e2e::runProgram(
            HostChecks,
            [&](e2e::TestTop& top) {
                fab::ComponentBase& host = top.device("host", IoT_Halvane_2400_NMS::Orvex_Host_GetFactory);
                // One 100 MHz clock feeds the four clock inputs, so the host's clock domains run
                // at the same rate here.
                fab::Port& clock = top.clock("hostclock", 100000000);
                for (const char* input : {"REFCLK", "SYSPLLCLK_IN", "CPUPLLCLK_IN", "S32KCLK"})
                    EXPECT_TRUE(clock >> host.findPort(input)) << input;
                // DRAM behind the host's way out, as the board would place it.
                fab::ComponentBase& outside = top.device("outside", PVBusDecoder_GetFactory);
                EXPECT_TRUE(host.findPort("ext_pvbus_m") >> outside.findPort("pvbus_s"));
                // The decoder's range port is driven from this local control; the one range it
                // maps is the only way to the DRAM.
                pv::AddressMapControl windows;
                EXPECT_TRUE(windows >> outside.findPort("pvbus_m_range"));
                // Range ends are inclusive, hence the -1: 0x80000000 to 0x800FFFFF maps onto
                // offsets 0 to 0xFFFFF of the RAM.
                EXPECT_TRUE(*windows.mapRange(DramBase, DramBase + DramSize - 1, 0, DramSize - 1) >>
                            top.memory("dram", DramSize));
                // The enclave's hold on the cores and its way into the host's registers.
                EXPECT_TRUE(cpuwait >> host.findPort("cpuwait"));
                // Set before the run begins, so that no core starts fetching before its reset
                // vector has been written.
                cpuwait.setValue(fab::Signal::Set);
                // The master needs the host's port, so it can be made only once the host exists;
                // it is declared outside the lambdas because the callback below writes through it.
                enclave.reset(new register_test::BusMaster(host.findPort("se_to_host_access_pvbus_s")));
                enclave->setDebug(true);
            },
            20 * e2e::Millisecond,
            [&] {
                // The callback may be called many times in a run; the flag lets the wake-up
                // sequence happen once. The test also checks the flag afterwards, to tell a
                // callback that never ran from a core that failed to start.
                if (woken)
                    return;
                woken = true;
                // The vector goes in while the wait is still set, since the core would otherwise
                // start from another address. DramBase fits in 32 bits, so the low word is enough.
                enclave->write32(HostSysCtrlRegs + PE0_RVBARADDR_LW, uint32_t(DramBase));
                cpuwait.setValue(fab::Signal::Clear);
                // Only bit 0 is written, which wakes core 0, the one whose program the run
                // follows.
                enclave->write32(HostSysCtrlRegs + HOST_CPU_WAKEUP, 1);
            },
            "host.cluster0.cpu0");
        const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_TRUE(woken);
        EXPECT_TRUE(run.ended) << printed;
        EXPECT_EQ(run.exitCodes, std::vector<int32_t>{0xFF}) << printed;
        const std::string reserved =
            "read access to defined APB interface at 0x0000000000 Access to reserved region of "
            "emulated-GICv3 memory map";
        const std::size_t first = printed.find(reserved);
        EXPECT_NE(first, std::string::npos) << printed;
        EXPECT_EQ(printed.find(reserved, first + 1), std::string::npos) << printed;
        EXPECT_EQ(printed.find("findPort"), std::string::npos) << printed;
    });
}

}  // namespace
