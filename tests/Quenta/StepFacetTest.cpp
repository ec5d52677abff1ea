// The step facet on a component's instance, with the simulation engine's instance
// standing in as instance 1; synchronous steps are called from a thread of their own, as
// a debugger calls them.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "EngineStandIn.h"
#include "Quenta/Facets/QuentaInstanceStep.h"
#include "Quenta/Instance/QuentaEventBuffer.h"
#include "TransportClients.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Counts as a core would: the remaining steps as set, a counter that differs by unit.
struct Stepper
{
    // Every accepted request in call order, so a test can check the default values as well as the
    // explicit ones.
    std::vector<std::pair<uint64_t, std::string>> set;
    std::vector<std::string> unitsRead;
    uint64_t remaining = 0;

    QuentaErrorCode setRemaining(uint64_t steps, const std::string& unit)
    {
        set.push_back({steps, unit});
        remaining = steps;
        return E_ok;
    }
    QuentaErrorCode getRemaining(uint64_t& steps, const std::string& unit)
    {
        unitsRead.push_back(unit);
        steps = remaining;
        return E_ok;
    }
    QuentaErrorCode getCount(uint64_t& count, const std::string& unit)
    {
        unitsRead.push_back(unit);
        // Different numbers per unit show in the answer which unit reached the delegate.
        count = unit == "cycle" ? 2000 : 1000;
        return E_ok;
    }
};

struct StepFacet : testing::Test
{
    QuentaGlobalInstance global;
    EngineStandIn engine{global};
    // Declared before `cpu`, so it outlives the instance whose event streams are created on it.
    QuentaEventRegistry instRegistry;
    std::unique_ptr<QuentaInstance> cpu = instanceOn(global, "component.cpu");
    std::unique_ptr<QuentaInstance> client = instanceOn(global, "client");
    QuentaInstanceStep& facet = *cpu->getBuilder()->getQuentaInstanceStep();
    Stepper owner;

    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*client, method, cpu->getInstId(), arguments);
    }
    void installDelegates()
    {
        facet.setRemainingStepSetDelegate(
            QuentaInstanceStep::RemainingStepSetDelegate::bind(&owner, &Stepper::setRemaining));
        facet.setRemainingStepGetDelegate(QuentaInstanceStep::StepValueGetDelegate::bind(&owner, &Stepper::getRemaining));
        facet.setStepCountGetDelegate(QuentaInstanceStep::StepValueGetDelegate::bind(&owner, &Stepper::getCount));
    }
    // The first event buffer of the cpu: its INST events, each with its VALUE.
    uint64_t instBuffer()
    {
        QuentaInstanceEvent::EventSourceInfoAndDelegate& inst =
            cpu->getBuilder()->getQuentaInstanceEvent()->addEventSource("INST", false);
        // Field and delegate are filled in through the returned reference before the buffer is
        // created, because creating the buffer makes it open a stream on INST.
        inst.addField("VALUE", "uint", 8, "");
        inst.createEsDelegate = QuentaEventStreamCreateDelegate(
            [this](EventStream*& stream, const EventSourceInfo&, const std::vector<std::string>&) {
                stream = new QuentaEventStream(&instRegistry);
                return E_ok;
            });
        const Answer created =
            call("eventBuffer_create", "{ebcInstId:" + std::to_string(client->getInstId()) + ", eventStreamInfos:[{sInstId:" +
                                           std::to_string(cpu->getInstId()) + ", evSrcName:'INST'}]}");
        // The twelve characters compared end with the id itself, so this holds only for the first
        // buffer. Calling the helper twice in one test would fail here.
        EXPECT_EQ(created.text.substr(0, 12), "{\"evBufId\":0") << created;
        return 0;
    }
    void executeInstruction(uint64_t value)
    {
        // Begin, fields and end belong together as one event. The 5 is its time, which comes back
        // as "time":5 in the answer of the step.
        instRegistry.emitEventBegin(5, QUENTA_UINT64_MAX);
        instRegistry.writeField("VALUE", value);
        instRegistry.emitEventEnd();
    }
    // "step_syncStep" on a thread of its own, answered only when time stops.
    std::future<Answer> syncStep(const std::string& arguments)
    {
        // The call blocks until time stops, so the test's own thread must stay free to report the
        // stop. The arguments are captured by copy because the thread may outlive the reference.
        // Destroying the future of std::async waits for the call to return, so a step that was
        // started needs its stop first.
        return std::async(std::launch::async, [this, arguments] { return call("step_syncStep", arguments); });
    }
    // The answer of a step that runs until the engine stops time.
    Answer stepUntilStopped(const std::string& arguments, int runsBefore)
    {
        std::future<Answer> step = syncStep(arguments);
        // Waiting for the run first makes sure the stop is not reported before the step has
        // started time. `runsBefore` is the number of runs the test has already caused, 0 for its
        // first step.
        EXPECT_TRUE(eventually([&] { return engine.runs == runsBefore + 1; })) << "the step runs simulation time";
        // A timeout is the expected result here: the step must still be pending while time runs.
        EXPECT_EQ(step.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout)
            << "no answer before the stop";
        return stopAndAnswer(step);
    }
    Answer stopAndAnswer(std::future<Answer>& step)
    {
        engine.report(false);
        if (step.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer at the stop";
            // Another stop report gives a step that missed the first one a chance to finish, since
            // get() below waits without a limit.
            engine.report(false);
        }
        return step.get();
    }
};

