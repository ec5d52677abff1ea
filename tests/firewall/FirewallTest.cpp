// The firewall as a component: its factory's target, its children and ports, the
// decoding of its programming window with the errors and trace events of refused or
// misshapen accesses, its reset and lockdown inputs, and its debug register view.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FirewallRig.h"
#include "Framework/Components/Core/FABComponentFactory.h"

namespace {

using namespace firewall_test;
using pv::Tx_Result;
using slave_test::EventRecorder;

TEST(Firewall, TheFactoryPublishesTheTargetWithTheTwentyTwoParameters)
{
    Firewall_ns::FirewallFactory* factory = Firewall_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    EXPECT_STREQ(info->targetInfo->targetName, "Firewall");
    EXPECT_STREQ(info->targetInfo->instanceName, "");
    EXPECT_STREQ(info->targetInfo->description, "Firewall Controller IP");
    EXPECT_STREQ(info->targetInfo->componentType, "SystemIP");
    EXPECT_FALSE(info->targetInfo->executesSoftware);
    EXPECT_EQ(Firewall_ns::FirewallFactory::getClassName(), "Firewall");
    // Fatal on a mismatch, because front() and back() below need a list that is not empty.
    ASSERT_EQ(info->parameterCount, 22u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < info->parameterCount; ++i)
        names.push_back(info->parameterInfo[i].name);
    EXPECT_EQ(names.front(), "SE_LVL");
    EXPECT_EQ(names.back(), "BYPASS_IF_ST");
    for (uint32_t i = 0; i < info->parameterCount; ++i) {
        const vadedi::VESKParameterInfo_t& parameter = info->parameterInfo[i];
        const std::string text = parameter.defaultString;
        const bool endsWithComma = !text.empty() && text.back() == ',';
        // Comparing two booleans checks both directions: these two defaults end in a comma, and no
        // other parameter's does.
        EXPECT_EQ(endsWithComma, names[i] == "RSE_LVL" || names[i] == "SINGLE_MST") << names[i] << ": " << text;
    }
    factory->dereference();
}

TEST(Firewall, ChildrenAndPortsAreThoseItsContainersConnect)
{
    FirewallRig rig;
    fab::VESKMap targets;
    rig.firewall->populateVESKMap(targets, "");
    std::set<std::string> keys;
    for (const auto& entry : targets)
        keys.insert(entry.first);
    EXPECT_TRUE(keys.count("firewall")) << "the firewall's own debug view";
    for (const std::string child : {"bus_slave", "BusLogger0", "BusLogger31", "BusMapper0", "BusMapper31"}) {
        bool found = false;
        // A match anywhere in the key is enough, so the test does not fix the path around a
        // child's name.
        for (const std::string& key : keys)
            found |= key.find(child) != std::string::npos;
        EXPECT_TRUE(found) << child;
    }
    for (int n : {0, 3, 31}) {
        // Comparing addresses shows that the numbered name and the indexed port array lead to one
        // port object, so a container may use either.
        EXPECT_EQ(&rig.firewall->findPort("pvbus_s" + std::to_string(n)), &rig.firewall->findPort("pvbus_component_s", n));
        EXPECT_EQ(&rig.firewall->findPort("pvbus_m" + std::to_string(n)), &rig.firewall->findPort("pvbus_component_m", n));
    }
}

// Component 0 with the monitor extension, so that its configuration access errors show
// in FC0_INT_ST and on the interrupt output.
fab::Params monitoredParams(Assignments more = {})
{
    fab::Params params = firewallParams({{"ME_LVL", "0x2"}});
    for (const auto& value : more)
        params.set(value.first, value.second);
    return params;
}

TEST(Firewall, AMisshapenProgrammingAccessAbortsIsTracedAndRaisesTheConfigurationError)
{
    struct Case
    {
        uint32_t offset;
        uint32_t bytes;
        bool write;
        bool debug;
    };
    // Wrong widths at an aligned offset come first, then word accesses at offsets that are not
    // multiples of four. The last is a debug read in frame 1, at 0x102 within that frame.
    const Case cases[] = {
        {0x0, 8, false, false}, {0x0, 1, true, false}, {0x2, 4, false, false},
        {0x2, 4, true, false},  {0x10102, 4, false, true},
    };
    for (const Case& access : cases) {
        SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << access.offset << ", " << access.bytes
                                        << " bytes, " << (access.write ? "write" : "read"));
        // Each case gets its own firewall, so the single event and the status bit can only come
        // from that access.
        FirewallRig rig(monitoredParams());
        EventRecorder unaligned(rig.trace(), "ArchMsg.Info.UnalignedAccessRegister");
        rig.program->setDebug(access.debug);
        uint64_t value = 0;
        const Tx_Result result = access.write ? rig.program->write(access.offset, 0, access.bytes)
                                              : rig.program->read(access.offset, value, access.bytes);
        EXPECT_EQ(result, Tx_Result::ABORT);
        ASSERT_EQ(unaligned.events.size(), 1u);
        // The event carries the offset in the whole window, 0x10102 for the last case, whereas
        // RegisterRead gives the offset within the frame.
        EXPECT_EQ(unaligned.events[0].values, (std::vector<uint64_t>{access.offset, access.write, 0}));
        // Component 0 takes the error even when the access was to frame 1.
        EXPECT_EQ(rig.status(0), ConfigurationError);
        EXPECT_TRUE(rig.irq.lastIs(fab::Signal::Set));
    }
}

