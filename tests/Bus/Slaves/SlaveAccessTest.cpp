#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

#include "Bus/DecodedMaster.h"
#include "Bus/SlaveTestSupport.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Slaves/ValueSlave.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "support/TestScheduler.h"

using namespace slave_test;
using pv::Tx_Result;

namespace {

TEST(SlaveAccess, AddressesWrapModuloTheSlaveSizeKeepingThePageOffset)
{
    struct Case
    {
        uint64_t size;
        uint64_t address;
        uint64_t seen;
    };
    for (const Case& c : {Case{0x3000, 0x5123, 0x2123}, Case{0, 0x5123, 0x5123}, Case{0x3000, 0x2FFC, 0x2FFC}}) {
        Bench bench(c.size);
        Access access(4);
        EXPECT_EQ(bench.master.read(c.address, access), Tx_Result::OK);
        ASSERT_EQ(bench.device.calls.size(), 1u);
        EXPECT_EQ(bench.device.calls[0], "read@" + std::to_string(c.seen)) << std::hex << c.address;
        EXPECT_NE(bench.slave->findExistingPage(c.seen & ~0xFFFul), nullptr);
    }
}

TEST(SlaveAccess, AnUnconfiguredSlaveForwardsEverythingToItsDevice)
{
    Bench bench;
    Access read(4);
    EXPECT_EQ(bench.master.read(0x40, read), Tx_Result::OK);
    EXPECT_EQ(read.value(), 0xD0D0D0D0u);
    Access write(4);
    write.set(0x1234);
    EXPECT_EQ(bench.master.write(0x44, write), Tx_Result::OK);
    EXPECT_EQ(bench.device.calls, (std::vector<std::string>{"read@64", "write@68"}));
    EXPECT_EQ(bench.device.written, std::vector<uint64_t>{0x1234});

    bench.master.attributes.setFlag(pv::ATTR_DEBUG, true);
    Access debug(4);
    EXPECT_EQ(bench.master.read(0x48, debug), Tx_Result::OK);
    EXPECT_EQ(bench.device.calls.back(), "debugRead@72");

    // Along a route whose window starts inside a beat's container the beat is refused
    // before the device sees it; the beats after it reach the device.
    bench.master.attributes.setFlag(pv::ATTR_DEBUG, false);
    bench.master.window = fab::range_t<unsigned long>(0x41, 0xFFF);
    bench.master.forget();
    for (int i = 0; i < 2; ++i) {
        Access refused(4);
        EXPECT_EQ(bench.master.read(0x41, refused), Tx_Result::ABORT);
        Access held(4);
        EXPECT_EQ(bench.master.read(0x44, held), Tx_Result::OK);
    }
    EXPECT_EQ(bench.device.calls.size(), 5u);
    EXPECT_EQ(bench.device.calls.back(), "read@68");
}

TEST(SlaveAccess, UnwrittenMemoryReadsTheFillPatternInEveryPage)
{
    Bench bench;
    bench.memory();
    bench.control.setFillPattern(1, 2);
    for (uint64_t page : {0x0ul, 0x7000ul, 0x123456000ul}) {
        EXPECT_EQ(bench.master.read64(page + 0x10), 0x0000000200000001u);
        EXPECT_EQ(bench.master.read32(page + 0x14), 2u);
    }
    bench.master.write32(0x7010, 0xAABBCCDD);
    bench.control.setFillPattern(5, 6);
    EXPECT_EQ(bench.master.read32(0x7010), 0xAABBCCDDu) << "written memory keeps its data";
    EXPECT_EQ(bench.master.read32(0x18), 5u) << "unwritten memory shows the new pattern at once";
    EXPECT_EQ(bench.master.read32(0x7018), 1u) << "a written granule has a copy of its own";
    EXPECT_TRUE(bench.device.calls.empty());
}

// How a bench serves its accesses: the short path (after a first access along each
// route), the general path (a listener of the direct-access trace), debug accesses, and
// memory that tracks unwritten bytes.
enum class PagePath
{
    Plain,
    General,
    Debug,
    Tracked
};

// The window on the slave of the route that carries a beat: the whole space, from the
// beat's own address to the page's end, from the page's start to the byte before the
// beat's own last byte, or from the page's start to the byte before the beat's address (a
// route that carries an access whose address it does not hold).
enum class RouteWindow
{
    Whole,
    FromBeat,
    ToBeatsEnd,
    BelowBeat
};

// What serves the beats: the slave's memory, or a single-value slave that answers reads
// from its page of the bytes 0 to 255 over and over and keeps nothing written.
enum class Server
{
    Memory,
    ValueSlave
};

// What sends them: a master along one channel of the beat's page, or the random-context
// generator of a bus master through a decoder whose route moves the master's pages from
// MASTER_PAGE to the slave's from the beat's page. The generator cuts an access where its
// containers meet a page boundary.
enum class Sender
{
    Channel,
    RandomContext
};

// What stands between the master and the page's storage: what sends and what serves the
// beats, how the page serves the access (PagePath), a slave narrower than 8- and 16-byte
// beats (with and without per-beat results, which decide whether a wide beat is split into
// narrower ones), a page divided into 4-byte granules by an access-map boundary elsewhere
// in it, and the route's window.
struct BeatSetting
{
    const char* name;
    Sender sender;
    Server server;
    PagePath path;
    pv::AccessWidth slaveWidth;
    bool perBeatResults;
    bool dividedPage;
    RouteWindow window;
};

constexpr Sender CHANNEL = Sender::Channel;
constexpr Sender RANDOM = Sender::RandomContext;
constexpr Server MEMORY = Server::Memory;
constexpr Server VALUE = Server::ValueSlave;

const BeatSetting BEAT_SETTINGS[] = {
    {"plain", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"general", CHANNEL, MEMORY, PagePath::General, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"debug", CHANNEL, MEMORY, PagePath::Debug, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"tracked", CHANNEL, MEMORY, PagePath::Tracked, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"narrow slave", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_32_BITS, true, false, RouteWindow::Whole},
    {"narrow slave, no per-beat results", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_32_BITS, false, false,
     RouteWindow::Whole},
    {"divided page", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_128_BITS, true, true, RouteWindow::Whole},
    {"divided page, no per-beat results", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_128_BITS, false, true,
     RouteWindow::Whole},
    {"divided page, narrow slave", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_32_BITS, true, true,
     RouteWindow::Whole},
    {"route window from the beat", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_128_BITS, true, false,
     RouteWindow::FromBeat},
    {"route window from the beat, narrow slave", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_32_BITS, true, false,
     RouteWindow::FromBeat},
    {"route window to the beat's end", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_128_BITS, true, false,
     RouteWindow::ToBeatsEnd},
    {"route window below the beat", CHANNEL, MEMORY, PagePath::Plain, pv::ACCESS_128_BITS, true, false,
     RouteWindow::BelowBeat},
    {"single-value slave", CHANNEL, VALUE, PagePath::Plain, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"single-value slave, route window from the beat", CHANNEL, VALUE, PagePath::Plain, pv::ACCESS_128_BITS, true,
     false, RouteWindow::FromBeat},
    {"single-value slave, route window to the beat's end", CHANNEL, VALUE, PagePath::Plain, pv::ACCESS_128_BITS,
     true, false, RouteWindow::ToBeatsEnd},
    {"single-value slave, route window below the beat", CHANNEL, VALUE, PagePath::Plain, pv::ACCESS_128_BITS, true,
     false, RouteWindow::BelowBeat},
    {"random context, translated route", RANDOM, MEMORY, PagePath::Plain, pv::ACCESS_128_BITS, true, false,
     RouteWindow::Whole},
    {"random context, translated route, narrow slave", RANDOM, MEMORY, PagePath::Plain, pv::ACCESS_32_BITS, true,
     false, RouteWindow::Whole},
    {"random context, translated route, divided page", RANDOM, MEMORY, PagePath::Plain, pv::ACCESS_128_BITS, true,
     true, RouteWindow::Whole},
    {"random context, translated route, single-value slave", RANDOM, VALUE, PagePath::Plain, pv::ACCESS_128_BITS,
     true, false, RouteWindow::Whole},
};

// The first beat page; each case has a page and the page after it to itself.
constexpr uint64_t FIRST_BEAT_PAGE = 0x1000;
constexpr uint64_t MASTER_PAGE = 0x5000;

// The route's window on the slave for a beat of `bytes` at the address in the page.
fab::range_t<unsigned long> windowFor(RouteWindow window, uint64_t page, uint64_t address, uint64_t bytes)
{
    switch (window) {
    case RouteWindow::FromBeat:
        return fab::range_t<unsigned long>(address, page + 0xFFF);
    case RouteWindow::ToBeatsEnd:
        return fab::range_t<unsigned long>(page, address + bytes - 2);
    case RouteWindow::BelowBeat:
        return fab::range_t<unsigned long>(page, address - 1);
    default:
        return fab::range_t<unsigned long>(0, ~0ul);
    }
}

// Per beat, whether the bus serves it: an access (for the random-context generator, each
// piece of it in one page) is served whole when its containers lie in one page and in the
// route's window, and refused whole otherwise.
std::vector<bool> servedBeats(Sender sender, const fab::range_t<unsigned long>& window, uint32_t width,
                              uint32_t beats, uint64_t container)
{
    std::vector<bool> served(beats);
    for (uint32_t beat = 0; beat < beats;) {
        const uint64_t low = container + uint64_t(beat) * width;
        uint32_t count = beats - beat;
        if (sender == Sender::RandomContext)
            count = std::min<uint32_t>(count, uint32_t(((low | 0xFFF) + 1 - low) / width));
        const uint64_t high = low + uint64_t(count) * width - 1;
        const bool held = (low >> 12) == (high >> 12) && window.contains(low) && window.contains(high);
        std::fill(served.begin() + beat, served.begin() + beat + count, held);
        beat += count;
    }
    return served;
}

// The bus master, its decoder and the decoder's route to the slave's pages from `page`.
struct RandomContextSender
{
    RandomContextSender(pv::Bus& slavePort, uint64_t page) : page(page)
    {
        route.route(MASTER_PAGE, MASTER_PAGE + 0x1FFF, page, slavePort);
        generator.reset(route.control.createRandomContextTransactionGenerator());
    }
    // The access at the master's address of the slave's address.
    Tx_Result send(bool write, uint64_t address, Access& access)
    {
        pv::RandomContextTransactionGenerator::buffer_t buffer;
        buffer.widthCode = access.payload.widthCode;
        buffer.beatCount = access.payload.beatCount;
        buffer.data = access.payload.data;
        buffer.results = access.payload.beatResults;
        const pv::TransactionAttributes attributes;
        ACE::Payload ace;
        const uint64_t at = address - page + MASTER_PAGE;
        return write ? generator->write(&attributes, &ace, at, &buffer) : generator->read(&attributes, &ace, at, &buffer);
    }

