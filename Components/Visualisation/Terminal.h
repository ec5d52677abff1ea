#pragma once

// Terminals: one UART's console on a TCP port of the host.
//
// The UART calls the four SerialData behaviours on the simulation thread at every byte
// time and the terminal never calls it. What it transmits is queued for the client,
// what the client sends waits until the UART polls for it; the listener thread "KV Telnet"
// serves the socket. The two threads meet only in the server's lock-free rings and in
// atomic flags.
//
// Serial-data signal byte: bits 0 to 3 are the terminal's (bit 1 CTS, clear to send:
// the transmit ring has room or CTS flow control is off; bit 2 DSR and bit 3 DCD, set
// once the listener runs), bits 4 to 7 the UART's, stored and returned as written
// (bit 5 is its RTS).

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "Components/Visualisation/SocketIO.h"
#include "Framework/Components/Core/FABGroupComponent.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/PeerConnectors.h"

// The terminal's end of the serial-data protocol. A data word carries one byte in bits
// 0 to 7; NoData is what dataReceive answers when nothing was received.
class SerialData : public fab::Port
{
public:
    static constexpr uint16_t NoData = 0x1000;

    SerialData();
    ~SerialData() override;

    fab::PeerConnector<void(uint16_t)> dataTransmit;
    fab::PeerConnector<uint16_t()> dataReceive;
    fab::PeerConnector<void(uint8_t)> signalsSet;
    fab::PeerConnector<uint8_t()> signalsGet;
};

class Terminal : public fab::GroupComponent
{
public:
    using fab::GroupComponent::GroupComponent;

    virtual SerialData& getSerialDataPort() = 0;
    virtual void writeData(uint16_t data) = 0;
    virtual uint16_t readData() = 0;
};

class RawTerminal : public Terminal
{
public:
    static constexpr uint32_t RingSize = 16384;
    static constexpr uint8_t ClearToSend = 0x02;
    static constexpr uint8_t DataSetReady = 0x04;
    static constexpr uint8_t DataCarrierDetect = 0x08;
    static constexpr uint8_t TerminalSignals = 0x0F;

    RawTerminal(const std::string& name, fab::SimulationContext* context);
    // Stops and joins the listener thread before anything it uses goes.
    ~RawTerminal() override;

    SerialData& getSerialDataPort() override { return serialDataPort; }
    void writeData(uint16_t data) override;
    uint16_t readData() override;
    void writeSignals(uint8_t signals);
    uint8_t readSignals();

    uint16_t GetPort() const { return socketServer.GetPort(); }
    // Once on it stays on; the first switch after lost data warns (unless quiet).
    void setUseCTSFlowControl(bool on);
    void setQuiet(bool on);
    SocketIO& server() { return socketServer; }

protected:
    // Called once by the derived terminal's constructor, after it has set the server up.
    void StartListenerThread();
    // Stops the listener and waits for it; a derived terminal calls it before it frees
    // the event handler it installed.
    void StopListenerThread();

    void init();
    void terminate();

    bool isQuiet() const { return quiet; }

private:
    std::thread listenerThread;
    uint8_t signalState = 0;
    SerialData serialDataPort;
    std::atomic<bool> ctsFlowControl{false};
    std::atomic<bool> dataLost{false};
    SocketIO socketServer;
    bool quiet = false;
};