const Answer unitRefused{E_unit_not_supported, "The unit must be one of \"instruction\" or \"cycle\""};

}  // namespace

TEST_F(StepFacet, StepsAreSetAndReadInTheirUnitAndOtherUnitsAreRefusedFirst)
{
    installDelegates();
    // Without arguments the facet asks for one step in instructions, which is the {1,
    // "instruction"} recorded below.
    EXPECT_EQ(call("step_setup"), (Answer{E_ok, "null"}));
    EXPECT_EQ(call("step_setup", "{steps:5, unit:'cycle'}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(owner.set, (std::vector<std::pair<uint64_t, std::string>>{{1, "instruction"}, {5, "cycle"}}));
    EXPECT_EQ(call("step_getRemainingSteps", "{unit:'cycle'}"), (Answer{E_ok, "5"}));
    EXPECT_EQ(call("step_getStepCounterValue"), (Answer{E_ok, "1000"}));
    EXPECT_EQ(call("step_getStepCounterValue", "{unit:'cycle'}"), (Answer{E_ok, "2000"}));
    EXPECT_EQ(owner.unitsRead, (std::vector<std::string>{"cycle", "instruction", "cycle"}));

    owner.set.clear();
    owner.unitsRead.clear();
    // Four functions times four units give sixteen refusals; matching is exact, so a capital
    // letter or a plural is enough to be refused. step_syncStep can be called on this thread
    // because it is refused before it starts waiting.
    for (const char* method : {"step_setup", "step_getRemainingSteps", "step_getStepCounterValue", "step_syncStep"})
        for (const char* unit : {"Instruction", "instructions", "", "CYCLE"})
            EXPECT_EQ(call(method, std::string("{unit:'") + unit + "'}"), unitRefused) << method << " " << unit;
    EXPECT_EQ(call("step_setup", "{steps:'1'}").code, E_argument_type_mismatch);
    // Neither a bad unit nor a bad type for `steps` may reach the owner, so both records stay
    // empty after they were cleared above.
    EXPECT_TRUE(owner.set.empty());
    EXPECT_TRUE(owner.unitsRead.empty());
    EXPECT_EQ(engine.runs, 0);
}

TEST_F(StepFacet, WithoutDelegatesEachFunctionAnswersNotImplementedWithItsMessage)
{
    const struct
    {
        const char* method;
        const char* message;
    } cases[] = {
        {"step_setup", "Failed to set the remaining step count"},
        {"step_getRemainingSteps", "Failed to get the remaining step count"},
        {"step_getStepCounterValue", "Failed to get the step count"},
        {"step_syncStep", "Failed to set the remaining step count"},
    };
    // step_syncStep reports the same failure as step_setup, because it sets the remaining steps
    // before it runs time. It therefore returns at once and leaves the engine's run count at 0.
    for (const auto& c : cases)
        EXPECT_EQ(call(c.method), (Answer{E_not_implemented, c.message})) << c.method;
    EXPECT_EQ(engine.runs, 0);
}

TEST_F(StepFacet, ASyncStepWhileTimeRunsIsBlockedButKeepsItsSteps)
{
    installDelegates();
    engine.running = true;
    EXPECT_EQ(call("step_syncStep", "{steps:4}"),
              (Answer{E_stepping_blocked, "Cannot synchronously single step when simulation time is running."}));
    // The steps are handed to the owner before the check for running time, so the 4 remains set
    // although the call is refused.
    EXPECT_EQ(owner.remaining, 4u);
    EXPECT_EQ(engine.runs, 0);
}

TEST_F(StepFacet, ASyncStepRunsTimeAndIsAnsweredAtTheStopWithTheBufferedEvents)
{
    installDelegates();
    const uint64_t evBufId = instBuffer();
    // Has to precede the step: it names the buffer whose events the next synchronous step returns.
    EXPECT_EQ(call("step_syncStepSetup", "{evBufId:" + std::to_string(evBufId) + "}"), (Answer{E_ok, "{}"}));

    std::future<Answer> step = syncStep("{steps:2}");
    // Events emitted from here on fall between the run and the stop, which is the span the answer
    // is to cover.
    ASSERT_TRUE(eventually([&] { return engine.runs == 1; }));
    EXPECT_EQ(owner.set, (std::vector<std::pair<uint64_t, std::string>>{{2, "instruction"}}));
    executeInstruction(11);
    executeInstruction(12);
    const Answer answer = stopAndAnswer(step);
    // Both instructions appear in the order they were executed, with their values 11 and 12.
    EXPECT_EQ(answer, (Answer{E_ok, "{\"events\":[{\"fields\":{\"VALUE\":11},\"time\":5,\"esInfoId\":0},"
                                    "{\"fields\":{\"VALUE\":12},\"time\":5,\"esInfoId\":0}]}"}));
    EXPECT_EQ(cpu->getBuilder()->getQuentaInstanceEvent()->getEventBuffer(evBufId)->getEventCount(), 0u)
        << "the buffer is cleared";

    // Without a buffer the answer is empty; a second stop answers nothing more.
    EXPECT_EQ(call("step_syncStepSetup"), (Answer{E_ok, "{}"}));
    // The first step already caused one run, so this one is awaited as the second.
    EXPECT_EQ(stepUntilStopped("{}", 1), (Answer{E_ok, "{}"}));
    // Any attempt to answer again would have to show up on standard output, so the stop is
    // reported while that is captured.
    testing::internal::CaptureStdout();
    engine.report(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(StepFacet, AnUnknownBufferIsRefusedAtSetupAndAgainAtTheStop)
{
    installDelegates();
    // The refused id is still remembered: the step below runs time as usual and fails only at the
    // stop. The text in brackets tells the two places apart, the function for the setup and the
    // event for the stop.
    EXPECT_EQ(call("step_syncStepSetup", "{evBufId:9}"),
              (Answer{E_unknown_event_buffer_id, "Unknown event buffer id (in step_syncStepSetup())"}));
    EXPECT_EQ(stepUntilStopped("{}", 0),
              (Answer{E_unknown_event_buffer_id, "Unknown event buffer id (in QUENTA_SIMULATION_TIME_EVENT)"}));
}

TEST_F(StepFacet, ARefusedRunAnswersAtOnceAndLeavesNothingForTheNextStop)
{
    installDelegates();
    engine.runRefusal = E_simulation_running;
    // Called directly, without a second thread, because a refused run has to be answered without
    // any stop.
    const Answer refused = call("step_syncStep");
    EXPECT_EQ(refused.code, E_simulation_running);
    // Only the first 14 characters are compared, the length of "Cannot run now"; the rest of the
    // message is left open.
    EXPECT_EQ(refused.text.substr(0, 14), "Cannot run now") << refused;
    testing::internal::CaptureStdout();
    // A stop after the refusal must find no step waiting for an answer.
    engine.report(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the pending answer was withdrawn";
}