    uint64_t page;
    bus_test::DecodedMaster route;
    std::unique_ptr<pv::RandomContextTransactionGenerator> generator;  // goes before the route
};

// A slave of the setting's width, its memory and how it serves its pages, for all the
// cases of a setting.
struct BeatBench
{
    BeatBench(fab::SimulationContext* context, const BeatSetting& setting) : bench(0, context, setting.slaveWidth)
    {
        bench.memory();
        if (setting.path == PagePath::General)
            dmi.reset(new EventRecorder(traceOf(*bench.slave), "DMI_BUS_SLAVE"));
        if (setting.path == PagePath::Tracked) {
            pv::slave_config_t config;
            config.trackUnknown();
            bench.control.configure(&config);
        }
    }

    Bench bench;
    std::unique_ptr<EventRecorder> dmi;
};

// Writes and reads back `beats` beats of `width` bytes at the address, the first in the
// container given, in `page` or from it into the next, and reads the bytes around the
// containers one by one. No other case touches the two pages.
void expectBeatsInTheirContainers(BeatBench& beatBench, const BeatSetting& setting, uint32_t width, uint32_t beats,
                                  uint64_t page, uint64_t container, uint64_t address)
{
    const uint64_t bytes = uint64_t(beats) * width;
    const fab::range_t<unsigned long> window = windowFor(setting.window, page, address, bytes);
    ASSERT_FALSE(window.empty()) << "a route narrowed to nothing carries one access wherever it goes";
    const std::vector<bool> served = servedBeats(setting.sender, window, width, beats, container);
    const bool whole = std::find(served.begin(), served.end(), false) == served.end();

    Bench& bench = beatBench.bench;
    if (setting.dividedPage)
        bench.control.setAccess(page + 0x804, page + 0x808, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_IGNORE);
    // The first access along a route takes the general path.
    bench.master.write32(page + 0x800, 0);
    EXPECT_EQ(bench.master.read32(page + 0x800), 0u);

    std::vector<uint8_t> pattern(256);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i);
    const std::unique_ptr<pv::Bus> valueSlave =
        setting.server == Server::ValueSlave
            ? pv::makeSingleValueSlave(pv::SingleValueSlaveConfig(pattern, pv::SingleValueSlaveConfig::NO_ABORT))
            : nullptr;
    pv::Bus& slavePort = valueSlave ? *valueSlave : bench.slave->getBusPort();
    Master master(slavePort);
    master.attributes.setFlag(pv::ATTR_DEBUG, setting.path == PagePath::Debug);
    master.window = window;
    std::unique_ptr<RandomContextSender> random;
    if (setting.sender == Sender::RandomContext)
        random.reset(new RandomContextSender(slavePort, page));
    const auto send = [&](bool write, Access& access) {
        if (random)
            return random->send(write, address, access);
        return write ? master.write(address, access) : master.read(address, access);
    };

