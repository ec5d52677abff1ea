#pragma once

// The user-mode stack on the real host-socket world, driven from the test's thread: frames
// go in at the Ethernet layer, frames for the guest are collected, and passes of the
// world's loop run until what a test waits for has arrived. The clock can be moved ahead
// for the stack's timers.

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "Components/networking/Backends/UserNetWorld.h"
#include "networking/UserStackFrames.h"

namespace userstack_test {

constexpr UserNetProxy::MAC gatewayMac = {{0x0A, 0x00, 0x00, 0x00, 0x00, 0xFE}};

class StackRig : public UserNetWorldHost
{
public:
    // The world with a clock that can be moved ahead, and that counts how often it is
    // read: a loop that spins reads it without end, and is stopped by an exception once
    // the reads pass `readLimit`.
    class ClockedWorld : public UserNetWorld
    {
    public:
        using UserNetWorld::UserNetWorld;
        unsigned long get_time() override
        {
            if (++reads > readLimit)
                throw std::runtime_error("the clock was read more often than the limit");
            return UserNetWorld::get_time() + ahead;
        }
        unsigned long ahead = 0;
        unsigned long reads = 0;
        unsigned long readLimit = ~0ul;
    };

    explicit StackRig(UserNetProxy::StackSettings settings = {}, uint32_t network = defaultNetwork,
                      unsigned prefix = 24)
        : world(*this), stack(&world, withOptions(settings))
    {
        int ends[2];
        if (pipe(ends) == 0) {
            wakeRead = ends[0];
            wakeWrite = ends[1];
            fcntl(wakeRead, F_SETFL, O_NONBLOCK);
        }
        world.attach(&stack);
        stack.ipv4->vnet_init(network, prefix);
        stack.ethernet->own = gatewayMac;
    }
    ~StackRig() override
    {
        close(wakeRead);
        close(wakeWrite);
    }

    bool deliverFrame(void const* frame, int64_t length) override
    {
        auto const* bytes = static_cast<uint8_t const*>(frame);
        frames.emplace_back(bytes, bytes + length);
        return true;
    }
    std::ostream& warning() override { return warnings; }

    void send(Bytes const& frame)
    {
        UserNetProxy::PacketIn packet(frame.data(), int(frame.size()));
        stack.ethernet->recv(packet);
    }
    // Sends the frame and returns what came back at once.
    std::vector<Bytes> exchange(Bytes const& frame)
    {
        frames.clear();
        send(frame);
        return frames;
    }
    // Makes the guest known to the stack's ARP table.
    void announce(uint32_t address, Mac const& mac = guestMac)
    {
        send(ethernet(broadcastMac, mac, 0x0806, arp(2, mac, address, mac, address)));
        frames.clear();
    }
    // Passes of the loop until `done` holds or five seconds have gone; a ticker wakes each.
    bool runUntil(std::function<bool()> const& done)
    {
        std::atomic<bool> finished{false};
        std::thread ticker([&] {
            while (!finished) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                char wake = '!';
                if (write(wakeWrite, &wake, 1) < 0) {
                    // The pipe is full: a wake-up is pending anyway.
                }
            }
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool met = done();
        while (!met && std::chrono::steady_clock::now() < deadline) {
            world.do_select(wakeRead);
            met = done();
        }
        finished = true;
        ticker.join();
        return met;
    }
    // One pass of the loop, woken at once.
    void pass()
    {
        char wake = '!';
        if (write(wakeWrite, &wake, 1) == 1)
            world.do_select(wakeRead);
    }

    std::vector<Bytes> frames;
    std::ostringstream warnings;
    ClockedWorld world;
    std::vector<std::string> options;
    UserNetProxy::Stack stack;

private:
    UserNetProxy::StackSettings withOptions(UserNetProxy::StackSettings settings)
    {
        settings.options = &options;
        return settings;
    }

    int wakeRead = -1;
    int wakeWrite = -1;
};

inline UserNetProxy::IPv4addr address(uint32_t hostOrder)
{
    return UserNetProxy::IPv4addr::fromHost(hostOrder);
}

}  // namespace userstack_test
