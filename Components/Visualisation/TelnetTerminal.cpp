#include "Components/Visualisation/TelnetTerminal.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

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

// ---------------------------------------------------------------------------------------
// A client's replies

constexpr uint8_t Iac = 0xFF;
constexpr uint8_t SubnegotiationBegin = 0xFA;
constexpr uint8_t SubnegotiationEnd = 0xF0;
constexpr uint8_t Will = 0xFB;
constexpr uint8_t Dont = 0xFE;
// What one look at the client's bytes takes in; a subnegotiation longer than that is
// taken for data.
constexpr std::size_t LookSize = 512;
// How often a wait for a reply looks whether the terminal is quitting, and how long it
// pauses for the rest of a command that came in part.
constexpr int QuitCheckMilliseconds = 100;
constexpr auto PartPause = std::chrono::milliseconds(1);

// Data: a byte other than IAC, or IAC IAC (a data byte 0xFF).
constexpr long NotCommand = -1;
// The start of a command whose rest has not come yet.
constexpr long Incomplete = -2;

// The length of the telnet command at the start of `bytes`, or NotCommand or Incomplete.
long commandLength(const uint8_t* bytes, std::size_t size)
{
    if (bytes[0] != Iac)
        return NotCommand;
    if (size < 2)
        return Incomplete;
    const uint8_t verb = bytes[1];
    if (verb == Iac)
        return NotCommand;
    if (verb >= Will && verb <= Dont)
        return size < 3 ? Incomplete : 3;
    if (verb != SubnegotiationBegin)
        return 2;
    for (std::size_t at = 2; at + 1 < size; ++at)
        if (bytes[at] == Iac && bytes[++at] == SubnegotiationEnd)
            return long(at + 1);
    return Incomplete;
}

// The offers a client has not answered yet, by option, oldest first.
class ClientReplies
{
public:
    void offered(uint8_t option) { pending.push_back(option); }
    bool answered() const { return pending.empty(); }
    bool heardAny() const { return heard; }
    void heardPart() { heard = true; }
    void forgetPending() { pending.clear(); }
    // A command the client sent: a WILL, WON'T, DO or DON'T answers the oldest offer of
    // its option; any other is taken and answers none.
    void take(const uint8_t* command, long length)
    {
        heard = true;
        if (length != 3 || command[1] < Will || command[1] > Dont)
            return;
        const auto offer = std::find(pending.begin(), pending.end(), command[2]);
        if (offer != pending.end())
            pending.erase(offer);
    }

private:
    std::deque<uint8_t> pending;
    bool heard = false;
};

enum class Look
{
    Answered,  // every offer answered
    Waiting,   // nothing more to take now
    InPart,    // a command has come in part
    Ended,     // data came, or the client left: no more negotiation
};

// Takes the telnet commands at the front of what the client sent, up to the one that
// answers the last offer; data stays in the socket for the terminal.
Look takeReplies(int socket, ClientReplies& replies)
{
    uint8_t seen[LookSize];
    const ssize_t held = ::recv(socket, seen, sizeof seen, MSG_PEEK | MSG_DONTWAIT);
    if (held == 0 || (held < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return Look::Ended;
    std::size_t taken = 0;
    long length = 0;
    while (held > 0 && taken < std::size_t(held) && !replies.answered()) {
        length = commandLength(seen + taken, std::size_t(held) - taken);
        if (length < 0)
            break;
        replies.take(seen + taken, length);
        taken += std::size_t(length);
    }
    if (taken > 0)
        ::recv(socket, seen, taken, MSG_DONTWAIT);
    if (length == NotCommand || (length == Incomplete && held == ssize_t(sizeof seen)))
        return Look::Ended;
    if (replies.answered())
        return Look::Answered;
    if (length != Incomplete)
        return Look::Waiting;
    replies.heardPart();
    return Look::InPart;
}

// Waits for the client to answer the offers made, at most the reply wait; false once the
// negotiation is over: data came, the client left, answered nothing to the first offer,
// or the terminal is quitting.
bool awaitReplies(int socket, ClientReplies& replies, const SocketIO& server)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(TelnetIO::ReplyWaitMilliseconds);
    for (;;) {
        const Look look = takeReplies(socket, replies);
        if (look == Look::Answered)
            return true;
        if (look == Look::Ended || server.quitting())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            replies.forgetPending();
            return replies.heardAny();
        }
        if (look == Look::InPart) {
            std::this_thread::sleep_for(PartPause);
            continue;
        }
        pollfd reply{socket, POLLIN, 0};
        ::poll(&reply, 1, int(std::min<long long>(left, QuitCheckMilliseconds)));
    }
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
    if (negotiate)
        negotiateOptions(socket);
    terminal.setUseCTSFlowControl(true);
}

void TelnetIO::negotiateOptions(int socket)
{
    ClientReplies replies;
    for (const uint8_t(&command)[3] : Negotiation) {
        if (::send(socket, command, sizeof command, MSG_NOSIGNAL) != ssize_t(sizeof command))
            continue;
        replies.offered(command[2]);
        if (!awaitReplies(socket, replies, socketServer))
            return;
    }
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
