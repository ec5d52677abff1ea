/*
 * Runs the worker thread of a back end and carries its received frames to the simulation thread.
 * The worker loops over process(), which queues frames through addRxFrame(); that raises a signal
 * whose callback drains the ring into the link port. startProcess() and stopProcess() bracket the
 * worker's life, and the ring is cleared only after the worker is joined.
 */
#include "Components/networking/Backends/QuibBackend.h"

#include <system_error>

#include "Components/networking/VirtualEthernet.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Scheduling/AsyncSignal.h"
#include "Framework/Scheduling/PortBinding.h"

std::string instancePathOf(const fab::Component& component)
{
    // "top.net.bridge" gives "net.bridge", and "top" stays "top".
    const std::string name = component.getHierarchicalName();
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

QuibBackend::QuibBackend(fab::SimulationContext* context, fab::Component& owner, VirtualEthernet& link,
                         unsigned features)
    : owner(owner), link(link), features(features),
      async(std::make_unique<fab::AsyncSignal>(owner.subcompHierName("async"), context))
{
    async->async_callback.signal.addBinding(fab::memberBinding(this, &QuibBackend::asyncCallback));
}

QuibBackend::~QuibBackend()
{
    if (worker.joinable()) {
        stop = true;
        worker.join();
    }
    // The signal goes before the ring: it withdraws every callback still pending.
    async.reset();
}

void QuibBackend::startProcess()
{
    // Assigning to a std::thread that is still joinable would end the program, and reset() must
    // not run beside a worker.
    stopProcess();
    reset();
    worker = std::thread(&QuibBackend::runThread, this);
    fab::set_thread_name(&worker, "KV QuibBackend");
}

void QuibBackend::stopProcess()
{
    if (!worker.joinable())
        return;
    // The flag is set before the wake-up so that the woken worker finds it, and cleared after the
    // join so that the next worker can loop.
    stop = true;
    signalWorkThread();
    try {
        worker.join();
    } catch (const std::system_error&) {
        // Nothing left to wait for: the ring is emptied all the same.
    }
    stop = false;
    ring.clear();
}

void QuibBackend::runThread()
{
    while (!stop)
        process();
}

bool QuibBackend::addRxFrame(const void* data, int64_t length)
{
    if (!ring.add(data, length))
        return false;
    // Signalled after the frame is queued. One callback may deliver several frames, so a later one
    // can find the ring empty.
    async->signal();
    return true;
}

void QuibBackend::deliver(const uint8_t* data, uint32_t length)
{
    // With nothing bound to the port the frame is dropped, yet drain() still releases its entry.
    if (link.sendToMaster.empty())
        return;
    EthernetFrame frame(data, static_cast<int32_t>(length));
    link.sendToMaster(&frame);
}

void QuibBackend::asyncCallback()
{
    ring.drain([this](const uint8_t* data, uint32_t length) { deliver(data, length); });
}

void QuibBackend::sendToMaster(void* data, int64_t length)
{
    deliver(static_cast<const uint8_t*>(data), static_cast<uint32_t>(length));
}

std::ostream& QuibBackend::msgStream(std::ostream& stream)
{
    return stream << instancePathOf(owner) << ": ";
}
