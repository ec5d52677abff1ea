// The signal, value and clock port classes: their behaviours and ids, what they answer
// unconnected, and how peer groups and mismatched connections behave.

#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/ValuePorts.h"

#include "Connectors/ConnectorTestSupport.h"
#include "support/ExitInTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using connector_test::capture;
using connector_test::Output;
using connector_test::UndefinedReport;
using fab::memberBinding;

// Keeps the order in which the port lists its behaviours, so the table below checks that order
// together with the names.
std::vector<std::string> behaviourNames(const fab::Port& port)
{
    std::vector<std::string> names;
    for (const auto& entry : port)
        names.push_back(entry.first);
    return names;
}

TEST(PortClasses, RegisterTheirBehavioursInOrderWithTheirProtocolIds)
{
    fab::Signal signal;
    fab::ValuePort value;
    fab::ValuePort64 value64;
    fab::ValueStatePort64 valueState;
    fab::ClockSignal clock;
    fab::ClockRateControl rate;
    const struct
    {
        // Holding references to the common base lets six different port classes share one table
        // without being copied.
        const fab::Port& port;
        std::vector<std::string> names;
        const char* protocolId;
    } cases[] = {
        {signal, {"setValue"}, "VANTOR::fab.Signal"},
        {value, {"setValue"}, ""},
        {value64, {"setValue"}, ""},
        {valueState, {"setValue", "getValue"}, ""},
        {clock, {"rateInHz", "currentTicks", "getClock", "setClock"}, ""},
        {rate, {"set", "set64"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(behaviourNames(c.port), c.names) << c.protocolId;
        EXPECT_EQ(c.port.getProtocolID(), c.protocolId);
        // None of these ports has been published under a name, so all of them answer with the same
        // placeholder.
        EXPECT_EQ(c.port.getName(), "(unpublished port)");
    }
}

// Driving a signal or value that nobody listens to is normal, so these behaviours stay quiet on
// both streams. The two _if_implemented forms must be just as quiet when no implementation exists.
TEST(PortClasses, UnconnectedDefaultsAreSilent)
{
    fab::Signal signal;
    fab::ValuePort value;
    fab::ValueStatePort64 valueState;
    const Output output = capture([&] {
        signal.setValue(fab::Signal::Set);
        signal.setValue(fab::Signal::Clear);
        signal.set_if_implemented();
        signal.clear_if_implemented();
        value.setValue(7);
        valueState.setValue(7);
    });
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
}

// In contrast to setValue on the same class, getValue has to return something. Without an
// implementation it returns 0, reports on the error stream and also writes to the output stream.
TEST(PortClasses, UnconnectedValueReadReportsUndefinedBehaviour)
{
    fab::ValueStatePort64 port;
    // Starts at 1 so that the 0 checked below is known to come from the call.
    unsigned long value = 1;
    const Output output = capture([&] { value = port.getValue(); });
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(output.err, UndefinedReport);
    EXPECT_NE(output.out, "");
}

// Several instances write to one shared log, so the order in which they run can be seen. The log
// is not owned and must outlive the bindings. A state other than Set is recorded as Clear.
struct LevelLog
{
    std::string name;
    std::vector<std::string>* log;
    void setValue(fab::Signal::State state)
    {
        log->push_back(name + (state == fab::Signal::Set ? ":Set" : ":Clear"));
    }
};

// Both ends implement setValue, and a call from either end runs both implementations.
TEST(PortClasses, DrivingASignalRunsOwnAndPeerImplementationsButNotTheDefault)
{
    std::vector<std::string> log;
    fab::Signal driver, receiver;
    LevelLog own{"own", &log}, peer{"peer", &log};
    driver.setValue.addBinding(memberBinding(&own, &LevelLog::setValue));
    receiver.setValue.addBinding(memberBinding(&peer, &LevelLog::setValue));
    ASSERT_TRUE(driver >> receiver);
    // Called once from each end. The log shows "own" before "peer" both times, so the order
    // follows the group, where the left operand's bindings come first, and not the port that was
    // called.
    driver.set_if_implemented();
    receiver.clear_if_implemented();
    EXPECT_EQ(log, (std::vector<std::string>{"own:Set", "peer:Set", "own:Clear", "peer:Clear"}));
}

// A fixed rate per instance, so the returned number tells which implementation supplied it.
struct Rate
{
    double hz;
    double rateInHz() { return hz; }
};

// Two implementations compete for one return value. With 1e6 bound at a and 2e6 at b, both ports
// answer 2e6, so the result depends on the order within the group and not on the port asked.
TEST(PortClasses, SeveralRateImplementationsInOneClockGroupAnswerWithTheLast)
{
    fab::ClockSignal a, b;
    Rate first{1e6}, last{2e6};
    a.rateInHz.addBinding(memberBinding(&first, &Rate::rateInHz));
    b.rateInHz.addBinding(memberBinding(&last, &Rate::rateInHz));
    ASSERT_TRUE(a >> b);
    // The group, built by this first call, lists a's bindings before b's.
    EXPECT_EQ(a.rateInHz(), 2e6);
    EXPECT_EQ(b.rateInHz(), 2e6);
}

// getValue answers a constant 99 and not the stored value, so a read cannot be confused with the
// 42 that the test writes.
struct Latest
{
    unsigned long value = 0;
    void setValue(unsigned long v) { value = v; }
    unsigned long getValue() { return 99; }
};

// The two classes have setValue in common, while getValue exists only on the state port.
// Connecting them is allowed and pairs just the shared behaviour.
TEST(PortClasses, ValuePortLinksOnlyTheSharedBehaviourOfAValueStatePort)
{
    fab::ValuePort64 pusher;
    fab::ValueStatePort64 holder, peerOfHolder;
    Latest latest;
    // The setter is bound at holder and the getter at a third port, so the two checks below use
    // two different links of the same holder.
    holder.setValue.addBinding(memberBinding(&latest, &Latest::setValue));
    peerOfHolder.getValue.addBinding(memberBinding(&latest, &Latest::getValue));
    ASSERT_TRUE(pusher >> holder);
    pusher.setValue(42);
    EXPECT_EQ(latest.value, 42u);
    // holder's getValue takes part in no link from pusher; it still reaches its own peers.
    ASSERT_TRUE(holder >> peerOfHolder);
    EXPECT_EQ(holder.getValue(), 99u);
}

// Both classes name their behaviour setValue, but the behaviours are incompatible. Connecting them
// does not return false; it prints the failure and exits with code 1.
TEST(PortClassesDeathTest, ConnectingSignalToValuePortEndsTheProcess)
{
    // The statement runs in a child process, so neither the redirected descriptor nor the exit
    // affects the other tests. The expected text is matched against the child's error stream,
    // which is why descriptor 1 is changed. The ports are created inside the statement and exist
    // only in the child.
    EXPECT_EXIT_IN_TIME(
        {
            dup2(2, 1);  // the report goes to the output stream
            fab::Signal signal;
            fab::ValuePort value;
            signal >> value;
        },
        testing::ExitedWithCode(1), "Connecting '.*' from .* : FAILED\n\n\\*\\*\\* ERROR: incompatible '.*' behavior");
}

}  // namespace