    Access write(width, beats);
    for (size_t i = 0; i < write.data.size(); ++i)
        write.data[i] = uint8_t(0xA0 + i);
    Access read(width, beats);
    if (!setting.perBeatResults)
        write.payload.beatResults = read.payload.beatResults = nullptr;
    const Tx_Result expected = whole ? Tx_Result::OK : Tx_Result::ABORT;
    EXPECT_EQ(send(true, write), expected);
    EXPECT_EQ(send(false, read), expected);
    std::vector<uint8_t> results(beats);
    std::vector<uint8_t> data(bytes, 0);
    for (uint32_t beat = 0; beat < beats; ++beat) {
        results[beat] = uint8_t(Tx_Result(served[beat] ? Tx_Result::OK : Tx_Result::ABORT).getCode());
        for (uint32_t i = 0; served[beat] && i < width; ++i) {
            const uint64_t index = uint64_t(beat) * width + i;
            data[index] = valueSlave ? pattern[(container + index) % pattern.size()] : write.data[index];
        }
    }
    EXPECT_EQ(read.data, data) << "a beat reads back from its container";
    if (setting.perBeatResults) {
        EXPECT_EQ(write.results, results);
        EXPECT_EQ(read.results, results);
    }
    if (valueSlave)
        return;

    // The bytes around the containers, in this page and the next.
    bench.master.attributes.setFlag(pv::ATTR_DEBUG, false);
    const uint64_t low = std::max(page, container - 16);
    const uint64_t high = std::min(page + 0x2000, container + bytes + 16);
    for (uint64_t at = low; at < high; ++at) {
        Access byte(1);
        EXPECT_EQ(bench.master.read(at, byte), Tx_Result::OK);
        const uint64_t index = at - container;
        const bool inside = at >= container && index < bytes && served[index / width];
        EXPECT_EQ(byte.data[0], inside ? write.data[index] : 0) << "at " << std::hex << at;
    }
}

