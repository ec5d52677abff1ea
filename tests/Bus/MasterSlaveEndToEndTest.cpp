// A component's master port and a device's slave port joined by one connection: accesses
// travel through the real bus master, its generators and channels to the real bus slave
// that the slave-port helper builds, and come back with the slave's results.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Masters/PVBusMasterHelper.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Core/FABParams.h"
#include "Bus/SlaveTestSupport.h"
#include "TestDownstream.h"
#include "support/TestScheduler.h"

namespace {

using Record = pv::RandomContextTransactionGenerator::buffer_t;

constexpr uint64_t SLAVE_SIZE = 0x8000;
constexpr uint64_t RAM_LIMIT = 0x4000;  // memory below, the device's registers above

struct RegisterDevice : pv::pvbusslave_t::device_if
{
    pv::Tx_Result read(uint32_t id, pv::ReadTransaction tx) override
    {
        seen.push_back("read " + std::to_string(id) + " @" + std::to_string(tx.address) +
                       (tx.isExclusive() ? " exclusive" : ""));
        tx.setReturnData<uint32_t>(0x5EC0000u + uint32_t(tx.address));
        if (duringRead)
            duringRead();
        return answer;
    }
    pv::Tx_Result write(uint32_t id, pv::WriteTransaction tx) override
    {
        seen.push_back("write " + std::to_string(id) + " @" + std::to_string(tx.address) + " = " +
                       std::to_string(tx.getData<uint32_t>()));
        return answer;
    }
    pv::Tx_Result debugRead(uint32_t, pv::ReadTransaction) override { return answer; }
    pv::Tx_Result debugWrite(uint32_t, pv::WriteTransaction) override { return answer; }

