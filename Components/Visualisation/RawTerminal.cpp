/*
 * Connects a UART's serial port to a socket server through two byte queues: writeData() fills
 * txFifo and readData() empties rxFifo, while socketServer.run() has a thread of its own.
 * StartListenerThread() starts that thread and publishes the port, init() binds the port's four
 * connectors, and StopListenerThread() ends the thread. signalState holds the serial lines, of
 * which readSignals() works out ClearToSend afresh.
 */
#include "Components/Visualisation/Terminal.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Reporting.h"
#include "Framework/Scheduling/PortBinding.h"

SerialData::SerialData()
{
    addConnector("dataTransmit", &dataTransmit);
    addConnector("dataReceive", &dataReceive);
    addConnector("signalsSet", &signalsSet);
    addConnector("signalsGet", &signalsGet);
}

SerialData::~SerialData() = default;

RawTerminal::RawTerminal(const std::string& name, fab::SimulationContext* context)
    : Terminal(name, context), socketServer(getName(), RingSize)
{
}

RawTerminal::~RawTerminal()
{
    StopListenerThread();
}

void RawTerminal::StartListenerThread()
{
    // Must not run again while the thread is joinable, as std::thread ends the process on such an
    // assignment.
    listenerThread = std::thread([this] { socketServer.run(); });
    fab::set_thread_name(&listenerThread, "KV Telnet");
    signalState = ClearToSend | DataSetReady | DataCarrierDetect;
    publishPeerPort("serial", serialDataPort);
    getControlPort().init.addBinding(fab::memberBinding(this, &RawTerminal::init));
    getControlPort().terminate.addBinding(fab::memberBinding(this, &RawTerminal::terminate));
}

void RawTerminal::StopListenerThread()
{
    // quit() comes before join(), which otherwise waits for a run() that has not been told to end.
    socketServer.quit();
    if (listenerThread.joinable())
        listenerThread.join();
}

void RawTerminal::init()
{
    // Virtual, so that a derived terminal's writeData and readData serve the UART.
    serialDataPort.dataTransmit.addBinding(fab::memberBinding(this, &RawTerminal::writeData));
    serialDataPort.dataReceive.addBinding(fab::memberBinding(this, &RawTerminal::readData));
    serialDataPort.signalsSet.addBinding(fab::memberBinding(this, &RawTerminal::writeSignals));
    serialDataPort.signalsGet.addBinding(fab::memberBinding(this, &RawTerminal::readSignals));
}

void RawTerminal::terminate()
{
    socketServer.quit();
}

void RawTerminal::writeData(uint16_t data)
{
    // Only when the ring is full: the newest bytes stay queued, the oldest go.
    if (socketServer.txFifo.DropOldest())
        dataLost.store(true, std::memory_order_relaxed);
    // The cast keeps the low eight bits: 0x141 is queued as 0x41.
    socketServer.txFifo.Insert(uint8_t(data));
}

uint16_t RawTerminal::readData()
{
    const int byte = socketServer.rxFifo.Remove();
    return byte < 0 ? SerialData::NoData : uint16_t(byte);
}

void RawTerminal::writeSignals(uint8_t signals)
{
    // Bits in TerminalSignals keep their held value whatever the UART writes; the others are
    // replaced.
    signalState = uint8_t((signals & ~TerminalSignals) | (signalState & TerminalSignals));
}

uint8_t RawTerminal::readSignals()
{
    // With flow control on, a full ring reads as not clear to send; with it off the line stays up
    // and writeData() drops old bytes instead.
    signalState &= uint8_t(~ClearToSend);
    if (!socketServer.txFifo.IsFull() || !ctsFlowControl.load(std::memory_order_relaxed))
        signalState |= ClearToSend;
    return signalState;
}

void RawTerminal::setUseCTSFlowControl(bool on)
{
    // Only a change from off to on after a loss brings the warning, so switching it on twice
    // reports once.
    if (on && dataLost.load(std::memory_order_relaxed) && !ctsFlowControl.load(std::memory_order_relaxed) &&
        !quiet)
        fab::report(fab::ReportSeverity::Warning, getName().c_str(),
                    "lost data because CTS flow control was disabled (now enabling CTS flow control)");
    ctsFlowControl.store(on, std::memory_order_relaxed);
}

void RawTerminal::setQuiet(bool on)
{
    quiet = on;
    socketServer.setQuiet(on);
}
