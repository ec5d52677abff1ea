// The OR gates (the wide OR gate and the enclave's interrupt collator) driven through
// real signal ports.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/SecureEnclave/OrvexSEInterruptCollator.h"
#include "Platform/Generated/Common/WideOrGate.h"

namespace {

using IoT_Halvane_2400_NMS::Component__Orvex_SE_Interrupt_Collator;
using IoT_Halvane_2400_NMS::Component__WideOrGate;
using IoT_Halvane_2400_NMS::Signal_63;
using State = fab::Signal::State;
constexpr State Set = fab::Signal::Set;
constexpr State Clear = fab::Signal::Clear;

struct Receiver
{
    Signal_63 port;
    std::vector<State> seen;

    Receiver() { port.setValue.addBinding(fab::memberBinding(this, &Receiver::onValue)); }
    void onValue(State state) { seen.push_back(state); }
};

// A gate named "top.gate" with drivers on the given inputs; the output is connected
// unless told otherwise.
template <class Gate>
struct GateBench
{
    std::unique_ptr<Gate> gate;
    Signal_63 drivers[Gate::InputCount];
    Receiver receiver;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 control;

    GateBench(fab::ComponentFactory* (*getFactory)(), std::vector<unsigned> connected, bool outputConnected,
              const fab::Params& params)
    {
        fab::ComponentFactory* factory = getFactory();
        gate.reset(static_cast<Gate*>(factory->instantiate("top:gate", nullptr, params)));
        factory->dereference();
        for (unsigned index : connected)
            drivers[index].connectTo(gate->findPort("input", static_cast<int>(index)), fab::EdgeLabelPtr());
        if (outputConnected)
            connectOutput();
        control.connectTo(gate->findPort("$control"), fab::EdgeLabelPtr());
        control.init();
    }
    void connectOutput() { gate->findPort("output").connectTo(receiver.port, fab::EdgeLabelPtr()); }
};

struct Bench : GateBench<Component__WideOrGate>
{
    explicit Bench(std::vector<unsigned> connected, bool outputConnected = true, const fab::Params& params = {})
        : GateBench(IoT_Halvane_2400_NMS::WideOrGate_GetFactory, std::move(connected), outputConnected, params)
    {
    }
};

// A collator with every input driven.
struct Collator : GateBench<Component__Orvex_SE_Interrupt_Collator>
{
    explicit Collator(bool outputConnected = true, const fab::Params& params = {})
        : GateBench(IoT_Halvane_2400_NMS::Orvex_SE_Interrupt_Collator_GetFactory, allInputs(), outputConnected,
                    params)
    {
    }
    static std::vector<unsigned> allInputs()
    {
        std::vector<unsigned> all;
        for (unsigned index = 0; index < Component__Orvex_SE_Interrupt_Collator::InputCount; ++index)
            all.push_back(index);
        return all;
    }
};

TEST(WideOrGate, PassesTheOutputOnOnlyWhenItChanges)
{
    Bench bench({0, 1});
    bench.drivers[1].setValue(Set);
    bench.drivers[1].setValue(Set);
    bench.drivers[0].setValue(Set);
    EXPECT_EQ(bench.receiver.seen, (std::vector<State>{Set}));
    bench.drivers[1].setValue(Clear);
    bench.drivers[0].setValue(Clear);
    EXPECT_EQ(bench.receiver.seen, (std::vector<State>{Set, Clear}));
}

TEST(WideOrGate, LooksNoFurtherThanTheFirstUnconnectedInput)
{
    Bench gap({1, 2});
    gap.drivers[1].setValue(Set);
    EXPECT_EQ(gap.gate->calculate(), Clear);
    EXPECT_TRUE(gap.receiver.seen.empty());

    Bench all({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(all.gate->calculate(), Clear);
    all.drivers[7].setValue(Set);
    EXPECT_EQ(all.receiver.seen, (std::vector<State>{Set}));
}

TEST(WideOrGate, KeepsTheOutputStateWhileTheOutputIsUnconnected)
{
    Bench bench({0, 1}, false);
    bench.drivers[0].setValue(Set);
    bench.connectOutput();
    bench.drivers[1].setValue(Set);  // the output was Set already
    EXPECT_TRUE(bench.receiver.seen.empty());
    bench.drivers[0].setValue(Clear);
    bench.drivers[1].setValue(Clear);
    EXPECT_EQ(bench.receiver.seen, (std::vector<State>{Clear}));
}

TEST(WideOrGate, ResetKeepsTheStates)
{
    Bench bench({0, 1, 2});
    bench.drivers[2].setValue(Set);
    bench.control.reset(0);
    bench.drivers[2].setValue(Set);
    EXPECT_EQ(bench.receiver.seen, (std::vector<State>{Set}));
    EXPECT_EQ(bench.gate->calculate(), Set);
}

TEST(WideOrGate, DiagnosticLinesAtTheHighestLevel)
{
    fab::Params params;
    params.set("diagnostics = 7");  // clamped to 4
    Bench bench({0, 1, 2, 3}, true, params);
    int64_t level = 0;
    ASSERT_EQ(bench.gate->parameter_read_func(0x10000000, &level), 0);
    EXPECT_EQ(level, 4);
    testing::internal::CaptureStdout();
    bench.drivers[3].setValue(Set);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "gate::setvalue(3,Set)\n"
              "gate using input 0 which is clear\n"
              "gate using input 1 which is clear\n"
              "gate using input 2 which is clear\n"
              "gate using input 3 which is set\n"
              "gate calculation returned Set\n"
              "gate returning Set\n");
    EXPECT_EQ(bench.receiver.seen, (std::vector<State>{Set}));
}

TEST(WideOrGate, FactoryPublishesItsOneParameter)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::WideOrGate_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    EXPECT_STREQ(own->targetInfo->targetName, "WideOrGate");
    EXPECT_STREQ(own->targetInfo->version, "unreleased");
    EXPECT_STREQ(own->targetInfo->description, "Or Gate with up to 8 inputs");
    EXPECT_STREQ(own->targetInfo->componentType, "Other");
    ASSERT_EQ(own->parameterCount, 1u);
    EXPECT_STREQ(own->parameterInfo[0].name, "diagnostics");
    EXPECT_EQ(own->parameterInfo[0].maxValue, 4);
    factory->dereference();
}

// ---------------------------------------------------------------------------------------
// The interrupt collator: 128 inputs, every one looked at

TEST(InterruptCollator, DrivesOnlyChangesOfTheOr)
{
    Collator collator;
    collator.drivers[5].setValue(Set);
    collator.drivers[9].setValue(Set);
    collator.drivers[5].setValue(Clear);
    EXPECT_EQ(collator.receiver.seen, (std::vector<State>{Set}));
    collator.drivers[9].setValue(Clear);
    EXPECT_EQ(collator.receiver.seen, (std::vector<State>{Set, Clear}));
    collator.drivers[127].setValue(Set);
    collator.drivers[127].setValue(Set);
    EXPECT_EQ(collator.receiver.seen, (std::vector<State>{Set, Clear, Set}));
}

TEST(InterruptCollator, LooksAtInputsWithoutADriver)
{
    // Only input 3 is driven here; the scan passes inputs 0 to 2, which have no driver.
    GateBench<Component__Orvex_SE_Interrupt_Collator> collator(
        IoT_Halvane_2400_NMS::Orvex_SE_Interrupt_Collator_GetFactory, {3}, true, {});
    collator.drivers[3].setValue(Set);
    EXPECT_EQ(collator.receiver.seen, (std::vector<State>{Set}));
    EXPECT_EQ(collator.gate->calculate(), Set);
}

TEST(InterruptCollator, UnconnectedOutputKeepsTheLevelAndResetKeepsIt)
{
    Collator collator(false);
    collator.drivers[7].setValue(Set);
    collator.connectOutput();
    collator.control.reset(0);
    collator.drivers[8].setValue(Set);  // the output was Set already
    EXPECT_TRUE(collator.receiver.seen.empty());
    collator.drivers[7].setValue(Clear);
    collator.drivers[8].setValue(Clear);
    EXPECT_EQ(collator.receiver.seen, (std::vector<State>{Clear}));
}

TEST(InterruptCollator, DiagnosticLinesBeginWithTheComponentName)
{
    fab::Params params;
    params.set("diagnostics = 4");
    Collator collator(true, params);
    testing::internal::CaptureStdout();
    collator.drivers[3].setValue(Set);
    collator.drivers[3].setValue(Set);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Orvex_SE_Interrupt_Collator::setvalue(3,Set)\n"
              "Orvex_SE_Interrupt_Collator using input 0 which is clear\n"
              "Orvex_SE_Interrupt_Collator using input 1 which is clear\n"
              "Orvex_SE_Interrupt_Collator using input 2 which is clear\n"
              "Orvex_SE_Interrupt_Collator using input 3 which is set\n"
              "Orvex_SE_Interrupt_Collator calculation returned Set\n"
              "Orvex_SE_Interrupt_Collator returning Set\n"
              "Orvex_SE_Interrupt_Collator::setvalue(3,Set)\n");
}

TEST(InterruptCollator, FactoryPublishesItsOneParameter)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::Orvex_SE_Interrupt_Collator_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    EXPECT_STREQ(own->targetInfo->targetName, "Orvex_SE_Interrupt_Collator");
    EXPECT_STREQ(own->targetInfo->version, "unreleased");
    EXPECT_STREQ(own->targetInfo->description, "Orvex SE Interrupt Collator - Or Gate with up to 128 inputs");
    EXPECT_STREQ(own->targetInfo->componentType, "Other");
    ASSERT_EQ(own->parameterCount, 1u);
    EXPECT_STREQ(own->parameterInfo[0].name, "diagnostics");
    EXPECT_EQ(own->parameterInfo[0].id, 0x10000000u);
    factory->dereference();
}

}  // namespace
