#include "Components/Visualisation/TelnetTerminal.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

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

using Clock = std::chrono::steady_clock;

constexpr uint8_t Iac = 0xFF;
// IAC and a byte below the first verb are data, both bytes.
constexpr uint8_t FirstVerb = 0xF0;
constexpr uint8_t SubnegotiationEnd = 0xF0;
constexpr uint8_t SubnegotiationBegin = 0xFA;
constexpr uint8_t Will = 0xFB;
constexpr uint8_t Dont = 0xFE;
// What one look at the client's bytes takes in, and the most a command begun holds back:
// a subnegotiation longer than that is taken for data.
constexpr std::size_t LookSize = SocketIO::EventHandler::HoldLimit;
// How far past a client's first data its answers are looked for: the system telnet fed by
// a script sends its input first and its answers right after it.
constexpr std::size_t ScanSize = 1 << 16;
// How long a wait pauses while a client's data waits unread: the socket reads as ready all
// the while, so only a pause lets its answers come.
constexpr int DataPauseMilliseconds = 10;
// How long a wait pauses while a command has come in part: the socket reads as ready
// all the while, so only a pause lets the rest come.
constexpr int PartPauseMilliseconds = 1;

// What the client's bytes start with, as telnet reads them.
enum class Front
{
    Command,     // a whole command: IAC and a verb, with its option or up to IAC SE
    Data,        // a byte other than IAC, or IAC and a byte that begins no command
    EscapedIac,  // IAC IAC: one data byte 0xFF
    Incomplete,  // a command whose rest has not come yet
};

struct Reading
{
    Front front;
    std::size_t length;  // of a command
};

// The length of a subnegotiation (IAC SB ... IAC SE) at the start of `bytes`, 0 while its
// end has not come. Inside it IAC IAC is one of its bytes.
std::size_t subnegotiationLength(const uint8_t* bytes, std::size_t size)
{
    for (std::size_t at = 2; at + 1 < size; ++at) {
        if (bytes[at] != Iac)
            continue;
        if (bytes[at + 1] == SubnegotiationEnd)
            return at + 2;
        ++at;
    }
    return 0;
}

Reading readFront(const uint8_t* bytes, std::size_t size)
{
    if (bytes[0] != Iac)
        return {Front::Data, 0};
    if (size < 2)
        return {Front::Incomplete, 0};
    const uint8_t verb = bytes[1];
    if (verb == Iac)
        return {Front::EscapedIac, 0};
    if (verb < FirstVerb)
        return {Front::Data, 0};
    if (verb >= Will)
        return size < 3 ? Reading{Front::Incomplete, 0} : Reading{Front::Command, 3};
    if (verb != SubnegotiationBegin)
        return {Front::Command, 2};
    const std::size_t length = subnegotiationLength(bytes, std::min(size, LookSize));
    if (length != 0)
        return {Front::Command, length};
    return size < LookSize ? Reading{Front::Incomplete, 0} : Reading{Front::Data, 0};
}

// The length of the data that leads `bytes` as telnet reads it: a byte, or IAC and the
// byte after it.
std::size_t dataLength(const uint8_t* bytes)
{
    return bytes[0] == Iac ? 2 : 1;
}

// The offers a client has not answered yet, by option, oldest first.
class ClientReplies
{
public:
    void offered(uint8_t option) { pending.push_back(option); }
    bool answered() const { return pending.empty(); }
    // A command the client sent: a WILL, WON'T, DO or DON'T answers the oldest offer of
    // its option; any other is taken and answers none.
    // Whether it answered one.
    bool take(const uint8_t* command, std::size_t length)
    {
        if (length != 3 || command[1] < Will || command[1] > Dont)
            return false;
        const auto offer = std::find(pending.begin(), pending.end(), command[2]);
        if (offer == pending.end())
            return false;
        pending.erase(offer);
        return true;
    }

private:
    std::deque<uint8_t> pending;
};

enum class Look
{
    Answered,     // every offer answered
    Waiting,      // nothing more to take now
    InPart,       // a command has come in part
    DataWaiting,  // data came first, and what follows it is looked through for answers
    Ended,        // a telnet client's data came, or the client left: no more negotiation
};

