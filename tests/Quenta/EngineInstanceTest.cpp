// The simulation engine's own instance "framework.SimulationEngine" with the real engine
// and small platforms: simulation time, resets by the mode of the platform and the state
// of the controller, and the instantiation parameters before the platform is built.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "InstanceRig.h"
#include "tests/Engine/ClusterPlatform.h"
#include "tests/Engine/EngineTestSupport.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The value of a U64 array holding `words`.
QuentaValue wordsValue(const std::vector<uint64_t>& words)
{
    // Writes the words as a U64 JSON array and reads them back, because the value is built from a
    // reader that stands on the array.
    QuentaU64JsonWriter writer;
    writer.persist(words);
    QuentaU64JsonReader reader(writer.getStart(), writer.getEnd());
    return QuentaValue(reader);
}

// Starts the engine and makes the platform but does not elaborate it. Each case decides when to do
// that, because several requests answer differently before and after.
struct EngineInstance : testing::Test
{
    // Virtual, so a derived fixture can start another platform. The constructor could not do this,
    // as virtual calls made there do not reach the derived class.
    void SetUp() override { start<engine_test::TopFactory>(); }
    // The factory is made only by a case that runs: a skipped one would leak it.
    template <class Factory>
    void start()
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = engine_test::initialiseEngine();
        evs = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new Factory);
        client = instanceOn(engine->getQuentaGlobalInstance(), "client");
    }
    // Also runs after a skipped case. The pointers are then still null, and resetting an empty
    // unique_ptr or deleting null does nothing.
    ~EngineInstance() override
    {
        // Members are destroyed only after this body, so without the explicit reset the client
        // would outlive the platform deleted next.
        client.reset();
        delete evs;
    }
    // Sends to instance id 0, the engine's own instance, from the separate client instance.
    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*client, method, 0, arguments);
    }

    // Borrowed: the fixture deletes the platform but not the engine.
    zav::SimulationEngine* engine = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
    std::unique_ptr<QuentaInstance> client;
};

}  // namespace

TEST_F(EngineInstance, ServesTimeAndResetsByTheModeOfThePlatform)
{
    engine->enableDebug(false, false, true);
    // The same code comes back for simulation_instantiate after elaboration, so each of the two
    // functions is refused in one of the phases.
    EXPECT_EQ(call("simulation_reset").code, E_function_not_supported_by_instance) << "not instantiated yet";
    engine_test::elaborateAndStart(engine, evs);
    EXPECT_EQ(call("simulationTime_get"), (Answer{E_ok, "{\"ticks\":0,\"tickHz\":1000000000000,\"running\":false}"}));
    EXPECT_EQ(call("simulation_instantiate").code, E_function_not_supported_by_instance);

    // Emptied so that entries found below come from the resets and not from the start.
    engine_test::journal().clear();
    // This platform is not a single subsystem, so a reset would be partial and needs the client's
    // consent. The empty journal shows that the refusal comes before any component is touched.
    EXPECT_EQ(call("simulation_reset"), (Answer{E_full_reset_not_supported, "Failed to reset simulation."}));
    EXPECT_TRUE(engine_test::journal().empty());
    EXPECT_EQ(call("simulation_reset", "{allowPartialReset:true}"), (Answer{E_ok, "null"}));
    EXPECT_FALSE(engine_test::journal().empty()) << "the components were reset";
    // With a single subsystem the plain request succeeds without allowPartialReset.
    engine->setSingleSubsystem(true);
    EXPECT_EQ(call("simulation_reset"), (Answer{E_ok, "null"}));

    // The request that has just succeeded is refused while the controller runs.
    engine_test::controller().running = true;
    EXPECT_EQ(call("simulation_reset"), (Answer{E_simulation_running, "Failed to reset simulation."}));
    EXPECT_EQ(call("simulationTime_get").text, "{\"ticks\":0,\"tickHz\":1000000000000,\"running\":true}");
    // Taken as a base so that the check does not depend on how often the controller ran before.
    const int runs = engine_test::controller().runs;
    EXPECT_EQ(call("simulationTime_run"), (Answer{E_ok, "null"}));
    EXPECT_EQ(engine_test::controller().runs, runs + 1);
    // Put back because the controller is reached through a function and is not a member of the
    // fixture; the engine is ended after that.
    engine_test::controller().running = false;
    engine->end();
}

namespace {

struct EngineParameters : EngineInstance
{
    void SetUp() override { start<cluster_test::ClusterFactory>(); }
    // Starts from a marker that none of the expected values equals, so a name that is not filled
    // in shows up as a mismatch.
    std::string value(const std::string& name)
    {
        std::string text = "<none>";
        evs->getParameter(name, text);
        return text;
    }
};

}  // namespace

TEST_F(EngineParameters, DescribesAndTakesTheParametersBeforeInstantiation)
{
    engine->setSingleSubsystem(true);
    // The answers are searched for single members, so the case does not depend on their order or
    // on further members.
    const Answer limit = call("simulation_getInstantiationParameterInfo", "{prefix:'limit'}");
    ASSERT_EQ(limit.code, E_ok) << limit;
    EXPECT_NE(limit.text.find("\"name\":\"limit\""), std::string::npos) << limit;
    EXPECT_NE(limit.text.find("\"bitWidth\":64"), std::string::npos) << limit;
    EXPECT_NE(limit.text.find("\"type\":\"numeric\""), std::string::npos) << limit;
    const Answer verbose = call("simulation_getInstantiationParameterInfo", "{prefix:'verbose'}");
    EXPECT_NE(verbose.text.find("\"bitWidth\":1"), std::string::npos) << verbose;
    EXPECT_NE(verbose.text.find("\"symbol\":\"true\""), std::string::npos) << verbose;
    EXPECT_NE(call("simulation_getInstantiationParameterInfo", "{prefix:'name'}").text.find("\"type\":\"string\""),
              std::string::npos);

    // Built directly and not through call(), so that each value has exactly the kind meant: a
    // string, arrays of words, a boolean and a plain number.
    QuentaRequest request;
    request.initRequest(std::string("simulation_setInstantiationParameterValues"), 0);
    request.getOpenRequest()->member(
        "data", std::vector<InstantiationParameterValue>{{"name", QuentaValue("renamed")},
                                                         {"limit", wordsValue({7})},
                                                         {"base", wordsValue({1, 2})},
                                                         {"verbose", QuentaValue(true)},
                                                         {"trace", QuentaValue(uint64_t(3))}});
    // Captured just around the call and released before the first expectation, so that a failure
    // is still printed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Answer answer = answerOf(request, client->getNonThrowingAdapter().call(request));
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The request as a whole succeeds although three of its five values are refused. The refusals
    // appear only in the log, so a client cannot tell them from the answer.
    EXPECT_EQ(answer, (Answer{E_ok, "null"}));
    EXPECT_EQ(value("name"), "renamed");
    EXPECT_EQ(value("limit"), "7");
    // 2^64 - 1, which is neither of the two words sent. One word is taken, as for limit, but not
    // two.
    EXPECT_EQ(value("base"), "18446744073709551615") << "two words are refused";
    EXPECT_EQ(value("trace"), "2") << "a plain number is refused";
    EXPECT_NE(log.find("'base' refused: E_data_size_error"), std::string::npos) << log;
    // The boolean is refused although the parameter is described with a bit width of 1 and the
    // symbol true.
    EXPECT_NE(log.find("'verbose' refused: E_type_mismatch"), std::string::npos) << log;
    EXPECT_NE(log.find("'trace' refused: E_type_mismatch"), std::string::npos) << log;
}
