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
// one before, and takes its replies: telnet commands only, read as telnet reads them (IAC
// and a verb 0xF0 to 0xFE, with its option or up to IAC SE). The first byte of data ends
// the negotiation (a plain client on a socket, not a telnet client); it and all after it
// reach the UART as sent, but that an IAC IAC that ends it is one 0xFF. The offers wait
// for answers once, the reply wait, for all of them together: past it, what is unanswered
// is given up and a command the client began is data. A command begun by a client that
// leaves, or is replaced by a newer one, goes with it. Nothing else of telnet is handled.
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

    TelnetIO(SocketIO& socketServer, RawTerminal& terminal);
    ~TelnetIO() override;

    void Connected(int socket) override;
    void setNegotiate(bool on) { negotiate = on; }

private:
    void negotiateOptions(int socket);

    SocketIO& socketServer;
    RawTerminal& terminal;
    bool negotiate = true;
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