// A beat's data is its whole container, whatever sends or serves it: written at any offset
// of its container it reads back there and touches no other byte. A route whose window on
// the slave does not hold the containers refuses the access whole, as does a page that
// does not; the random-context generator cuts an access across a page between the
// containers, so that its beats are served as they are one by one.
TEST(SlaveAccess, BeatsAreServedFromTheNaturallyAlignedContainerOfTheirAddress)
{
    halvane_test::TestScheduler scheduler;
    for (const BeatSetting& setting : BEAT_SETTINGS) {
        BeatBench bench(scheduler.context(), setting);
        uint64_t page = FIRST_BEAT_PAGE;
        for (uint32_t width = 1; width <= 16; width *= 2) {
            for (uint32_t beats : {1u, 2u, 4u}) {
                // In the middle of the page, in its last bytes, and from its last container
                // on into the next page.
                std::vector<uint64_t> offsets{0x20, 0x1000 - beats * width};
                if (beats > 1)
                    offsets.push_back(0x1000 - width);
                for (uint64_t offset : offsets) {
                    for (uint64_t shift = 0; shift < width; ++shift, page += 0x2000) {
                        const uint64_t container = page + offset;
                        SCOPED_TRACE(testing::Message() << setting.name << ", " << beats << " x " << width
                                                        << " bytes at " << std::hex << container + shift);
                        expectBeatsInTheirContainers(bench, setting, width, beats, page, container, container + shift);
                    }
                }
            }
        }
    }
}

