// The exclusive monitor component between a real bus master and a real bus slave: its
// mapper child, the excl_cleared pulses, parameters, debug registers and checkpoint.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Components/CheckpointTestSupport.h"
#include "Framework/Bus/Coherency/GlobalExclusiveMonitorImpl.h"
#include "Framework/Bus/Coherency/PVBusExclusiveMonitor.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "support/ExitInTime.h"

namespace {

using pv::Tx_Result;

// A bench in which a master's accesses pass through the monitor to a slave, with the excl_cleared
// signal recorded. Build a new one for each scenario, since claims and recorded levels stay until
// it is destroyed.
struct Monitored
{
    explicit Monitored(const fab::Params& params = fab::Params())
    {
        PVBusExclusiveMonitorFactory* factory = PVBusExclusiveMonitor_GetFactory();
        monitor.reset(static_cast<PVBusExclusiveMonitor*>(factory->instantiate("monitor", nullptr, params)));
        factory->dereference();
        pv::BusMasterFactory* masterFactory = PVBusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(masterFactory->instantiate("master", nullptr, fab::Params())));
        masterFactory->dereference();
        EXPECT_TRUE(master->findPort("pvbus_m") >> monitor->findPort("pvbus_s"));
        EXPECT_TRUE(monitor->findPort("pvbus_m") >> slave->getBusPort());
        EXPECT_TRUE(control >> master->findPort("control"));
        EXPECT_TRUE(slaveControl >> slave->getSlaveControlPort());
        EXPECT_TRUE(monitor->findPort("excl_cleared") >> cleared);
        // The binding keeps `this`, so the bench must stay where it was built for as long as the
        // monitor can pulse.
        cleared.setValue.addBinding(fab::memberBinding(this, &Monitored::pulse));
        // Opens the whole address range as readable and writable memory, so a plain access
        // succeeds at any address and a refusal comes from exclusivity alone.
        slaveControl.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        generator = control.createRandomContextTransactionGenerator();
    }
    ~Monitored()
    {
        // Left to themselves, members are destroyed in reverse order of declaration, which would
        // take the slave before the master and the monitor. Resetting them here also keeps the
        // signal and the `levels` list alive until the components are gone.
        master.reset();  // the masters' routes go first
        monitor.reset();
        slave.reset();
    }

    void pulse(fab::Signal::State state) { levels.push_back(state); }
    unsigned pulses() const
    {
        // A pulse is a Set followed directly by a Clear, so Set, Clear, Set, Clear counts as 2,
        // and a Set at the end without its Clear is not counted. Writing the bound as i + 1 < size
        // keeps an empty list from wrapping around.
        unsigned count = 0;
        for (size_t i = 0; i + 1 < levels.size(); ++i)
            count += levels[i] == fab::Signal::Set && levels[i + 1] == fab::Signal::Clear;
        return count;
    }

    // Sends a single 32-bit beat. The extra attribute bits are merged in before the exclusive flag
    // is set, so `exclusive` decides that flag whatever the bits hold. The data is a local word
    // that is not checked, as the tests look at the result alone.
    Tx_Result access(bool read, uint32_t master_id, uint64_t address, bool exclusive, uint32_t attributeBits = 0)
    {
        pv::TransactionAttributes attributes;
        attributes.masterID = master_id;
        attributes.attributeWord |= attributeBits;
        attributes.setFlag(pv::ATTR_EXCLUSIVE, exclusive);
        uint32_t word = 0x12345678;
        pv::RandomContextTransactionGenerator::buffer_t record;
        record.widthCode = pv::ACCESS_32_BITS;
        record.beatCount = 1;
        record.data = reinterpret_cast<uint8_t*>(&word);
        return read ? generator->read(&attributes, &ace, address, &record)
                    : generator->write(&attributes, &ace, address, &record);
    }

    pv::ExclusiveMonitor::Impl& engine() { return *monitor->getMonitor().getImpl(); }

    std::unique_ptr<PVBusExclusiveMonitor> monitor;
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<pv::BusSlave> slave = std::make_unique<pv::BusSlave>("slave", nullptr, 0, pv::ACCESS_64_BITS);
    pv::TransactionMasterControl control;
    pv::BusSlaveControl slaveControl;
    fab::Signal cleared;
    std::vector<fab::Signal::State> levels;
    pv::RandomContextTransactionGenerator* generator = nullptr;
    ACE::Payload ace;
};

// Takes the values as text, so a test can also pass numbers that the component has to refuse.
fab::Params with(std::initializer_list<std::pair<const char*, const char*>> values)
{
    fab::Params params;
    for (const auto& value : values)
        params.set(value.first, std::string(value.second));
    return params;
}

