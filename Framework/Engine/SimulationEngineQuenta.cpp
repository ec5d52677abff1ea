// The engine's part in the debug server: its instance "framework.SimulationEngine" with
// the simulation-time, simulation, resource and checkpoint facets and the delegates that
// serve them, the process's TCP server (started, stopped, its port printed), the
// server's log level and the protocol's log messages, which become engine messages.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Files/ListingFile.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/Instance/QuentaInstanceBuilder.h"

namespace zav {

namespace {

const char* const QuentaTraceId = "SimulationEngine";

using namespace quenta::r0main;

// The two diagnostic registers of the group "Simulation".
const char* const SimulationThreadRegister = "ThreadIdSimulation";
const char* const ReaderThreadRegister = "ThreadIdResourceRd";

std::string threadIdText(std::thread::id id)
{
    std::ostringstream text;
    text << id;
    return text.str();
}

// The single 64-bit number a U64 array or a byte array of whole words holds: E_ok with
// it, E_data_size_error for more than one, E_type_mismatch for any other kind.
QuentaErrorCode singleWordOf(const QuentaValue& value, uint64_t& word)
{
    std::vector<uint64_t> words;
    if (value.getType() == QuentaValueType::U64Array)
        words = value.getVectorU64();
    else if (value.getType() == QuentaValueType::ByteArray && value.getVectorU8(SIZE_MAX).size() % 8 == 0)
        words = value.getAsVectorU64();
    else
        return E_type_mismatch;
    if (words.size() != 1)
        return E_data_size_error;
    word = words[0];
    return E_ok;
}

// The variable's value read by `string2bool`; false when absent or not a boolean word.
bool envIsTrue(const char* name, bool& present)
{
    std::string value;
    present = fab::get_env_as_string(name, value, true);
    bool error = false;
    return present && string2bool(value, &error) && !error;
}

}  // namespace

void SimulationEngine::initializeQuenta()
{
    quentaGlobalInstance_->setQuentaProxyInterface(this);
    quentaGlobalInstance_->setLogMessageHandler(
        [this](const std::string& text, const std::string& severity) { return logQuentaMessage(text, severity); });
    quentaInstance_.reset(new quenta::r0main::QuentaInstance(quentaGlobalInstance_.get(), "framework.SimulationEngine",
                                                             quenta::r0main::QuentaInstance::DEFAULT_FLAGS));
    quentaInstance_->properties()["componentName"] = quenta::r0main::QuentaValue("zav::SimulationEngine");
    initQuentaFacets();
    initQuentaResources();
    // The server's own switch decides; only without it does allowing remote clients start one.
    bool present = false;
    bool start = envIsTrue("QUENTA_START_SERVER", present);
    if (!present)
        start = envIsTrue("QUENTA_ALLOW_REMOTE_CONNECTION", present);
    if (start)
        startQuentaServer(std::string());
    initQuentaCheckpointInterface();
}

void SimulationEngine::initQuentaFacets()
{
    QuentaInstanceEvent* events = quentaInstance_->getBuilder()->getQuentaInstanceEvent();
    quentaSimulationTime_.reset(new QuentaInstanceSimulationTime(quentaInstance_.get(), nullptr));
    quentaSimulationTime_->setEventHandler(events);
    quentaSimulationTime_->registerSimTimeEventsOnGlobalInstance();
    using Time = QuentaInstanceSimulationTime;
    quentaSimulationTime_->setSimTimeRunDelegate(Time::RunDelegate::bind(this, &SimulationEngine::quentaSimTimeRun));
    quentaSimulationTime_->setSimTimeStopDelegate(Time::StopDelegate::bind(this, &SimulationEngine::quentaSimTimeStop));
    quentaSimulationTime_->setSimTimeGetDelegate(Time::GetDelegate::bind(this, &SimulationEngine::quentaSimTimeGet));

    quentaSimulationFacet_.reset(new QuentaInstanceSimulation(quentaInstance_.get(), quentaGlobalInstance_.get()));
    quentaSimulationFacet_->setEventHandler(events);
    quentaSimulationFacet_->registerSimEventsOnGlobalInstance();
    using Simulation = QuentaInstanceSimulation;
    quentaSimulationFacet_->setSimResetDelegate(
        Simulation::ResetDelegate::bind(this, &SimulationEngine::quentaSimReset));
    quentaSimulationFacet_->setSimRequestShutdownDelegate(
        Simulation::RequestShutdownDelegate::bind(this, &SimulationEngine::quentaSimRequestShutdown));
    quentaSimulationFacet_->setSimGetInstantiationParameterInfoDelegate(
        Simulation::ParameterInfoDelegate::bind(this, &SimulationEngine::quentaGetParameterInfo));
    quentaSimulationFacet_->setSimSetInstantiationParameterValueDelegate(
        Simulation::ParameterValueDelegate::bind(this, &SimulationEngine::quentaSetParameterValue));
    quentaSimulationFacet_->enableInstantiationParameterInfoCache();
    setQuentaSimulation(quentaSimulationFacet_.get());
}

void SimulationEngine::initQuentaResources()
{
    QuentaInstanceBuilder* builder = quentaInstance_->getBuilder();
    builder->setDefaultReadDelegate(
        QuentaInstanceResource::ReadDelegate::bind(this, &SimulationEngine::quentaResourceRead));
    builder->setDefaultWriteDelegate(
        QuentaInstanceResource::WriteDelegate::bind(this, &SimulationEngine::quentaResourceWrite));
    builder->beginResourceGroup("Simulation", "Internal state of the simulation engine. This is mainly for debugging "
                                              "purposes and the interface may change any time.");
    builder->addStringRegister(SimulationThreadRegister,
                               "Thread id (as in std::this_thread::get_id() of the simulation thread.")
        .getResource()
        .info.rwMode = "r";
    builder->addStringRegister(ReaderThreadRegister,
                               "Thread id (as in std::this_thread::get_id() of the thread which read this register. "
                               "This should be identical to ThreadIdSimulation.")
        .getResource()
        .info.rwMode = "r";
}

void SimulationEngine::initQuentaCheckpointInterface()
{
    if (!checkpoint_)
        return;
    QuentaInstanceCheckpoint* facet = quentaInstance_->getBuilder()->initQuentaInstanceCheckpoint();
    facet->setCheckpointSaveDelegate(
        QuentaInstanceCheckpoint::CheckpointDelegate::bind(this, &SimulationEngine::saveQuentaCheckpoint));
    facet->setCheckpointRestoreDelegate(
        QuentaInstanceCheckpoint::CheckpointDelegate::bind(this, &SimulationEngine::restoreQuentaCheckpoint));
}

uint64_t SimulationEngine::quentaTicks() const
{
    return scheduler_ ? scheduler_->getCurrentSimulatedTime(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr))
                      : 0;
}

