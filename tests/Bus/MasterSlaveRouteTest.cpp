#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "tests/Bus/CountingHop.h"
#include "tests/Bus/DecodedMaster.h"

namespace {

using bus_test::CountingHop;

// A bus master, a hop and a bus slave serving memory over the whole address space.
struct Route : ::testing::Test
{
    Route()
    {
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(factory->instantiate("master", nullptr, fab::Params())));
        factory->dereference();
        slave = std::make_unique<pv::BusSlave>("slave", nullptr, 0, pv::ACCESS_64_BITS);
        EXPECT_TRUE(master->findPort("pvbus_m") >> hop.in);
        EXPECT_TRUE(hop.out >> slave->getBusPort());
        EXPECT_TRUE(control >> master->findPort("control"));
        EXPECT_TRUE(slaveControl >> slave->getSlaveControlPort());
        slaveControl.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    }
    ~Route() override
    {
        master.reset();  // masters drop their channels before the pages go
        slave.reset();
    }

    CountingHop hop;
    pv::TransactionMasterControl control;
    pv::BusSlaveControl slaveControl;
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<pv::BusSlave> slave;
};

TEST_F(Route, LaterAccessesToAPageGoStraightToTheSlavesPage)
{
    pv::TransactionGenerator* generator = control.createTransactionGenerator();
    const uint32_t value = 0xCAFEF00D;
    ASSERT_TRUE(generator->write32(0x2000, &value));
    uint32_t back = 0;
    ASSERT_TRUE(generator->read32(0x2000, &back));
    EXPECT_EQ(back, value);
    EXPECT_EQ(hop.passed, 2u);  // the first read and the first write built their routes

    for (uint64_t offset = 4; offset < 0x100; offset += 4) {
        ASSERT_TRUE(generator->write32(0x2000 + offset, &value));
        ASSERT_TRUE(generator->read32(0x2000 + offset, &back));
    }
    EXPECT_EQ(hop.passed, 2u);

    // A second generator finds the cached routes.
    pv::TransactionGenerator* other = control.createTransactionGenerator();
    ASSERT_TRUE(other->read32(0x2010, &back));
    EXPECT_EQ(back, value);
    EXPECT_EQ(hop.passed, 2u);
}

TEST_F(Route, DirectPointersAndStreamsSeeTheSlavesStorage)
{
    pv::TransactionGenerator* generator = control.createTransactionGenerator();
    const uint32_t first = 0x11111111, second = 0x22222222;
    ASSERT_TRUE(generator->write32(0x4ffc, &first));
    ASSERT_TRUE(generator->write32(0x5000, &second));

    pv::DirectMemPtrData grant;
    ACE::Payload ace;
    const pv::TransactionAttributes attributes;
    ASSERT_TRUE(generator->getDirectMemPtr(true, &attributes, &ace, 0x4ffc, &grant));
    ASSERT_LE(grant.start, 0x4ffcu);
    ASSERT_GE(grant.end, 0x4fffu);
    uint32_t viaPointer = 0;
    std::memcpy(&viaPointer, grant.pointer + (0x4ffc - grant.start), 4);
    EXPECT_EQ(viaPointer, first);

    pv::StreamingTransactionGenerator* stream = control.createStreamingTransactionGenerator();
    stream->setRange(0x4ff8, 0x10);
    stream->startDma(0x4ff8);
    const uint8_t* data = nullptr;
    uint32_t length = 0x100;
    ASSERT_TRUE(stream->getDmaData(&data, &length));
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(std::memcmp(data + 4, &first, 4), 0);
    length = 0x100;
    ASSERT_TRUE(stream->getDmaData(&data, &length));
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(std::memcmp(data, &second, 4), 0);
    length = 0x100;
    EXPECT_FALSE(stream->getDmaData(&data, &length));
}

// A decoder whose route moves the master's page 0x5000 to 0x104 of the slave: by an amount
// that is no multiple of the beats below.
struct TranslatedRoute : ::testing::Test
{
    TranslatedRoute()
    {
        sender.route(0x5000, 0x5FFF, 0x104, slave->getBusPort());
        EXPECT_TRUE(slaveControl >> slave->getSlaveControlPort());
        slaveControl.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    }

    pv::BusSlaveControl slaveControl;
    std::unique_ptr<pv::BusSlave> slave = std::make_unique<pv::BusSlave>("slave", nullptr, 0, pv::ACCESS_64_BITS);
    bus_test::DecodedMaster sender;  // after the slave, so that it goes first
    pv::TransactionMasterControl& control = sender.control;
};

