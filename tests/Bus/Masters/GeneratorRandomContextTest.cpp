/*
 * Exercises the generator that takes its attributes, ACE payload and access record with each call
 * instead of keeping them as state. A record points at the caller's data and per-beat results, and
 * also carries local time, a place for a direct memory grant and metadata operations. The tests
 * follow these fields into the downstream's payload and back, and check which accesses are cut at
 * a page, refused before the bus or passed on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Bus/TestDownstream.h"

namespace {

using bus_test::MasterRig;
using Record = pv::RandomContextTransactionGenerator::buffer_t;

struct RandomContext : ::testing::Test
{
    // Builds a record over the fixture's two vectors. Each call resizes and zeroes them, so an
    // earlier record must not be used for another access: its pointers refer to the reused or
    // freed storage.
    Record record(uint32_t widthBytes, uint32_t beats)
    {
        data.assign(size_t(widthBytes) * beats, 0);
        results.assign(beats, 0);
        Record r;
        // A scratch payload turns the width in bytes into the width code the record needs.
        pv::Payload sizing;
        sizing.setAccessByteWidth(int(widthBytes));
        r.widthCode = sizing.widthCode;
        r.beatCount = beats;
        r.data = data.data();
        r.results = results.data();
        return r;
    }

    // The order matters: the factory needs the bus, and the generator is made by the factory.
    MasterRig rig;
    pv::RandomContextTransactionGeneratorFactory factory{rig.bus};
    pv::RandomContextTransactionGenerator* generator = factory.create();
    pv::TransactionAttributes attributes;
    ACE::Payload ace;
    std::vector<uint8_t> data;
    std::vector<uint8_t> results;
};

TEST_F(RandomContext, AccessesCarryTheRecordAndReportBackIntoIt)
{
    // The downstream spends five ticks, so a record sent with 100 must come back with 105.
    rig.downstream.duringAccess = [](pv::Payload& payload) { payload.localTime += 5; };
    Record write = record(4, 2);
    const uint32_t words[2] = {0xAABBCCDD, 0x11223344};
    write.copyFrom(words);
    write.localTime = 100;
    ASSERT_EQ(generator->write(&attributes, &ace, 0x200, &write), pv::Tx_Result::OK);
    EXPECT_EQ(write.localTime, 105u);
    EXPECT_EQ(std::memcmp(rig.downstream.memory() + 0x200, words, sizeof words), 0);

    // This zeroes the data buffer, so the words found after the read must have come from the bus.
    Record read = record(4, 2);
    ASSERT_EQ(generator->read(&attributes, &ace, 0x200, &read), pv::Tx_Result::OK);
    uint32_t back[2] = {};
    read.copyTo(back);
    EXPECT_EQ(std::memcmp(back, words, sizeof words), 0);
    // Each beat gets its own result byte; 1 marks success, and the abort below shows 2.
    EXPECT_EQ(results, (std::vector<uint8_t>{1, 1}));
}

TEST_F(RandomContext, AnAccessAcrossAPageIsCutAndAForwardedOneRefused)
{
    Record cut = record(4, 2);
    // Two 4-byte beats from 0xFFC reach 0x1003, so the access is split at 0x1000 into two bus
    // reads. The caller still sees one result and eight contiguous bytes.
    ASSERT_EQ(generator->read(&attributes, &ace, 0xFFC, &cut), pv::Tx_Result::OK);
    EXPECT_EQ(rig.downstream.reads, 2u);
    EXPECT_EQ(std::memcmp(data.data(), rig.downstream.memory() + 0xFFC, 8), 0);

    Record forwarded = record(4, 2);
    pv::Payload payload;
    payload.widthCode = forwarded.widthCode;
    payload.beatCount = forwarded.beatCount;
    payload.data = forwarded.data;
    payload.beatResults = forwarded.results;
    // A forwarded payload belongs to the caller and is not split. It is aborted before the bus,
    // with each beat marked 2 and the read count unchanged.
    EXPECT_EQ(generator->forwardReadPayload(&attributes, 0xFFC, &payload), pv::Tx_Result::ABORT);
    EXPECT_EQ(results, (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(rig.downstream.reads, 2u);
    EXPECT_TRUE(generator->isForwardPayloadImplemented());

    pv::TransactionAttributes exclusive;
    exclusive.setFlag(pv::ATTR_EXCLUSIVE, true);
    Record refused = record(4, 2);
    // An exclusive access cannot be carried out in two parts, so a crossing one is refused with
    // its own result and nothing is written.
    EXPECT_EQ(generator->write(&exclusive, &ace, 0xFFC, &refused), pv::Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(rig.downstream.writes, 0u);

    Record oversized = record(4, 1);
    // This width code is rejected before the bus as well, so the read count stays at 2.
    oversized.widthCode = 40;
    EXPECT_EQ(generator->read(&attributes, &ace, 0x0, &oversized), pv::Tx_Result::ABORT);
    EXPECT_EQ(rig.downstream.reads, 2u);
}

TEST_F(RandomContext, AGrantRequestRidesOnTheAccess)
{
    rig.downstream.grantPages = true;
    rig.downstream.grantWrites = false;
    pv::DirectMemPtrData grant;
    Record read = record(4, 1);
    // Asking for a grant takes no extra transaction: the request travels with the read, and the
    // result lands in this structure. The snoop flag reaches the downstream as a companion
    // request.
    read.dmiData = &grant;
    read.flags = Record::FLAG_SNOOP_REQUEST;
    bool hint = false;
    ASSERT_EQ(generator->read(&attributes, &ace, 0x3004, &read, &hint), pv::Tx_Result::OK);
    EXPECT_TRUE(hint);
    EXPECT_TRUE(rig.downstream.lastCompanionRequest);
    // The access is at 0x3004, but the grant starts at its page, 0x3000. Writes are not granted,
    // so the access is read alone.
    EXPECT_EQ(grant.pointer, rig.downstream.memory() + 0x3000);
    EXPECT_EQ(grant.access, pv::DirectMemPtrData::ACCESS_READ);

    // The caller's record of a write stays as it was; the hint still comes out.
    Record write = record(4, 1);
    write.dmiData = &grant;
    const Record before = write;
    // Preset to the opposite of the expected value, so that false proves the hint was written.
    hint = true;
    // The cast selects the overload taking a const record. Its grant structure still holds the
    // read's pointer, which the refused write must clear.
    ASSERT_EQ(generator->write(&attributes, &ace, 0x3004, static_cast<const Record*>(&write), &hint),
              pv::Tx_Result::OK);
    EXPECT_FALSE(hint);
    EXPECT_EQ(grant.pointer, nullptr);
    EXPECT_EQ(grant.access, pv::DirectMemPtrData::ACCESS_WRITE);
    EXPECT_EQ(write.prefetchHint, before.prefetchHint);
    EXPECT_EQ(write.localTime, before.localTime);
}

TEST_F(RandomContext, AMetadataGrantIsNarrowedToTheDataGrant)
{
    pv::MetaData::MetaDataElement_t elements[0x20] = {};
    rig.downstream.grantPages = true;
    rig.downstream.duringAccess = [&](pv::Payload& payload) {
        // The metadata grant covers 0x0 to 0x17ff and the data page 0x1000 to 0x1fff. Both results
        // must shrink to the overlap, 0x1000 to 0x17ff, so the caller never uses one without the
        // other.
        payload.metaDataDMI = pv::MetaData::MetaDataDMI_t{elements, 0x0, 0x17ff, 3};
    };
    // Gives the record a metadata operation to carry while changing nothing: each operation
    // returns the result it was passed.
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
    pv::DirectMemPtrData grant;
    pv::MetaData::MetaDataDMI_t metadataGrant;
    Record read = record(4, 1);
    read.dmiData = &grant;
    read.metadataOp = &operation;
    read.metadataDMIOut = &metadataGrant;
    ASSERT_EQ(generator->read(&attributes, &ace, 0x1000, &read), pv::Tx_Result::OK);
    EXPECT_EQ(metadataGrant.start, 0x1000u);
    EXPECT_EQ(metadataGrant.end, 0x17ffu);
    EXPECT_EQ(grant.start, 0x1000u);
    EXPECT_EQ(grant.end, 0x17ffu);
}

TEST_F(RandomContext, ServiceRequestsCarryTheirObjectAndNoLocalTime)
{
    // A nonzero time on the bus makes a leak visible: the request must arrive with local time 0,
    // not 77.
    rig.bus.serviceRequestLocalTime = 77;
    far_atomic::FarAtomic atomic;
    EXPECT_TRUE(generator->sendServiceRequest(far_atomic::FAR_ATOMIC_SERVICE_ID, &atomic, &attributes, 0x40, {}));
    EXPECT_TRUE(atomic.performed);
    EXPECT_EQ(rig.downstream.serviceRequests, 1u);
    EXPECT_EQ(rig.downstream.lastLocalTime, 0u);
}

}  // namespace
