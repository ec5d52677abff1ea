// The engine's part in the debug server: its instance "framework.SimulationEngine", the
// process's TCP server (started, stopped, its port printed), the server's log level and
// the protocol's log messages, which become engine messages.

#include <cstdio>
#include <cstdlib>

#include "Framework/Base/KVEnvironmentVariables.h"
#include "Framework/Base/StringUtils.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace zav {

namespace {

const char* const QuentaTraceId = "SimulationEngine";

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
    // The server's own switch decides; only without it does allowing remote clients start one.
    bool present = false;
    bool start = envIsTrue("QUENTA_START_SERVER", present);
    if (!present)
        start = envIsTrue("QUENTA_ALLOW_REMOTE_CONNECTION", present);
    if (start)
        startQuentaServer(std::string());
}

quenta::r0main::QuentaConnectionInterface* SimulationEngine::getQuentaConnectionInterface()
{
    return quentaGlobalInstance_.get();
}

void SimulationEngine::setQuentaServerPortRange(uint16_t first, uint16_t last)
{
    quentaPortRange_ = {first, last};
}

void SimulationEngine::startQuentaServer(const std::string& connectionSpec)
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
        zav_get_curr_report_handler()->report_error("TCP server not started because \"help\" was specified",
                                                    __FILE__, __LINE__, "\n\n%s", request.getErrorMessage().c_str());
        std::exit(1);
    } else {
        zav_get_curr_report_handler()->report_error("Starting Quenta TCP server failed", __FILE__, __LINE__, "%s",
                                                    request.getErrorMessage().c_str());
        return;
    }
    if (print && portKnown) {
        std::fflush(stdout);
        std::printf("Quenta server started listening to port %d\n", int(quentaServerPort_));
        std::fflush(stdout);
    }
    // A server started before the platform is initialised holds the simulation until a
    // client runs it.
    debugEnabled_ = !initialised_;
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
