// The counter and power-channel port classes: behaviours, defaults, and which end
// reaches which implementation.

#include "Framework/Scheduling/CounterInterface.h"
#include "Framework/Scheduling/PChannel.h"

#include "Connectors/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using connector_test::capture;
using connector_test::Output;
using connector_test::UndefinedReport;
using fab::memberBinding;

// The names come out in the port's own iteration order, so the vectors compared against it below
// also fix the order of registration.
std::vector<std::string> behaviourNames(const fab::Port& port)
{
    std::vector<std::string> names;
    for (const auto& entry : port)
        names.push_back(entry.first);
    return names;
}

// Unlike a behaviour that reports undefined use, both behaviours here have a quiet default:
// prequest answers Deny and pactive does nothing visible.
TEST(PortPowerChannel, UnconnectedDeniesEveryRequestSilently)
{
    fab::PChannel channel;
    EXPECT_EQ(behaviourNames(channel), (std::vector<std::string>{"prequest", "pactive"}));
    const Output output = capture([&] {
        // The answer must not depend on the argument, so the values run from zero through small
        // ones to all 32 bits set.
        for (unsigned request : {0u, 1u, 0x1fu, 0xffffffffu})
            EXPECT_EQ(channel.prequest(request), fab::PChannel::Deny) << request;
        // Called inside the capture as well, so the empty-output checks cover both behaviours.
        channel.pactive(3);
    });
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
}

// Answers Accept because an unconnected port answers Deny. The caller can therefore tell this
// device's reply from the default.
struct Device
{
    std::vector<unsigned> requests;
    fab::PChannel::presp_t prequest(unsigned request)
    {
        requests.push_back(request);
        return fab::PChannel::Accept;
    }
};

// Stores the activity bits unchanged, so the test can compare the value that crossed the link.
struct PolicyUnit
{
    std::vector<unsigned> activity;
    void pactive(unsigned bits) { activity.push_back(bits); }
};

// Each end implements one behaviour and calls the other: requests go from unitPort to the device,
// activity goes from devicePort to the policy unit.
TEST(PortPowerChannel, RequestsReachTheDeviceAndActivityReachesThePolicyUnit)
{
    fab::PChannel unitPort, devicePort;
    Device device;
    PolicyUnit unit;
    devicePort.prequest.addBinding(memberBinding(&device, &Device::prequest));
    unitPort.pactive.addBinding(memberBinding(&unit, &PolicyUnit::pactive));
    // Both bindings are in place before the ports are joined, and the test stops here if joining
    // fails, because the calls below would then meet the defaults.
    ASSERT_TRUE(unitPort >> devicePort);
    EXPECT_EQ(unitPort.prequest(0x25), fab::PChannel::Accept);
    devicePort.pactive(0x8);
    // A single recorded 0x25 shows that the request was delivered once and not repeated through
    // the implementer's own port.
    EXPECT_EQ(device.requests, std::vector<unsigned>{0x25});
    EXPECT_EQ(unit.activity, std::vector<unsigned>{0x8});
}

// The counter's half of the interface: it answers reads and accepts update requests. The two kinds
// of request have separate lists, so a request wired to the wrong behaviour would show up.
struct Counter
{
    unsigned long value = 0;
    std::vector<unsigned long> signalRequests, eventRequests;
    unsigned long getCounterValue() { return value; }
    void requestSignalUpdate(unsigned long count) { signalRequests.push_back(count); }
    void requestEventUpdate(unsigned long count) { eventRequests.push_back(count); }
};

// The reader's half of the interface. Its three callbacks share one log, which keeps their order
// relative to each other and not just their number.
struct Reader
{
    std::vector<std::string> log;
    void signalUpdate() { log.push_back("signal"); }
    void eventUpdate() { log.push_back("event"); }
    void setEnabled(bool on) { log.push_back(on ? "enabled" : "disabled"); }
};

// The six behaviours are split three and three between the ends. Each one is bound on its
// implementer's port and called from the opposite port, so all six have to cross the link.
TEST(PortCounter, CounterAndReaderReachEachOther)
{
    fab::CounterInterface counterPort, readerPort;
    EXPECT_EQ(behaviourNames(counterPort),
              (std::vector<std::string>{"getCounterValue", "requestSignalUpdate", "signalUpdate", "setEnabled",
                                        "requestEventUpdate", "eventUpdate"}));
    Counter counter;
    // A value other than zero is needed, because an unconnected read also yields 0 and would look
    // the same.
    counter.value = 1234;
    Reader reader;
    counterPort.getCounterValue.addBinding(memberBinding(&counter, &Counter::getCounterValue));
    counterPort.requestSignalUpdate.addBinding(memberBinding(&counter, &Counter::requestSignalUpdate));
    counterPort.requestEventUpdate.addBinding(memberBinding(&counter, &Counter::requestEventUpdate));
    readerPort.signalUpdate.addBinding(memberBinding(&reader, &Reader::signalUpdate));
    readerPort.eventUpdate.addBinding(memberBinding(&reader, &Reader::eventUpdate));
    readerPort.setEnabled.addBinding(memberBinding(&reader, &Reader::setEnabled));
    ASSERT_TRUE(counterPort >> readerPort);

    EXPECT_EQ(readerPort.getCounterValue(), 1234u);
    // Requesting an update only records the count here. Nothing calls back by itself, so the test
    // issues the callbacks below.
    readerPort.requestSignalUpdate(2000);
    readerPort.requestEventUpdate(3000);
    // These three calls fix the order expected in the log: "enabled", then "signal", then "event".
    counterPort.setEnabled(true);
    counterPort.signalUpdate();
    counterPort.eventUpdate();
    EXPECT_EQ(counter.signalRequests, std::vector<unsigned long>{2000});
    EXPECT_EQ(counter.eventRequests, std::vector<unsigned long>{3000});
    EXPECT_EQ(reader.log, (std::vector<std::string>{"enabled", "signal", "event"}));
}

// Reading needs an answer that only a counter can supply, so the missing implementation is
// reported on the error stream and the result is 0.
TEST(PortCounter, ReaderWithoutCounterReportsUndefinedBehaviour)
{
    fab::CounterInterface readerPort;
    // Starts at 1 so that the expected 0 must have been stored by the captured call.
    unsigned long value = 1;
    const Output output = capture([&] { value = readerPort.getCounterValue(); });
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(output.err, UndefinedReport);
}

}  // namespace