    std::vector<std::string> seen;
    pv::Tx_Result answer = pv::Tx_Result::OK;
    std::function<void()> duringRead;
};

// One master helper and one bus master component with a plain generator, both joined
// to the slave-port helper of a device with RAM below RAM_LIMIT.
struct EndToEnd : ::testing::Test
{
    explicit EndToEnd(const pv::slave_config_t& config = pv::slave_config_t(),
                      fab::SimulationContext* context = nullptr)
    {
        memory.init(context, 3, "ram_s", SLAVE_SIZE, &device, nullptr, false, config);
        memory.getSlaveControl().setAccess(0, RAM_LIMIT, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        cpu.init(0, "cpu", nullptr, nullptr);
        EXPECT_TRUE(cpu >> memory);

        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        dma.reset(factory->instantiate("dma", nullptr, fab::Params()));
        factory->dereference();
        EXPECT_TRUE(dma->findPort("pvbus_m") >> memory);
        EXPECT_TRUE(dmaControl >> dma->findPort("control"));
        generator.reset(dmaControl.createTransactionGenerator());
        generator->setBusMasterObserver(&observer);
    }
    ~EndToEnd() override
    {
        generator.reset();
        dma.reset();
    }

    pv::Tx_Result cpuAccess(bool read, uint64_t address, void* data, pv::AccessWidth width, uint32_t beats,
                            uint8_t* results = nullptr)
    {
        Record record;
        record.widthCode = width;
        record.beatCount = beats;
        record.data = static_cast<uint8_t*>(data);
        record.results = results;
        return read ? cpu.read(&attributes, &ace, address, &record) : cpu.write(&attributes, &ace, address, &record);
    }

    RegisterDevice device;
    pv::pvbusslave_t memory;
    pv::pvbusmaster_t cpu;
    pv::TransactionAttributes attributes;
    ACE::Payload ace;
    pv::TransactionMasterControl dmaControl;
    std::unique_ptr<fab::ComponentBase> dma;
    std::unique_ptr<pv::TransactionGenerator> generator;
    bus_test::RecordingObserver observer;
};

TEST_F(EndToEnd, RamKeepsWhatIsWrittenAcrossPagesAndWrapsModuloTheSlave)
{
    uint8_t line[64];
    for (unsigned i = 0; i < sizeof line; ++i)
        line[i] = uint8_t(0xA0 + i);
    ASSERT_EQ(cpuAccess(false, 0x0FE0, line, pv::ACCESS_64_BITS, 8), pv::Tx_Result::OK);  // two pages
    uint8_t back[64] = {};
    ASSERT_EQ(cpuAccess(true, 0x0FE0, back, pv::ACCESS_64_BITS, 8), pv::Tx_Result::OK);
    EXPECT_EQ(std::memcmp(back, line, sizeof line), 0);
    uint32_t word = 0;
    ASSERT_TRUE(generator->read32(0x1000, &word));  // the other master sees the same storage
    EXPECT_EQ(word, 0xA3A2A1A0u + 0x20202020u);

    // An address past the slave lands on the page it wraps to, at the same offset.
    const uint32_t mark = 0xC0FFEE11;
    ASSERT_TRUE(generator->write32(0x2123, &mark));
    ASSERT_EQ(cpuAccess(true, SLAVE_SIZE + 0x2123, &word, pv::ACCESS_32_BITS, 1), pv::Tx_Result::OK);
    EXPECT_EQ(word, mark);

    memory.getSlaveControl().setFillPattern(1, 2);
    uint64_t unwritten = 0;
    ASSERT_TRUE(generator->read64(0x3008, &unwritten));
    EXPECT_EQ(unwritten, 0x0000000200000001u);
    EXPECT_TRUE(device.seen.empty());
}

TEST_F(EndToEnd, DeviceRangesReachTheDeviceWithItsPortIdAndItsResultComesBack)
{
    uint32_t word = 0;
    ASSERT_EQ(cpuAccess(true, RAM_LIMIT + 0x10, &word, pv::ACCESS_32_BITS, 1), pv::Tx_Result::OK);
    EXPECT_EQ(word, 0x5EC0000u + RAM_LIMIT + 0x10);
    word = 42;
    ASSERT_TRUE(generator->write32(RAM_LIMIT + 0x14, &word));
    EXPECT_EQ(device.seen, (std::vector<std::string>{"read 3 @16400", "write 3 @16404 = 42"}));

    device.answer = pv::Tx_Result::ABORT;
    uint8_t results[2] = {};
    uint32_t pair[2] = {};
    EXPECT_EQ(cpuAccess(true, RAM_LIMIT + 0x20, pair, pv::ACCESS_32_BITS, 2, results), pv::Tx_Result::ABORT);
    EXPECT_EQ(results[0], uint8_t(pv::Tx_Result::ABORT));
    EXPECT_FALSE(generator->read32(RAM_LIMIT, &word));
}

TEST_F(EndToEnd, DirectPointersShareTheStorageAndAreTakenBackWhenModesChange)
{
    ACE::Payload dmiAce;
    pv::DirectMemPtrData grant;
    ASSERT_TRUE(generator->getDirectMemPtr(false, &attributes, &dmiAce, 0x1234, &grant));
    EXPECT_EQ(grant.start, 0x1000u);
    EXPECT_EQ(grant.end, 0x1FFFu);
    ASSERT_NE(grant.pointer, nullptr);
    const uint32_t viaPointer = 0x77665544;
    std::memcpy(grant.pointer + 0x234, &viaPointer, 4);
    uint32_t word = 0;
    ASSERT_EQ(cpuAccess(true, 0x1234, &word, pv::ACCESS_32_BITS, 1), pv::Tx_Result::OK);
    EXPECT_EQ(word, viaPointer);

    // Device mode for part of the page takes the grant back over the master's window.
    observer.invalidated.clear();
    memory.getSlaveControl().setAccess(0x1800, 0x1900, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_DEVICE);
    ASSERT_FALSE(observer.invalidated.empty());
    EXPECT_TRUE(observer.invalidated.front().contains(0x1800));
    pv::DirectMemPtrData refused;
    EXPECT_FALSE(generator->getDirectMemPtr(false, &attributes, &dmiAce, 0x1810, &refused));
    EXPECT_EQ(refused.pointer, nullptr);
    ASSERT_TRUE(generator->getDirectMemPtr(false, &attributes, &dmiAce, 0x1000, &grant));  // what is left
    EXPECT_LT(grant.end, 0x1800u);

    // A read pointer into never-written storage reads the shared fill, so a new pattern
    // shows through it at once.
    pv::DirectMemPtrData fill;
    ASSERT_TRUE(generator->getDirectMemPtr(true, &attributes, &dmiAce, 0x3000, &fill));
    memory.getSlaveControl().setFillPattern(5, 6);
    std::memcpy(&word, fill.pointer, 4);
    EXPECT_EQ(word, 5u);
}

// A generator's accesses along the channel it remembers are served at the page in place
// while the page serves them from memory; each still follows what the page is now.
TEST_F(EndToEnd, AGeneratorsRememberedChannelFollowsThePagesModes)
{
    pv::BusSlaveControl& control = memory.getSlaveControl();
    const uint32_t first = 0x11111111, second = 0x22222222;
    uint32_t word = 0;
    ASSERT_TRUE(generator->write32(0x1100, &first));
    for (int i = 0; i < 2; ++i) {  // the second time along the remembered channel
        ASSERT_TRUE(generator->read32(0x1100, &word));
        EXPECT_EQ(word, first);
    }

    control.setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_DEVICE);
    ASSERT_TRUE(generator->read32(0x1100, &word));
    EXPECT_EQ(word, 0x5EC1100u);
    ASSERT_TRUE(generator->write32(0x1100, &second));
    EXPECT_EQ(device.seen, (std::vector<std::string>{"read 3 @4352", "write 3 @4352 = 572662306"}));

