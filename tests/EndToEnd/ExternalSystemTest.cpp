// The external subsystem container with its stand-in processor: the processor's address
// map (seen through the core's debug memory, which uses its bus master), the label on
// what leaves, the CPU-wait hold with its diagnostics, the reset request and the
// shared interrupt lines that reach the processor, and the parameters the container
// hides.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/ExternalSystem/OrvexExternalSystem.h"
#include "Support/vantorctmodel/Program.h"
#include "support/DeviceTestSupport.h"
#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// The run state read from the `ticks` port while CPU wait is set; tests also compare against it to
// show that the processor is not held.
constexpr unsigned HeldInReset = 3;

// The container's own terminal stays quiet on a port the kernel picks: its listener
// thread would otherwise print into the standard output a test captures, and take a
// port of the telnet range that another run on this machine may be using.
fab::Params withQuietTerminal(fab::Params params)
{
    // Set after the caller's own parameters, so these three values win whatever a test passes in.
    params.set("extsys_terminal.quiet", "true");
    params.set("extsys_terminal.start_telnet", "false");
    params.set("extsys_terminal.start_port", "0");
    return params;
}

// The container with its surroundings: signals that drive its inputs, a port that reads its run
// state, and a slave that logs every debug access leaving through extsys_pvbus_m. The scheduler is
// declared before the block because the block is constructed with it and must be destroyed first.
struct ExternalSystem
{
    explicit ExternalSystem(const fab::Params& params = fab::Params())
        : block(Orvex_External_System_GetFactory, scheduler, "top.extsys0", withQuietTerminal(params))
    {
        // The recording device and the ports are connected before start(), and the debug targets
        // are looked up only after it.
        outside->getDevice() >> device;
        device.debugRead.addBinding(slave_test::bindingOf(this, &ExternalSystem::debugRead));
        device.debugWrite.addBinding(slave_test::bindingOf(this, &ExternalSystem::debugWrite));
        EXPECT_TRUE(block->findPort("extsys_pvbus_m") >> outside->getBusPort());
        EXPECT_TRUE(cpuwait >> block->findPort("cpuwait"));
        EXPECT_TRUE(resetRequest >> block->findPort("extsys_reset_request"));
        EXPECT_TRUE(block->findPort("ticks") >> ticks);
        block.start();
        fab::VESKMap map;
        block->control_port__populateVESKMap(map, "");
        cpu = debugTarget(map, "top.extsys0.cpu");
        sram = debugTarget(map, "top.extsys0.SRAM0");
    }
    // Terminates the block while the signals, the device and the outside slave still exist;
    // members are destroyed only after this body.
    ~ExternalSystem() { block.terminate(); }

    // A missing name records a failure and yields null instead of stopping, so a test that goes on
    // to use the target has to check the pointer.
    static vadedi::VESK* debugTarget(fab::VESKMap& map, const std::string& name)
    {
        const auto found = map.find(name);
        EXPECT_NE(found, map.end()) << name;
        if (found == map.end())
            return nullptr;
        return static_cast<vadedi::VESK*>(found->second->ObtainInterface("vadedi.VESK2", 0, nullptr));
    }