// Offset 0x00C belongs to no register. A read of it gives zero and a write is refused, and both
// raise the configuration error; with FW_CTRL at 0 the same write is answered OK and is still
// traced.
TEST(Firewall, AnUnassignedOffsetReadsZeroAndItsWriteAbortsUntilErrorResponsesAreOff)
{
    FirewallRig rig(monitoredParams());
    EventRecorder reads(rig.trace(), "ArchMsg.Info.RegisterRead");
    EventRecorder writes(rig.trace(), "ArchMsg.Info.RegisterWrite");
    EXPECT_EQ(rig.read(0x00C), 0u);
    ASSERT_EQ(reads.events.size(), 1u);
    EXPECT_EQ(reads.events[0].values, (std::vector<uint64_t>{0x00C, 0, 0}));
    EXPECT_EQ(rig.status(0), ConfigurationError);
    // Cleared so that the same bit, seen again below, can only come from the write.
    rig.clearStatus(0);

    EXPECT_EQ(rig.tryWrite(0x00C, 1), Tx_Result::ABORT);
    EXPECT_EQ(rig.status(0), ConfigurationError);
    EXPECT_EQ(rig.read(FW_CTRL), 1u) << "error responses are on from construction";
    rig.write(FW_CTRL, 0);
    EXPECT_EQ(rig.tryWrite(0x00C, 1), Tx_Result::OK);
    EXPECT_EQ(writes.events.back().values, (std::vector<uint64_t>{0x00C, 0, 1}));
}

// Frame 0 holds controller registers beside component 0's own. Were these reads also taken as
// accesses to component 0, the monitor extension would show configuration errors; without
// monitoredParams a zero status would prove little.
TEST(Firewall, ControllerRegistersOfFrameZeroRaiseNoErrorOfComponentZero)
{
    FirewallRig rig(monitoredParams());
    rig.read(FW_CTRL);
    rig.read(0xFC8);
    rig.read(FC_INT_ST(4));
    EXPECT_EQ(rig.status(0), 0u);
}

TEST(Firewall, EveryFrameAnswersWhateverTheNumberOfComponents)
{
    FirewallRig rig(firewallParams({{"NUM_FC", "1"}}));
    EventRecorder reads(rig.trace(), "ArchMsg.Info.RegisterRead");
    // Taken from the component object, so the test holds whatever capability the parameters give.
    const uint32_t capability = rig.firewall->getComponent(5).getConfiguration().get_fc_cap0();
    EXPECT_EQ(rig.read(frame(5) + FC_CAP0), capability);
    EXPECT_EQ(reads.events.back().values[0], FC_CAP0) << "the offset within the frame";
    rig.write(frame(5) + RWE_CTRL, 3);
    EXPECT_EQ(rig.read(frame(5) + RWE_CTRL), 3u);
    // The selector belongs to its frame: the 3 written to component 5 does not show in component
    // 6.
    EXPECT_EQ(rig.read(frame(6) + RWE_CTRL), 0u);
}

