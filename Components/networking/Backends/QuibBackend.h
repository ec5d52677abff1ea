#pragma once

// The host side of a host bridge: a back end that writes the device's frames to the host
// (a TAP or macvtap device, or the user-mode stack) and owns one worker thread, "KV
// QuibBackend", that receives frames from the host. Received frames cross to the
// simulation thread through a FrameRing and an asynchronous signal, whose callback hands
// them to the bridge's link port in place.
//
// The device starts and stops the worker through the bridge's state channel; a start on
// a running back end is a restart with an empty ring and a fresh reset(). Frames queued
// but not delivered when the worker stops are discarded.
//
// Threads: the simulation thread calls everything but process() and addRxFrame(), which
// run on the worker. Concrete back ends call stopProcess() first in their destructors.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "Components/networking/Backends/FrameRing.h"

namespace fab {
class AsyncSignal;
class Component;
class SimulationContext;
}  // namespace fab

class VirtualEthernet;

// A component's hierarchical name without its first element (the top); the whole name
// when it has only one. Every message of the bridge and its back ends starts with it.
std::string instancePathOf(const fab::Component& component);

class QuibBackend
{
public:
    // Bits of the offload feature word; higher bits are carried along.
    enum Feature : unsigned
    {
        TransmitTcpSegmentation = 1u << 0,
        TransmitUdpFragmentation = 1u << 1,
        ReceiveTcpSegmentation = 1u << 2,
        ReceiveUdpFragmentation = 1u << 3,
        VirtioNetHeader = 1u << 4,
        KnownFeatures = 0x1Fu,
    };

    static QuibBackend* createQuibTun(fab::SimulationContext* context, fab::Component& owner,
                                      const std::string& interfaceName, VirtualEthernet& link, unsigned features);
    static QuibBackend* createQuibUserNet(fab::SimulationContext* context, fab::Component& owner,
                                          const std::string& subnet, const std::string& ports,
                                          const std::string& options, VirtualEthernet& link, unsigned features);

    QuibBackend(fab::SimulationContext* context, fab::Component& owner, VirtualEthernet& link, unsigned features);
    QuibBackend(const QuibBackend&) = delete;
    QuibBackend& operator=(const QuibBackend&) = delete;
    // Joins a worker that still runs (without a wake-up) and frees the ring.
    virtual ~QuibBackend();

    // Simulation thread: writes one device frame to the host; `written`, when given,
    // receives what the host took.
    virtual bool doWrite(void* data, size_t length, int64_t* written) = 0;
    // Worker thread: one pass of the worker loop, bounded in time.
    virtual void process() = 0;
    // Rebuilds the back end's state before a worker starts.
    virtual void reset() {}
    // Wakes a worker that waits for the host, so that a stop takes effect soon.
    virtual void signalWorkThread() {}
    // Opens the host resources; false when the back end cannot work.
    virtual bool init() { return true; }
    virtual bool setFeatures(unsigned newFeatures)
    {
        features = newFeatures;
        return true;
    }
    // Length of the virtio-net header in front of every frame, 0 when none.
    virtual unsigned getVnetHdr() { return 0; }
    // The MAC address the device must adopt, byte 0 in bits 0 to 7; 0 for none.
    virtual uint64_t getSyncMAC() { return 0; }
    // The user-mode back end's active port forwards ("8022=22" for host port 8022 to
    // guest port 22); empty for the others.
    virtual std::string portMapping() { return std::string(); }

    unsigned getFeatures() const { return features; }
    bool workerRunning() const { return worker.joinable(); }

    // Simulation thread: stop, reset(), then a fresh worker.
    void startProcess();
    // Simulation thread: stops and joins the worker and empties the ring; nothing at all
    // when no worker runs.
    void stopProcess();

    // Worker thread: queues one received frame and signals the simulation thread; false
    // (the frame dropped) when the ring has no room or the length is 0 or above
    // FrameRing::LargestFrame.
    bool addRxFrame(const void* data, int64_t length);
    // Simulation thread: delivers every queued frame to the link port.
    void asyncCallback();
    // Simulation thread only: delivers one frame straight to the link port.
    void sendToMaster(void* data, int64_t length);

    // Writes the owner's instance path and ": " to `stream`, one of the owner's message
    // streams; the caller completes the line.
    std::ostream& msgStream(std::ostream& stream);

    // For inspection while no worker runs.
    const FrameRing& receiveRing() const { return ring; }

protected:
    void runThread();

    fab::Component& owner;
    VirtualEthernet& link;
    unsigned features;
    std::atomic<bool> stop{false};

private:
    void deliver(const uint8_t* data, uint32_t length);

    std::thread worker;
    std::unique_ptr<fab::AsyncSignal> async;
    FrameRing ring;
};