// Beats without a width move no bytes: their access keeps its address and is served as one
// without data, by memory and by the single-value slave alike, along a channel and at the
// single-value slave's transaction port.
TEST(SlaveAccess, BeatsWithoutAWidthMoveNoBytesWhateverServesThem)
{
    Bench bench;
    bench.memory();
    const std::unique_ptr<pv::Bus> valueSlave = pv::makeSingleValueSlave(
        pv::SingleValueSlaveConfig({0x11}, pv::SingleValueSlaveConfig::NO_ABORT));
    Master valueMaster(*valueSlave);
    const pv::TransactionAttributes attributes;
    const std::function<Tx_Result(bool, Access&)> entries[] = {
        [&](bool write, Access& access) {
            return write ? bench.master.write(0x1FFE, access) : bench.master.read(0x1FFE, access);
        },
        [&](bool write, Access& access) {
            return write ? valueMaster.write(0x1FFE, access) : valueMaster.read(0x1FFE, access);
        },
        [&](bool write, Access& access) {
            return write ? valueSlave->write(pv::WriteTransaction(0x1FFE, &access.payload, &attributes))
                         : valueSlave->read(pv::ReadTransaction(0x1FFE, &access.payload, &attributes));
        },
    };
    for (size_t entry = 0; entry < std::size(entries); ++entry) {
        for (bool write : {true, false}) {
            SCOPED_TRACE(testing::Message() << "entry " << entry << (write ? ", write" : ", read"));
            Access access(4, 2);
            access.payload.widthCode = -1;
            access.set(0xEEEEEEEEEEEEEEEEull);
            EXPECT_EQ(entries[entry](write, access), Tx_Result::OK);
            EXPECT_EQ(access.value(), 0xEEEEEEEEEEEEEEEEull) << "no byte moved";
            EXPECT_EQ(access.results, std::vector<uint8_t>(2, uint8_t(Tx_Result(Tx_Result::OK).getCode())));
            EXPECT_TRUE(access.payload.isFinished());
        }
    }
    EXPECT_EQ(bench.master.read32(0x1FFC), 0u) << "memory kept its bytes";
    EXPECT_TRUE(bench.device.calls.empty());
}

