// The terminal's telnet stream as a client on 127.0.0.1 sends it. The first byte's low
// bit picks the mode (telnet, which negotiates first, or raw); the rest is what the
// client sends once the terminal has said what it had to say, in pieces of one to
// eight bytes whose sizes come from the input, each after the software has taken what
// came before. A raw client's bytes must reach the software exactly, in order. A telnet
// client's bytes reach it as telnet reads them: commands are taken out, IAC IAC is one
// 0xFF and CR NUL a bare CR. However the stream is split, nothing is lost or doubled.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Components/Visualisation/TelnetTerminal.h"
#include "Framework/Components/Core/FABParams.h"
#include "FuzzChecks.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "support/TestScheduler.h"

namespace halvane_fuzz {

namespace {

using Clock = std::chrono::steady_clock;
// Far above any stall of a loaded machine: only a terminal that stopped waits this long.
constexpr auto Patience = std::chrono::seconds(10);

class TerminalUnderTest
{
public:
    explicit TerminalUnderTest(bool telnetMode)
    {
        fab::Params params;
        params.set("start_port", "0");
        params.set("start_telnet", "false");
        params.set("quiet", "true");
        params.set("mode", telnetMode ? "telnet" : "raw");
        fab::ComponentFactory* factory = TelnetTerminal_GetFactory();
        terminal.reset(static_cast<TelnetTerminal*>(
            factory->instantiate("top.host:fuzz_terminal", checkScheduler().context(), params)));
        factory->dereference();
        control >> terminal->findPort("$control");
        control.init();
    }
    ~TerminalUnderTest() { control.terminate(); }

    uint16_t port()
    {
        for (const auto until = Clock::now() + Patience; terminal->GetPort() == 0;) {
            require(Clock::now() < until, "the terminal never listened");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return terminal->GetPort();
    }
    // Appends what the software can read now; false when nothing was there.
    bool readInto(std::string& received)
    {
        bool any = false;
        for (uint16_t value; (value = terminal->readData()) != SerialData::NoData; any = true)
            received.push_back(char(value & 0xFF));
        return any;
    }

private:
    std::unique_ptr<TelnetTerminal> terminal;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 control;
};

class LoopbackClient
{
public:
    explicit LoopbackClient(uint16_t port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        require(fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                "the client cannot connect");
    }
    ~LoopbackClient() { ::close(fd); }

    void send(const char* data, size_t length)
    {
        ssize_t sent;
        do
            sent = ::send(fd, data, length, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        require(sent == ssize_t(length), "the terminal does not take the bytes");
    }
    // Answers each of the terminal's option commands with a refusal, as it arrives.
    void refuseOptions()
    {
        for (size_t command = 0; command < sizeof TelnetIO::Negotiation / sizeof TelnetIO::Negotiation[0]; ++command) {
            char received[3];
            for (size_t got = 0; got < sizeof received;)
                got += receiveSome(received + got, sizeof received - got);
            const char refusal[3] = {'\xFF', '\xFC', received[2]};
            send(refusal, sizeof refusal);
        }
    }

private:
    // The fuzzer's timer interrupts waits: they go on.
    size_t receiveSome(char* into, size_t room)
    {
        pollfd ready{fd, POLLIN, 0};
        const auto until = Clock::now() + Patience;
        for (;;) {
            const int waited = ::poll(&ready, 1, 100);
            require(Clock::now() < until, "the terminal stopped negotiating");
            if (waited == 1)
                break;
            require(waited == 0 || errno == EINTR, "the client cannot wait for the terminal");
        }
        ssize_t n;
        do
            n = ::recv(fd, into, room, 0);
        while (n < 0 && errno == EINTR);
        require(n > 0, "the terminal closed while negotiating");
        return size_t(n);
    }

    int fd;
};

constexpr char Iac = '\xFF';
constexpr unsigned char SubnegotiationEnd = 0xF0, SubnegotiationBegin = 0xFA, Will = 0xFB;
// A subnegotiation whose IAC SE does not come within this many bytes of its IAC is data.
constexpr size_t LongestSubnegotiation = 512;

// Where the subnegotiation at `at` ends, or npos while its end may still come; 0 when it
// is too long to be one.
size_t subnegotiationEnd(const std::string& sent, size_t at)
{
    const size_t window = std::min(sent.size() - at, LongestSubnegotiation);
    for (size_t next = 2; next + 1 < window; ++next) {
        if (sent[at + next] != Iac)
            continue;
        if (static_cast<unsigned char>(sent[at + next + 1]) == SubnegotiationEnd)
            return at + next + 2;
        ++next;
    }
    return window < LongestSubnegotiation ? std::string::npos : 0;
}

// What the software reads of the bytes a telnet client sent so far, as RFC 854 lays the
// stream out. A command not yet whole at the end is held back.
std::string telnetData(const std::string& sent)
{
    std::string data;
    bool afterCr = false;
    // A data byte, but the NUL of a CR NUL.
    const auto keep = [&](char byte) {
        if (!(afterCr && byte == '\0'))
            data.push_back(byte);
        afterCr = byte == '\r';
    };
    for (size_t at = 0; at < sent.size();) {
        if (sent[at] != Iac) {
            keep(sent[at++]);
            continue;
        }
        if (at + 1 == sent.size())
            break;
        const unsigned char verb = static_cast<unsigned char>(sent[at + 1]);
        if (verb == 0xFF) {
            keep(Iac);
            at += 2;
        } else if (verb < SubnegotiationEnd) {
            keep(Iac);
            keep(sent[at + 1]);
            at += 2;
        } else if (verb >= Will) {
            if (at + 2 == sent.size())
                break;
            at += 3;
        } else if (verb != SubnegotiationBegin) {
            at += 2;
        } else {
            const size_t end = subnegotiationEnd(sent, at);
            if (end == std::string::npos)
                break;
            if (end == 0) {
                keep(Iac);
                keep(sent[at + 1]);
            }
            at = end == 0 ? at + 2 : end;
        }
    }
    return data;
}

}  // namespace

void checkTelnetStream(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const bool telnetMode = data[0] & 1;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    TerminalUnderTest terminal(telnetMode);
    LoopbackClient client(terminal.port());
    if (telnetMode)
        client.refuseOptions();

    // Each refusal goes only after its command came, and answers it: what follows is the
    // stream alone.
    std::string received;
    for (size_t sent = 0, piece = 0; sent < stream.size(); ++piece) {
        const size_t length = std::min<size_t>(1 + data[piece % size] % 8, stream.size() - sent);
        client.send(stream.data() + sent, length);
        sent += length;
        const std::string prefix = stream.substr(0, sent);
        const std::string expected = telnetMode ? telnetData(prefix) : prefix;
        for (const auto until = Clock::now() + Patience; received.size() < expected.size();) {
            if (!terminal.readInto(received))
                std::this_thread::yield();
            require(Clock::now() < until, "the software never received a piece the client sent");
        }
        require(received.size() == expected.size(), "the software received bytes nobody sent");
        require(received == expected, "the software received other bytes than the client sent");
    }
}

}  // namespace halvane_fuzz
