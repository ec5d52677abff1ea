// The telnet terminal with real TCP clients on loopback, the real telnet client in a
// pseudo-terminal, and the real UART on its serial-data port, on the test scheduler.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Components/Visualisation/TelnetTerminal.h"
#include "Components/Visualisation/TerminalCommand.h"
#include "Framework/Components/Core/FABParams.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "support/TelnetClient.h"

namespace {

using namespace std::chrono_literals;
using halvane_test::BuiltComponent;
using IoT_Halvane_2400_NMS::Component__XELTO_Uart;
using IoT_Halvane_2400_NMS::XELTO_Uart_GetFactory;

constexpr uint32_t UARTDR = 0x000;
constexpr uint32_t UARTFR = 0x018;
constexpr uint32_t RXFE = 0x10;  // in UARTFR: nothing received
const std::string NegotiationBytes("\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x01", 15);
constexpr const char* LostDataWarning =
    "Warning: host_terminal_0: lost data because CTS flow control was disabled (now enabling CTS flow control)\n";

fab::Params paramsOf(std::initializer_list<std::pair<const char*, std::string>> values)
{
    fab::Params params;
    for (const auto& value : values)
        fab::Params::ParamRef(params, value.first) = value.second;
    return params;
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5000ms)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

long long millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A TCP client on 127.0.0.1.
class Client
{
public:
    explicit Client(uint16_t port, int receiveBuffer = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Up to `count` bytes, waiting at most `limit` for them; stops early at end of stream.
    std::string read(size_t count, std::chrono::milliseconds limit = 5000ms)
    {
        std::string data;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (data.size() < count && !ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<long>(left.count(), 0))) <= 0) {
                if (left.count() <= 0)
                    break;
                continue;
            }
            char chunk[8192];
            const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, count - data.size()), 0);
            if (got <= 0)
                ended = true;
            else
                data.append(chunk, size_t(got));
        }
        return data;
    }
    // What arrives until the stream ends or nothing came for `quiet`.
    std::string drain(std::chrono::milliseconds quiet = 300ms)
    {
        std::string data;
        for (;;) {
            const std::string more = read(1 << 20, quiet);
            if (more.empty())
                return data;
            data += more;
        }
    }
    void send(const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // Reads the negotiation, refusing each option as it is offered (WON'T for a DO, DON'T
    // for a WILL), as a telnet client that takes none of them does.
    std::string negotiate()
    {
        std::string received;
        for (int i = 0; i < 5; ++i) {
            const std::string command = read(3);
            received += command;
            if (command.size() == 3)
                send(std::string{'\xFF', command[1] == '\xFD' ? '\xFC' : '\xFE', command[2]});
        }
        return received;
    }

    int fd = -1;
    bool connected = false;
    bool ended = false;
};

// The guest's bytes as a telnet client receives them: each 0xFF doubled.
std::string withIacDoubled(const std::string& bytes)
{
    std::string doubled;
    for (const char c : bytes) {
        doubled += c;
        if (c == '\xFF')
            doubled += c;
    }
    return doubled;
}

