#include "Quenta/Facets/QuentaInstanceSimulation.h"

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Facets/QuentaFacetFunctions.h"

namespace quenta {
namespace r0main {

namespace {

#define SIMULATION_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Clients should omit it or pass 0: this is a global function.', " \
    "optional:true}"

using Simulation = QuentaInstanceSimulation;

// Registered from attaching on; the first three only until the post-instantiation phase.
const QuentaFunctionRow<Simulation> simulationFunctions[] = {
    {"simulation_getInstantiationParameterInfo", &Simulation::impl_simulation_getInstantiationParameterInfo,
     "{description:'Returns the meta information of all instantiation parameters of a simulation that is not "
     "instantiated yet. Optional for clients that know the parameters already, for example from a configuration "
     "file. The list is global: a parameter is tied to a future instance only through its hierarchical name "
     "<instance_path>.<parameter_name> in name; rscId and cname carry no meaning. No side effects.',"
     "args:{" SIMULATION_INSTID_ARG ","
     "prefix:{type:'String', description:'Only parameters whose hierarchical name starts with this prefix in whole "
     "name parts: component.root.ram selects component.root.ram and component.root.ram.bank0 but not "
     "component.root.ramdevice. Missing or empty selects all; no match gives an empty list.', optional:true, "
     "defval:''}},"
     "errors:[],"
     "retval:{type:'ResourceInfo[]', description:'One record per parameter.'}}"},
    {"simulation_setInstantiationParameterValues", &Simulation::impl_simulation_setInstantiationParameterValues,
     "{description:'Sets the values that initialise the init-time and run-time parameters of all instances "
     "during instantiation. It changes state that exists before instantiation and does not instantiate.',"
     "args:{" SIMULATION_INSTID_ARG ","
     "data:{type:'InstantiationParameterValue[]', description:'Objects of name (the hierarchical name) and value.'}},"
     "errors:['E_unknown_parameter_name','E_type_mismatch'],"
     "retval:{type:'Null'}}"},
    {"simulation_instantiate", &Simulation::impl_simulation_instantiate,
     "{description:'Instantiates the simulation with the parameter state set up before. The result lists the "
     "errors and warnings of the instantiation, invalid parameter values among them.',"
     "args:{" SIMULATION_INSTID_ARG "},"
     "errors:[],"
     "retval:{type:'InstantiationResult'}}"},
    {"simulation_requestShutdown", &Simulation::impl_simulation_requestShutdown,
     "{description:'Asks the simulation to destroy itself cleanly. The shut-down may happen after the answer: the "
     "answer does not mean that the simulation has shut down.',"
     "args:{" SIMULATION_INSTID_ARG "},"
     "errors:[],"
     "retval:{type:'Null'}}"},
    {"simulation_waitForInstantiation", &Simulation::impl_simulation_waitForInstantiation,
     "{description:'Lets a client make sure that the simulation is instantiated and all components are "
     "initialised. Callable at any time: before instantiation the answer comes once the simulation has been "
     "instantiated, afterwards at once.',"
     "args:{" SIMULATION_INSTID_ARG "},"
     "errors:[],"
     "retval:{type:'Null'}}"},
};

const size_t preInstantiationFunctions = 3;

const QuentaFunctionRow<Simulation> resetFunction = {
    "simulation_reset", &Simulation::impl_simulation_reset,
    "{description:'Resets the simulation to the state it had after instantiation. A simulation that needs "
    "simulation time stopped answers E_simulation_running while time progresses. Time is not resumed afterwards: "
    "after the reset the simulation is stopped.',"
    "args:{" SIMULATION_INSTID_ARG ","
    "allowPartialReset:{type:'Boolean', description:'Lets a simulation that cannot reset completely, because some "
    "components do not support reset, perform a partial reset; the client accepts the consequences.', "
    "optional:true, defval:false}},"
    "errors:['E_full_reset_not_supported','E_simulation_running'],"
    "retval:{type:'Null'}}"};

#undef SIMULATION_INSTID_ARG

const char* const simulationLogger = "QuentaInstanceSimulation";

}  // namespace

QuentaInstanceSimulation::QuentaInstanceSimulation(QuentaInstance* instance,
                                                   QuentaConnectionInterface* connectionInterface)
{
    if (instance)
        attachTo(instance);
    connectionInterface_ = connectionInterface;
}

QuentaInstanceSimulation::~QuentaInstanceSimulation() = default;

void QuentaInstanceSimulation::attachTo(QuentaInstance* instance)
{
    if (!instance)
        throw QuentaInternalError("Cannot attach to a nullptr Quenta instance");
    if (instance_)
        throw QuentaInternalError("QuentaInstanceSimulation object already attached to an Quenta instance.");
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, simulationFunctions, simulationLogger);
    for (const auto& function : simulationFunctions)
        askGlobalInstanceFor(*instance, "instance_registerProxyFunction", function.name);
}

void QuentaInstanceSimulation::enterPostInstantiationPhase()
{
    for (size_t i = 0; i < preInstantiationFunctions; ++i)
        askGlobalInstanceFor(*instance_, "instance_unregisterProxyFunction", simulationFunctions[i].name);
    for (size_t i = 0; i < preInstantiationFunctions; ++i)
        instance_->getFunctionDecoder().unregisterFunction(simulationFunctions[i].name);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parameterInfos_.clear();
    }
    instance_->getFunctionDecoder().registerFunction(this, resetFunction, simulationLogger);
    askGlobalInstanceFor(*instance_, "instance_registerProxyFunction", resetFunction.name);
}