    control.setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    ASSERT_TRUE(generator->read32(0x1100, &word));
    EXPECT_EQ(word, first) << "the write the device took did not reach memory";
    // Part of the page to the device divides it: the rest stays memory.
    control.setAccess(0x1800, 0x1900, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_DEVICE);
    ASSERT_TRUE(generator->write32(0x1100, &second));
    ASSERT_TRUE(generator->write32(0x1804, &first));
    EXPECT_EQ(device.seen.back(), "write 3 @6148 = 286331153");
    ASSERT_TRUE(generator->read32(0x1100, &word));
    EXPECT_EQ(word, second);

    // A device that makes its range memory during the call: the next access is memory's.
    control.setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_DEVICE);
    device.duringRead = [&control] {
        control.setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    };
    ASSERT_TRUE(generator->read32(0x1100, &word));
    EXPECT_EQ(word, 0x5EC1100u);
    device.duringRead = nullptr;
    const size_t calls = device.seen.size();
    ASSERT_TRUE(generator->read32(0x1100, &word));
    EXPECT_EQ(word, second);
    EXPECT_EQ(device.seen.size(), calls);

    control.setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_ABORT);
    EXPECT_FALSE(generator->read32(0x1100, &word));
    EXPECT_FALSE(generator->write32(0x1100, &first));
}

