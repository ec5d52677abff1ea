#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Protocols/PortProtocols.h"

using namespace IoT_Halvane_2400_NMS;

namespace {

const char* const undefinedReport = "*** Call to undefined behaviour:\n";

struct Output
{
    std::string out;
    std::string err;
};

Output capture(const std::function<void()>& call)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    Output output;
    output.out = testing::internal::GetCapturedStdout();
    output.err = testing::internal::GetCapturedStderr();
    return output;
}

template <class Object, class Member>
fastdelegate::DelegateMemento binding(Object* object, Member member)
{
    return fastdelegate::MakeDelegate(object, member).GetMemento();
}

// A bus component's implementation of downstream discovery.
struct DiscoveredNode
{
    int visits = 0;
    void discover(DVM::DownstreamVisitor*) { ++visits; }
};

// A call that reaches no implementation: whether it reports, and (checked inside the
// call) what it returns.
struct UnboundCall
{
    const char* what;
    bool reports;
    std::function<void()> call;
};

const UnboundCall unboundCalls[] = {
    {"Signal_63 setValue", true, [] { Signal_63().setValue(fab::Signal::Clear); }},
    {"StateSignal_63 getValue", true, [] { EXPECT_EQ(StateSignal_63().getValue(), fab::Signal::State(0)); }},
    {"ValueState_63 getValue", true, [] { EXPECT_EQ(ValueState_63().getValue(), 0u); }},
    {"ClockSignal_63 getClock", true, [] { EXPECT_EQ(ClockSignal_63().getClock(), nullptr); }},
    {"ClockSignal_63 rateInHz", true, [] { EXPECT_EQ(ClockSignal_63().rateInHz(), 0.0); }},
    {"PVBus_63 read", true, [] { EXPECT_EQ(PVBus_63().read(pv::ReadTransaction()).getCode(), 0u); }},
    {"Builtin__ControlProtocol_63 getProperty", true,
     [] { EXPECT_EQ(Builtin__ControlProtocol_63().getProperty("x"), ""); }},
    {"TimerControl64_63 isSet", true, [] { EXPECT_FALSE(TimerControl64_63().isSet()); }},
    {"Value_63 setValue", false, [] { Value_63().setValue(7); }},
    {"Value_64_63 setValue", false, [] { Value_64_63().setValue(7); }},
    {"Value_63 setValue to an unbound Value_63", false,
     [] {
         Value_63 source, sink;
         source >> sink;
         source.setValue(7);
     }},
    {"fab::Signal setValue", false, [] { fab::Signal().setValue(fab::Signal::Set); }},
    // A default serves only calls made through the port that installs it.
    {"Signal_63 setValue to a fab::Signal", true,
     [] {
         Signal_63 generated;
         fab::Signal framework;
         generated >> framework;
         generated.setValue(fab::Signal::Set);
     }},
    {"fab::Signal setValue to a Signal_63", false,
     [] {
         fab::Signal framework;
         Signal_63 generated;
         framework >> generated;
         framework.setValue(fab::Signal::Set);
     }},
    {"fab::ClockSignal getClock to a ClockSignal_63", false,
     [] {
         fab::ClockSignal framework;
         ClockSignal_63 generated;
         framework >> generated;
         EXPECT_EQ(framework.getClock(), nullptr);
     }},
    {"ClockSignal_63 getClock to a fab::ClockSignal", true,
     [] {
         ClockSignal_63 generated;
         fab::ClockSignal framework;
         generated >> framework;
         EXPECT_EQ(generated.getClock(), nullptr);
     }},
    // Built with a non-zero configuration, a pv::Bus leaves DVM discovery unregistered.
    {"PVBus_63 discoverDownstreamChildDVMNodes to a pv::Bus without DVM discovery", true,
     [] {
         PVBus_63 master;
         pv::Bus slave(1);
         DiscoveredNode node;
         slave.discoverDownstreamChildDVMNodes.addBinding(binding(&node, &DiscoveredNode::discover));
         master >> slave;
         master.discoverDownstreamChildDVMNodes(nullptr);
         EXPECT_EQ(node.visits, 0);
     }},
};