void QuentaInstanceSimulation::enableInstantiationParameterInfoCache()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cacheMode_ = CACHE_FILL_ONCE;
    parameterInfos_.clear();
}

void QuentaInstanceSimulation::answer(QuentaReceivedRequest& request)
{
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

void QuentaInstanceSimulation::impl_simulation_getInstantiationParameterInfo(QuentaReceivedRequest& request)
{
    std::string prefix;
    request.getOptionalArg("prefix", prefix);
    {
        QuentaU64JsonWriter::Array list(&request.startOkResponse());
        std::lock_guard<std::mutex> lock(mutex_);
        if (cacheMode_ != CACHE_FILLED) {
            parameterInfos_.clear();
            parameterInfo_(parameterInfos_);
            if (cacheMode_ == CACHE_FILL_ONCE)
                cacheMode_ = CACHE_FILLED;
        }
        for (const ResourceInfo& parameter : parameterInfos_)
            if (isPrefixOfHierarchicalPath(parameter.name, prefix))
                list.element(parameter);
        if (cacheMode_ == CACHE_OFF)
            parameterInfos_.clear();
    }
    answer(request);
}

InstantiationParameterValue QuentaInstanceSimulation::parameterValueOf(const QuentaValue& element)
{
    if (element.getType() != QuentaValueType::Object)
        throw QuentaErrorTypeMismatch("Expected object.");
    size_t words = 0;
    const uint64_t* start = element.getU64JsonDataForObjectOrArray(words);
    QuentaU64JsonReader reader(start, start + words);
    InstantiationParameterValue value;
    PersistPSH<QuentaU64JsonReader, InstantiationParameterValue>::persist(reader, value);
    return value;
}

void QuentaInstanceSimulation::impl_simulation_setInstantiationParameterValues(QuentaReceivedRequest& request)
{
    std::vector<QuentaValue> data;
    request.getArg("data", data);
    // Each element goes to the owner as it is read: a bad one ends the request after
    // those before it have been taken.
    for (const QuentaValue& element : data) {
        const InstantiationParameterValue value = parameterValueOf(element);
        const QuentaErrorCode code = parameterValue_(value);
        if (code != E_ok)
            instance_->getLogger().warning("simulation_setInstantiationParameterValues: value of '%s' refused: %s\n",
                                           value.name.c_str(), quentaErrorCodeCStr(code));
    }
    answerOwnersCode(*instance_, request, E_ok, "");
}

void QuentaInstanceSimulation::impl_simulation_instantiate(QuentaReceivedRequest& request)
{
    InstantiationResult result;
    result.success = true;
    if (instantiate_(result) != E_ok)
        result.success = false;
    PersistPSH<QuentaU64JsonWriter, InstantiationResult>::persist(request.startOkResponse(), result);
    answer(request);
    if (result.success)
        enterPostInstantiationPhase();
}

void QuentaInstanceSimulation::impl_simulation_requestShutdown(QuentaReceivedRequest& request)
{
    answerOwnersCode(*instance_, request, requestShutdown_(), "Failed to request shutdown.");
}

void QuentaInstanceSimulation::impl_simulation_reset(QuentaReceivedRequest& request)
{
    QuentaSimulationResetContext context;
    request.getOptionalArg("allowPartialReset", context.allowPartialReset);
    answerOwnersCode(*instance_, request, reset_(context), "Failed to reset simulation.");
}

}  // namespace r0main
}  // namespace quenta