// The generator keeps what the page's plain path concluded from its last access; what
// others change between two accesses (the storage behind the page, a reader that asked to
// hear of writes) is still seen by the next.
TEST_F(EndToEnd, AGeneratorsPlainAccessesSeeWhatChangesBetweenThem)
{
    pv::BusSlaveControl& control = memory.getSlaveControl();
    const uint32_t first = 0x11111111, second = 0x22222222;
    uint32_t word = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(generator->write32(0x2100, &first));
        ASSERT_TRUE(generator->read32(0x2100, &word));
    }
    // The generator's own attributes: an exclusive read is refused unmonitored.
    generator->setExclusive(true);
    EXPECT_FALSE(generator->read32(0x2100, &word));
    generator->setExclusive(false);
    // The route below changing: the remembered channels go.
    memory.getSlave()->getBusPort().busMapChanged(0x2000, 0x1000);
    ASSERT_TRUE(generator->read32(0x2100, &word));
    EXPECT_EQ(word, first);
    ASSERT_TRUE(generator->read32(0x2100, &word));

    // Another master's read that asks to hear of writes: the generator's next write to the
    // page takes that reader's pointer back.
    std::unique_ptr<pv::RandomContextTransactionGenerator> reader(dmaControl.createRandomContextTransactionGenerator());
    pv::DirectMemPtrData grant;
    Record watched;
    watched.widthCode = pv::ACCESS_32_BITS;
    watched.beatCount = 1;
    watched.data = reinterpret_cast<uint8_t*>(&word);
    watched.dmiData = &grant;
    watched.flags = Record::FLAG_SNOOP_REQUEST;
    ASSERT_EQ(reader->read(&attributes, &ace, 0x2100, &watched), pv::Tx_Result::OK);
    ASSERT_NE(grant.pointer, nullptr);
    observer.invalidated.clear();
    ASSERT_TRUE(generator->write32(0x2104, &second));
    ASSERT_FALSE(observer.invalidated.empty()) << "the reader did not hear of the write";
    EXPECT_TRUE(observer.invalidated.front().contains(0x2104));

    // Never-written memory reads the fill, which a new pattern replaces.
    uint64_t unwritten = 0;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(generator->read64(0x3008, &unwritten));
    control.setFillPattern(7, 8);
    ASSERT_TRUE(generator->read64(0x3008, &unwritten));
    EXPECT_EQ(unwritten, 0x0000000800000007u);

    // Storage the device provides in place of the page's own.
    std::vector<uint8_t> provided(0x1000, 0);
    std::memcpy(&provided[0x100], &second, 4);
    control.provideReadWriteStorage(0x2000, 0x3000, provided.data());
    ASSERT_TRUE(generator->read32(0x2100, &word));
    EXPECT_EQ(word, second);
    ASSERT_TRUE(generator->write32(0x2108, &first));
    std::memcpy(&word, &provided[0x108], 4);
    EXPECT_EQ(word, first);

    // A configuration that refuses every operation.
    pv::slave_config_t refusing;
    refusing.acceptedOperations = 0;
    control.configure(&refusing);
    EXPECT_FALSE(generator->read32(0x2100, &word));
    EXPECT_FALSE(generator->write32(0x2100, &first));
    reader.reset();
}

