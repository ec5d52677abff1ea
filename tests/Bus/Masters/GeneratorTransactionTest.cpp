/*
 * Covers the generator that keeps its attributes, local time and a remembered channel between
 * calls. An access goes through the remembered channel if that fits its address and attributes,
 * and otherwise through the master's bus, where one that crosses a page is refused. The tests tell
 * the two paths apart by sending crossing accesses and by comparing the channel and call counts
 * seen downstream. The rest checks the attribute setters, metadata accesses, and what generators
 * share through their factory and bus.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Bus/TestDownstream.h"

namespace {

using bus_test::MasterRig;
using bus_test::RecordingObserver;

struct PlainGenerator : ::testing::Test
{
    // Reads and writes that reached the downstream; service requests are counted separately.
    unsigned busCalls() const { return rig.downstream.reads + rig.downstream.writes; }
    // Copies the bytes out, so the address need not be aligned for a 32-bit load.
    uint32_t memoryWord(uint64_t address)
    {
        uint32_t value;
        std::memcpy(&value, rig.downstream.memory() + address, 4);
        return value;
    }

    MasterRig rig;
    pv::LegacyTransactionGeneratorFactory factory{rig.bus};
    pv::TransactionGenerator* generator = factory.create();
};

TEST_F(PlainGenerator, ReadsAndWritesReachTheSlave)
{
    const uint32_t value = 0x12345678;
    ASSERT_TRUE(generator->write32(0x104, &value));
    EXPECT_EQ(memoryWord(0x104), value);
    uint32_t back = 0;
    ASSERT_TRUE(generator->read32(0x104, &back));
    EXPECT_EQ(back, value);
    uint64_t wide = 0;
    ASSERT_TRUE(generator->read64(0x100, &wide));
    // The word at 0x104 is the upper half of the 64 bits at 0x100, as the bytes are in
    // little-endian order.
    EXPECT_EQ(wide >> 32, value);
}

// An access crosses a page when the bytes it moves do: its beats' containers.
TEST_F(PlainGenerator, AnAccessAcrossAPageIsRefusedUnlessItsChannelIsRemembered)
{
    uint32_t words[2] = {};
    // Beats at 0xFFE use the containers 0xFFC to 0xFFF and 0x1000 to 0x1003, so the burst crosses.
    // With no channel remembered yet, it is refused before the bus.
    EXPECT_FALSE(generator->read_burst(0xFFE, words, pv::ACCESS_32_BITS, 2, false, nullptr));
    EXPECT_EQ(busCalls(), 0u);

    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0xFFE, &value)) << "the container 0xFFC to 0xFFF lies in the page";
    EXPECT_EQ(busCalls(), 1u);  // and remembers a channel over the whole space
    EXPECT_TRUE(generator->read_burst(0xFFE, words, pv::ACCESS_32_BITS, 2, false, nullptr));
    // The address arrives as given, not rounded down to its container.
    EXPECT_EQ(rig.downstream.lastAddress, 0xFFEu);
}

TEST_F(PlainGenerator, BurstsFollowThePageRule)
{
    uint64_t data[4] = {};
    uint8_t results[4] = {};
    // Four beats of 8 bytes from 0x1FE0 end at 0x1FFF, exactly the last byte of the page, so the
    // burst is allowed.
    ASSERT_TRUE(generator->read_burst(0x1FE0, data, pv::ACCESS_64_BITS, 4, false, results));
    EXPECT_EQ(std::memcmp(data, rig.downstream.memory() + 0x1FE0, sizeof data), 0);
    EXPECT_EQ(std::vector<uint8_t>(results, results + 4), std::vector<uint8_t>(4, 1));

    // The first generator now remembers a channel over the whole space and would let a crossing
    // burst through, so the refusal needs a generator and a bus that have done nothing yet.
    MasterRig fresh;
    pv::LegacyTransactionGeneratorFactory freshFactory{fresh.bus};
    pv::TransactionGenerator* other = freshFactory.create();
    // From 0x1FE8 the same burst ends at 0x2007. It is refused without a bus call, yet each beat's
    // result is still set to 2.
    EXPECT_FALSE(other->read_burst(0x1FE8, data, pv::ACCESS_64_BITS, 4, false, results));
    EXPECT_EQ(std::vector<uint8_t>(results, results + 4), std::vector<uint8_t>(4, 2));
    EXPECT_EQ(fresh.downstream.reads, 0u);

    // The burst's beat count does not stay with the generator.
    uint32_t word = 0;
    // With four beats left over, this read would store 16 bytes into a 4-byte variable.
    EXPECT_TRUE(other->read32(0x10, &word));
}

TEST_F(PlainGenerator, TheRememberedChannelCarriesTheNextAccessToItsPage)
{
    // Limits the remembered channel to 0x1000 to 0x1FFF, unlike the earlier tests where it covers
    // everything.
    rig.downstream.narrowToPage = true;
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x1000, &value));
    const void* channel = rig.downstream.lastChannel;

    // Only the remembered channel passes an access that crosses its page end on.
    uint32_t words[2] = {};
    // The burst starts at 0x1FFC, inside the remembered window, and runs to 0x2003. Where it
    // starts decides, so it goes out on the same channel.
    EXPECT_TRUE(generator->read_burst(0x1FFC, words, pv::ACCESS_32_BITS, 2, false, nullptr));
    EXPECT_EQ(rig.downstream.lastChannel, channel);
    EXPECT_EQ(rig.downstream.reads, 2u);

    // The remembered channel was built for the old master ID. Changing the ID drops it, so the
    // crossing burst is refused again until an ordinary read has found a new channel.
    generator->setMasterID(5);
    EXPECT_FALSE(generator->read_burst(0x1FFC, words, pv::ACCESS_32_BITS, 2, false, nullptr));
    EXPECT_EQ(rig.downstream.reads, 2u);
    ASSERT_TRUE(generator->read32(0x1000, &value));
    EXPECT_EQ(rig.downstream.lastAttributes.masterID, 5u);
    EXPECT_NE(rig.downstream.lastChannel, channel);
}

TEST_F(PlainGenerator, AlternatingDebugAccessesKeepBothRememberedChannels)
{
    rig.downstream.narrowToPage = true;
    uint32_t value = 0;
    // One read of each kind comes first, so that a channel has been found for both attribute sets
    // before they alternate.
    ASSERT_TRUE(generator->read32(0x1000, &value, false));
    ASSERT_TRUE(generator->read32(0x1000, &value, true));
    EXPECT_TRUE(rig.downstream.lastAttributes.hasFlag(pv::ATTR_DEBUG));
    // The debug argument holds for its own access: each read must arrive with exactly the flag it
    // asked for, whatever the previous one used. At 0x1FFE the container is 0x1FFC to 0x1FFF,
    // still within the page.
    for (bool debug : {false, true, false, true}) {
        EXPECT_TRUE(generator->read32(0x1FFE, &value, debug)) << debug;
        EXPECT_EQ(rig.downstream.lastAttributes.hasFlag(pv::ATTR_DEBUG), debug);
    }
}

TEST_F(PlainGenerator, AttributeSettersSetTheirBits)
{
    using Setter = std::function<void(pv::TransactionGenerator&)>;
    // Each setter is paired with the full attribute word it must produce, so a stray bit fails the
    // row too. The physical address spaces use two bits: realm sets 11 and 26, root sets 26
    // without 11.
    const struct
    {
        const char* name;
        Setter set;
        uint32_t bits;
    } cases[] = {
        {"privileged", [](pv::TransactionGenerator& g) { g.setPrivileged(true); }, 1u << 10},
        {"non-secure", [](pv::TransactionGenerator& g) { g.setNonSecure(true); }, 1u << 11},
        {"instruction", [](pv::TransactionGenerator& g) { g.setInstruction(true); }, 1u << 12},
        {"exclusive", [](pv::TransactionGenerator& g) { g.setExclusive(true); }, 1u << 17},
        {"locked", [](pv::TransactionGenerator& g) { g.setLocked(true); }, 1u << 20},
        {"realm", [](pv::TransactionGenerator& g) { g.setPhysicalAddressSpace(pv::PAS_REALM); },
         (1u << 11) | (1u << 26)},
        {"root", [](pv::TransactionGenerator& g) { g.setPhysicalAddressSpace(pv::PAS_ROOT); }, 1u << 26},
    };
    uint32_t value = 0;
    for (const auto& c : cases) {
        // A new generator per row keeps the bits of earlier setters out of the comparison.
        pv::TransactionGenerator* g = factory.create();
        c.set(*g);
        ASSERT_TRUE(g->read32(0x40, &value)) << c.name;
        EXPECT_EQ(rig.downstream.lastAttributes.attributeWord, c.bits) << c.name;
        EXPECT_EQ(rig.downstream.lastAttributes.masterID, 0xFFFFFFFFu) << c.name;
        delete g;
    }
}

TEST_F(PlainGenerator, MemoryAttributesReplaceMasterIdAndUserFlags)
{
    // Set first, so that reading back 0xAB shows the whole set was replaced and not merged with
    // the old flags.
    generator->setUserFlags(0x55);
    pv::MemoryAttributes attributes;
    attributes.setMemoryAttributes(0xF, 0x3);
    attributes.masterID = 9;
    attributes.userFlags = 0xAB;
    generator->setMemoryAttributes(attributes);
    EXPECT_EQ(generator->getUserFlags(), 0xABu);
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x40, &value));
    // Compares the complete attributes as they arrived downstream, including the master ID and the
    // memory type bits.
    EXPECT_EQ(rig.downstream.lastAttributes, attributes);
}

TEST_F(PlainGenerator, AFailedReadLeavesTheDestinationAlone)
{
    rig.downstream.answer = pv::Tx_Result::ABORT;
    // A recognisable value: if it is still there after the aborted read, nothing was copied to the
    // caller.
    uint8_t byte = 0xEE;
    EXPECT_FALSE(generator->read8(0x10, &byte));
    EXPECT_EQ(byte, 0xEE);
    uint8_t results[1] = {};
    uint32_t word = 0;
    EXPECT_FALSE(generator->read(0x10, pv::ACCESS_32_BITS, &word, false, results));
    // The result byte is written even though the data is not, so the caller can see which beat
    // failed.
    EXPECT_EQ(results[0], 2u);
}

TEST_F(PlainGenerator, MetadataOnlyWritesAreFarAtomicServiceRequests)
{
    // With no data, no metadata and no operation there is nothing to send, so the call fails
    // without using the bus.
    EXPECT_FALSE(generator->write_data_and_metadata(0x40, pv::ACCESS_8_BITS, nullptr, nullptr, nullptr));
    EXPECT_EQ(busCalls(), 0u);

    // Supplies an operation that leaves each result as it is; its presence is what selects the
    // metadata path.
    struct NoOperation : pv::MetaData::MetaDataOpInterface
    {
        using Action = pv::MetaData::MetaDataAction_t;
        Action check_permission_on_storage(pv::MetaData::MetaDataStorageOpArguments_t&) const override
        {
            return Action();
        }
        Action check_permission_on_dmi(pv::MetaData::MetaDataDMIOpArguments_t&) const override { return Action(); }
        pv::Tx_Result do_operation_on_storage(pv::MetaData::MetaDataStorageOpArguments_t&, pv::Tx_Result r) override
        {
            return r;
        }
        pv::Tx_Result do_operation_on_dmi(pv::MetaData::MetaDataDMIOpArguments_t&, pv::Tx_Result r) override
        {
            return r;
        }
    } operation;
    uint32_t value = 0;
    // A debug read leaves the debug attributes selected, so the checks below show that the service
    // request does not inherit them.
    ASSERT_TRUE(generator->read32(0x40, &value, true));
    // An operation without data has no bytes to write, so it travels as a far atomic service
    // request and not as a write.
    EXPECT_TRUE(generator->write_data_and_metadata(0x40, pv::ACCESS_8_BITS, nullptr, nullptr, &operation));
    EXPECT_EQ(rig.downstream.serviceRequests, 1u);
    EXPECT_EQ(rig.downstream.lastServiceId, far_atomic::FAR_ATOMIC_SERVICE_ID);
    EXPECT_EQ(rig.downstream.lastAttributes.getAccessKind(), pv::ACCESS_KIND_FAR_ATOMIC);
    EXPECT_FALSE(rig.downstream.lastAttributes.hasFlag(pv::ATTR_DEBUG));
    EXPECT_FALSE(rig.downstream.lastAttributes.hasFlag(pv::ATTR_NOT_ROUTED_BY_ADDRESS));

    const uint8_t data[1] = {0x5A};
    // With data present, the operation goes along with an ordinary write, and the byte lands in
    // memory.
    EXPECT_TRUE(generator->write_data_and_metadata(0x41, pv::ACCESS_8_BITS, data, nullptr, &operation));
    EXPECT_EQ(rig.downstream.memory()[0x41], 0x5A);
    uint8_t readBack[1] = {};
    EXPECT_TRUE(generator->read_data_and_metadata(0x41, pv::ACCESS_8_BITS, readBack, nullptr, &operation));
    EXPECT_EQ(readBack[0], 0x5A);
    // A read, unlike a write, needs no destination buffer when an operation is given.
    EXPECT_TRUE(generator->read_data_and_metadata(0x41, pv::ACCESS_8_BITS, nullptr, nullptr, &operation));
}

TEST_F(PlainGenerator, TheBusMasterObserverIsSharedByTheMastersGenerators)
{
    pv::TransactionGenerator* other = factory.create();
    RecordingObserver observer;
    // Set through one generator, but the access below comes from the other. The observer belongs
    // to the bus they share, so it hears about that channel too.
    generator->setBusMasterObserver(&observer);
    uint32_t value = 0;
    ASSERT_TRUE(other->read32(0x40, &value));
    rig.busMapChanged(0, 0x1000);
    ASSERT_EQ(observer.invalidated.size(), 1u);  // one per address map: reads only so far
    EXPECT_EQ(observer.invalidated[0].high, 0xFFFu);
    // Either generator can detach it, which must happen before the observer goes out of scope.
    other->setBusMasterObserver(nullptr);
}

TEST_F(PlainGenerator, AResetDuringAnAccessFailsItAndReportsTheMasterReset)
{
    RecordingObserver observer;
    generator->setBusMasterObserver(&observer);
    uint32_t value = 0;
    // Succeeds first, so that a channel carrying the observer exists when the reset arrives.
    ASSERT_TRUE(generator->read32(0x40, &value));
    // The reset comes from inside the access, while it is still in flight. The read must then fail
    // even though the downstream itself answers normally.
    rig.downstream.duringAccess = [&](pv::Payload&) { factory.resetBusInterface(); };
    EXPECT_FALSE(generator->read32(0x40, &value));
    ASSERT_EQ(observer.deadlocks.size(), 1u);
    // The first of the three flags marks the reset of the master's side; the other two must stay
    // clear.
    EXPECT_EQ(observer.deadlocks[0], (RecordingObserver::Deadlock{true, false, false}));
    generator->setBusMasterObserver(nullptr);
}

TEST_F(PlainGenerator, LocalTimeTravelsWithTheAccess)
{
    generator->setLocalTimeInTicks(50);
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x40, &value));
    EXPECT_EQ(rig.downstream.lastLocalTime, 50u);
    // The downstream adds no time here, so the generator still holds the 50 it sent.
    EXPECT_EQ(generator->getLocalTimeInTicks(), 50u);
}

TEST_F(PlainGenerator, DirectMemoryRequestsGoThroughTheMaster)
{
    rig.downstream.grantPages = true;
    pv::DirectMemPtrData out;
    ACE::Payload ace;
    const pv::TransactionAttributes attributes;
    // The request takes its own attributes and ACE payload instead of the generator's. Address
    // 0x3004 yields the page's start, 0x3000.
    ASSERT_TRUE(generator->getDirectMemPtr(true, &attributes, &ace, 0x3004, &out));
    EXPECT_EQ(out.pointer, rig.downstream.memory() + 0x3000);
}

TEST_F(PlainGenerator, TheFactoryOwnsWhatItMadeUntilTheUserDeletesIt)
{
    pv::TransactionGenerator* second = factory.create();
    // The returned pointer can be ignored because the factory keeps track of the generator. With
    // the fixture's own, that makes three.
    factory.create();
    EXPECT_EQ(factory.getGeneratorCount(), 3u);
    // Deleting a generator must also remove it from the factory, or the factory would keep a
    // dangling pointer and the count would stay at three.
    delete second;
    EXPECT_EQ(factory.getGeneratorCount(), 2u);
}

}  // namespace