TEST(SlaveAccess, ModesDecideTheAnswer)
{
    struct Case
    {
        uint32_t mode;
        Tx_Result readResult;
        uint64_t readValue;
        Tx_Result writeResult;
        bool writeLands;
    };
    const Case cases[] = {
        {pv::ACCESSMODE_MEMORY, Tx_Result::OK, 0x11, Tx_Result::OK, true},
        {pv::ACCESSMODE_ABORT, Tx_Result::ABORT, 0xEE, Tx_Result::ABORT, false},
        {pv::ACCESSMODE_IGNORE, Tx_Result::OK, 0, Tx_Result::OK, false},
        {5, Tx_Result::OK, 0, Tx_Result::OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Bench bench;
        bench.memory();
        bench.master.write32(0x100, 0x11);
        bench.control.setAccess(0, 0x1000, pv::ACCESSTYPE_READWRITE, pv::accessMode(c.mode));
        Access read(4);
        read.set(0xEE);
        EXPECT_EQ(bench.master.read(0x100, read), c.readResult);
        EXPECT_EQ(read.value(), c.readValue);
        EXPECT_EQ(read.results[0], c.readResult.getCode());
        Access write(4);
        write.set(0x22);
        EXPECT_EQ(bench.master.write(0x100, write), c.writeResult);
        bench.memory();
        EXPECT_EQ(bench.master.read32(0x100), c.writeLands ? 0x22u : 0x11u);
        EXPECT_TRUE(bench.device.calls.empty());
    }
}

TEST(SlaveAccess, ExclusiveAccessesToMemoryNeedTheSlavesConsent)
{
    for (bool accepted : {false, true}) {
        Bench bench;
        bench.memory();
        if (accepted) {
            pv::slave_config_t config;
            config.acceptExclusiveTransactions();
            bench.control.configure(&config);
        }
        bench.master.attributes.setFlag(pv::ATTR_EXCLUSIVE, true);
        Access single(4);
        Access burst(4, 2);
        Access write(4);
        const Tx_Result expected = accepted ? Tx_Result::OK : Tx_Result::EXCLUSIVEABORT;
        EXPECT_EQ(bench.master.read(0x20, single), expected);
        EXPECT_EQ(bench.master.read(0x20, burst), expected) << "bursts are checked like single beats";
        EXPECT_EQ(bench.master.write(0x20, write), expected);
        EXPECT_EQ(bench.device.calls.size(), accepted ? 4u : 0u);
    }
}

// A refused operation that moves no data answers OK without any effect; one that would
// move data answers ABORT, since OK would report bytes read or written that never were.
TEST(SlaveAccess, OperationsOutsideTheAcceptedSetDoNotPretendToMoveData)
{
    Bench bench;
    bench.memory();
    bench.master.write32(0x10, 0x5A);
    Access clean(4);
    clean.payload.ace.operation = ACE::CleanShared;
    EXPECT_EQ(bench.master.read(0x10, clean), Tx_Result::OK) << "a refused maintenance operation has no effect";
    EXPECT_EQ(clean.value(), 0u);

    pv::slave_config_t config;
    config.acceptedOperations &= ~(1u << ACE::Default);
    bench.control.configure(&config);
    Access read(4);
    EXPECT_EQ(bench.master.read(0x10, read), Tx_Result::ABORT);
    EXPECT_EQ(read.results[0], Tx_Result::ABORT);
    Access write(4);
    write.set(0x77);
    EXPECT_EQ(bench.master.write(0x10, write), Tx_Result::ABORT);

    config.acceptedOperations |= 1u << ACE::Default | 1u << ACE::CleanShared;
    bench.control.configure(&config);
    EXPECT_EQ(bench.master.read32(0x10), 0x5Au);
    EXPECT_EQ(bench.master.read(0x10, clean), Tx_Result::OK);
    EXPECT_EQ(bench.device.calls, std::vector<std::string>{"read@16"}) << "accepted maintenance goes to the device";
}

TEST(SlaveAccess, RequestsWithoutBeatsToDeviceRangesNeedPrefetchOnlyConsent)
{
    for (bool accepted : {false, true}) {
        Bench bench;
        if (accepted) {
            pv::slave_config_t config;
            config.acceptPrefetchOnly();
            bench.control.configure(&config);
        }
        Access probe(4, 0, true);
        EXPECT_EQ(bench.master.read(0x30, probe), accepted ? Tx_Result::OK : Tx_Result::WONTPREFETCH);
        EXPECT_EQ(bench.device.calls.size(), accepted ? 1u : 0u);
    }
}

TEST(SlaveAccess, BeatsWiderThanTheSlaveAreCutWhenResultsAreKeptPerBeat)
{
    for (bool perBeatResults : {true, false}) {
        Bench bench(0, nullptr, pv::ACCESS_32_BITS);
        Access wide(16);
        if (!perBeatResults)
            wide.payload.beatResults = nullptr;
        bench.device.answer = Tx_Result::OK;
        EXPECT_EQ(bench.master.read(0x100, wide), Tx_Result::OK);
        if (perBeatResults) {
            EXPECT_EQ(bench.device.calls,
                      (std::vector<std::string>{"read@256", "read@260", "read@264", "read@268"}));
            EXPECT_EQ(wide.results[0], Tx_Result::OK);
        } else {
            EXPECT_EQ(bench.device.calls, std::vector<std::string>{"read@256"});
        }
        EXPECT_TRUE(wide.payload.isFinished());
    }
}

TEST(SlaveAccess, BurstsAcrossGranulesGoPieceByPieceAndStopAtAFailingPiece)
{
    Bench bench;
    std::vector<uint8_t> block(16);
    // A storage boundary every 16 bytes divides the device-mode page into 16-byte granules.
    bench.control.provideReadWriteStorage(0x10, 0x20, block.data());
    bench.device.onRead = [&](pv::ReadTransaction& tx) {
        if (tx.address == 0x20)
            bench.device.answer = Tx_Result::ABORT;
    };
    Access burst(8, 4);
    EXPECT_EQ(bench.master.read(0x18, burst), Tx_Result::ABORT);
    EXPECT_EQ(bench.device.calls, (std::vector<std::string>{"read@24", "read@32", "read@40"}))
        << "the third piece is not issued";
    EXPECT_EQ(burst.results[0], Tx_Result::OK);
    EXPECT_EQ(burst.results[1], Tx_Result::ABORT);
}

TEST(SlaveAccess, ADiscoveryProbeIsAnsweredWithoutMakingAPage)
{
    Bench bench(0x8000);
    pv::MasterBusNode upstream;
    upstream.discoverDownstream(bench.slave->getBusPort(), nullptr);
    EXPECT_EQ(bench.slave->getBusNode().size, 0x8000u);
    EXPECT_TRUE(bench.slave->getBusNode().isDeclared());
    EXPECT_EQ(bench.slave->getPageCount(), 0u);
    EXPECT_TRUE(bench.device.calls.empty());
}

TEST(SlaveAccess, AResetDuringAnAccessEndsItWithResetOccurred)
{
    for (fab::Signal::State state : {fab::Signal::Set, fab::Signal::Clear}) {
        Bench bench;
        fab::Signal driver;
        driver >> bench.slave->getResetPort();
        Access first(4);
        ASSERT_EQ(bench.master.read(0x10, first), Tx_Result::OK);
        bench.device.onRead = [&](pv::ReadTransaction&) { driver.setValue(state); };
        Access access(4);
        EXPECT_EQ(bench.master.read(0x10, access),
                  state == fab::Signal::Set ? Tx_Result::RESET_OCCURRED : Tx_Result::OK);
        bench.device.onRead = nullptr;
        EXPECT_EQ(bench.master.read(0x10, access), Tx_Result::OK) << "the slave keeps its state";
    }
}

TEST(SlaveAccess, StorageLatencyIsAddedPerByte)
{
    halvane_test::TestScheduler scheduler;
    Bench bench(0, scheduler.context());
    bench.memory();
    std::vector<uint8_t> block(0x2000, 0);
    block[0x1000] = 0x42;
    bench.control.provideReadStorageEx(0, 0x2000, block.data(), 1e-9);
    Access read(4);
    EXPECT_EQ(bench.master.read(0x1000, read), Tx_Result::OK);
    EXPECT_EQ(read.value(), 0x42u);
    EXPECT_EQ(read.payload.localTime, uint64_t(fab::Time::fromSeconds(4e-9, scheduler.context())));
}

}  // namespace