TEST(Firewall, ResetClearsEveryRegionLockAndTheLockdownControlEachTimeItIsDriven)
{
    FirewallRig rig(firewallParams({{"LDE_LVL", "2"}}));
    EventRecorder resets(rig.trace(), "ArchMsg.Info.Resetting");
    for (unsigned n : {1u, 30u}) {
        // Region 2 is selected first, so the lock written next is that region's.
        rig.write(frame(n) + RWE_CTRL, 2);
        rig.write(frame(n) + RGN_LCTRL, 1);
        EXPECT_EQ(rig.read(frame(n) + RGN_LCTRL), 1u);
    }
    rig.write(LD_CTRL, 2);
    EXPECT_EQ(rig.read(LD_CTRL), 2u);

    // Driving the line to Clear is no reset: it leaves no event, and the lock stays.
    rig.resetLine.setValue(fab::Signal::Clear);
    EXPECT_TRUE(resets.events.empty());
    EXPECT_EQ(rig.read(frame(1) + RGN_LCTRL), 1u);

    // Set is driven twice with no Clear between, and both count as resets, so the input acts on
    // the level driven and not on a change.
    rig.resetLine.setValue(fab::Signal::Set);
    rig.resetLine.setValue(fab::Signal::Set);
    EXPECT_EQ(resets.events.size(), 2u);
    for (unsigned n : {1u, 30u})
        EXPECT_EQ(rig.read(frame(n) + RGN_LCTRL), 0u) << "component " << n;
    EXPECT_EQ(rig.read(LD_CTRL), 0u);
    // lastIs is false on an empty log, so this also shows that the firewall has driven the output
    // at least once.
    EXPECT_TRUE(rig.tamper.lastIs(fab::Signal::Clear));
}

TEST(Firewall, TheLockdownInputHoldsALockdownThatSoftwareSet)
{
    FirewallRig rig(firewallParams({{"LDE_LVL", "2"}, {"ME_LVL", "0x2"}}));
    rig.write(LD_CTRL, 3);
    rig.lockdownLine.setValue(fab::Signal::Set);
    EXPECT_EQ(rig.read(LD_CTRL), 3u | 1u << 2) << "bit 2 shows the input in frame 0";
    // While the input is set, software cannot lower the lockdown, so LD_CTRL keeps the 3 written
    // at the start.
    EXPECT_EQ(rig.tryWrite(LD_CTRL, 0), Tx_Result::ABORT);
    rig.lockdownLine.setValue(fab::Signal::Clear);
    EXPECT_EQ(rig.tryWrite(frame(1) + PE_CTRL, 0), Tx_Result::ABORT) << "full lockdown still set";
}

// ---------------------------------------------------------------------------------------
// Debug view

struct DebugView : ::testing::Test
{
    // Asks the view for its groups and then for each group's registers, so that tests can address
    // a register by group and name. The buffers have room for 64 groups and 256 registers a group,
    // and each call reports how many it filled in.
    DebugView() : rig(monitoredParams())
    {
        vadedi::VESK& view = *rig.firewall->getDebugView();
        uint32_t groups = 0;
        std::vector<vadedi::VESKRegGroup_t> records(64);
        EXPECT_EQ(view.VESKRegGetGroups(0, 64, &groups, records.data()), vadedi::VESK_STATUS_OK);
        for (uint32_t g = 0; g < groups; ++g) {
            groupNames.push_back(records[g].name);
            uint32_t count = 0;
            std::vector<vadedi::VESKRegInfo_t> registers(256);
            EXPECT_EQ(view.VESKRegGetMap(records[g].groupID, 0, 256, &count, registers.data()), vadedi::VESK_STATUS_OK);
            // Without this cut to the reported count, the loop would also add the blank records.
            registers.resize(count);
            for (const vadedi::VESKRegInfo_t& info : registers)
                registerNumbers[records[g].name].push_back({info.name, info.regNumber});
        }
    }
    uint32_t number(const std::string& group, const std::string& name)
    {
        // An unknown group gives an empty list here and ends in the same failure as an unknown
        // name.
        for (const auto& entry : registerNumbers[group])
            if (entry.first == name)
                return entry.second;
        // ADD_FAILURE does not leave the function, so the test is marked failed and goes on with
        // number 0.
        ADD_FAILURE() << "no register " << name << " in " << group;
        return 0;
    }
    uint32_t debugRead(const std::string& group, const std::string& name)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = number(group, name);
        uint32_t done = 0;
        EXPECT_EQ(rig.firewall->getDebugView()->VESKRegRead(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
        uint32_t value = 0;
        std::memcpy(&value, reg.bytes, sizeof value);
        return value;
    }
    vadedi::VESKReturn_t debugWrite(const std::string& group, const std::string& name, uint32_t value)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = number(group, name);
        std::memcpy(reg.bytes, &value, sizeof value);
        uint32_t done = 0;
        // The status is success even when the firewall refuses the write, so a test has to read
        // the value back to see whether it took.
        return rig.firewall->getDebugView()->VESKRegWrite(1, &reg, &done, true);
    }