uint16_t portOf(int socket, int (*name)(int, sockaddr*, socklen_t*))
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (name(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

// The terminal's end of a client's connection, among this process's descriptors; -1 if none.
int terminalEndOf(const Client& client, uint16_t terminalPort)
{
    const uint16_t clientPort = portOf(client.fd, ::getsockname);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (portOf(fd, ::getsockname) == terminalPort && portOf(fd, ::getpeername) == clientPort)
            return fd;
    }
    return -1;
}

bool writable(int socket)
{
    pollfd p{socket, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

// A telnet terminal built by its factory and initialised as a generated parent does it:
// only the control behaviours it binds are called.
struct Terminal
{
    explicit Terminal(const fab::Params& params, const std::string& name = "host_terminal_0")
    {
        fab::ComponentFactory* factory = TelnetTerminal_GetFactory();
        terminal.reset(static_cast<TelnetTerminal*>(factory->instantiate("top.host:" + name, scheduler.context(), params)));
        factory->dereference();
        control >> terminal->findPort("$control");
        EXPECT_TRUE(control.configure.empty() && control.reset.empty());
        control.init();
    }
    ~Terminal() { control.terminate(); }
    uint16_t port()
    {
        EXPECT_TRUE(eventually([&] { return terminal->GetPort() != 0; })) << "never bound";
        return terminal->GetPort();
    }
    void write(const std::string& text)
    {
        for (const char c : text)
            terminal->writeData(uint8_t(c));
    }

    halvane_test::TestScheduler scheduler;
    std::unique_ptr<TelnetTerminal> terminal;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 control;
};

fab::Params rawParams(std::initializer_list<std::pair<const char*, std::string>> more = {})
{
    fab::Params params = paramsOf({{"start_port", "0"}, {"start_telnet", "false"}, {"mode", "raw"}});
    for (const auto& value : more)
        fab::Params::ParamRef(params, value.first) = value.second;
    return params;
}

fab::Params telnetParams()
{
    return paramsOf({{"start_port", "0"}, {"start_telnet", "false"}});
}

// The real UART with its serial port on the terminal's, on the terminal's scheduler.
struct UartOnTerminal : Terminal
{
    explicit UartOnTerminal(const fab::Params& params)
        : Terminal(params), uart(XELTO_Uart_GetFactory, scheduler, "uart0", paramsOf({{"uart_enable", "true"}}))
    {
        uart->findPort("serial_out").connectTo(terminal->findPort("serial"), fab::EdgeLabelPtr());
        clock.feed(uart->findPort("clk_in_ref"));
        uart.start();
    }
    void send(const std::string& text)
    {
        for (const char c : text)
            bus.write32(UARTDR, uint8_t(c));
    }
    // The bytes the UART receives until `count` arrived or the time is up.
    std::string receive(size_t count, std::chrono::milliseconds limit = 5000ms)
    {
        std::string data;
        eventually(
            [&] {
                // The flags first: a byte 0 reads as an empty receiver does.
                const bool received = !(bus.read32(UARTFR) & RXFE);
                const uint32_t value = bus.read32(UARTDR);
                if (received)
                    data += char(value & 0xFF);
                return data.size() >= count;
            },
            limit);
        return data;
    }

    halvane_test::ClockFeed clock{14745600};
    BuiltComponent<Component__XELTO_Uart> uart;
    register_test::BusMaster bus{uart->findPort("pvbus")};
};

// ---------------------------------------------------------------------------------------
// The serial-data side

TEST(TelnetTerminal, SignalByteAndDataWords)
{
    Terminal t(rawParams());
    RawTerminal& raw = *t.terminal;
    EXPECT_EQ(raw.readSignals(), 0x0E) << "CTS, DSR and DCD once started";
    EXPECT_EQ(raw.readData(), 0x1000) << "nothing received";
    const struct
    {
        uint8_t written, read;
    } cases[] = {{0xFF, 0xFE}, {0x0F, 0x0E}, {0x20, 0x2E}, {0xA5, 0xAE}};
    for (const auto& c : cases) {
        raw.writeSignals(c.written);
        EXPECT_EQ(raw.readSignals(), c.read) << std::hex << int(c.written);
    }
}

TEST(TelnetTerminal, TheUartReachesARawClientBothWays)
{
    UartOnTerminal rig(rawParams());
    Client client(rig.port());
    ASSERT_TRUE(client.connected);
    ASSERT_TRUE(eventually([&] { return rig.terminal->readSignals() & 0x02; }));
    rig.send("hello\xFF\n");
    EXPECT_EQ(client.read(7), "hello\xFF\n") << "no negotiation and 0xFF unchanged";
    client.send("ab\xFF\x01");
    EXPECT_EQ(rig.receive(4), "ab\xFF\x01");
}

TEST(TelnetTerminal, NegotiationComesBeforeAnyUartOutputOnlyInModeTelnet)
{
    for (const std::string mode : {"telnet", "Telnet"}) {
        UartOnTerminal rig(rawParams({{"mode", mode}}));
        rig.send("queued");
        Client client(rig.port());
        ASSERT_TRUE(client.connected);
        if (mode == "telnet") {
            EXPECT_EQ(client.negotiate(), NegotiationBytes);
        }
        EXPECT_EQ(client.read(6), "queued") << mode;
        client.send("x");
        EXPECT_EQ(rig.receive(1), "x") << "the replies never reach the UART";
    }
}

// In mode telnet a client keeps every byte it sends: only telnet commands are taken as
// replies, and a client that answers nothing to the first offer, whether it sends data or
// not, is no telnet client: it is offered nothing more, and all it sent reaches the UART in
// order once the reply wait is over.
TEST(TelnetTerminal, OnlyTelnetCommandsAreTakenAsRepliesAndEveryOtherByteReachesTheUart)
{
    // A client's own offer and subnegotiation (window size), then its refusal of the first.
    const std::string commands("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0\xFF\xFC\x03", 15);
    const struct
    {
        const char* name;
        std::string reply;  // to the first offer, before the data
        std::string data;
        std::size_t offered;  // bytes of offers the client sees before the UART's output
    } cases[] = {
        {"sends at once", "", std::string("root\r\0\n", 7), 3},
        {"answers, then sends", std::string("\xFF\xFC\x03", 3), "id \xFF\n", 6},
        {"commands of its own, then an answer", commands, "x", 6},
        {"silent", "", "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UartOnTerminal rig(telnetParams());
        rig.send("login: ");
        Client client(rig.port());
        ASSERT_TRUE(client.connected);
        std::string shown;
        if (!c.reply.empty())
            shown = client.read(3);
        client.send(c.reply + c.data);
        shown += client.read(c.offered + 7 - shown.size());
        EXPECT_EQ(shown, NegotiationBytes.substr(0, c.offered) + "login: ");
        EXPECT_EQ(rig.receive(c.data.size()), c.data);
    }
}

// Only IAC and a verb 0xF0 to 0xFE begin a command, IAC IAC is one data byte 0xFF, and the
// offers wait for answers once, two seconds at most for all of them: the guest's output,
// held meanwhile, comes within that bound, whatever the client sent.
TEST(TelnetTerminal, AClientsBytesAreReadAsTelnetAndTheOffersWaitOnce)
{
    const std::string refusal("\xFF\xFC\x03", 3);
    const struct
    {
        const char* name;
        std::string reply;               // to the first offer
        std::vector<std::string> parts;  // sent one after another
        std::string atUart;
        std::size_t offered;  // bytes of offers the client sees before the UART's output
    } cases[] = {
        {"0xFF, then text", "", {"\xFFhello\n"}, "\xFFhello\n", 3},
        {"IAC IAC, then text", "", {"\xFF\xFFz\n"}, "\xFFz\n", 3},
        {"IAC and a byte no verb, after an answer", refusal, {"\xFF" "Ab\n"}, "\xFF" "Ab\n", 6},
        {"a lone 0xFF, then a line", "", {"\xFF", "x\n"}, "\xFFx\n", 3},
        {"a lone 0xFF", "", {"\xFF"}, "\xFF", 3},
        {"an unended subnegotiation, then a line", "", {"\xFF\xFA\x18\x01", "x\n"}, "\xFF\xFA\x18\x01x\n", 3},
        {"an answer to the first offer only", refusal, {}, "", 6},
        // As the system telnet fed by a script sends them: its input before its answers.
        {"data, then an answer", "", {std::string("a\xFF\xFF" "b\r\0\n", 7) + refusal}, "a\xFF" "b\r\n", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UartOnTerminal rig(telnetParams());
        rig.send("login: ");
        const uint16_t port = rig.port();
        const auto connected = std::chrono::steady_clock::now();
        Client client(port);
        ASSERT_TRUE(client.connected);
        std::string shown;
        if (!c.reply.empty()) {
            shown = client.read(3);
            client.send(c.reply);
        }
        for (const std::string& part : c.parts)
            client.send(part);
        shown += client.read(c.offered + 7 - shown.size(), 15000ms);
        EXPECT_LT(millisecondsSince(connected), 2500) << "the guest's output held";
        EXPECT_EQ(shown, NegotiationBytes.substr(0, c.offered) + "login: ");
        EXPECT_EQ(rig.receive(c.atUart.size()), c.atUart);
    }
}

// A telnet client is read as telnet for the whole connection, also once the offers are
// answered, and a command split between two of its sends is one command; its CR NUL, a
// bare CR, reaches the guest as CR. Each step's
// bytes go once the guest has what the step before gave it, so that the terminal reads
// them apart; a last byte shows that nothing more came between.
TEST(TelnetTerminal, ATelnetClientsCommandsNeverReachTheUartAndItsCrNulIsCr)
{
    struct Step
    {
        std::string sent;
        std::string atUart;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"IAC IAC in a line", {{"a\xFF\xFF" "b\n", "a\xFF" "b\n"}}},
        {"IAC and a byte no verb", {{"\xFF" "A\n", "\xFF" "A\n"}}},
        {"are you there, DO, a subnegotiation among data",
         {{std::string("x\xFF\xF6y\xFF\xFD\x18z\xFF\xFA\x18\x00vt\xFF\xFF\xFF\xF0w\n", 20), "xyzw\n"}}},
        {"answers that come late", {{std::string("\xFF\xFC\x03\xFF\xFE\x00q\n", 8), "q\n"}}},
        {"a command split in two", {{"a\xFF\xFD", "a"}, {"\x18" "b\n", "b\n"}}},
        {"a lone IAC, then its verb", {{"c\xFF", "c"}, {"\xFB\x18" "d\n", "d\n"}}},
        {"IAC IAC split in two", {{"e\xFF", "e"}, {"\xFF" "f\n", "\xFF" "f\n"}}},
        {"a subnegotiation in three", {{"g\xFF\xFA\x18", "g"}, {"h", ""}, {"i\xFF\xF0j\n", "j\n"}}},
        {"a subnegotiation longer than the terminal holds",
         {{"\xFF\xFA" + std::string(600, 's') + "\n", "\xFF\xFA" + std::string(600, 's') + "\n"}}},
        {"CR NUL, a bare CR", {{std::string("k\r\0l\r\n", 6), "k\rl\r\n"}}},
        {"CR NUL split in two", {{"m\r", "m\r"}, {std::string("\0n", 2), "n"}}},
        {"NUL after CR NUL, IAC IAC and LF",
         {{std::string("o\r\0\0\xFF\xFF\0\n\0", 9), std::string("o\r\0\xFF\0\n\0", 7)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UartOnTerminal rig(telnetParams());
        Client client(rig.port());
        ASSERT_EQ(client.negotiate(), NegotiationBytes);
        for (const Step& step : c.steps) {
            client.send(step.sent);
            EXPECT_EQ(rig.receive(step.atUart.size()), step.atUart) << "after " << step.sent.size() << " bytes";
        }
        client.send(".");
        EXPECT_EQ(rig.receive(1), ".");
    }
}

// A client that sent nothing while the offers waited is a plain client from then on: what
// it sends later, commands and IAC IAC included, reaches the UART as sent.
TEST(TelnetTerminal, AClientSilentThroughTheReplyWaitIsPlainFromThen)
{
    const struct
    {
        const char* name;
        std::string sent;
    } cases[] = {
        {"a late answer first", std::string("\xFF\xFC\x03" "a\xFF\xFF" "b\r\0\xFF\xF6\n", 12)},
        {"data first", std::string("\xFF\xFF" "z\r\0\xFF\xF6\n", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UartOnTerminal rig(telnetParams());
        rig.send("login: ");
        Client client(rig.port());
        ASSERT_EQ(client.read(10, 15000ms), NegotiationBytes.substr(0, 3) + "login: ") << "the wait is over";
        client.send(c.sent);
        EXPECT_EQ(rig.receive(c.sent.size()), c.sent);
        client.send(".");
        EXPECT_EQ(rig.receive(1), ".");
    }
}

// The guest's 0xFF reaches a telnet client as IAC IAC, one that sent data first as it is.
TEST(TelnetTerminal, TheUartsIacIsDoubledForATelnetClientOnly)
{
    for (const bool telnetClient : {true, false}) {
        SCOPED_TRACE(telnetClient ? "telnet client" : "plain client");
        UartOnTerminal rig(telnetParams());
        Client client(rig.port());
        if (telnetClient) {
            ASSERT_EQ(client.negotiate(), NegotiationBytes);
        } else {
            ASSERT_EQ(client.read(3), NegotiationBytes.substr(0, 3));
            client.send("x");
            ASSERT_EQ(rig.receive(1), "x");
        }
        rig.send("a\xFF" "b");
        const std::string shown = telnetClient ? "a\xFF\xFF" "b" : "a\xFF" "b";
        EXPECT_EQ(client.read(shown.size()), shown);
        EXPECT_EQ(client.read(1, 200ms), "") << "nothing more";
    }
}

// A client that only reads (nc host port > log) gets the guest's output once the reply
// wait is over, each 0xFF as it is and all after it, for as long as the guest sends: a
// guest that sends a, 0xFF, b and a newline in a loop is never held.
TEST(TelnetTerminal, ASilentClientGetsTheUartsOutputAfterTheReplyWait)
{
    UartOnTerminal rig(telnetParams());
    const std::string line("a\xFF" "b\n");
    rig.send(line);
    Client client(rig.port());
    ASSERT_EQ(client.read(3 + line.size(), 15000ms), NegotiationBytes.substr(0, 3) + line) << "the wait is over";
    for (int round = 0; round < 20; ++round)
        rig.send(line);
    std::string more;
    for (int round = 0; round < 20; ++round)
        more += line;
    EXPECT_EQ(client.read(more.size()), more);
    EXPECT_EQ(client.read(1, 200ms), "") << "nothing more";
}

// The bytes a client sent before it closed reach the guest, in order, whatever state the
// negotiation is in: also when it closes before it has read what the terminal sent it,
// so that its host resets the connection right after its last bytes. Each case in several
// rounds, each a new client of the same terminal.
TEST(TelnetTerminal, AClientsLastLineReachesTheUartWhenItClosesAtOnce)
{
    enum class Before
    {
        Nothing,           // the first offer unread
        OneAnswer,         // it answered the first offer; the second unread
        AllAnswers,        // the negotiation over; the guest's output unread
        AllAnswersInPart,  // as that, and its line ends with a command begun
    };
    const struct
    {
        const char* name;
        const char* mode;
        Before before;
    } cases[] = {
        {"raw", "raw", Before::Nothing},
        {"before any answer", "telnet", Before::Nothing},
        {"after one answer", "telnet", Before::OneAnswer},
        {"after the negotiation", "telnet", Before::AllAnswers},
        {"after the negotiation, a command begun", "telnet", Before::AllAnswersInPart},
    };
    constexpr int Rounds = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UartOnTerminal rig(rawParams({{"mode", c.mode}}));
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE(round);
            rig.send("login: ");
            Client client(rig.port());
            ASSERT_TRUE(client.connected);
            if (c.before == Before::OneAnswer) {
                ASSERT_EQ(client.read(3), NegotiationBytes.substr(0, 3));
                client.send("\xFF\xFC\x03");
            } else if (c.before != Before::Nothing) {
                ASSERT_EQ(client.negotiate(), NegotiationBytes);
            }
            pollfd unread{client.fd, POLLIN, 0};
            ASSERT_EQ(::poll(&unread, 1, 5000), 1) << "the terminal's next bytes";
            const std::string line = "line " + std::to_string(round) + "\n";
            client.send(c.before == Before::AllAnswersInPart ? line + "\xFF\xFD" : line);
            client.close();
            EXPECT_EQ(rig.receive(line.size()), line);
        }
    }
}

// Starts `printf LINE | nc -q 0 127.0.0.1 PORT | true`: nc sends the line, and ends by
// SIGPIPE as it writes out the first bytes the terminal sent it, without reading the rest.
// Its pid, or -1.
pid_t startNc(uint16_t port, const std::string& line)
{
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return -1;
    }
    ::close(output[0]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const std::string portText = std::to_string(port);
    const char* arguments[] = {"nc", "-q", "0", "127.0.0.1", portText.c_str(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, "/usr/bin/nc", &actions, &attributes, const_cast<char* const*>(arguments), environ) != 0)
        child = -1;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (::write(input[1], line.data(), line.size()) != ssize_t(line.size()))
        ADD_FAILURE() << "the line did not go into nc's input";
    ::close(input[1]);
    return child;
}

// Whether the child ended within `limit`; one that did not is killed.
bool endsWithin(pid_t child, std::chrono::milliseconds limit)
{
    if (eventually([&] { return ::waitpid(child, nullptr, WNOHANG) == child; }, limit))
        return true;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return false;
}

// The real nc, ended as a pipeline ends it, in both modes: its line reaches the guest.
TEST(TelnetTerminal, ALineSentByNcThatIsEndedAtOnceReachesTheUart)
{
    if (::access("/usr/bin/nc", X_OK) != 0)
        GTEST_SKIP() << "nc is not installed (scripts/setup installs it)";
    for (const char* mode : {"telnet", "raw"}) {
        SCOPED_TRACE(mode);
        UartOnTerminal rig(rawParams({{"mode", mode}}));
        const uint16_t port = rig.port();
        for (int round = 0; round < 16; ++round) {
            SCOPED_TRACE(round);
            // Output that waits for the client, which nc does not read.
            rig.write(std::string(12000, 'o'));
            const std::string line = "line " + std::to_string(round) + "\n";
            const pid_t nc = startNc(port, line);
            ASSERT_GT(nc, 0);
            EXPECT_TRUE(endsWithin(nc, 10000ms)) << "nc did not end";
            EXPECT_EQ(rig.receive(line.size()), line);
        }
    }
}

// Writes `written` into the terminal whenever it says CTS, reading the client meanwhile,
// until the client has `expectedSize` bytes or 30 s have gone; what the client received.
std::string writtenWhileClear(Terminal& t, Client& client, const std::string& written, std::size_t expectedSize)
{
    std::size_t queued = 0;
    std::string received;
    EXPECT_TRUE(eventually(
        [&] {
            while (queued < written.size() && (t.terminal->readSignals() & 0x02))
                t.terminal->writeData(uint8_t(written[queued++]));
            received += client.read(1 << 16, 1ms);
            return received.size() >= expectedSize;
        },
        30000ms))
        << "queued " << queued << ", received " << received.size() << " of " << expectedSize;
    return received;
}

void expectSame(const std::string& received, const std::string& expected)
{
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "first difference at "
                                      << std::mismatch(received.begin(), received.end(), expected.begin()).first -
                                             received.begin();
}

// A socket that takes part of a send may take only the first IAC of a pair: the second
// still goes, once, and no byte is lost or sent twice.
TEST(TelnetTerminal, ATelnetClientThatTakesPartOfEachSendGetsEveryIacDoubledOnce)
{
    Terminal t(telnetParams());
    Client client(t.port(), 4096);
    ASSERT_EQ(client.negotiate(), NegotiationBytes);
    ASSERT_TRUE(eventually([&] { return t.terminal->server().IsConnected(); }));
    const int terminalEnd = terminalEndOf(client, t.port());
    ASSERT_NE(terminalEnd, -1);
    const int sendBuffer = 4096;
    ASSERT_EQ(::setsockopt(terminalEnd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
    // Mostly 0xFF, so that a send that ends at an odd count ends inside a pair.
    std::string written;
    for (int i = 0; i < 300000; ++i)
        written += i % 3 == 2 ? char(i % 251) : '\xFF';
    const std::string expected = withIacDoubled(written);
    std::string received = writtenWhileClear(t, client, written, expected.size());
    received += client.drain(100ms);
    expectSame(received, expected);
}

// A command begun by a client that left is no byte of the next client's.
TEST(TelnetTerminal, ACommandBegunByAClientThatLeftGoesWithIt)
{
    UartOnTerminal rig(telnetParams());
    Client leaving(rig.port());
    ASSERT_EQ(leaving.read(3), NegotiationBytes.substr(0, 3));
    leaving.send("\xFF\xFD");
    leaving.close();
    Client next(rig.port());
    ASSERT_TRUE(next.connected);
    next.send("next\n");
    EXPECT_EQ(rig.receive(5), "next\n");
}

// A client the terminal closes keeps what it sent before: it reaches the guest, as far as
// the ring has room, also past what one receive takes. The terminal closes a client that a
// newer one replaces, and one that sends urgent data.
TEST(TelnetTerminal, WhatAClosedClientSentBeforeReachesTheGuest)
{
    Terminal t(rawParams());
    const uint16_t port = t.port();
    for (int round = 0; round < 32; ++round) {
        SCOPED_TRACE(round);
        const bool replaced = round % 2 == 0;
        Client older(port);
        ASSERT_TRUE(eventually([&] { return t.terminal->server().IsConnected(); }));
        const std::string sent(16000, char('a' + round % 26));
        older.send(sent);
        std::unique_ptr<Client> newer;
        if (replaced)
            newer = std::make_unique<Client>(port);
        else
            ::send(older.fd, "!", 1, MSG_OOB | MSG_NOSIGNAL);
        older.read(1, 5000ms);
        ASSERT_TRUE(older.ended) << "the older client is closed";
        std::string received;
        for (uint16_t word = t.terminal->readData(); !(word & 0x1000); word = t.terminal->readData())
            received += char(word);
        EXPECT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent);
    }
}

// One client at a time: a newer one takes over at once, also from a client in the middle of
// its negotiation, and its line reaches the guest.
TEST(TelnetTerminal, ANewerClientTakesOverAtOnceFromAClientInNegotiation)
{
    UartOnTerminal rig(telnetParams());
    Client first(rig.port());
    ASSERT_EQ(first.read(3), NegotiationBytes.substr(0, 3));
    first.send("\xFF\xFC\x03");
    ASSERT_EQ(first.read(3), NegotiationBytes.substr(3, 3)) << "the first client is in negotiation";
    const auto connected = std::chrono::steady_clock::now();
    Client second(rig.port());
    ASSERT_TRUE(second.connected);
    EXPECT_EQ(second.read(3), NegotiationBytes.substr(0, 3));
    EXPECT_LT(millisecondsSince(connected), 1500) << "the second client waited";
    second.send("b\n");
    EXPECT_EQ(rig.receive(2, 15000ms), "b\n");
    first.read(1 << 10, 5000ms);
    EXPECT_TRUE(first.ended) << "the first client sees the end of its stream";
    rig.send("hi");
    EXPECT_EQ(second.read(2), "hi");
}

TEST(TelnetTerminal, ListensOnLoopbackUnlessRemoteConnectionsAreAllowed)
{
    auto listeners = [](uint16_t port) {
        std::string found;
        const std::string command = "ss -ltnH 'sport = :" + std::to_string(port) + "'";
        FILE* ss = ::popen(command.c_str(), "r");
        char line[512];
        while (ss && std::fgets(line, sizeof line, ss)) {
            std::istringstream fields(line);
            std::string state, receiveQueue, sendQueue, local;
            fields >> state >> receiveQueue >> sendQueue >> local;
            found += local + " ";
        }
        if (ss)
            ::pclose(ss);
        return found;
    };
    {
        ::unsetenv(SocketIO::AllowRemoteVariable);
        Terminal t(rawParams());
        const uint16_t port = t.port();
        EXPECT_EQ(listeners(port), "127.0.0.1:" + std::to_string(port) + " ");
    }
    {
        ::setenv(SocketIO::AllowRemoteVariable, "1", 1);
        Terminal t(rawParams());
        const uint16_t port = t.port();
        ::unsetenv(SocketIO::AllowRemoteVariable);
        EXPECT_EQ(listeners(port), "0.0.0.0:" + std::to_string(port) + " ");
    }
}

// ---------------------------------------------------------------------------------------
// Queued data

TEST(TelnetTerminal, WithoutAClientTheLastBytesWaitAndTheLossIsReportedOnce)
{
    testing::internal::CaptureStderr();
    {
        Terminal t(telnetParams());
        EXPECT_EQ(t.terminal->readSignals() & 0x02, 0x02) << "no flow control yet: CTS stays set";
        std::string written;
        for (int i = 0; i < 20000; ++i)
            written += char(i * 7 + i / 251);
        t.write(written);
        Client first(t.port());
        EXPECT_EQ(first.negotiate(), NegotiationBytes);
        const std::string kept = withIacDoubled(written.substr(20000 - 16383));
        EXPECT_EQ(first.read(kept.size()), kept);
        EXPECT_EQ(first.drain(100ms), "");
        first.close();
        Client second(t.port());
        EXPECT_EQ(second.negotiate(), NegotiationBytes);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, LostDataWarning);
}

TEST(TelnetTerminal, WithFlowControlCtsDropsAtAFullRingAndReturnsWhenAClientTakesBytes)
{
    Terminal t(rawParams({{"start_telnet", "true"}, {"terminal_command", "true %port"}}));
    uint32_t accepted = 0;
    while (t.terminal->readSignals() & 0x02) {
        t.terminal->writeData(uint8_t(accepted));
        ++accepted;
        ASSERT_LT(accepted, 20000u);
    }
    EXPECT_EQ(accepted, 16383u);
    EXPECT_EQ(t.terminal->readSignals(), 0x0C);
    Client client(t.port());
    EXPECT_EQ(client.read(100).size(), 100u);
    EXPECT_TRUE(eventually([&] { return t.terminal->readSignals() & 0x02; }));
}

// A client that leaves the first offer unanswered holds the listener in the reply wait:
// output written meanwhile waits in the ring, held back by CTS once it is full, and
// reaches the client whole.
TEST(TelnetTerminal, OutputWrittenDuringTheReplyWaitReachesTheClientWhole)
{
    Terminal t(telnetParams());
    Client client(t.port());
    ASSERT_EQ(client.read(3), NegotiationBytes.substr(0, 3));
    std::string written;
    for (int i = 0; i < 40000; ++i)
        written += char('a' + i % 26);
    expectSame(writtenWhileClear(t, client, written, written.size()), written);
}

TEST(TelnetTerminal, ANewerClientTakesTheConsoleOverAndAReturningOneFindsWhatWasSent)
{
    // With flow control on nothing is lost in the ring: what the first client's socket
    // did not take goes to the second, in order.
    Terminal t(rawParams({{"start_telnet", "true"}, {"terminal_command", "true %port"}}));
    uint32_t sent = 0;
    auto writeWhileClear = [&](uint32_t upTo) {
        while (sent < upTo && (t.terminal->readSignals() & 0x02))
            t.terminal->writeData(uint8_t(sent++ % 251));
    };
    constexpr uint32_t Total = 2 * 1024 * 1024;
    writeWhileClear(Total);
    Client first(t.port(), 4096);
    ASSERT_TRUE(first.connected);
    ASSERT_EQ(first.read(1000).size(), 1000u);
    ASSERT_TRUE(eventually([&] {
        writeWhileClear(Total);
        return !(t.terminal->readSignals() & 0x02);
    })) << "the first client's socket and the ring fill up";

    Client second(t.port());
    first.read(1 << 22, 2000ms);
    EXPECT_TRUE(first.ended) << "the first client sees the end of its stream";
    std::string secondData;
    ASSERT_TRUE(eventually(
        [&] {
            writeWhileClear(Total);
            secondData += second.read(1 << 20, 1ms);
            return sent == Total && !secondData.empty() && uint8_t(secondData.back()) == uint8_t((Total - 1) % 251) &&
                   t.terminal->server().txFifo.IsEmpty();
        },
        20000ms))
        << "sent " << sent << ", second got " << secondData.size() << ", ring " << t.terminal->server().txFifo.Level()
        << ", ended " << second.ended;
    secondData += second.drain(100ms);
    ASSERT_GE(secondData.size(), 16383u) << "at least the ring";
    for (size_t i = 1; i < secondData.size(); ++i)
        ASSERT_EQ(uint8_t(secondData[i]), uint8_t((uint8_t(secondData[i - 1]) + 1) % 251)) << "gap at " << i;

    // Gone, then back: what was sent meanwhile waits.
    second.close();
    ASSERT_TRUE(eventually([&] { return !t.terminal->server().IsConnected(); }));
    t.write("meanwhile");
    Client third(t.port());
    EXPECT_EQ(third.read(9), "meanwhile");
}

// A client that connects as the served one leaves is served: the pass that closes the one
// that left and accepts the newer one does not then take the newer one for a client to
// replace. Both come close together in each round, as often in one pass as not.
TEST(TelnetTerminal, AClientThatConnectsAsTheServedOneLeavesIsServed)
{
    UartOnTerminal rig(rawParams());
    const uint16_t port = rig.port();
    auto served = std::make_unique<Client>(port);
    served->send("0");
    ASSERT_EQ(rig.receive(1), "0");
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        served->close();
        auto next = std::make_unique<Client>(port);
        const std::string byte(1, char('a' + round % 26));
        next->send(byte);
        ASSERT_EQ(rig.receive(1, 3000ms), byte) << "the newer client's byte lost";
        served = std::move(next);
    }
}

TEST(TelnetTerminal, AClientThatResetsMidSendDoesNotEndTheProcess)
{
    Terminal t(rawParams());
    for (int round = 0; round < 3; ++round) {
        Client client(t.port(), 1024);
        ASSERT_TRUE(eventually([&] { return t.terminal->server().IsConnected(); }));
        t.write(std::string(16000, 'z'));
        const linger reset{1, 0};
        ::setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        client.close();
        ASSERT_TRUE(eventually([&] { return !t.terminal->server().IsConnected(); }));
    }
    Client last(t.port());
    t.write("alive");
    EXPECT_NE(last.drain().find("alive"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Ports, messages, the register

TEST(TelnetTerminal, TheListeningMessageAndThePortRegister)
{
    testing::internal::CaptureStdout();
    Terminal t(rawParams());
    const uint16_t port = t.port();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "host_terminal_0: Listening for serial connection on port " + std::to_string(port) + "\n");

    pl::VESKInterface& target = t.terminal->debugTarget();
    vadedi::VESKRegInfo_t info[4];
    uint32_t count = 0;
    ASSERT_EQ(target.VESKRegGetMap(0, 0, 4, &count, info), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(info[0].name, "Port");
    EXPECT_EQ(info[0].bitsWide, 16u);
    vadedi::VESKReg_t reg{};
    reg.regNumber = info[0].regNumber;
    uint32_t done = 0;
    ASSERT_EQ(target.VESKRegRead(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(reg.bytes[0] | reg.bytes[1] << 8, port);
    uint8_t written[2] = {1, 2};
    EXPECT_EQ(t.terminal->debugTarget().writeTCPReg(1, written, true), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(t.terminal->GetPort(), port);
}

TEST(TelnetTerminal, StartPortKeepsItsLowSixteenBitsAndQuietPrintsNothing)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        Terminal t(rawParams({{"start_port", "70000"}, {"quiet", "true"}}));
        const uint16_t port = t.port();
        EXPECT_GE(port, 4464);
        EXPECT_LT(port, 4464 + 1000);
        t.write(std::string(20000, 'q'));
        Client client(port);
        t.terminal->setUseCTSFlowControl(true);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Neither the wait for a client nor the wait for a silent client's answer to an offer
// holds the end.
TEST(TelnetTerminal, DestructionWhileWaitingForAClientOrItsAnswerReturnsWithinASecond)
{
    for (const bool negotiating : {false, true}) {
        SCOPED_TRACE(negotiating ? "waiting for an answer" : "waiting for a client");
        auto t = std::make_unique<Terminal>(rawParams({{"mode", negotiating ? "telnet" : "raw"}}));
        std::unique_ptr<Client> client;
        if (negotiating) {
            client = std::make_unique<Client>(t->port());
            ASSERT_EQ(client->read(3), NegotiationBytes.substr(0, 3));
        } else {
            t->port();
            std::this_thread::sleep_for(50ms);
        }
        const auto before = std::chrono::steady_clock::now();
        t.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    }
}

// What the simulation wrote before the end still reaches the connected client, also what
// still waits in the ring when the terminal is told to quit (the client reads nothing
// before); one that never reads holds the end only briefly.
TEST(TelnetTerminal, TheLastBytesWrittenBeforeTheEndReachTheClient)
{
    for (const bool reads : {true, false}) {
        auto t = std::make_unique<Terminal>(rawParams());
        t->terminal->setUseCTSFlowControl(true);
        Client client(t->port(), 4096);
        ASSERT_TRUE(client.connected);
        ASSERT_TRUE(eventually([&] { return t->terminal->server().IsConnected(); }));
        // Both ends' buffers small and fixed, so that together they hold less than the ring.
        const int terminalEnd = terminalEndOf(client, t->port());
        ASSERT_NE(terminalEnd, -1);
        const int sendBuffer = 4096;
        ASSERT_EQ(::setsockopt(terminalEnd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
        // Written while clear to send, until the ring is full and the terminal's socket
        // takes no more: until the client reads, most of the ring stays there.
        std::string written;
        ASSERT_TRUE(eventually(
            [&] {
                while (t->terminal->readSignals() & 0x02) {
                    written += char(written.size() % 251);
                    t->terminal->writeData(uint8_t(written.back()));
                }
                return !writable(terminalEnd);
            },
            20000ms));
        t->control.terminate();
        ASSERT_FALSE(t->terminal->server().txFifo.IsEmpty()) << "bytes wait in the ring at the end";
        const auto ending = std::chrono::steady_clock::now();
        if (reads) {
            const std::string received = client.read(written.size() + 1, 20000ms);
            EXPECT_TRUE(client.ended);
            EXPECT_EQ(received.size(), written.size());
            EXPECT_TRUE(received == written) << "the bytes, in order";
        }
        t.reset();
        if (!reads) {
            EXPECT_LT(std::chrono::steady_clock::now() - ending, 3s) << "a client that reads nothing";
        }
    }
}

// The listener stops at terminate, not after its wait for a client runs out: the port
// refuses a client at once.
TEST(TelnetTerminal, TerminateStopsListeningAtOnce)
{
    Terminal t(rawParams());
    const uint16_t port = t.port();
    std::this_thread::sleep_for(50ms);
    t.control.terminate();
    EXPECT_FALSE(Client(port).connected);
}

// ---------------------------------------------------------------------------------------
// The terminal program

class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        char pattern[] = "/tmp/terminal-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryDirectory() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TelnetTerminal, TheProgramRunsOnceWithoutAShellAndIsReaped)
{
    TemporaryDirectory dir;
    const std::string recorder = dir.path + "/recorder";
    const std::string record = dir.path + "/record";
    {
        std::ofstream script(recorder);
        script << "#!/bin/sh\necho $$ >> '" << record << "'\nfor a in \"$@\"; do echo \"[$a]\" >> '" << record
               << "'; done\n";
    }
    ::chmod(recorder.c_str(), 0755);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);

    Terminal t(paramsOf({{"start_port", "0"}, {"terminal_command", "'" + recorder + "' %title %port %port"}}),
               "t;touch x");
    const uint16_t port = t.port();
    t.write("a");
    t.terminal->readData();
    t.write("b");
    ASSERT_TRUE(eventually([&] {
        const std::string lines = readFile(record);
        return std::count(lines.begin(), lines.end(), ']') == 3;
    }));
    std::this_thread::sleep_for(200ms);
    const std::string lines = readFile(record);
    std::istringstream in(lines);
    pid_t child = 0;
    in >> child;
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, "\n[t;touch x]\n[" + std::to_string(port) + "]\n[%port]\n") << "once, with a literal %port";
    EXPECT_NE(::access((dir.path + "/x").c_str(), F_OK), 0) << "the name ran as a command";
    EXPECT_TRUE(eventually([&] { return ::kill(child, 0) != 0 && errno == ESRCH; }, 3000ms))
        << "the child was not reaped";
    EXPECT_EQ(::chdir(previous), 0);
}

TEST(TelnetTerminal, NoProgramWhenAClientIsConnectedOrStartTelnetIsOff)
{
    TemporaryDirectory dir;
    const std::string mark = dir.path + "/ran";
    const std::string command = "touch '" + mark + "' %port";
    {
        Terminal connected(rawParams({{"start_telnet", "true"}, {"terminal_command", command}}));
        Client client(connected.port());
        ASSERT_TRUE(eventually([&] { return connected.terminal->server().IsConnected(); }));
        connected.write("x");
    }
    {
        Terminal off(rawParams({{"terminal_command", command}}));
        off.port();
        off.write("x");
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(::access(mark.c_str(), F_OK), 0);
}

// Quiet hides a terminal's chatter, not the warning that its program did not start.
TEST(TelnetTerminal, AProgramThatCannotStartIsReportedAlsoWhenQuiet)
{
    const struct
    {
        const char* command;
        const char* told;
    } cases[] = {
        {"halvane-no-such-terminal %port",
         "Warning: host_terminal_0: cannot start the terminal program \"halvane-no-such-terminal\": No such file or "
         "directory; install it, name another in this terminal's terminal_command parameter, or connect to port "},
        {"'unclosed %port", "Warning: host_terminal_0: cannot start a terminal program: terminal_command \"'unclosed"},
    };
    for (const auto& c : cases) {
        for (const char* quiet : {"false", "true"}) {
            testing::internal::CaptureStderr();
            {
                Terminal t(rawParams({{"start_telnet", "true"}, {"quiet", quiet}, {"terminal_command", c.command}}));
                t.write("x");
            }
            const std::string errors = testing::internal::GetCapturedStderr();
            EXPECT_NE(errors.find(c.told), std::string::npos) << c.command << ", quiet " << quiet << ": " << errors;
        }
    }
}

TEST(TerminalCommand, WordsAndArguments)
{
    const struct
    {
        const char* command;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {"xterm", "-title", "Dravik term", "-e", "telnet", "127.0.0.1", "5001"}},
        {"konsole -e telnet localhost 23", {"xterm", "-title", "Dravik term", "-e", "telnet", "127.0.0.1", "5001"}},
        {"prog %title %port %port", {"prog", "term", "5001", "%port"}},
        {"  a\t'b c'  \"d \\\"e\\\" \\n\" f\\ g%port ", {"a", "b c", "d \"e\" \\n", "f g5001"}},
        {"sh -c 'telnet 127.0.0.1 %port; sleep 1'", {"sh", "-c", "telnet 127.0.0.1 5001; sleep 1"}},
        {"x '' %port$HOME`id`", {"x", "", "5001$HOME`id`"}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(terminal_command::programArguments(c.command, "term", 5001, error), c.arguments) << c.command;
        EXPECT_EQ(error, "") << c.command;
    }
    for (const char* bad : {"prog 'open %port", "prog \"open %port", "prog %port \\"}) {
        std::string error;
        EXPECT_TRUE(terminal_command::programArguments(bad, "term", 5001, error).empty()) << bad;
        EXPECT_NE(error, "") << bad;
    }
}

// ---------------------------------------------------------------------------------------
// The real telnet client

TEST(TelnetTerminal, TheTelnetClientInAPseudoTerminalTalksToTheUart)
{
    if (::access("/usr/bin/telnet", X_OK) != 0)
        GTEST_SKIP() << "telnet is not installed (scripts/setup installs it)";
    UartOnTerminal rig(telnetParams());
    halvane_test::TelnetClient client;
    client.start(rig.port());
    auto readScreen = [&](const std::string& wanted) {
        return eventually([&] { return client.screen(10ms).find(wanted) != std::string::npos; });
    };
    ASSERT_TRUE(eventually([&] { return rig.terminal->server().IsConnected(); }));
    rig.send("core says hi\r\n");
    EXPECT_TRUE(readScreen("core says hi")) << client.screen();
    client.type("ls\r");
    EXPECT_EQ(rig.receive(3), "ls\r");
    EXPECT_EQ(rig.receive(1, 500ms), "") << "no negotiation byte follows";
}

// The system telnet fed by a script in the default mode: its input goes out before its
// answers to the offers, and its 0xFF as IAC IAC, which reaches the guest as one 0xFF. The
// shell and telnet run in a process group of their own, ended by its id.
TEST(TelnetTerminal, TheSystemTelnetFedByAScriptIsReadAsATelnetClient)
{
    if (::access("/usr/bin/telnet", X_OK) != 0)
        GTEST_SKIP() << "telnet is not installed (scripts/setup installs it)";
    UartOnTerminal rig(telnetParams());
    const std::string script =
        "{ printf 'a\\377b\\n'; sleep 30; } | /usr/bin/telnet 127.0.0.1 " + std::to_string(rig.port()) + " > /dev/null 2>&1";
    const char* arguments[] = {"sh", "-c", script.c_str(), nullptr};
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t group = -1;
    const int spawned =
        ::posix_spawn(&group, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(arguments), environ);
    ::posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);
    const std::string received = rig.receive(5, 15000ms);
    ::kill(-group, SIGKILL);
    ::waitpid(group, nullptr, 0);
    EXPECT_EQ(received.substr(0, 4), "a\xFF" "b\r") << "one 0xFF, and the line's end as telnet sends it";
}

}  // namespace
