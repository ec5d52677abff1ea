#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/CounterInterface.h"
#include "Framework/Scheduling/PVBusMapperControl.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/TimerPorts.h"
#include "Framework/Scheduling/ValuePorts.h"
#include "Platform/Generated/Protocols/PortProtocols.h"

using namespace IoT_Halvane_2400_NMS;

// Generated ports meet the framework's own port classes of the same protocols: every
// behaviour both carry links, and a behaviour only one carries stays unpaired.

namespace {

using PortMaker = std::function<std::unique_ptr<fab::Port>()>;

template <class P, class... Arguments>
PortMaker make(Arguments... arguments)
{
    return [=] { return std::make_unique<P>(arguments...); };
}

struct Counterparts
{
    const char* what;
    PortMaker generated;
    PortMaker framework;
    std::vector<std::string> onlyGenerated;
    std::vector<std::string> onlyFramework;
};

const Counterparts counterparts[] = {
    {"control", make<Builtin__ControlProtocol_63>(), make<fab::FABControlProtocol>(), {}, {"setParameterAttribute"}},
    {"bus", make<PVBus_63>(), make<pv::Bus>(0u), {}, {}},
    {"bus without DVM discovery",
     make<PVBus_63>(),
     make<pv::Bus>(1u),
     {"discoverDownstreamChildDVMNodes", "discoverUpstreamParentDVMNodes"},
     {}},
    {"device", make<PVDevice_63>(), make<pv::Device>(), {}, {}},
    {"bus slave control", make<PVBusSlaveControl_63>(), make<pv::BusSlaveControl>(), {}, {}},
    {"bus mapper control",
     make<PVBusMapperControl_63>(),
     make<pv::PVBusMapperControl>(),
     {},
     {"sendDVMMessage", "injectSnoopRequestOnUpstreamPort"}},
    {"signal", make<Signal_63>(), make<fab::Signal>(), {}, {}},
    {"value", make<Value_63>(), make<fab::ValuePort>(), {}, {}},
    {"64-bit value", make<Value_64_63>(), make<fab::ValuePort64>(), {}, {}},
    {"clock", make<ClockSignal_63>(), make<fab::ClockSignal>(), {}, {}},
    {"clock rate", make<ClockRateControl_63>(), make<fab::ClockRateControl>(), {}, {}},
    {"timer", make<TimerControl_63>(), make<fab::TimerControl>(), {}, {}},
    {"64-bit timer", make<TimerControl64_63>(), make<fab::TimerControl64>(), {}, {}},
    {"timer callback", make<TimerCallback_63>(), make<fab::TimerCallbackPort>(), {}, {}},
    {"64-bit timer callback", make<TimerCallback64_63>(), make<fab::TimerCallback64Port>(), {}, {}},
    {"counter", make<CounterInterface_63>(), make<fab::CounterInterface>(), {}, {}},
};

std::vector<std::string> namesMissingFrom(fab::Port& port, fab::Port& other)
{
    std::vector<std::string> missing;
    for (const fab::Port::Entry& entry : port)
        if (other.find(entry.first) == other.end())
            missing.push_back(entry.first);
    return missing;
}

TEST(FrameworkCounterpart, SharedBehavioursFitAndOnlyTheListedOnesStayUnpaired)
{
    for (const Counterparts& pair : counterparts) {
        SCOPED_TRACE(pair.what);
        std::unique_ptr<fab::Port> generated = pair.generated();
        std::unique_ptr<fab::Port> framework = pair.framework();
        for (const fab::Port::Entry& entry : *generated) {
            auto theirs = framework->find(entry.first);
            if (theirs != framework->end()) {
                EXPECT_TRUE(entry.second->canConnectTo(theirs->second)) << entry.first;
            }
        }
        EXPECT_EQ(namesMissingFrom(*generated, *framework), pair.onlyGenerated);
        EXPECT_EQ(namesMissingFrom(*framework, *generated), pair.onlyFramework);
        EXPECT_EQ(generated->getProtocolID(), framework->getProtocolID());
    }
}

TEST(FrameworkCounterpart, EachWayRoundTheConnectionIsMadeWithoutAMessage)
{
    for (const Counterparts& pair : counterparts) {
        SCOPED_TRACE(pair.what);
        std::unique_ptr<fab::Port> generated = pair.generated(), framework = pair.framework();
        std::unique_ptr<fab::Port> otherGenerated = pair.generated(), otherFramework = pair.framework();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(*generated >> *framework);
        EXPECT_TRUE(*otherFramework >> *otherGenerated);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// A child component's implementation of the control behaviours it is given.
struct ControlledChild
{
    std::vector<std::string> calls;
    void init() { calls.push_back("init"); }
    std::string getProperty(const std::string& name)
    {
        calls.push_back("getProperty " + name);
        return "child";
    }
};

template <class Object, class Member>
fastdelegate::DelegateMemento binding(Object* object, Member member)
{
    return fastdelegate::MakeDelegate(object, member).GetMemento();
}

TEST(FrameworkCounterpart, AContainersControlPortDrivesAFrameworkControlPort)
{
    Builtin__ControlProtocol_63 parent;
    fab::FABControlProtocol child;
    ControlledChild component;
    child.init.addBinding(binding(&component, &ControlledChild::init));
    child.getProperty.addBinding(binding(&component, &ControlledChild::getProperty));
    parent >> child;

    parent.init();
    EXPECT_EQ(parent.getProperty("component_type"), "child");
    EXPECT_EQ(component.calls, (std::vector<std::string>{"init", "getProperty component_type"}));
}

TEST(FrameworkCounterpart, AFrameworkControlPortsSetParameterAttributeReachesNoGeneratedChild)
{
    fab::FABControlProtocol parent;
    Builtin__ControlProtocol_63 child;
    ControlledChild component;
    child.init.addBinding(binding(&component, &ControlledChild::init));
    parent >> child;

    parent.init();
    EXPECT_EQ(component.calls, std::vector<std::string>{"init"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parent.setParameterAttribute("size", "hidden", "true");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
}

}  // namespace
