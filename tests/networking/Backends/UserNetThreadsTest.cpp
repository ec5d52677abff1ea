// The user-mode back end's two threads: the simulation thread writing guest frames and
// taking the stack's answers while the worker runs the stack, across restarts and a
// destruction with frames in flight. Also built alone, in the ThreadSanitizer build.

#include <gtest/gtest.h>

#include "networking/UserNetBridgeRig.h"

namespace {

using namespace userstack_test;

Bytes pingOf(unsigned sequence)
{
    return ethernet(broadcastMac, guestMac, 0x0800,
                    ipv4(firstGuest, gatewayAddress, 1, icmpEcho(3, sequence, Bytes(64, uint8_t(sequence)))));
}

TEST(UserNetThreads, PingsInFlightSurviveRestartsAndTheEnd)
{
    constexpr unsigned rounds = 4;
    constexpr unsigned pingsPerRound = 200;
    auto rig = std::make_unique<UserNetBridgeRig>();
    Bytes announce = ethernet(broadcastMac, guestMac, 0x0806, arp(2, guestMac, firstGuest, guestMac, firstGuest));
    for (unsigned round = 0; round < rounds; ++round) {
        rig->master.frames.clear();
        rig->master.send(announce);
        for (unsigned sequence = 0; sequence < pingsPerRound; ++sequence) {
            rig->master.send(pingOf(sequence));
            if (sequence % 16 == 0)
                rig->scheduler.runFor(0);
        }
        ASSERT_TRUE(rig->serveUntil([&] { return rig->master.frames.size() >= pingsPerRound; }));
        for (unsigned sequence = 0; sequence < pingsPerRound; ++sequence) {
            Datagram reply = parseIPv4(parseFrame(rig->master.frames[sequence]).payload);
            EXPECT_EQ(get16(reply.payload, 6), sequence) << "replies keep the order of the requests";
        }
        // A restart with requests still queued: what was in flight is dropped, nothing breaks.
        for (unsigned sequence = 0; sequence < 32; ++sequence)
            rig->master.send(pingOf(sequence));
        rig->start();
    }
    for (unsigned sequence = 0; sequence < 32; ++sequence)
        rig->master.send(pingOf(sequence));
    rig.reset();
}

}  // namespace