TEST(GeneratedPortCalls, UnboundCallsReportOnlyWhereNoDefaultServesThem)
{
    for (const UnboundCall& unbound : unboundCalls) {
        SCOPED_TRACE(unbound.what);
        const Output output = capture(unbound.call);
        if (unbound.reports) {
            EXPECT_EQ(output.err, undefinedReport);
            EXPECT_NE(output.out, "") << "the connector's dump";
        } else {
            EXPECT_EQ(output.err, "");
            EXPECT_EQ(output.out, "");
        }
    }
}

// The slave end of a bus slave control connection, recording the provide calls it gets.
struct StorageProvider
{
    std::vector<std::string> calls;

    void provide(const char* name, unsigned long base, unsigned long limit, const void* storage,
                 std::vector<double> times)
    {
        std::ostringstream call;
        call << name << "(" << base << ", " << limit << ", " << storage;
        for (double time : times)
            call << ", " << time;
        call << ")";
        calls.push_back(call.str());
    }
    void read(unsigned long b, unsigned long l, unsigned char const* p) { provide("read", b, l, p, {}); }
    void readEx(unsigned long b, unsigned long l, unsigned char const* p, double t) { provide("readEx", b, l, p, {t}); }
    void write(unsigned long b, unsigned long l, unsigned char* p) { provide("write", b, l, p, {}); }
    void writeEx(unsigned long b, unsigned long l, unsigned char* p, double t) { provide("writeEx", b, l, p, {t}); }
    void readWrite(unsigned long b, unsigned long l, unsigned char* p) { provide("readWrite", b, l, p, {}); }
    void readWriteEx(unsigned long b, unsigned long l, unsigned char* p, double r, double w)
    {
        provide("readWriteEx", b, l, p, {r, w});
    }
};

unsigned char storage[16];

struct ProvideCall
{
    const char* what;
    std::function<void(PVBusSlaveControl_63& slave, StorageProvider& provider)> bindPlainForm;
    std::function<void(PVBusSlaveControl_63& slave, StorageProvider& provider)> bindExForm;
    std::function<void(PVBusSlaveControl_63& master)> call;
    std::string viaEx;
    std::string direct;
};

const ProvideCall provideCalls[] = {
    {"provideReadStorage",
     [](PVBusSlaveControl_63& s, StorageProvider& p) {
         s.provideReadStorage.addBinding(binding(&p, &StorageProvider::read));
     },
     [](PVBusSlaveControl_63& s, StorageProvider& p) {
         s.provideReadStorageEx.addBinding(binding(&p, &StorageProvider::readEx));
     },
     [](PVBusSlaveControl_63& m) { m.provideReadStorage(0x1000, 0x2000, storage); }, "readEx(4096, 8192, %p, 0)",
     "read(4096, 8192, %p)"},
    {"provideWriteStorage",
     [](PVBusSlaveControl_63& s, StorageProvider& p) {
         s.provideWriteStorage.addBinding(binding(&p, &StorageProvider::write));
     },
     [](PVBusSlaveControl_63& s, StorageProvider& p) {
         s.provideWriteStorageEx.addBinding(binding(&p, &StorageProvider::writeEx));
     },
     [](PVBusSlaveControl_63& m) { m.provideWriteStorage(0x1000, 0x2000, storage); }, "writeEx(4096, 8192, %p, 0)",
     "write(4096, 8192, %p)"},
    {"provideReadWriteStorage",
     [](PVBusSlaveControl_63& s, StorageProvider& p) {
         s.provideReadWriteStorage.addBinding(binding(&p, &StorageProvider::readWrite));
     },
     [](PVBusSlaveControl_63& s, StorageProvider& p) {
         s.provideReadWriteStorageEx.addBinding(binding(&p, &StorageProvider::readWriteEx));
     },
     [](PVBusSlaveControl_63& m) { m.provideReadWriteStorage(0x1000, 0x2000, storage); },
     "readWriteEx(4096, 8192, %p, 0, 0)", "readWrite(4096, 8192, %p)"},
};

std::string withStorage(std::string text)
{
    std::ostringstream address;
    address << static_cast<const void*>(storage);
    return text.replace(text.find("%p"), 2, address.str());
}