uint64_t SimulationEngine::quentaTickHz() const
{
    const double resolution = scheduler_ ? scheduler_->getSimulatedTimeResolution() : 0;
    return resolution > 0 ? static_cast<uint64_t>(std::llround(1 / resolution)) : 0;
}

QuentaErrorCode SimulationEngine::quentaSimTimeRun()
{
    if (simcontrol_)
        simcontrol_->run();
    return E_ok;
}

QuentaErrorCode SimulationEngine::quentaSimTimeStop()
{
    if (simcontrol_)
        simcontrol_->stop();
    return E_ok;
}

QuentaErrorCode SimulationEngine::quentaSimTimeGet(uint64_t& ticks, uint64_t& tickHz, bool& running)
{
    ticks = quentaTicks();
    tickHz = quentaTickHz();
    running = isRunning();
    return E_ok;
}

QuentaErrorCode SimulationEngine::quentaSimRequestShutdown()
{
    shutdown();
    return E_ok;
}

QuentaErrorCode SimulationEngine::quentaSimReset(const QuentaSimulationResetContext& context)
{
    if (!context.allowPartialReset && !singleSubsystem_)
        return E_full_reset_not_supported;
    if (isRunning())
        return E_simulation_running;
    doReset();
    return E_ok;
}

QuentaErrorCode SimulationEngine::quentaGetParameterInfo(std::vector<ResourceInfo>& parameters)
{
    const std::vector<vadedi::VESKParameterInfo_t> infos = getParameterInfos();
    parameters.assign(infos.size(), ResourceInfo());
    for (size_t i = 0; i < infos.size(); ++i) {
        const vadedi::VESKParameterInfo_t& info = infos[i];
        ResourceInfo& parameter = parameters[i];
        parameter.rscId = 0;
        parameter.name = info.name;
        parameter.description = info.description;
        if (info.dataType == vadedi::VESK_PARAM_INVALID || int32_t(info.dataType) == -1) {
            zav_get_curr_report_handler()->report_warning("parameter error", __FILE__, __LINE__,
                                                          "\"%s\" has invalid parameter type", info.name);
            continue;
        }
        if (info.dataType > vadedi::VESK_PARAM_INT)
            continue;
        parameter.isParameter = true;
        ParameterInfo& values = parameter.parameterInfo;
        if (info.dataType == vadedi::VESK_PARAM_STRING) {
            parameter.type = "string";
            values.defaultString = info.defaultString;
            continue;
        }
        parameter.type = "numeric";
        parameter.bitWidth = info.dataType == vadedi::VESK_PARAM_BOOL ? 1 : 64;
        if (info.dataType == vadedi::VESK_PARAM_BOOL)
            parameter.enums = {{QuentaValue(uint64_t(0)), "false", ""}, {QuentaValue(uint64_t(1)), "true", ""}};
        values.defaultData = {uint64_t(info.defaultValue)};
        values.min = {uint64_t(info.minValue)};
        values.max = {uint64_t(info.maxValue)};
    }
    return E_ok;
}

