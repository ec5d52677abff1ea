#pragma once

// The terminal the platform gives each UART: a raw terminal that reads its parameters,
// negotiates a few telnet options with every client (mode "telnet"), may start a
// terminal program that connects to it at the first data call, and offers a debug
// target with one register, the bound port.

#include <cstdint>
#include <memory>
#include <string>

#include "Components/Visualisation/Terminal.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/VESKInterface.h"

namespace fab {
class Params;
}

class TelnetTerminal;

// Sends the five option commands to each new client, each after the client answered the
// one before, and reads the client as telnet reads it: IAC and a verb 0xF0 to 0xFE is a
// command, with its option or up to IAC SE, IAC IAC one data byte 0xFF, IAC and any other
// byte two data bytes. A client that sends a command before any data, or answers an offer
// after its first data (the system telnet fed by a script sends its input first), is a
// telnet client: its commands never reach the UART, for the whole connection, all it sent
// is read as telnet, its CR NUL reaches the UART as a bare CR, and the UART's 0xFF reaches
// it as IAC IAC. The offers wait for answers once, the reply wait, for all of them
// together: a client that answered none by then is a plain client, not a telnet client:
// all it sent reaches the UART as sent, but that an IAC IAC that comes first is one 0xFF,
// and the UART's bytes reach it as they are. A client's data waits for that decision,
// the reply wait at most, and so does the UART's output. A command begun by a client that
// leaves, or is replaced by a newer one, goes with it; one that leaves having sent nothing
// is told by its first bytes, should any still come. Nothing else of telnet is handled.
class TelnetIO : public SocketIO::EventHandler
{
public:
    // Each command is IAC, a verb and an option: DO and WILL SUPPRESS-GO-AHEAD, DO and
    // WILL TRANSMIT-BINARY, WILL ECHO.
    static constexpr uint8_t Negotiation[5][3] = {
        {0xFF, 0xFD, 0x03}, {0xFF, 0xFB, 0x03}, {0xFF, 0xFD, 0x00}, {0xFF, 0xFB, 0x00}, {0xFF, 0xFB, 0x01},
    };
    // How long the offers wait for a client's answers, all of them together.
    static constexpr int ReplyWaitMilliseconds = 2000;

    // What a client is, as far as its bytes tell.
    enum class Peer
    {
        Telnet,     // it sent a command before any data, or answered an offer after it
        Plain,      // it answered no offer in the reply wait, or mode "raw"
        Undecided,  // the negotiation ended early (it left, a newer one came) with nothing sent
    };

    TelnetIO(SocketIO& socketServer, RawTerminal& terminal);
    ~TelnetIO() override;

    void Connected(int socket) override;
    uint32_t RxHeld() const override { return partLength; }
    uint32_t RxFilter(uint8_t* data, uint32_t length) override;
    int TxDoubled() const override;
    int TxHeld() const override;
    void setNegotiate(bool on) { negotiate = on; }

private:
    Peer negotiateOptions(int socket);
    // Puts the command begun in the last chunk before `length` bytes at `data`; returns
    // how many bytes `data` then holds.
    uint32_t joinPart(uint8_t* data, uint32_t length);
    // A telnet client's bytes read in place; returns how many data bytes lead `data`.
    uint32_t readTelnet(uint8_t* data, uint32_t size);
    // Keeps a telnet client's data byte at `data[kept]`, but the NUL of a CR NUL.
    void keepData(uint8_t* data, uint32_t& kept, uint8_t byte);

    SocketIO& socketServer;
    RawTerminal& terminal;
    bool negotiate = true;
    // The connected client's, on the listener thread.
    Peer peer = Peer::Plain;
    uint8_t part[HoldLimit];
    uint32_t partLength = 0;
    // The client's last data byte was CR, also at the end of an earlier chunk.
    bool afterCr = false;
};

class TelnetTerminal_VESK : public pl::VESKInterface
{
public:
    TelnetTerminal_VESK(TelnetTerminal* terminal, const std::string& name, fab::SimulationContext* context);

    vadedi::VESKReturn_t readTCPReg(uint32_t regId, uint8_t* out, bool sideEffects);
    vadedi::VESKReturn_t writeTCPReg(uint32_t regId, const uint8_t* in, bool sideEffects);

private:
    TelnetTerminal* terminal;
};

class TelnetTerminal : public RawTerminal
{
public:
    TelnetTerminal(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~TelnetTerminal() override;

    void writeData(uint16_t data) override;
    uint16_t readData() override;

    // Starts the terminal program once, unless a client is already connected or
    // start_telnet is off; never later.
    void StartTelnet();
    void NegotiateTelnet(bool on) { telnetIO->setNegotiate(on); }
    // Only "mode" is known: negotiation is on for "telnet".
    void setParameter(const std::string& name, const std::string& value);

    TelnetTerminal_VESK& debugTarget() { return *vesk; }

private:
    void readParameters(const fab::Params& params);
    void addDebugTarget();

    std::unique_ptr<TelnetIO> telnetIO;
    std::unique_ptr<TelnetTerminal_VESK> vesk;
    bool telnetMode = true;
    std::string terminalCommand;
    bool telnetStarted = false;
    bool startTelnet = true;
};

class TelnetTerminal_Factory : public fab::PLComponentFactory
{
public:
    TelnetTerminal_Factory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

// A new factory with one reference, the caller's.
fab::ComponentFactory* TelnetTerminal_GetFactory();
// The same creation as the factory's; `name` must not be null.
fab::ComponentBase* TelnetTerminal_ComponentFactory(const char* name, fab::SimulationContext* context,
                                                    const fab::Params& params);