    // An access of the processor's bus master.
    bool read(uint64_t address, uint32_t& value)
    {
        // Success takes both the OK status and a count of one four-byte unit, so a transfer that
        // falls short is reported as a failure.
        uint32_t count = 0;
        return cpu->VESKMemRead(vadedi::VESKAddrComplete_t{0, {0, address}}, 1, 4, reinterpret_cast<uint8_t*>(&value),
                                &count, 0) == vadedi::VESK_STATUS_OK &&
               count == 1;
    }
    bool write(uint64_t address, uint32_t value)
    {
        uint32_t count = 0;
        return cpu->VESKMemWrite(vadedi::VESKAddrComplete_t{0, {0, address}}, 1, 4,
                                 reinterpret_cast<const uint8_t*>(&value), &count, 0) == vadedi::VESK_STATUS_OK &&
               count == 1;
    }
    // A register of the processor, by name, through its debug target.
    uint32_t registerNumber(const std::string& name)
    {
        // Walks up to eight register groups, sizing each list from the group's own count, and
        // returns the first register with this name. If none matches, the 0 returned could also be
        // a real number; the recorded failure tells the two apart.
        vadedi::VESKRegGroup_t groups[8];
        uint32_t groupCount = 0;
        EXPECT_EQ(cpu->VESKRegGetGroups(0, 8, &groupCount, groups), vadedi::VESK_STATUS_OK);
        for (uint32_t group = 0; group < groupCount; ++group) {
            std::vector<vadedi::VESKRegInfo_t> registers(groups[group].numRegsInGroup);
            uint32_t count = 0;
            cpu->VESKRegGetMap(groups[group].groupID, 0, uint32_t(registers.size()), &count, registers.data());
            for (uint32_t index = 0; index < count; ++index)
                if (name == registers[index].name)
                    return registers[index].regNumber;
        }
        ADD_FAILURE() << "no register " << name;
        return 0;
    }
    void setRegister(const std::string& name, uint64_t value)
    {
        // The value fills the first eight bytes of the register buffer in host byte order, and the
        // initializer leaves the rest zero. getRegister reads the same eight bytes back.
        vadedi::VESKReg_t reg{};
        reg.regNumber = registerNumber(name);
        std::memcpy(reg.bytes, &value, sizeof value);
        uint32_t done = 0;
        EXPECT_EQ(cpu->VESKRegWrite(1, &reg, &done, false), vadedi::VESK_STATUS_OK);
    }
    uint64_t getRegister(const std::string& name)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = registerNumber(name);
        uint32_t done = 0;
        EXPECT_EQ(cpu->VESKRegRead(1, &reg, &done, false), vadedi::VESK_STATUS_OK);
        uint64_t value = 0;
        std::memcpy(&value, reg.bytes, sizeof value);
        return value;
    }

    // Swapping with an empty vector also clears the log, so each call reports only the accesses
    // since the previous one. lastLabel is not reset.
    std::vector<uint64_t> takeOutside()
    {
        std::vector<uint64_t> taken;
        taken.swap(outsideAddresses);
        return taken;
    }
    // The core's debug memory accesses what leaves with debug accesses.
    pv::Tx_Result debugRead(pv::ReadTransaction tx)
    {
        // Answers OK without supplying data, so for addresses that leave the container a test can
        // check the address and the label but not the value read.
        record(tx.address, tx.getAttributes());
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result debugWrite(pv::WriteTransaction tx)
    {
        record(tx.address, tx.getAttributes());
        return pv::Tx_Result::OK;
    }
    void record(uint64_t address, const pv::TransactionAttributes* attributes)
    {
        outsideAddresses.push_back(address);
        // The label is the upper half of the master ID: 0x00100000 gives 16. An access without
        // attributes gives ~0u, which no 16-bit label can equal.
        lastLabel = attributes ? attributes->masterID >> 16 : ~0u;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__Orvex_External_System> block;
    pv::Device device;
    std::unique_ptr<pv::BusSlave> outside{new pv::BusSlave("outside", nullptr, 0, pv::ACCESS_64_BITS)};
    Signal_63 cpuwait;
    Signal_63 resetRequest;
    InstructionCount_63 ticks;
    vadedi::VESK* cpu = nullptr;
    vadedi::VESK* sram = nullptr;
    std::vector<uint64_t> outsideAddresses;
    uint32_t lastLabel = 0;
};

TEST(ExternalSystem, TheProcessorsAddressMap)
{
    ExternalSystem system(halvane_test::paramsOf({{"SRAM0_config", "3"}}));
    ASSERT_NE(system.cpu, nullptr);
    ASSERT_NE(system.sram, nullptr);
    vadedi::VESKMemSpaceInfo_t space{};
    uint32_t spaces = 0;
    ASSERT_EQ(system.sram->VESKMemGetSpaces(0, 1, &spaces, &space), vadedi::VESK_STATUS_OK);
    // maxAddress is inclusive, hence the + 1: 32768 << 3 is 262144. The memory is thus larger than
    // the 32 KiB window the cases below find in the address map.
    EXPECT_EQ(space.maxAddress + 1, 262144u) << "SRAM0 has 32 KiB << SRAM0_config";

    struct Case
    {
        uint64_t address;
        bool leaves;
    };
    // Several addresses sit on either side of a boundary: 0x20007FFC is the last word that stays
    // in SRAM0 and 0x20008000 the first that leaves. Reads succeed in both cases; only the log
    // tells them apart.
    const Case cases[] = {
        {0x00000000, true},  {0x1FFFFFFC, true},
        {0x20000000, false}, {0x20007FFC, false},  // SRAM0: 32 KiB whatever its size
        {0x20008000, true},  {0x40000000, false},  // timer0
        {0x40001004, false}, {0x40002000, false},  // timer1, uart0
        {0x40003000, true},  {0x40008000, false},  // between uart0 and the watchdog; the watchdog
        {0x40009000, true},  {0xFFFFFFFC, true},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_TRUE(system.read(c.address, value)) << std::hex << c.address;
        // The debug access of a word goes out as one beat, as a program's load of it would.
        EXPECT_EQ(system.takeOutside(), c.leaves ? std::vector<uint64_t>{c.address} : std::vector<uint64_t>{})
            << std::hex << c.address;
    }
    // Comes from the last access that left, the one at 0xFFFFFFFC. No label was configured here,
    // so 16 is the default.
    EXPECT_EQ(system.lastLabel, 16u) << "what leaves carries extsys_label";
    EXPECT_TRUE(system.write(0x20007FFC, 0xA5A5F00D));
    uint32_t value = 0;
    EXPECT_TRUE(system.read(0x20007FFC, value));
    EXPECT_EQ(value, 0xA5A5F00Du);
}

TEST(ExternalSystem, LabelIsClampedIntoItsRange)
{
    // A request for 20 comes out as 19. lastLabel starts at 0, so the match also shows that the
    // read of 0x60000000 really left the container.
    ExternalSystem system(halvane_test::paramsOf({{"extsys_label", "20"}}));
    uint32_t value = 0;
    EXPECT_TRUE(system.read(0x60000000, value));
    EXPECT_EQ(system.lastLabel, 19u);
}

TEST(ExternalSystem, CpuWaitHoldsTheProcessorInReset)
{
    ExternalSystem system(halvane_test::paramsOf({{"diagnostics", "1"}}));
    // The exact text pins the nesting: drive_cpu_reset is entered and left inside cpuwait, so the
    // reset has been driven by the time the signal call returns.
    const std::string printed = halvane_test::printed([&] { system.cpuwait.setValue(fab::Signal::Set); });
    EXPECT_EQ(printed, "extsys0::cpuwait(Set) enter\n"
                       "extsys0::drive_cpu_reset(Set) enter\n"
                       "extsys0::drive_cpu_reset() leave\n"
                       "extsys0::cpuwait() leave\n");
    EXPECT_EQ(system.ticks.getRunState(), HeldInReset);
    // Clear prints diagnostics as well; they are captured only to keep them out of the test's
    // output and are not compared.
    testing::internal::CaptureStdout();
    system.cpuwait.setValue(fab::Signal::Clear);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(system.ticks.getRunState(), HeldInReset);

    ExternalSystem quiet;
    EXPECT_EQ(halvane_test::printed([&] { quiet.cpuwait.setValue(fab::Signal::Set); }), "");

    // Either level selects the reference clock, input 0 of the clock control.
    ExternalSystem selecting(halvane_test::paramsOf({{"clkctrl.clkSelect.diagnostics", "1"}}));
    // Searches for the one line instead of comparing all the output, and does so for both levels,
    // so a selection that followed the signal would fail on one of them.
    for (const fab::Signal::State level : {fab::Signal::Set, fab::Signal::Clear}) {
        const std::string selected = halvane_test::printed([&] { selecting.cpuwait.setValue(level); });
        EXPECT_NE(selected.find("extsys0.clkctrl.clkSelect::clk_sel_num is 0\n"), std::string::npos) << selected;
    }
}

TEST(ExternalSystem, AResetRequestResetsTheChildrenOnSetOnly)
{
    ExternalSystem system;
    // The processor's R1, which its reset clears.
    auto registerAfter = [&](fab::Signal::State level) {
        // R1 is written again before every signal, so a zero can only come from the reset just
        // requested. The third call sends Set while the line is already Set, which shows that no
        // Clear is needed in between.
        system.setRegister("R1", 0x1234);
        system.resetRequest.setValue(level);
        return system.getRegister("R1");
    };
    EXPECT_EQ(registerAfter(fab::Signal::Clear), 0x1234u) << "Clear resets nothing";
    EXPECT_EQ(registerAfter(fab::Signal::Set), 0u);
    EXPECT_EQ(registerAfter(fab::Signal::Set), 0u) << "each Set resets again";
    EXPECT_NE(system.ticks.getRunState(), HeldInReset) << "a reset request does not hold the processor";
}

// Runs from SRAM0 with interrupts open; the handler of vector v (input v - 16) stores v at
// 0x20007000 and stays in the handler.
std::string interruptRecorder()
{
    // Generates 56 vector entries, each branching to a stub that loads its own number into r9 and
    // joins the common code at `taken`. Input 16, for example, enters through vector 32 and stores
    // 32.
    std::string source = "        .org 0x20000000\n        .entry start\n        .vectors vectors\nvectors:\n";
    constexpr int Vectors = 16 + 40;
    for (int vector = 0; vector < Vectors; ++vector)
        source += "        b v" + std::to_string(vector) + "\n";
    for (int vector = 0; vector < Vectors; ++vector)
        source += "v" + std::to_string(vector) + ": mov r9, #" + std::to_string(vector) + "\n        b taken\n";
    // The start code clears the result word before idling, so a later 0 means that no handler ran.
    // The word lies within SRAM0's 32 KiB window, where the test can read it through the
    // processor's debug memory. The handler spins instead of returning, which leaves its number in
    // place.
    source += "taken:  mov r1, #0x20007000\n        st4 r9, [r1]\nstay:   b stay\n"
              "start:  mov r1, #0x20007000\n        mov r2, #0\n        st4 r2, [r1]\nidle:   wfi\n        b idle\n";
    return source;
}

// Loads the recorder into a released processor and runs it a millisecond.
void startRecorder(ExternalSystem& system)
{
    // The function returns void because the ASSERT macros need that.
    vantorct::ProgramImage image;
    std::string error;
    ASSERT_TRUE(vantorct::assemble(interruptRecorder(), image, error)) << error;
    const std::string file = ::testing::TempDir() + "extsys_interrupts_" + std::to_string(::getpid()) + ".hctp";
    ASSERT_TRUE(vantorct::writeProgramFile(file, image, error)) << error;
    // The length sent includes the terminator. The file is needed only during this call and is
    // removed before the processor runs.
    const std::string command = "LoadApp:" + file;
    char response[256] = {};
    EXPECT_EQ(system.cpu->VESKXfaceBypass(uint32_t(command.size() + 1), command.c_str(), sizeof response, response),
              vadedi::VESK_STATUS_OK);
    std::remove(file.c_str());
    // Gives the program time to clear the result word and reach its wait loop before a test raises
    // a line.
    system.scheduler.runFor(1000000000);
}

// Runs on so that a pending interrupt can be taken and stored. The starting value 0xFFFFFFFF keeps
// a failed read distinct from 0, which stands for no interrupt.
uint32_t vectorTaken(ExternalSystem& system)
{
    system.scheduler.runFor(1000000000);
    uint32_t taken = 0xFFFFFFFF;
    EXPECT_TRUE(system.read(0x20007000, taken));
    return taken;
}

TEST(ExternalSystem, OnlySharedInterrupts3To10ReachInputs16To23)
{
    struct Case
    {
        const char* port;
        int index;
        uint32_t vector;  // 0: none taken
    };
    const Case cases[] = {
        {"shared_interrupts", 3, 16 + 16}, {"shared_interrupts", 10, 16 + 23}, {"shared_interrupts", 2, 0},
        {"shared_interrupts", 11, 0},      {"irqs", 16, 16 + 16},              {"irqs", 9, 16 + 9},
    };
    for (const Case& c : cases) {
        // Every case needs a new system, since the recorder's handler never returns.
        ExternalSystem system;
        // The processor is released before the program is loaded and run.
        system.cpuwait.setValue(fab::Signal::Clear);
        startRecorder(system);
        Signal_63 line;
        ASSERT_TRUE(line >> system.block->findPort(c.port, c.index));
        line.setValue(fab::Signal::Set);
        EXPECT_EQ(vectorTaken(system), c.vector) << c.port << "[" << c.index << "]";
    }
}

TEST(ExternalSystem, PublishedParametersHideWhatTheContainerFixes)
{
    // The parameters are read from the factory alone; no container is built.
    const window_test::OwnedFactory factory(Orvex_External_System_GetFactory());
    const std::set<std::string> names = window_test::publishedParameters(*factory);
    auto listed = [&](const std::string& name) { return names.count(name) != 0; };
    // A leading dot marks the container's own parameters, while the other names start with the
    // child they belong to. The terminal's start_port has to stay public because withQuietTerminal
    // sets it.
    for (const char* shown : {".SRAM0_config", ".extsys_label", "SRAM0.fill1", "uart0.baud_rate",
                              "extsys_terminal.start_port"})
        EXPECT_TRUE(listed(shown)) << shown;
    // Only these names are checked for absence; a newly published parameter under another name
    // does not fail the test.
    for (const char* hidden : {"SRAM0.size", "cpu.WIC", "cpu_labeller.label", "clk32Mhz.mul", "clk25khz.div",
                               "clkRef.mul", "uart0.revision", "clockWatcher.diagnostics"})
        EXPECT_FALSE(listed(hidden)) << hidden;
}

}  // namespace