// One client's negotiation on the listener thread: the offers made, the commands taken
// from the front of what the client sent, until every offer is answered, data comes,
// the client leaves, a newer client waits, the terminal quits or the one reply wait is
// over. Data, and a command begun, stay in the socket for the terminal's filter.
class ClientNegotiation
{
public:
    ClientNegotiation(int socket, const SocketIO& server)
        : socket(socket), server(server),
          deadline(Clock::now() + std::chrono::milliseconds(TelnetIO::ReplyWaitMilliseconds))
    {
    }

    // Sends one offer; false if it did not go out whole.
    bool offer(const uint8_t (&command)[3])
    {
        if (::send(socket, command, sizeof command, MSG_NOSIGNAL) != ssize_t(sizeof command))
            return false;
        replies.offered(command[2]);
        return true;
    }
    // Waits for the client to answer the offers made; false once the negotiation is over.
    bool awaitReplies();
    TelnetIO::Peer peer() const { return kind; }

private:
    Look takeReplies();
    // Looks through what follows the client's first data for answers, from where the last
    // look stopped; a client that answers there is a telnet client.
    void scanAfterData(const uint8_t* bytes, std::size_t size);
    // At the end of the wait: a client that answered nothing is a plain one. Of a plain
    // client's IAC IAC that comes first the first goes, so that the terminal reads one 0xFF.
    void decide();
    // A command the client began and cannot finish goes with it, never to the terminal.
    void dropPart()
    {
        uint8_t part[LookSize];
        ::recv(socket, part, partLength, MSG_DONTWAIT);
    }

    int socket;
    const SocketIO& server;
    const Clock::time_point deadline;
    ClientReplies replies;
    std::size_t partLength = 0;
    TelnetIO::Peer kind = TelnetIO::Peer::Undecided;
    // The client's first data has come; nothing is taken from the socket after it.
    bool dataFirst = false;
    // How much of what follows the unread front was looked through.
    std::size_t scanned = 0;
    std::vector<uint8_t> seen = std::vector<uint8_t>(ScanSize);
};