// Plain accesses to device registers along the remembered channel go to the device each
// time, at their own addresses, and bring back its answer.
TEST_F(EndToEnd, AGeneratorsPlainDeviceAccessesEachReachTheDevice)
{
    pv::BusSlaveControl& control = memory.getSlaveControl();
    uint32_t word = 0;
    for (uint64_t address : {RAM_LIMIT + 0x100, RAM_LIMIT + 0x100, RAM_LIMIT + 0x104}) {
        ASSERT_TRUE(generator->read32(address, &word));
        EXPECT_EQ(word, 0x5EC0000u + uint32_t(address));
    }
    ASSERT_TRUE(generator->write32(RAM_LIMIT + 0x108, &word));
    ASSERT_TRUE(generator->write32(RAM_LIMIT + 0x108, &word));
    EXPECT_EQ(device.seen, (std::vector<std::string>{"read 3 @16640", "read 3 @16640", "read 3 @16644",
                                                      "write 3 @16648 = 99369220", "write 3 @16648 = 99369220"}));
    device.answer = pv::Tx_Result::ABORT;
    EXPECT_FALSE(generator->read32(RAM_LIMIT + 0x100, &word));
    EXPECT_FALSE(generator->write32(RAM_LIMIT + 0x100, &word));
    device.answer = pv::Tx_Result::OK;
    ASSERT_TRUE(generator->read32(RAM_LIMIT + 0x100, &word));

    // A reset of the slave during the device's call fails the access; the next is the
    // device's again.
    device.duringRead = [&control] { control.reset(); };
    EXPECT_FALSE(generator->read32(RAM_LIMIT + 0x100, &word));
    device.duringRead = nullptr;
    const size_t calls = device.seen.size();
    control.setAccess(RAM_LIMIT, SLAVE_SIZE, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_DEVICE);
    ASSERT_TRUE(generator->read32(RAM_LIMIT + 0x100, &word));
    EXPECT_EQ(device.seen.size(), calls + 1);

    // Turned to memory between two accesses: the next is memory's.
    control.setAccess(RAM_LIMIT, SLAVE_SIZE, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    ASSERT_TRUE(generator->read32(RAM_LIMIT + 0x100, &word));
    EXPECT_EQ(device.seen.size(), calls + 1);
}

struct WithScheduler
{
    halvane_test::TestScheduler scheduler;
};

// The slave of a simulation, with its direct-access trace.
struct TracedEndToEnd : WithScheduler, EndToEnd
{
    TracedEndToEnd() : EndToEnd(pv::slave_config_t(), scheduler.context()) {}
};

TEST_F(TracedEndToEnd, AListenerOfTheDirectAccessTraceHearsTheGeneratorsNextAccess)
{
    const uint32_t value = 0x5A5A5A5A;
    uint32_t word = 0;
    ASSERT_TRUE(generator->write32(0x1200, &value));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(generator->read32(0x1200, &word));
    slave_test::EventRecorder dmi(slave_test::traceOf(*memory.getSlave()), "DMI_BUS_SLAVE");
    ASSERT_TRUE(generator->read32(0x1200, &word));
    EXPECT_EQ(word, value);
    EXPECT_FALSE(dmi.events.empty());
}

TEST_F(EndToEnd, ExclusivesToMemoryFailUnmonitoredInSingleBeatsAndBursts)
{
    attributes.setFlag(pv::ATTR_EXCLUSIVE, true);
    uint64_t data[8] = {};
    uint8_t results[8] = {};
    EXPECT_EQ(cpuAccess(true, 0x100, data, pv::ACCESS_32_BITS, 1), pv::Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(cpuAccess(false, 0x100, data, pv::ACCESS_64_BITS, 8, results), pv::Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(results[7], uint8_t(pv::Tx_Result::EXCLUSIVEABORT));
    EXPECT_EQ(cpuAccess(true, 0x100, data, pv::ACCESS_64_BITS, 8, results), pv::Tx_Result::EXCLUSIVEABORT);
    EXPECT_TRUE(device.seen.empty());
}

struct MonitoredEndToEnd : EndToEnd
{
    static pv::slave_config_t monitored()
    {
        pv::slave_config_t config;
        config.acceptExclusiveTransactions();
        return config;
    }
    MonitoredEndToEnd() : EndToEnd(monitored()) {}
};

TEST_F(MonitoredEndToEnd, ASlaveThatAcceptsExclusivesHandsThemToItsDevice)
{
    attributes.setFlag(pv::ATTR_EXCLUSIVE, true);
    uint32_t word = 0;
    EXPECT_EQ(cpuAccess(true, 0x100, &word, pv::ACCESS_32_BITS, 1), pv::Tx_Result::OK);
    EXPECT_EQ(device.seen, std::vector<std::string>{"read 3 @256 exclusive"});
    attributes.setFlag(pv::ATTR_EXCLUSIVE, false);
    EXPECT_EQ(cpuAccess(true, 0x100, &word, pv::ACCESS_32_BITS, 1), pv::Tx_Result::OK);
    EXPECT_EQ(device.seen.size(), 1u);  // a plain read is served from memory
}

}  // namespace
