/*
 * Tests the simulation time facet from both ends: a client instance calls its functions, and a
 * subscription collects the events it emits. The fixture attaches the facet to the engine's
 * instance, hands it the event handler and registers its event source, in that order. A test then
 * decides whether the fake clock stands behind it. With the clock bound, requests travel from the
 * client to the facet and on through the delegates, so answers, events and the clock's counters
 * can be compared with exact values. The last tests turn to setup mistakes and to the streams that
 * a subscription adds on the global instance.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Facets/QuentaInstanceSimulationTime.h"
#include "SimulationRig.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Simulation time as an owner keeps it: runs and stops are counted, reads answer the
// fields below.
struct FakeClock
{
    uint64_t ticks = 5;
    uint64_t tickHz = 1000000000000;
    bool running = false;
    // Counted per delegate call, so a test can tell a request that reached the owner from one
    // answered without it.
    int runs = 0, stops = 0, reads = 0;

    QuentaErrorCode run()
    {
        ++runs;
        return E_ok;
    }
    QuentaErrorCode stop()
    {
        ++stops;
        return E_ok;
    }
    QuentaErrorCode get(uint64_t& outTicks, uint64_t& outTickHz, bool& outRunning)
    {
        ++reads;
        outTicks = ticks;
        outTickHz = tickHz;
        outRunning = running;
        return E_ok;
    }
};

// The facet set up as the simulation engine sets it up.
struct SimulationTimeFacet : testing::Test, SimulationRig
{
    // Declared before the facet and so destroyed after it, because the delegates hold this
    // object's address.
    FakeClock clock;
    std::unique_ptr<QuentaInstanceSimulationTime> facet{new QuentaInstanceSimulationTime(engine.get(), nullptr)};

    SimulationTimeFacet()
    {
        // The handler has to come first: registering the events without one throws, as the misuse
        // test shows.
        facet->setEventHandler(&events);
        facet->registerSimTimeEventsOnGlobalInstance();
    }
    // Streams die with the event facet, before the registry they are in.
    ~SimulationTimeFacet() override { engine.reset(); }
    // Kept out of the constructor: until this is called, run, stop and get answer
    // E_not_implemented, which one test relies on.
    void bindClock()
    {
        using F = QuentaInstanceSimulationTime;
        facet->setSimTimeRunDelegate(F::RunDelegate::bind(&clock, &FakeClock::run));
        facet->setSimTimeStopDelegate(F::StopDelegate::bind(&clock, &FakeClock::stop));
        facet->setSimTimeGetDelegate(F::GetDelegate::bind(&clock, &FakeClock::get));
    }
};

const std::string stoppedAt5 = "{\"ticks\":5,\"tickHz\":1000000000000,\"running\":false}";

}  // namespace

TEST_F(SimulationTimeFacet, TheFunctionsAreServedHereAndOnTheGlobalInstance)
{
    bindClock();
    // Target 0 is the global instance, which has to answer exactly as the engine's own instance
    // does.
    for (const uint64_t target : {engineId, uint64_t(0)}) {
        EXPECT_EQ(call(target, "simulationTime_get"), (Answer{E_ok, stoppedAt5})) << target;
        EXPECT_EQ(call(target, "simulationTime_run"), (Answer{E_ok, "null"})) << target;
        EXPECT_EQ(call(target, "simulationTime_run"), (Answer{E_ok, "null"})) << "a second run is no error";
        EXPECT_EQ(call(target, "simulationTime_stop"), (Answer{E_ok, "null"})) << target;
        EXPECT_EQ(call(target, "simulationTime_notifyStateChanged"), (Answer{E_ok, "null"})) << target;
        // Refused on both instances even with the clock bound, and with another code than the
        // E_not_implemented of a missing delegate.
        EXPECT_EQ(call(target, "simulationTime_runUntilDebuggableState").code, E_function_not_supported_by_instance)
            << target;
    }
    // Two runs and one stop for each of two targets give 2 * 2 = 4 and 1 * 2 = 2, so calls to
    // instance 0 reach the same clock.
    EXPECT_EQ(clock.runs, 4);
    EXPECT_EQ(clock.stops, 2);
}

TEST_F(SimulationTimeFacet, WithoutDelegatesEachFunctionTellsWhatFailed)
{
    const struct
    {
        const char* method;
        Answer answer;
    } cases[] = {
        {"simulationTime_run", {E_not_implemented, "Failed to run simulation time"}},
        {"simulationTime_stop", {E_not_implemented, "Failed to stop simulation time"}},
        {"simulationTime_get", {E_not_implemented, "Failed to get simulation time"}},
        {"simulationTime_notifyStateChanged", {E_ok, "null"}},
    };
    // Sent to instance 0, so code and message also have to survive the way through it. The
    // notification succeeds without a get delegate because nobody is subscribed here.
    for (const auto& c : cases)
        EXPECT_EQ(call(0, c.method), c.answer) << c.method;
}

TEST_F(SimulationTimeFacet, EventsCarryTheReasonOnlyWhenTimeStopped)
{
    bindClock();
    facet->notifySimulationTimeEvent(1);
    EXPECT_EQ(clock.reads, 0) << "nobody listens, nothing is read";
    subscribe("QUENTA_SIMULATION_TIME_EVENT", "ec_t");

    // Two notifications follow while time runs, but only one event is expected from them. It has
    // no REASON, although the first passes one.
    clock.running = true;
    facet->notifySimulationTimeEvent(QuentaInstanceSimulationTime::REASON_UNKNOWN);
    EXPECT_EQ(call(0, "simulationTime_notifyStateChanged"), (Answer{E_ok, "null"}));
    clock.running = false;
    clock.ticks = 9;
    facet->notifySimulationTimeEvent(QuentaInstanceSimulationTime::REASON_UNKNOWN);
    // Reason 0 at a stopped clock still sends an event, but the REASON field is left out.
    facet->notifySimulationTimeEvent(0);
    EXPECT_EQ(call(0, "simulationTime_notifyStateChanged"), (Answer{E_ok, "null"}));
    notify(*client, "simulationTime_notifyStateChanged", 0);

    // Six notifications give five events: one for the pair made while running, then reason 1, no
    // reason, and 128 twice for the state changes. The field names appear in the map's iteration
    // order, not in the order the event source declares them.
    EXPECT_EQ(receivedFields(), (std::vector<std::string>{
                                    "{RUNNING:true,TICKS:5,TICK_HZ:1000000000000}",
                                    "{REASON:1,RUNNING:false,TICKS:9,TICK_HZ:1000000000000}",
                                    "{RUNNING:false,TICKS:9,TICK_HZ:1000000000000}",
                                    "{REASON:128,RUNNING:false,TICKS:9,TICK_HZ:1000000000000}",
                                    "{REASON:128,RUNNING:false,TICKS:9,TICK_HZ:1000000000000}",
                                }));
    // Fatal on purpose, since the next line indexes the vector.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[1].time, 9u) << "events are stamped with the ticks";
}

TEST_F(SimulationTimeFacet, TheEventSourceDescribesItsFieldsAndTheReasons)
{
    const std::vector<EventSourceInfo>& sources = client->getEventSourceMetaInfo(engineId).eventSourceInfos;
    const EventSourceInfo* time = nullptr;
    for (const EventSourceInfo& source : sources)
        if (source.name == "QUENTA_SIMULATION_TIME_EVENT")
            time = &source;
    // Ends the test if the source is missing, before the pointer is used.
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->description, "This event is emitted whenever the simulation time starts or stops progressing.");
    std::vector<std::string> fields;
    for (const EventSourceFieldInfo& field : time->fields)
        fields.push_back(field.name + ":" + field.type + ":" + std::to_string(field.size));
    EXPECT_EQ(fields, (std::vector<std::string>{"TICKS:uint:8", "TICK_HZ:uint:8", "RUNNING:bool:1", "REASON:uint:8",
                                                "INST_ID:uint:8"}));
    std::vector<std::string> reasons;
    // Index 3 is REASON, as the field list just checked establishes. Its values are single bits,
    // from 1 up to 1 << 7 = 128.
    for (const EnumElementInfo& element : time->fields[3].enums)
        reasons.push_back(std::to_string(element.value.getAsU64(0)) + "=" + element.symbol);
    EXPECT_EQ(reasons, (std::vector<std::string>{"1=UNKNOWN", "2=STOP", "4=BREAKPOINT", "8=EVENT_COUNTER_OVERFLOW",
                                                 "16=STEPPING_COMPLETED", "32=REACHED_DEBUGGABLE_STATE", "64=EVENT",
                                                 "128=STATE_CHANGED"}));
}

TEST_F(SimulationTimeFacet, MisuseByTheOwnerThrowsAndChangesNothing)
{
    QuentaInstanceSimulationTime unattached(nullptr, nullptr);
    auto other = instanceOn(global, "other");
    // The order of the cases matters: the third and fourth need `unattached` without an instance,
    // and the last one attaches it to `other`. Only then does registration get past the attachment
    // check and fail on the missing event handler.
    const struct
    {
        std::function<void()> misuse;
        const char* message;
    } cases[] = {
        {[&] { facet->attachTo(other.get()); }, "SimulationTime add-on already attached to QuentaInstance"},
        {[&] { facet->setEventHandler(&events); }, "SimulationTime event handler is already set"},
        {[&] { unattached.registerSimTimeEventsOnGlobalInstance(); },
         "SimulationTime object is not attached to an Quenta instance. Call attachTo function before calling this "
         "function."},
        {[&] { unattached.notifySimulationTimeEvent(1); }, "Event handler not set on SimulationTime add-on"},
        {[&] {
             unattached.attachTo(other.get());
             unattached.registerSimTimeEventsOnGlobalInstance();
         },
         "SimulationTime event handler is not set. Call setEventHandler function before calling this function"},
    };
    for (const auto& c : cases) {
        try {
            c.misuse();
            // Reached only if the misuse did not throw. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const QuentaInternalError& error) {
            EXPECT_EQ(error.getMessage(), c.message);
        }
    }
    bindClock();
    EXPECT_EQ(call(engineId, "simulationTime_get"), (Answer{E_ok, stoppedAt5})) << "the first attachment stays";
    subscribe("QUENTA_SIMULATION_TIME_EVENT", "ec_t");
    facet->notifySimulationTimeEvent(2);
    EXPECT_EQ(received.size(), 1u) << "the first event source stays";
    // The last case left `unattached` attached to `other`, so the function is served there. The
    // exception thrown inside it arrives at the caller as E_internal_error with the same message.
    EXPECT_EQ(callOf(*client, "simulationTime_notifyStateChanged", other->getInstId()),
              (Answer{E_internal_error, "Event handler not set on SimulationTime add-on"}));
}

TEST_F(SimulationTimeFacet, ASubscriptionThroughInstanceZeroLosesNoStreamOfTheGlobalInstance)
{
    // Counts the ids from 0 to 15 that have a stream; one with a higher id would go unnoticed.
    const auto streamsOfGlobal = [&] {
        int count = 0;
        for (uint64_t esId = 0; esId < 16; ++esId)
            count += global.getEventFacet().getEventStream(esId) != nullptr;
        return count;
    };
    // Taken before subscribing, so that streams already there do not count towards the two
    // expected.
    const int before = streamsOfGlobal();
    // The engine's first stream subscribes it to registry changes while the proxy waits.
    subscribe("QUENTA_SIMULATION_TIME_EVENT", "ec_t");
    EXPECT_EQ(streamsOfGlobal(), before + 2) << "the proxy's stream and the engine's registry subscription";
}