TEST(ExclusiveMonitorComponent, APairSucceedsWithOnePulseAndAStoreBetweenMakesItFail)
{
    Monitored bench;
    // The load claims the granule for master 1 and the store ends the claim, which gives the one
    // pulse. Two levels in all means that nothing else moved the signal.
    ASSERT_EQ(bench.access(true, 1, 0x2000, true), Tx_Result::OK);
    ASSERT_EQ(bench.access(false, 1, 0x2000, true), Tx_Result::OK);
    EXPECT_EQ(bench.pulses(), 1u);
    EXPECT_EQ(bench.levels.size(), 2u);

    ASSERT_EQ(bench.access(true, 1, 0x2000, true), Tx_Result::OK);
    ASSERT_EQ(bench.access(false, 2, 0x2000, false), Tx_Result::OK);
    EXPECT_EQ(bench.pulses(), 2u) << "the other master's store cleared the record";
    // The claim was already gone, so the store is refused. It clears nothing and therefore adds no
    // pulse.
    EXPECT_EQ(bench.access(false, 1, 0x2000, true), Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(bench.pulses(), 2u);
}

// Another master's store clears a record by the bytes memory writes: the container of its
// beat, not the beat's own bytes from its address.
TEST(ExclusiveMonitorComponent, AStoreClearsARecordByTheBytesItsBeatsContainersHold)
{
    // A 32-bit beat writes the aligned four bytes around its address. For 0x1FFE these are 0x1FFC
    // to 0x1FFF, although four bytes counted from the address would reach 0x2001 and touch the
    // claimed granule. 0x2002 is rounded down to 0x2000 and hits it.
    const struct
    {
        uint64_t storeAddress;
        Tx_Result pairEnds;
    } cases[] = {
        {0x1FFE, Tx_Result::OK},              // writes 0x1FFC-0x1FFF, below the record's granule
        {0x2002, Tx_Result::EXCLUSIVEABORT},  // writes 0x2000-0x2003
        {0x1FFC, Tx_Result::OK},
    };
    for (const auto& c : cases) {
        Monitored bench;
        ASSERT_EQ(bench.access(true, 1, 0x2000, true), Tx_Result::OK);
        ASSERT_EQ(bench.access(false, 2, c.storeAddress, false), Tx_Result::OK);
        EXPECT_EQ(bench.access(false, 1, 0x2000, true), c.pairEnds) << std::hex << c.storeAddress;
    }
}

TEST(ExclusiveMonitorComponent, AResetPulsesOncePerClaimedRecord)
{
    Monitored bench;
    // Three masters claim 0x1000, 0x2000 and 0x3000, so three separate records are active when the
    // reset arrives.
    for (uint32_t master = 1; master <= 3; ++master)
        ASSERT_EQ(bench.access(true, master, 0x1000 * master, true), Tx_Result::OK);
    fab::FABControlProtocol parent;
    // The reset comes in through the component's own control port, as it would from a parent
    // component.
    ASSERT_TRUE(parent >> bench.monitor->findPort("$control"));
    parent.reset(0);
    EXPECT_EQ(bench.pulses(), 3u);
    EXPECT_EQ(bench.engine().getActiveCount(), 0u);
}

TEST(ExclusiveMonitorComponent, UnmonitoredAccessesReachTheSlaveAsExclusive)
{
    // Merged into the attribute word by access(); the cases below use it for a write-back access.
    constexpr uint32_t WRITE_BACK = 0xFF;
    struct Case
    {
        const char* what;
        fab::Params params;
        uint32_t attributes;
    };
    // Each case makes the monitor stand aside for a different reason: the component is switched
    // off, or the access level leaves out write-back memory, which both level 1 and level 2 do.
    const Case cases[] = {
        {"switched off", with({{"enable_component", "false"}}), 0},
        {"write-back at level 2", with({{"monitor_access_level", "2"}}), WRITE_BACK},
        {"write-back at level 1", with({{"monitor_access_level", "1"}}), WRITE_BACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Monitored bench(c.params);
        // A slave that accepts no exclusive accesses refuses the ones that reach it.
        EXPECT_EQ(bench.access(true, 1, 0x2000, true, c.attributes), Tx_Result::EXCLUSIVEABORT);
        // The refusal above came from the slave, so the access went through with its exclusive
        // flag still set, and the monitor must not have made a claim for it.
        EXPECT_EQ(bench.engine().getActiveCount(), 0u);
    }
    Monitored level3(with({{"monitor_access_level", "7"}}));
    // 7 is not a known level, and the configuration falls back to 0 instead of keeping the number
    // or stopping.
    EXPECT_EQ(level3.engine().getConfig().monitor_access_level, 0u) << "an unknown level monitors everything";
}

// Register numbers as a debugger sees them, by name, in the order of the group.
std::vector<std::string> groupRegisters(vadedi::VESK& target, uint32_t group)
{
    // Asks for at most 16 registers from the start of the group; a larger group would be cut off
    // here and in readRegister.
    vadedi::VESKRegInfo_t infos[16];
    uint32_t count = 0;
    EXPECT_EQ(target.VESKRegGetMap(group, 0, 16, &count, infos), vadedi::VESK_STATUS_OK);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(infos[i].name);
    return names;
}

// Finds the register number by name in the group's map, then reads that one register by number. A
// missing name records a failure and returns 0, so a test that expects 0 still fails.
uint64_t readRegister(vadedi::VESK& target, uint32_t group, const std::string& name)
{
    vadedi::VESKRegInfo_t infos[16];
    uint32_t count = 0;
    target.VESKRegGetMap(group, 0, 16, &count, infos);
    for (uint32_t i = 0; i < count; ++i) {
        if (name != infos[i].name)
            continue;
        vadedi::VESKReg_t record{};
        record.regNumber = infos[i].regNumber;
        uint32_t done = 0;
        EXPECT_EQ(target.VESKRegRead(1, &record, &done, 0), vadedi::VESK_STATUS_OK);
        uint64_t value = 0;
        // The record was zeroed first, so the unused upper bytes of a narrower register read as
        // zero. Copying the bytes straight into an integer relies on a little-endian host.
        std::memcpy(&value, record.bytes, sizeof value);
        return value;
    }
    ADD_FAILURE() << "no register " << name;
    return 0;
}

TEST(ExclusiveMonitorComponent, FourMonitorsGiveFourRegisterGroups)
{
    // A log2 of 6 gives granules of 64 bytes, which the addresses and the extent below depend on.
    Monitored bench(with({{"number_of_monitors", "4"}, {"log2_granule_size", "6"}}));
    vadedi::VESK& target = *bench.monitor->getDebugTarget();
    vadedi::VESKRegGroup_t groups[8];
    uint32_t count = 0;
    ASSERT_EQ(target.VESKRegGetGroups(0, 8, &count, groups), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 4u);
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(std::string(groups[n].name), "GLOBAL_MONITOR_" + std::to_string(n));
    const std::vector<std::string> names = groupRegisters(target, groups[3].groupID);
    for (const char* name : {"GLOBAL_MONITOR_MASTER_ID", "GLOBAL_MONITOR_STATE", "GLOBAL_MONITOR_ADDRESS",
                             "GLOBAL_MONITOR_SECURE_STATE", "GLOBAL_MONITOR_EXTENT"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    // Masters 11 to 14 claim one record each, in order, so the fourth claim is in group 3. Only
    // that one is non-secure, which lets the secure state differ between groups 3 and 0.
    for (uint32_t master = 1; master <= 4; ++master)
        ASSERT_EQ(bench.access(true, master + 10, 0x1000 * master + 0x48, true,
                               master == 4 ? 1u << pv::ATTR_NON_SECURE : 0u),
                  Tx_Result::OK);
    EXPECT_EQ(readRegister(target, groups[3].groupID, "GLOBAL_MONITOR_MASTER_ID"), 14u);
    EXPECT_EQ(readRegister(target, groups[3].groupID, "GLOBAL_MONITOR_STATE"), 1u);
    // The access was at 0x4048; rounded down to 64 bytes this is 0x4040.
    EXPECT_EQ(readRegister(target, groups[3].groupID, "GLOBAL_MONITOR_ADDRESS"), 0x4040u);
    // 1 stands for a non-secure claim and 0 for a secure one, as group 0 shows below.
    EXPECT_EQ(readRegister(target, groups[3].groupID, "GLOBAL_MONITOR_SECURE_STATE"), 1u);
    EXPECT_EQ(readRegister(target, groups[3].groupID, "GLOBAL_MONITOR_EXTENT"), 64u);
    EXPECT_EQ(readRegister(target, groups[0].groupID, "GLOBAL_MONITOR_SECURE_STATE"), 0u);

    // The claim by master 11 was made at 0x1048 and covers 0x1040 to 0x107F. 0x1068 lies inside
    // it, so the pair succeeds, and the state of that monitor returns to 0.
    EXPECT_EQ(bench.access(false, 11, 0x1068, true), Tx_Result::OK) << "32 bytes further, in the same 64-byte block";
    EXPECT_EQ(readRegister(target, groups[0].groupID, "GLOBAL_MONITOR_STATE"), 0u);
}

TEST(ExclusiveMonitorComponent, TheLargestGranuleShowsTheLargestExtentTheRegisterHolds)
{
    Monitored bench(with({{"log2_granule_size", "11"}}));
    vadedi::VESK& target = *bench.monitor->getDebugTarget();
    vadedi::VESKRegGroup_t group;
    uint32_t count = 0;
    ASSERT_EQ(target.VESKRegGetGroups(0, 1, &count, &group), vadedi::VESK_STATUS_OK);
    // The granule is 2^11 = 2048 bytes, or 0x800, one more than the register can show, so it reads
    // as 0x7FF.
    EXPECT_EQ(readRegister(target, group.groupID, "GLOBAL_MONITOR_EXTENT"), 0x7FFu);
}

// Component messages without a parent go to standard output.
void constructWithMessagesOnStderr(const fab::Params& params)
{
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    // Building the bench is the whole test: the monitor's constructor must end the process.
    // Standard output was pointed at standard error first, because a death test matches its
    // pattern against standard error only.
    Monitored bench(params);
}

TEST(ExclusiveMonitorComponentDeath, AnUnusableNumberOfMonitorsIsAFatalConfigurationError)
{
    // The values just outside the range at both ends, 0 and 65537, and the largest 32-bit number.
    for (const char* count : {"0", "65537", "4294967295"}) {
        EXPECT_EXIT_IN_TIME(constructWithMessagesOnStderr(with({{"number_of_monitors", count}})),
                            testing::KilledBySignal(SIGABRT),
                            "number_of_monitors is [0-9]+, but must lie between 1 and 65536")
            << count;
    }
    // One above 11, the largest granule size used in the test before.
    EXPECT_EXIT_IN_TIME(constructWithMessagesOnStderr(with({{"log2_granule_size", "12"}})),
                        testing::KilledBySignal(SIGABRT), "log2_granule_size is 12");
}

TEST(ExclusiveMonitorComponent, TheFactoryPublishesTheTargetAndItsElevenParameters)
{
    PVBusExclusiveMonitorFactory* factory = PVBusExclusiveMonitor_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    EXPECT_STREQ(info->targetInfo->targetName, "PVBusExclusiveMonitor");
    EXPECT_STREQ(info->targetInfo->description, "Global exclusive monitor");
    EXPECT_STREQ(info->targetInfo->componentType, "Bus");
    // The checks below look parameters up by position, so adding or moving one changes the count
    // or the indexes here.
    ASSERT_EQ(info->parameterCount, 11u);
    EXPECT_STREQ(info->parameterInfo[1].name, "number_of_monitors");
    EXPECT_EQ(info->parameterInfo[1].maxValue, int64_t(pv::ExclusiveMonitor::MAX_MONITORS));
    EXPECT_STREQ(info->parameterInfo[10].name, "monitor_access_level");
    // Gives back the reference from the getter; `info` is not used after this.
    factory->dereference();
}

TEST(ExclusiveMonitorComponent, ACheckpointOfSixteenRestoredIntoEightWarnsAndRestoresEight)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "cp");
    {
        // The inner scope ends the larger monitor before the smaller one is built, so the store is
        // all that links the two.
        Monitored big(with({{"number_of_monitors", "16"}}));
        // Master n claims 0x1000 * (n + 1), from 0x1000 for master 0 up to 0x10000 for master 15,
        // so every address tells which record it came from.
        for (uint32_t master = 0; master < 16; ++master)
            ASSERT_EQ(big.access(true, master, 0x1000 * (master + 1), true), Tx_Result::OK);
        auto* checkpoint = static_cast<cp::CheckpointInterface*>(big.monitor->getDebugTarget()->ObtainInterface(
            cp::CheckpointInterface::IFNAME(), 0, nullptr));
        ASSERT_NE(checkpoint, nullptr);
        ASSERT_TRUE(checkpoint->saveState(&store));
    }
    // Besides the records, the checkpoint has to hold the position of the next eviction.
    EXPECT_NE(halvane_test::read_file(directory.file("cp-root")).find("\"next_evict_id\""), std::string::npos);

    // Built with default parameters, which give the 8 monitors named in the expected warning.
    Monitored small;
    halvane_test::TracedComponent component(small.monitor->getDebugTarget());
    // The interface is built by hand around a traced component, so that the warning arrives as an
    // event that the recorder can compare.
    pv::ExclusiveMonitorCheckpointInterface checkpoint(&component, small.monitor->getMonitor().getSerializable());
    halvane_test::EventRecorder events;
    events.attach(component.trace);
    // Having fewer monitors than the checkpoint is not an error: the restore must report success
    // and only warn. If it fails, the recorded messages are printed with the failure.
    ASSERT_TRUE(checkpoint.restoreState(&store)) << ::testing::PrintToString(events.messages);
    EXPECT_EQ(events.messages, (std::vector<std::string>{"Warning: Monitor configured for 8 monitors, but 16 found in "
                                                         "checkpoint. Restoring first 8 monitors."}));
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(small.engine().getMonitorAddress(i), 0x1000 * (i + 1));
    // Master 7 held 0x1000 * 8 = 0x8000, the last record that fits. Its store succeeds without a
    // new load, so the master and the active state came back along with the address.
    ASSERT_EQ(small.access(false, 7, 0x8000, true), Tx_Result::OK) << "a restored claim holds";
}

}  // namespace
