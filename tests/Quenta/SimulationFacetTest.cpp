#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Facets/QuentaInstanceSimulation.h"
#include "SimulationRig.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// What the simulation facet asks of its owner, recorded.
struct FakeOwner
{
    std::vector<std::string> parameterNames{"component.root.ram", "component.root.ram.bank0",
                                            "component.root.ramdevice", "other.x"};
    int infoCalls = 0;
    std::vector<std::string> values;
    QuentaErrorCode valueCode = E_ok;
    std::vector<bool> resets;
    QuentaErrorCode resetCode = E_ok;
    std::vector<InstantiationError> instantiationErrors;

    QuentaErrorCode info(std::vector<ResourceInfo>& parameters)
    {
        ++infoCalls;
        for (const std::string& name : parameterNames) {
            parameters.emplace_back();
            parameters.back().name = name;
        }
        return E_ok;
    }
    QuentaErrorCode value(const InstantiationParameterValue& value)
    {
        values.push_back(value.name + "=" + value.value.getAsJson(NoSpacingFormat));
        return valueCode;
    }
    QuentaErrorCode reset(const QuentaSimulationResetContext& context)
    {
        resets.push_back(context.allowPartialReset);
        return resetCode;
    }
    QuentaErrorCode instantiate(InstantiationResult& result)
    {
        result.errors = instantiationErrors;
        return E_ok;
    }
};

// Takes the messages of one raw instance: requests are sent with chosen ids, the
// responses that come back are kept in arrival order.
class RawCaller : public QuentaInterface
{
public:
    explicit RawCaller(QuentaGlobalInstance& global) : global_(global)
    {
        std::string name = "raw";
        instId_ = global.registerInstance(name, global.registerQuentaInterfaceChannel(this), true, this);
    }
    void quentaHandleMessage(const uint64_t* message) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answeredIds_.push_back(message[1] & 0xFFFFFFFF);
    }
    // `method` to `target` with request number `number`; a notification when 0.
    void send(const std::string& method, uint64_t target, uint64_t number)
    {
        QuentaRequest request;
        request.initRequest(method, target);
        request.closeRequest();
        QuentaU64JsonWriter& words = request.getWriter();
        if (number != 0) {
            words[0] = (words[0] & ~u64json::c_msb8mask) | u64json::c_request;
            words[1] = (instId_ << 32) | number;
        }
        global_.quentaHandleMessage(words.getStart());
    }
    std::vector<uint64_t> answered()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return answeredIds_;
    }

private:
    QuentaGlobalInstance& global_;
    uint64_t instId_ = 0;
    std::mutex mutex_;
    std::vector<uint64_t> answeredIds_;
};

struct SimulationFacet : testing::Test, SimulationRig
{
    FakeOwner owner;
    std::unique_ptr<QuentaInstanceSimulation> facet{new QuentaInstanceSimulation(engine.get(), &global)};