QuentaErrorCode SimulationEngine::quentaSetParameterValue(const InstantiationParameterValue& value)
{
    if (value.value.getType() == QuentaValueType::String) {
        setParameter(value.name, value.value.getString());
        return E_ok;
    }
    uint64_t word = 0;
    const QuentaErrorCode code = singleWordOf(value.value, word);
    if (code == E_ok)
        setParameter(value.name, std::to_string(word));
    return code;
}

QuentaErrorCode SimulationEngine::quentaResourceRead(const ResourceInfo& resource, ResourceReadResult& result)
{
    if (resource.name == SimulationThreadRegister)
        result.strings.push_back(threadIdText(simulationThread_));
    else if (resource.name == ReaderThreadRegister)
        result.strings.push_back(threadIdText(std::this_thread::get_id()));
    else
        return E_unknown_resource_id;
    return E_ok;
}

QuentaErrorCode SimulationEngine::quentaResourceWrite(const ResourceInfo& resource, const ResourceWriteValue&)
{
    if (resource.name == SimulationThreadRegister || resource.name == ReaderThreadRegister)
        return E_error_writing_read_only_resource;
    return E_unknown_resource_id;
}

quenta::r0main::QuentaConnectionInterface* SimulationEngine::getQuentaConnectionInterface()
{
    return quentaGlobalInstance_.get();
}

void SimulationEngine::setQuentaServerPortRange(uint16_t first, uint16_t last)
{
    quentaPortRange_ = {first, last};
}

