// The wide OR gate driven through real signal ports.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/WideOrGate.h"

namespace {

using IoT_Halvane_2400_NMS::Component__WideOrGate;
using IoT_Halvane_2400_NMS::Signal_63;
using State = fab::Signal::State;
constexpr State Set = fab::Signal::Set;
constexpr State Clear = fab::Signal::Clear;

struct Receiver
{
    Signal_63 port;
    std::vector<State> seen;

    // The binding holds this object's address, so a Receiver has to stay where it was built for as
    // long as its port can be called.
    Receiver() { port.setValue.addBinding(fab::memberBinding(this, &Receiver::onValue)); }
    void onValue(State state) { seen.push_back(state); }
};

// A gate named "top.gate" with drivers on the given inputs; the output is connected
// unless told otherwise.
struct Bench
{
    // Declared first and therefore destroyed last, after the control port, receiver and drivers
    // that are connected to it.
    std::unique_ptr<Component__WideOrGate> gate;
    Signal_63 drivers[Component__WideOrGate::InputCount];
    Receiver receiver;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 control;

    // Inputs missing from `connected` keep an idle driver that is joined to nothing. With
    // `outputConnected` false the gate is initialised without a receiver, and a case can join one
    // later through connectOutput().
    explicit Bench(std::vector<unsigned> connected, bool outputConnected = true, const fab::Params& params = {})
    {
        fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::WideOrGate_GetFactory();
        gate.reset(static_cast<Component__WideOrGate*>(factory->instantiate("top:gate", nullptr, params)));
        // The factory reference is needed only for the instantiation; from here on `gate` alone
        // owns the component.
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

TEST(WideOrGate, PassesTheOutputOnOnlyWhenItChanges)
{
    Bench bench({0, 1});
    // The first Set raises the OR from Clear to Set and is passed on. The repeated Set and the one
    // on input 0 leave the result at Set, so the receiver hears nothing more.
    bench.drivers[1].setValue(Set);
    bench.drivers[1].setValue(Set);
    bench.drivers[0].setValue(Set);
    EXPECT_EQ(bench.receiver.seen, (std::vector<State>{Set}));
    // Input 0 still holds the result at Set here; only clearing it as well lets the output fall,
    // which adds the single Clear.
    bench.drivers[1].setValue(Clear);
    bench.drivers[0].setValue(Clear);
    EXPECT_EQ(bench.receiver.seen, (std::vector<State>{Set, Clear}));
}

TEST(WideOrGate, LooksNoFurtherThanTheFirstUnconnectedInput)
{
    // Input 0 has no driver, so the scan ends before it gets to input 1, and the Set there counts
    // for nothing.
    Bench gap({1, 2});
    gap.drivers[1].setValue(Set);
    EXPECT_EQ(gap.gate->calculate(), Clear);
    EXPECT_TRUE(gap.receiver.seen.empty());

    Bench all({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(all.gate->calculate(), Clear);
    // With no gap before it, even the last of the eight inputs is reached.
    all.drivers[7].setValue(Set);
    EXPECT_EQ(all.receiver.seen, (std::vector<State>{Set}));
}

TEST(WideOrGate, KeepsTheOutputStateWhileTheOutputIsUnconnected)
{
    Bench bench({0, 1}, false);
    // The gate records its output as Set although nobody is connected to hear it.
    bench.drivers[0].setValue(Set);
    bench.connectOutput();
    bench.drivers[1].setValue(Set);  // the output was Set already
    EXPECT_TRUE(bench.receiver.seen.empty());
    // Input 1 still keeps the output at Set; the Clear that follows is the first change since the
    // receiver was connected, and so the first state it sees.
    bench.drivers[0].setValue(Clear);
    bench.drivers[1].setValue(Clear);
    EXPECT_EQ(bench.receiver.seen, (std::vector<State>{Clear}));
}

TEST(WideOrGate, ResetKeepsTheStates)
{
    Bench bench({0, 1, 2});
    bench.drivers[2].setValue(Set);
    // Had the reset put the output state back to Clear, the next Set would count as a change and
    // reach the receiver a second time.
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
    // Starts at a value other than the expected one, so the 4 can only come from the read.
    int64_t level = 0;
    ASSERT_EQ(bench.gate->parameter_read_func(0x10000000, &level), 0);
    EXPECT_EQ(level, 4);
    // Capturing starts after construction and the parameter read, so the text compared is that of
    // one setValue call: the input's change, the scan in index order, then the result.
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
    // The target count is asserted before entry 0 is used, and the parameter count before
    // `parameterInfo[0]`, so a wrong count ends the case instead of reading past a table.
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

}  // namespace