    SimulationFacet()
    {
        facet->setEventHandler(&events);
        facet->registerSimEventsOnGlobalInstance();
    }
    // Streams die with the event facet, before the registries they are in.
    ~SimulationFacet() override { engine.reset(); }
    void bindOwner()
    {
        using S = QuentaInstanceSimulation;
        facet->setSimGetInstantiationParameterInfoDelegate(S::ParameterInfoDelegate::bind(&owner, &FakeOwner::info));
        facet->setSimSetInstantiationParameterValueDelegate(
            S::ParameterValueDelegate::bind(&owner, &FakeOwner::value));
        facet->setSimResetDelegate(S::ResetDelegate::bind(&owner, &FakeOwner::reset));
    }
    // The "name" members of an answer's records, in order.
    static std::vector<std::string> namesIn(const Answer& answer)
    {
        std::vector<std::string> names;
        const std::string key = "\"name\":\"";
        for (size_t at = answer.text.find(key); at != std::string::npos; at = answer.text.find(key, at + 1)) {
            const size_t start = at + key.size();
            names.push_back(answer.text.substr(start, answer.text.find('"', start) - start));
        }
        return names;
    }
    std::vector<std::string> parametersUnder(const std::string& arguments)
    {
        const Answer answer = call(0, "simulation_getInstantiationParameterInfo", arguments);
        EXPECT_EQ(answer.code, E_ok) << answer;
        return namesIn(answer);
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(SimulationFacet, APrefixSelectsWholeNameParts)
{
    bindOwner();
    const struct
    {
        const char* arguments;
        Names names;
    } cases[] = {
        {"{prefix:'component.root.ram'}", {"component.root.ram", "component.root.ram.bank0"}},
        {"{prefix:''}", {"component.root.ram", "component.root.ram.bank0", "component.root.ramdevice", "other.x"}},
        {"{}", {"component.root.ram", "component.root.ram.bank0", "component.root.ramdevice", "other.x"}},
        {"{prefix:'component.root.ramdevice'}", {"component.root.ramdevice"}},
        {"{prefix:'Component'}", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parametersUnder(c.arguments), c.names) << c.arguments;
    EXPECT_EQ(call(0, "simulation_getInstantiationParameterInfo", "{prefix:3}").code, E_argument_type_mismatch);
}

TEST_F(SimulationFacet, TheCacheAsksTheOwnerOnceOrEveryTime)
{
    bindOwner();
    parametersUnder("{}");
    parametersUnder("{}");
    EXPECT_EQ(owner.infoCalls, 2) << "mode 0 asks every time";
    facet->enableInstantiationParameterInfoCache();
    owner.infoCalls = 0;
    EXPECT_EQ(parametersUnder("{}").size(), 4u);
    owner.parameterNames.push_back("late");
    EXPECT_EQ(parametersUnder("{}").size(), 4u) << "the kept list answers";
    EXPECT_EQ(owner.infoCalls, 1);
}

TEST_F(SimulationFacet, ValuesReachTheOwnerOneByOneUntilABadElement)
{
    bindOwner();
    const struct
    {
        const char* arguments;
        QuentaErrorCode code;
        const char* message;
        Names passed;
    } cases[] = {
        {"{data:[]}", E_ok, "null", {}},
        {"{data:[{name:'a',value:1},{value:'x',name:'b',more:0},{name:'c'}]}", E_unknown_member,
         "Unknown object member. data={\"name\":\"value\"}", {"a=1", "b=\"x\""}},
        {"{data:[{name:'a',value:[1]},5]}", E_type_mismatch, "Expected object.", {"a=[1]"}},
        {"{data:[{name:7,value:1}]}", E_type_mismatch, "Value is not a string. data={\"name\":\"name\"}", {}},
        {"{}", E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"data\"}", {}},
        {"{data:{}}", E_argument_type_mismatch, nullptr, {}},
    };
    for (const auto& c : cases) {
        owner.values.clear();
        const Answer answer = call(0, "simulation_setInstantiationParameterValues", c.arguments);
        EXPECT_EQ(answer.code, c.code) << c.arguments << " " << answer;
        if (c.message) {
            EXPECT_EQ(answer.text, c.message) << c.arguments;
        }
        EXPECT_EQ(owner.values, c.passed) << c.arguments;
    }
}

TEST_F(SimulationFacet, RefusedValuesAreAnsweredNullButLoggedByName)
{
    bindOwner();
    owner.valueCode = E_type_mismatch;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Answer answer = call(0, "simulation_setInstantiationParameterValues",
                               "{data:[{name:'cpu.flag',value:true},{name:'cpu.n',value:2}]}");
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, (Answer{E_ok, "null"}));
    EXPECT_EQ(owner.values.size(), 2u);
    EXPECT_NE(log.find("'cpu.flag' refused: E_type_mismatch"), std::string::npos) << log;
    EXPECT_NE(log.find("'cpu.n' refused: E_type_mismatch"), std::string::npos) << log;
}

TEST_F(SimulationFacet, InstantiationSwitchesTheFunctionSetOnBothInstances)
{
    bindOwner();
    EXPECT_EQ(call(0, "simulation_instantiate"), (Answer{E_ok, "{\"success\":false,\"errors\":[]}"}));
    EXPECT_EQ(call(0, "simulation_reset").code, E_function_not_supported_by_instance);
    EXPECT_EQ(call(engineId, "simulation_getInstantiationParameterInfo").code, E_ok) << "nothing changed";

    owner.instantiationErrors = {{"warning", "W1", "odd value", ""}, {"error", "E2", "bad", "cpu.n"}};
    facet->setSimInstantiateDelegate(
        QuentaInstanceSimulation::InstantiateDelegate::bind(&owner, &FakeOwner::instantiate));
    EXPECT_EQ(call(0, "simulation_instantiate"),
              (Answer{E_ok, "{\"success\":true,\"errors\":[{\"code\":\"W1\",\"message\":\"odd value\",\"severity\":"
                            "\"warning\"},{\"code\":\"E2\",\"message\":\"bad\",\"parameterName\":\"cpu.n\","
                            "\"severity\":\"error\"}]}"}));
    for (const uint64_t target : {engineId, uint64_t(0)}) {
        for (const char* gone : {"simulation_getInstantiationParameterInfo", "simulation_setInstantiationParameterValues",
                                 "simulation_instantiate"})
            EXPECT_EQ(call(target, gone, "{data:[]}").code, E_function_not_supported_by_instance) << gone << target;
        EXPECT_EQ(call(target, "simulation_reset"), (Answer{E_ok, "null"})) << target;
    }
    const Answer functions = call(engineId, "instance_getFunctionInfo");
    EXPECT_NE(functions.text.find("\"simulation_reset\""), std::string::npos);
    EXPECT_EQ(functions.text.find("\"simulation_getInstantiationParameterInfo\""), std::string::npos);
}

TEST_F(SimulationFacet, ResetAndShutdownPassTheOwnersAnswer)
{
    facet->enterPostInstantiationPhase();
    EXPECT_EQ(call(0, "simulation_reset"), (Answer{E_not_implemented, "Failed to reset simulation."}));
    EXPECT_EQ(call(0, "simulation_requestShutdown"), (Answer{E_not_implemented, "Failed to request shutdown."}));
    bindOwner();
    EXPECT_EQ(call(0, "simulation_reset"), (Answer{E_ok, "null"}));
    EXPECT_EQ(call(0, "simulation_reset", "{allowPartialReset:true}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(call(0, "simulation_reset", "{allowPartialReset:'yes'}").code, E_argument_type_mismatch);
    owner.resetCode = E_simulation_running;
    EXPECT_EQ(call(0, "simulation_reset"), (Answer{E_simulation_running, "Failed to reset simulation."}));
    EXPECT_EQ(owner.resets, (std::vector<bool>{false, true, false}));
}

TEST_F(SimulationFacet, WaitingForInstantiationIsAnsweredInOrderAtTheEndOfTheFirstReset)
{
    RawCaller raw(global);
    raw.send("simulation_waitForInstantiation", 0, 1);
    raw.send("simulation_waitForInstantiation", 0, 0);
    raw.send("simulation_waitForInstantiation", engineId, 2);
    facet->notifySimPhase(3, QUENTA_SIM_PHASE_INITIAL_RESET);
    EXPECT_TRUE(raw.answered().empty());
    facet->notifySimPhase(4, QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE);
    EXPECT_EQ(raw.answered(), (std::vector<uint64_t>{1, 2})) << "no answer to the notification";
    facet->notifySimPhase(5, QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE);
    raw.send("simulation_waitForInstantiation", 0, 3);
    raw.send("simulation_waitForInstantiation", 0, 0);
    EXPECT_EQ(raw.answered(), (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(SimulationFacet, EachPhaseHasAnEventWithoutFieldsStampedWithItsTime)
{
    subscribe("QUENTA_SIM_PHASE_INIT_LEAVE", "ec_init");
    subscribe("QUENTA_SIM_PHASE_START_OF_SIMULATION", "ec_start");
    for (uint32_t phase = 0; phase < QUENTA_SIM_PHASE_NUM; ++phase)
        facet->notifySimPhase(100 + phase, QuentaSimulationPhase(phase));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].ecFunc, "ec_init");
    EXPECT_EQ(received[0].time, 106u);
    EXPECT_EQ(received[1].ecFunc, "ec_start");
    EXPECT_EQ(received[1].time, 112u);
    EXPECT_TRUE(received[1].fields.empty());

    const std::vector<EventSourceInfo>& sources = client->getEventSourceMetaInfo(engineId).eventSourceInfos;
    int phases = 0;
    for (const EventSourceInfo& source : sources) {
        if (source.name.rfind("QUENTA_SIM_PHASE_", 0) != 0)
            continue;
        ++phases;
        EXPECT_TRUE(source.fields.empty()) << source.name;
        EXPECT_NE(source.description, "") << source.name;
    }
    EXPECT_EQ(phases, 20);
}

TEST_F(SimulationFacet, PhaseNamesAndMisuse)
{
    EXPECT_STREQ(QuentaInstanceSimulation::getSimulationPhaseName(0), "QUENTA_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE");
    EXPECT_STREQ(QuentaInstanceSimulation::getSimulationPhaseName(20), "QUENTA_SIM_PHASE_NUM");
    EXPECT_STREQ(QuentaInstanceSimulation::getSimulationPhaseName(21), "Invalid simulation phase");
    EXPECT_STREQ(QuentaInstanceSimulation::getSimulationPhaseDescription(21), "Invalid simulation phase");
    EXPECT_STREQ(QuentaInstanceSimulation::getSimulationPhaseDescription(20),
                 "This is the total number of simulation phases.");

    QuentaInstanceSimulation unattached;
    auto other = instanceOn(global, "other");
    const struct
    {
        std::function<void()> misuse;
        const char* message;
    } cases[] = {
        {[&] { facet->attachTo(other.get()); },
         "QuentaInstanceSimulation object already attached to an Quenta instance."},
        {[&] { unattached.attachTo(nullptr); }, "Cannot attach to a nullptr Quenta instance"},
        {[&] { facet->setEventHandler(&events); }, "Simulation event handler is already set"},
        {[&] { facet->notifySimPhase(0, QUENTA_SIM_PHASE_NUM); }, "Invalid simulation phase"},
        {[&] { unattached.notifySimPhase(0, QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE); },
         "QuentaInstanceSimulation has not been set up to emit events."},
        {[&] { unattached.registerSimEventsOnGlobalInstance(); },
         "QuentaInstanceSimulation object is not attached to an Quenta instance. Call attachTo function before "
         "calling this function."},
        {[&] {
             unattached.attachTo(other.get());
             unattached.registerSimEventsOnGlobalInstance();
         },
         "Simulation event handler is not set. Call setEventHandler function before calling this function"},
        {[&] {
             facet->enterPostInstantiationPhase();
             facet->enterPostInstantiationPhase();
         },
         "QuentaFunctionDecoder::registerFunction(simulation_reset): function is already registered"},
    };
    for (const auto& c : cases) {
        try {
            c.misuse();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const QuentaInternalError& error) {
            EXPECT_EQ(error.getMessage(), c.message);
        }
    }
}