// The container of a beat is aligned in the addresses the slave sees: a beat is served from
// it, in the last bytes of a page of either side too, and one whose container starts
// before the route's window on the slave, 0x104, is refused whole. The transaction
// generator's first access of each direction finds the route, the ones after it go
// straight to the page; the random-context generator checks the page of its accesses
// itself.
TEST_F(TranslatedRoute, ABeatLandsInTheContainerOfTheAddressTheSlaveSees)
{
    struct Case
    {
        uint64_t address;
        pv::AccessWidth width;
        uint64_t container;  // master address; 0 for a beat the route cannot hold
    };
    const Case cases[] = {
        {0x5008, pv::ACCESS_64_BITS, 0x5004},  // the slave's 0x10C, in the container 0x108 to 0x10F
        {0x5EFA, pv::ACCESS_32_BITS, 0x5EF8},  // the slave's 0xFFE, in the container 0xFFC to 0xFFF
        {0x5FFE, pv::ACCESS_32_BITS, 0x5FFC},  // the slave's 0x1102, in the container 0x1100 to 0x1103
        {0x5000, pv::ACCESS_64_BITS, 0},       // the slave's 0x104, in the container 0x100 to 0x107
    };
    std::unique_ptr<pv::TransactionGenerator> plain(control.createTransactionGenerator());
    std::unique_ptr<pv::RandomContextTransactionGenerator> random(control.createRandomContextTransactionGenerator());
    const auto access = [&](int round, bool write, uint64_t address, pv::AccessWidth width, uint64_t* data) {
        if (round < 3)
            return write ? plain->write(address, width, reinterpret_cast<const uint32_t*>(data), false, nullptr)
                         : plain->read(address, width, reinterpret_cast<uint32_t*>(data), false, nullptr);
        pv::RandomContextTransactionGenerator::buffer_t buffer;
        buffer.widthCode = width;
        buffer.beatCount = 1;
        buffer.data = reinterpret_cast<uint8_t*>(data);
        const pv::TransactionAttributes attributes;
        ACE::Payload ace;
        if (write)
            return random->write(&attributes, &ace, address, &buffer).isOK();
        return random->read(&attributes, &ace, address, &buffer).isOK();
    };
    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "round " << round << " at " << std::hex << c.address);
            const bool held = c.container != 0;
            const uint64_t bytes = uint64_t(1) << c.width;
            uint64_t value = 0x8877665544332211ull + uint64_t(round) * 0x0101010101010101ull;
            value &= bytes == 4 ? 0xFFFFFFFFull : ~0ull;
            EXPECT_EQ(access(round, true, c.address, c.width, &value), held);
            uint64_t back = 0;
            EXPECT_EQ(access(round, false, c.address, c.width, &back), held);
            EXPECT_EQ(back, held ? value : 0);
            if (!held)
                continue;
            back = 0;
            ASSERT_TRUE(access(round, false, c.container, c.width, &back));
            EXPECT_EQ(back, value) << "the container";
            if (c.container + 2 * bytes <= 0x6000) {
                back = 0;
                ASSERT_TRUE(access(round, false, c.container + bytes, c.width, &back));
                EXPECT_EQ(back, 0u) << "past the container";
            }
        }
    }
    unsigned long limit = 0;
    const unsigned char* storage = slaveControl.getReadStorage(0x100, &limit);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(storage, storage + 8), std::vector<unsigned char>(8, 0))
        << "nothing was written before the window";
}

// A burst across the master's page is cut between its containers, and each beat gets the
// answer it gets alone: the beats in the page land in their containers on the slave, the
// others find no route past the page, at every offset of the last two containers. Beats of
// 1, 2 and 4 bytes, whose containers the route's shift by 0x104 keeps; a wider beat's
// container on the slave straddles two of the master's (ABeatLandsInTheContainer...).
TEST_F(TranslatedRoute, ABurstAcrossThePageIsAnsweredAsItsBeatsAreOneByOne)
{
    std::unique_ptr<pv::RandomContextTransactionGenerator> random(control.createRandomContextTransactionGenerator());
    const pv::TransactionAttributes attributes;
    const auto access = [&](bool write, uint64_t address, int32_t widthCode, uint32_t beats, uint8_t* data,
                            uint8_t* results) {
        pv::RandomContextTransactionGenerator::buffer_t buffer;
        buffer.widthCode = widthCode;
        buffer.beatCount = beats;
        buffer.data = data;
        buffer.results = results;
        ACE::Payload ace;
        return write ? random->write(&attributes, &ace, address, &buffer)
                     : random->read(&attributes, &ace, address, &buffer);
    };
    constexpr uint32_t Beats = 4;
    uint8_t round = 0;
    for (int32_t widthCode = 0; widthCode <= 2; ++widthCode) {
        const uint32_t width = 1u << widthCode;
        for (uint64_t address = 0x6000 - 2 * width; address < 0x6000; ++address) {
            SCOPED_TRACE(testing::Message() << Beats << " x " << width << " bytes at " << std::hex << address);
            std::vector<uint8_t> written(Beats * width);
            for (size_t i = 0; i < written.size(); ++i)
                written[i] = uint8_t(++round);
            std::vector<uint8_t> burstResults(Beats, 0);
            access(true, address, widthCode, Beats, written.data(), burstResults.data());
            std::vector<uint8_t> read(Beats * width, 0);
            std::vector<uint8_t> readResults(Beats, 0);
            access(false, address, widthCode, Beats, read.data(), readResults.data());
            EXPECT_EQ(readResults, burstResults);
            EXPECT_EQ(burstResults[0], uint8_t(pv::Tx_Result(pv::Tx_Result::OK).getCode())) << "the page's beat";
            for (uint32_t beat = 0; beat < Beats; ++beat) {
                std::vector<uint8_t> alone(width, 0);
                uint8_t result = 0;
                access(false, address + beat * width, widthCode, 1, alone.data(), &result);
                EXPECT_EQ(result, burstResults[beat]) << "beat " << beat;
                const bool held = result == pv::Tx_Result(pv::Tx_Result::OK).getCode();
                const auto from = written.begin() + beat * width;
                EXPECT_EQ(alone, held ? std::vector<uint8_t>(from, from + width) : std::vector<uint8_t>(width, 0))
                    << "beat " << beat;
                EXPECT_EQ(std::vector<uint8_t>(read.begin() + beat * width, read.begin() + (beat + 1) * width), alone)
                    << "beat " << beat;
            }
        }
    }
}

}  // namespace