Look ClientNegotiation::takeReplies()
{
    const ssize_t held = ::recv(socket, seen.data(), seen.size(), MSG_PEEK | MSG_DONTWAIT);
    if (held == 0 || (held < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return Look::Ended;
    const std::size_t size = held > 0 ? std::size_t(held) : 0;
    std::size_t taken = 0;
    Reading reading{Front::Command, 0};
    while (!dataFirst && taken < size && !replies.answered()) {
        reading = readFront(seen.data() + taken, std::min(size - taken, LookSize));
        if (reading.front != Front::Command)
            break;
        replies.take(seen.data() + taken, reading.length);
        taken += reading.length;
        kind = TelnetIO::Peer::Telnet;
    }
    if (taken > 0)
        ::recv(socket, seen.data(), taken, MSG_DONTWAIT);
    if (!dataFirst && (reading.front == Front::Data || reading.front == Front::EscapedIac)) {
        // A telnet client's data ends the negotiation: the filter reads it as telnet.
        if (kind == TelnetIO::Peer::Telnet)
            return Look::Ended;
        dataFirst = true;
        scanned = 0;
    }
    if (dataFirst)
        scanAfterData(seen.data() + taken, size - taken);
    partLength = !dataFirst && reading.front == Front::Incomplete ? size - taken : 0;
    if (replies.answered())
        return Look::Answered;
    if (dataFirst)
        return Look::DataWaiting;
    return reading.front == Front::Incomplete ? Look::InPart : Look::Waiting;
}

void ClientNegotiation::scanAfterData(const uint8_t* bytes, std::size_t size)
{
    while (scanned < size && !replies.answered()) {
        const Reading reading = readFront(bytes + scanned, std::min(size - scanned, LookSize));
        if (reading.front == Front::Incomplete)
            return;
        if (reading.front == Front::Command) {
            if (replies.take(bytes + scanned, reading.length))
                kind = TelnetIO::Peer::Telnet;
            scanned += reading.length;
        } else {
            scanned += reading.front == Front::EscapedIac ? 2 : dataLength(bytes + scanned);
        }
    }
}

void ClientNegotiation::decide()
{
    if (kind != TelnetIO::Peer::Undecided)
        return;
    kind = TelnetIO::Peer::Plain;
    uint8_t front[2];
    if (dataFirst && ::recv(socket, front, sizeof front, MSG_PEEK | MSG_DONTWAIT) == 2 && front[0] == Iac &&
        front[1] == Iac)
        ::recv(socket, front, 1, MSG_DONTWAIT);
}

bool ClientNegotiation::awaitReplies()
{
    // The client left, a newer client waits or the terminal quits; the look after it sees
    // all the client sent before.
    bool over = false;
    for (;;) {
        const Look look = takeReplies();
        if (look == Look::Ended)
            return false;
        if (over) {
            dropPart();
            // A client that sent data and no answer is done answering.
            if (dataFirst)
                decide();
            return false;
        }
        if (look == Look::Answered)
            return true;
        // Past the wait a client that answered nothing is a plain one: a command it began is
        // data, and the terminal takes it, and all after it, as the client sent it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            decide();
            return false;
        }
        // The listening socket reads as ready when a newer client waits, which takes over
        // at once, and when the terminal quits.
        const bool paused = look == Look::InPart || look == Look::DataWaiting;
        const int pause = look == Look::InPart ? PartPauseMilliseconds : DataPauseMilliseconds;
        pollfd watched[2] = {{socket, short(POLLRDHUP | (paused ? 0 : POLLIN)), 0},
                             {server.listeningSocket(), POLLIN, 0}};
        ::poll(watched, 2, paused ? std::min(pause, int(left)) : int(left));
        over = watched[1].revents != 0 || (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 ||
               server.quitting();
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
    partLength = 0;
    afterCr = false;
    // Before the offers: the guest's output waits in the ring through their reply wait,
    // held back by CTS once the ring is full, never dropped while a client is there.
    terminal.setUseCTSFlowControl(true);
    peer = negotiate ? negotiateOptions(socket) : Peer::Plain;
}

TelnetIO::Peer TelnetIO::negotiateOptions(int socket)
{
    ClientNegotiation negotiation(socket, socketServer);
    for (const uint8_t(&command)[3] : Negotiation)
        if (negotiation.offer(command) && !negotiation.awaitReplies())
            break;
    return negotiation.peer();
}

uint32_t TelnetIO::RxFilter(uint8_t* data, uint32_t length)
{
    if (peer == Peer::Plain)
        return length;
    const uint32_t size = joinPart(data, length);
    if (peer == Peer::Undecided) {
        const Front front = readFront(data, size).front;
        if (front == Front::Command)
            peer = Peer::Telnet;
        if (front == Front::Data || front == Front::EscapedIac) {
            peer = Peer::Plain;
            // As in the negotiation, a plain client's IAC IAC that comes first is one 0xFF.
            const uint32_t dropped = front == Front::EscapedIac ? 1 : 0;
            std::memmove(data, data + dropped, size - dropped);
            return size - dropped;
        }
    }
    return readTelnet(data, size);
}

uint32_t TelnetIO::joinPart(uint8_t* data, uint32_t length)
{
    std::memmove(data + partLength, data, length);
    std::memcpy(data, part, partLength);
    const uint32_t size = partLength + length;
    partLength = 0;
    return size;
}

uint32_t TelnetIO::readTelnet(uint8_t* data, uint32_t size)
{
    uint32_t read = 0;
    uint32_t kept = 0;
    while (read < size) {
        const Reading reading = readFront(data + read, size - read);
        if (reading.front == Front::Command) {
            read += uint32_t(reading.length);
        } else if (reading.front == Front::EscapedIac) {
            keepData(data, kept, Iac);
            read += 2;
        } else if (reading.front == Front::Data) {
            for (std::size_t n = dataLength(data + read); n > 0; --n)
                keepData(data, kept, data[read++]);
        } else {
            // Shorter than a look, so it fits; the next chunk brings the rest.
            partLength = size - read;
            std::memcpy(part, data + read, partLength);
            read = size;
        }
    }
    return kept;
}

void TelnetIO::keepData(uint8_t* data, uint32_t& kept, uint8_t byte)
{
    // A telnet client sends a bare CR as CR NUL.
    if (!(afterCr && byte == 0))
        data[kept++] = byte;
    afterCr = byte == '\r';
}

int TelnetIO::TxDoubled() const
{
    return peer == Peer::Telnet ? Iac : -1;
}

int TelnetIO::TxHeld() const
{
    return peer == Peer::Undecided ? Iac : -1;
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