bool SimulationEngine::startQuentaServer(const std::string& connectionSpec)
{
    using namespace quenta::r0main;
    ZAV_ENGINE_TRACE(QuentaTraceId, "startQuentaServer(%s)", connectionSpec.c_str());
    std::string printSetting;
    const bool print = fab::get_env_as_string("QUENTA_PRINT_PORT_NUMBER", printSetting, true) &&
                       std::strtoull(printSetting.c_str(), nullptr, 0) != 0;
    QuentaRequest request;
    request.initRequest(std::string("tcpServer_start"), 0);
    if (connectionSpec.empty()) {
        request.getOpenRequest()->member("minPort", uint64_t(quentaPortRange_.first));
        request.getOpenRequest()->member("maxPort", uint64_t(quentaPortRange_.second));
    } else {
        request.getOpenRequest()->member("connectionSpec", connectionSpec);
    }
    const QuentaErrorCode code = quentaInstance_->getNonThrowingAdapter().call(request);
    bool portKnown = true;
    if (code == E_ok) {
        uint64_t port = 0;
        if (connectionSpec.empty()) {
            request.getResult().persist(port);
        } else {
            QuentaU64JsonReader::Object result = request.getResult().openObject();
            result.memberOptional("port", port);
        }
        quentaServerPort_ = static_cast<uint16_t>(port);
    } else if (code == E_server_already_running) {
        if (print) {
            const QuentaErrorCode portCode = quentaInstance_->getNonThrowingAdapter().tcpServer_getPort(quentaServerPort_);
            portKnown = portCode == E_ok;
            if (!portKnown)
                zav_get_curr_report_handler()->report_error("Quenta tcpServer_getPort() failed", __FILE__, __LINE__,
                                                            "%s", quentaErrorCodeString(portCode).c_str());
        }
    } else if (code == E_help_message) {
        // Asked for, as --help is: the connection types listed, and the run ends there, as
        // a listing ends where standard output does not take it.
        fab::endListingWhenItsReaderGoes();
        const std::string failure = fab::writeListingToStandardOutput(request.getErrorMessage());
        if (failure.empty())
            std::exit(0);
        fab::printMessage(STDERR_FILENO,
                          "%s: --quenta-connect: cannot write the connection types to standard output: %s\n",
                          program_invocation_short_name, failure.c_str());
        std::exit(1);
    } else {
        zav_get_curr_report_handler()->report_error("Starting Quenta TCP server failed", __FILE__, __LINE__, "%s",
                                                    request.getErrorMessage().c_str());
        return false;
    }
    if (print && portKnown) {
        fab::printMessage(STDOUT_FILENO, "Quenta server started listening to port %d\n", int(quentaServerPort_));
    }
    // A server started before the platform is initialised holds the simulation until a
    // client runs it.
    debugEnabled_ = !initialised_;
    return true;
}

void SimulationEngine::stopQuentaServer()
{
    using namespace quenta::r0main;
    ZAV_ENGINE_TRACE(QuentaTraceId, "stopQuentaServer()");
    QuentaRequest request;
    request.initRequest(std::string("tcpServer_stop"), 0);
    const QuentaErrorCode code = quentaInstance_->getNonThrowingAdapter().call(request);
    if (code != E_ok && code != E_server_not_running)
        zav_get_curr_report_handler()->report_error("stop Quenta TCP server failed", __FILE__, __LINE__, "%s",
                                                    quentaErrorCodeString(code).c_str());
}

void SimulationEngine::printPortNumber(bool enable)
{
    ZAV_ENGINE_TRACE(QuentaTraceId, "printPortNumber(%s)", enable ? "true" : "false");
    if (!enable)
        return;
    fab::set_env_non_empty_value("SERVER_VESK_PRINT_PORT", "1");
    fab::set_env_non_empty_value("QUENTA_PRINT_PORT_NUMBER", "1");
}

void SimulationEngine::enableQuentaLog(unsigned level)
{
    ZAV_ENGINE_TRACE(QuentaTraceId, "enableQuentaLog(%u)", level);
    quentaGlobalInstance_->setLogLevel(level);
    const std::string verbosity = std::to_string(level == 0 ? 0 : level - 1);
    fab::set_env_non_empty_value("QUENTA_TCP_SERVER_VERBOSE", verbosity.c_str());
    fab::set_env_non_empty_value("QUENTA_TCP_CLIENT_VERBOSE", verbosity.c_str());
}

quenta::r0main::QuentaErrorCode SimulationEngine::logQuentaMessage(const std::string& text,
                                                                   const std::string& severity)
{
    static const std::pair<const char*, int> levels[] = {
        {"DEBUG", 2}, {"INFO", 1}, {"WARNING", 0}, {"ERROR", -1}, {"FATAL_ERROR", -2},
    };
    for (const auto& level : levels) {
        if (severity == level.first) {
            message(text, level.second);
            return quenta::r0main::E_ok;
        }
    }
    return quenta::r0main::E_unsupported_argument_value;
}

}  // namespace zav
