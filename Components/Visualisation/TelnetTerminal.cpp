#include "Components/Visualisation/TelnetTerminal.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "Components/Visualisation/TerminalCommand.h"
#include "Framework/Base/Reporting.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"

namespace {

constexpr const char* TargetName = "TelnetTerminal";
constexpr uint32_t PortRegisterId = 1;

std::string releaseVersion()
{
    return std::to_string(cp::release_version[0]) + "." + std::to_string(cp::release_version[1]) + "." +
           std::to_string(cp::release_version[2]);
}

const vadedi::VESKParameterInfo_t Parameters[] = {
    {1, "mode", vadedi::VESK_PARAM_STRING, "Terminal initialisation mode", 0, 0, 0, 0, "telnet"},
    {1, "start_telnet", vadedi::VESK_PARAM_BOOL, "Start telnet if nothing connected", 0, 0, 1, 1, ""},
    {1, "start_port", vadedi::VESK_PARAM_INT, "Telnet TCP Port Number", 0, 0, 0xFFFFFFFF, 5000, ""},
    {1, "quiet", vadedi::VESK_PARAM_BOOL, "Avoid output on stdout/stderr", 0, 0, 0xFFFFFFFF, 0, ""},
    {1, "terminal_command", vadedi::VESK_PARAM_STRING,
     "Commandline to launch a terminal application and connect to the opened TCP port. Keywords %port and %title "
     "will be replaced with the opened port number and component name respectively. An empty string (default "
     "behaviour) will launch xterm (Linux) or telnet.exe (Windows)",
     0, 0, 0xFFFFFFFF, 0, ""},
};

const vadedi::VESKTargetInfo_t& target()
{
    static const std::string version = releaseVersion();
    static const vadedi::VESKTargetInfo_t info(0, TargetName, "", version.c_str(), "Telnet terminal interface",
                                               "Target", sizeof Parameters / sizeof Parameters[0], false, 0, "", 0,
                                               "", false);
    return info;
}

// The table's default of a parameter, so that a value not given keeps it.
const vadedi::VESKParameterInfo_t& defaultOf(const char* name)
{
    for (const vadedi::VESKParameterInfo_t& info : Parameters)
        if (std::string(name) == info.name)
            return info;
    return Parameters[0];
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Telnet negotiation

constexpr uint8_t TelnetIO::Negotiation[5][3];

TelnetIO::TelnetIO(SocketIO& socketServer, RawTerminal& terminal) : socketServer(socketServer), terminal(terminal)
{
}

TelnetIO::~TelnetIO()
{
    socketServer.SetUpper(nullptr);
}

void TelnetIO::Connected(int socket)
{
    for (const uint8_t(&command)[3] : Negotiation) {
        if (!negotiate)
            break;
        if (::send(socket, command, sizeof command, MSG_NOSIGNAL) != ssize_t(sizeof command))
            continue;
        pollfd reply{socket, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&reply, 1, ReplyWaitMilliseconds);
        while (ready < 0 && errno == EINTR);
        if (ready != 0) {
            uint8_t discarded[3];
            ::recv(socket, discarded, sizeof discarded, MSG_DONTWAIT);
        }
    }
    terminal.setUseCTSFlowControl(true);
}

// ---------------------------------------------------------------------------------------
// Debug target

TelnetTerminal_VESK::TelnetTerminal_VESK(TelnetTerminal* terminal, const std::string& name,
                                         fab::SimulationContext* context)
    : pl::VESKInterface(name, context), terminal(terminal)
{
    vadedi::AssignString(features.targetName, TargetName, sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, target().version, sizeof features.targetVersion);
    startGroup("Default", ReadDelegate(this, &TelnetTerminal_VESK::readTCPReg),
               WriteDelegate(this, &TelnetTerminal_VESK::writeTCPReg), false);
    addReg("Port", PortRegisterId, 16, "Telnet TCP Port Number", vadedi::VESK_REG_READ_ONLY, false,
           vadedi::VESK_REGTYPE_HEX, int32_t(0xFFFFFFFF));
}

vadedi::VESKReturn_t TelnetTerminal_VESK::readTCPReg(uint32_t, uint8_t* out, bool)
{
    const uint16_t port = terminal->GetPort();
    out[0] = uint8_t(port);
    out[1] = uint8_t(port >> 8);
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t TelnetTerminal_VESK::writeTCPReg(uint32_t, const uint8_t*, bool)
{
    return vadedi::VESK_STATUS_ArgNotSupported;
}

// ---------------------------------------------------------------------------------------
// Terminal

TelnetTerminal::TelnetTerminal(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : RawTerminal(name, context), telnetIO(std::make_unique<TelnetIO>(server(), *this))
{
    server().SetUpper(telnetIO.get());
    readParameters(params);
    StartListenerThread();
    addDebugTarget();
}

TelnetTerminal::~TelnetTerminal()
{
    // No handler call may be running when the handler goes.
    StopListenerThread();
    telnetIO.reset();
    removeVESK("");
}

void TelnetTerminal::readParameters(const fab::Params& params)
{
    const std::string mode = params.getWithDefault<std::string>("mode", defaultOf("mode").defaultString);
    telnetMode = mode == "telnet";
    server().SetPort(uint16_t(params.getWithDefault<unsigned long>("start_port", defaultOf("start_port").defaultValue)));
    terminalCommand = params.getWithDefault<std::string>("terminal_command", "");
    setQuiet(params.getWithDefault<bool>("quiet", defaultOf("quiet").defaultValue != 0));
    telnetIO->setNegotiate(telnetMode);
    startTelnet = params.getWithDefault<bool>("start_telnet", defaultOf("start_telnet").defaultValue != 0);
    if (startTelnet)
        setUseCTSFlowControl(true);
}

void TelnetTerminal::addDebugTarget()
{
    vesk = std::make_unique<TelnetTerminal_VESK>(this, getName(), simulationContext);
    addVESK("", vesk.get());
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
}

void TelnetTerminal::writeData(uint16_t data)
{
    if (!telnetStarted)
        StartTelnet();
    RawTerminal::writeData(data);
}

uint16_t TelnetTerminal::readData()
{
    if (!telnetStarted)
        StartTelnet();
    return RawTerminal::readData();
}

void TelnetTerminal::StartTelnet()
{
    telnetStarted = true;
    if (server().IsConnected() || !startTelnet)
        return;
    std::string error;
    const std::vector<std::string> arguments =
        terminal_command::programArguments(terminalCommand, getName(), GetPort(), error);
    const pid_t child = arguments.empty() ? -1 : terminal_command::start(arguments, error);
    // The run goes on without the window, so this is a warning; quiet does not hide it.
    if (child > 0)
        server().watchChild(child);
    else if (arguments.empty())
        fab::report(fab::ReportSeverity::Warning, getName().c_str(),
                    "cannot start a terminal program: terminal_command \"%s\" is no command line: %s",
                    terminalCommand.c_str(), error.c_str());
    else
        fab::report(fab::ReportSeverity::Warning, getName().c_str(),
                    "cannot start the terminal program \"%s\": %s; install it, name another in this terminal's "
                    "terminal_command parameter, or connect to port %u yourself",
                    arguments.front().c_str(), error.c_str(), unsigned(GetPort()));
}

void TelnetTerminal::setParameter(const std::string& name, const std::string& value)
{
    if (name == "mode")
        NegotiateTelnet(value == "telnet");
}

// ---------------------------------------------------------------------------------------
// Factory

TelnetTerminal_Factory::TelnetTerminal_Factory() : fab::PLComponentFactory(fab::componentTargetInfo(target(), Parameters))
{
}

fab::ComponentBase* TelnetTerminal_Factory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                        const fab::Params& params)
{
    return new TelnetTerminal(name, context, params);
}

fab::ComponentFactory* TelnetTerminal_GetFactory()
{
    return new TelnetTerminal_Factory;
}

fab::ComponentBase* TelnetTerminal_ComponentFactory(const char* name, fab::SimulationContext* context,
                                                    const fab::Params& params)
{
    return new TelnetTerminal(name, context, params);
}