    FirewallRig rig;
    std::vector<std::string> groupNames;
    // The registers are kept as a vector of pairs and not as a map, which preserves the order of
    // the view's table for the group test.
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> registerNumbers;
};

TEST_F(DebugView, GroupsNameTheControllerAndEveryComponentFromTheirRegisterTables)
{
    std::set<std::string> distinct(groupNames.begin(), groupNames.end());
    // The controller has no group of its own: it shares Register FW0 with component 0, so there
    // are 32 groups and not 33.
    EXPECT_EQ(distinct.size(), 32u);
    EXPECT_EQ(groupNames.front(), "Register FW0");
    EXPECT_TRUE(distinct.count("Register FW31"));
    const auto& first = registerNumbers["Register FW0"];
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].first, "FW_CTRL");
    EXPECT_EQ(first[1].first, "FW_ST");
    EXPECT_EQ(first[2].first, "FW_BPS");
    EXPECT_EQ(first[3].first, "FC0_INT_ST");
    std::vector<std::string> component;
    for (const auto& entry : registerNumbers["Register FW7"])
        component.push_back(entry.first);
    const auto mid0 = std::find(component.begin(), component.end(), "RGN_MID0");
    ASSERT_LE(mid0 + 4, component.end());
    const std::vector<std::string> entries(mid0, mid0 + 4);
    // The pairs alternate just as RGN_MID and RGN_MPL compute their offsets.
    EXPECT_EQ(entries, (std::vector<std::string>{"RGN_MID0", "RGN_MPL0", "RGN_MID1", "RGN_MPL1"}));
    EXPECT_EQ(component.back(), "FC_CFG3");
}

TEST_F(DebugView, ReadsAndWritesAreSecureAccessesOfTheRegistersOffset)
{
    // The view lists FW_BPS although no register answers at its offset. The debug read is decoded
    // like a bus read: it gives zero and raises the error.
    EXPECT_EQ(debugRead("Register FW0", "FW_BPS"), 0u);
    EXPECT_EQ(rig.status(0), ConfigurationError) << "no register at 0x8";
    rig.clearStatus(0);

    // Region 4 of component 3 is selected and enabled, so RGN_CTRL0 reads 1 through the view. Once
    // the view writes 5 to the selector, the same register stands for region 5, which was never
    // enabled, and reads 0.
    rig.write(frame(3) + RWE_CTRL, 4);
    rig.write(frame(3) + RGN_CTRL0, 1);
    EXPECT_EQ(debugRead("Register FW3", "RGN_CTRL0"), 1u);
    EXPECT_EQ(debugWrite("Register FW3", "RWE_CTRL", 5), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(rig.read(frame(3) + RWE_CTRL), 5u) << "the selector software uses";
    EXPECT_EQ(debugRead("Register FW3", "RGN_CTRL0"), 0u);
    EXPECT_EQ(rig.status(0), 0u);
}

TEST_F(DebugView, AWriteTheFirewallRefusesAnswersSuccessAndLeavesTheValue)
{
    // Kept for comparison, since the status alone would not tell a refused write from one that
    // landed.
    const uint32_t capability = debugRead("Register FW0", "FC_CAP0");
    EXPECT_EQ(debugWrite("Register FW0", "FC_CAP0", 0x12345678), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(debugRead("Register FW0", "FC_CAP0"), capability);
    EXPECT_EQ(debugWrite("Register FW2", "PE_BPS", 1), vadedi::VESK_STATUS_OK);
    // A writable register of the same component still takes its value after the refusal, as the
    // programming window confirms.
    EXPECT_EQ(debugWrite("Register FW2", "RWE_CTRL", 1), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(rig.read(frame(2) + RWE_CTRL), 1u);
}

}  // namespace