TEST(GeneratedPortCalls, PlainProvideFormsReachTheExFormsWithZeroTimesUntilImplementedThemselves)
{
    for (const ProvideCall& provide : provideCalls) {
        SCOPED_TRACE(provide.what);
        PVBusSlaveControl_63 master, slave;
        StorageProvider provider;
        master >> slave;
        provide.bindExForm(slave, provider);
        provide.call(master);
        EXPECT_EQ(provider.calls, std::vector<std::string>{withStorage(provide.viaEx)});

        provider.calls.clear();
        provide.bindPlainForm(slave, provider);
        provide.call(master);
        EXPECT_EQ(provider.calls, std::vector<std::string>{withStorage(provide.direct)});
    }
}

TEST(GeneratedPortCalls, AProvideDefaultWithNoExFormReachableReportsTheExForm)
{
    PVBusSlaveControl_63 port;
    const Output output = capture([&] { port.provideReadStorage(0, 0xFFF, storage); });
    EXPECT_EQ(output.err, undefinedReport);
    EXPECT_NE(output.out.find("provideReadStorageEx"), std::string::npos) << output.out;
}

// Two components that both implement a peer behaviour with a result.
struct ValueHolder
{
    std::vector<std::string>* log;
    std::string name;
    unsigned int value;
    unsigned int getValue()
    {
        log->push_back(name);
        return value;
    }
};

TEST(GeneratedPortCalls, TheInterfaceObjectCallsLikeThePortItself)
{
    std::vector<std::string> log;
    ValueHolder first{&log, "first", 11}, second{&log, "second", 22};
    ValueState_63 reader, peer;
    reader >> peer;
    reader.getValue.addBinding(binding(&first, &ValueHolder::getValue));
    peer.getValue.addBinding(binding(&second, &ValueHolder::getValue));

    const unsigned int direct = reader.getValue();
    const std::vector<std::string> directLog = log;
    log.clear();
    protocol_ValueState& protocol = reader.implementation;
    EXPECT_EQ(protocol.getValue(), direct);
    EXPECT_EQ(log, directLog);
    EXPECT_EQ(direct, 22u) << "the binding called last gives the result";
    EXPECT_EQ(directLog.size(), 2u);
}

struct PropertySource
{
    std::string asked;
    std::string getProperty(std::string const& name)
    {
        asked = name;
        return "value of " + name;
    }
};

TEST(GeneratedPortCalls, TheInterfaceObjectPassesArgumentsAndResultsUnchanged)
{
    Builtin__ControlProtocol_63 parent, child;
    PropertySource component;
    parent >> child;
    child.getProperty.addBinding(binding(&component, &PropertySource::getProperty));
    protocol_Builtin__ControlProtocol& protocol = parent.implementation;
    EXPECT_EQ(protocol.getProperty("component_type"), "value of component_type");
    EXPECT_EQ(component.asked, "component_type");

    PVBus_63 unbound;
    protocol_PVBus& unboundBus = unbound.implementation;
    pv::Tx_Result result = pv::Tx_Result::OK;
    const Output output = capture([&] { result = unboundBus.read(pv::ReadTransaction()); });
    EXPECT_EQ(result.getCode(), 0u);
    EXPECT_EQ(output.err, undefinedReport);
}

struct InterruptInputs
{
    std::vector<unsigned int> indices;
    void abstract_port__input__setValue(unsigned int index, fab::Signal::State) { indices.push_back(index); }
};

TEST(GeneratedPortCalls, APortArrayElementsHandlerReceivesTheElementsIndex)
{
    InterruptInputs component;
    Signal_63 input[3], source[3];
    for (unsigned int i = 0; i < 3; ++i) {
        input[i].setValue.bind_vector_behaviour(i, &component, &InterruptInputs::abstract_port__input__setValue);
        source[i] >> input[i];
    }
    source[2].setValue(fab::Signal::Set);
    source[0].setValue(fab::Signal::Clear);
    EXPECT_EQ(component.indices, (std::vector<unsigned int>{2, 0}));
}

}  // namespace
