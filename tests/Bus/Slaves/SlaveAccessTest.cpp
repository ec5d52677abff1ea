#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Bus/SlaveTestSupport.h"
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
// beat's own address to the page's end, or from the page's start to the byte before the
// beat's own last byte.
enum class RouteWindow
{
    Whole,
    FromBeat,
    ToBeatsEnd
};

// What stands between the master and the page's storage: how the page serves the access
// (PagePath), a slave narrower than 8- and 16-byte beats (with and without per-beat results,
// which decide whether a wide beat is split into narrower ones), a page divided into 4-byte
// granules by an access-map boundary elsewhere in it, and the route's window.
struct BeatSetting
{
    const char* name;
    PagePath path;
    pv::AccessWidth slaveWidth;
    bool perBeatResults;
    bool dividedPage;
    RouteWindow window;
};

const BeatSetting BEAT_SETTINGS[] = {
    {"plain", PagePath::Plain, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"general", PagePath::General, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"debug", PagePath::Debug, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"tracked", PagePath::Tracked, pv::ACCESS_128_BITS, true, false, RouteWindow::Whole},
    {"narrow slave", PagePath::Plain, pv::ACCESS_32_BITS, true, false, RouteWindow::Whole},
    {"narrow slave, no per-beat results", PagePath::Plain, pv::ACCESS_32_BITS, false, false, RouteWindow::Whole},
    {"divided page", PagePath::Plain, pv::ACCESS_128_BITS, true, true, RouteWindow::Whole},
    {"divided page, no per-beat results", PagePath::Plain, pv::ACCESS_128_BITS, false, true, RouteWindow::Whole},
    {"divided page, narrow slave", PagePath::Plain, pv::ACCESS_32_BITS, true, true, RouteWindow::Whole},
    {"route window from the beat", PagePath::Plain, pv::ACCESS_128_BITS, true, false, RouteWindow::FromBeat},
    {"route window from the beat, narrow slave", PagePath::Plain, pv::ACCESS_32_BITS, true, false,
     RouteWindow::FromBeat},
    {"route window to the beat's end", PagePath::Plain, pv::ACCESS_128_BITS, true, false, RouteWindow::ToBeatsEnd},
};

constexpr uint64_t BEAT_PAGE = 0x1000;

// The route's window on the slave for a beat of `bytes` at the address.
fab::range_t<unsigned long> windowFor(RouteWindow window, uint64_t address, uint64_t bytes)
{
    switch (window) {
    case RouteWindow::FromBeat:
        return fab::range_t<unsigned long>(address, BEAT_PAGE + 0xFFF);
    case RouteWindow::ToBeatsEnd:
        return fab::range_t<unsigned long>(BEAT_PAGE, address + bytes - 2);
    default:
        return fab::range_t<unsigned long>(0, ~0ul);
    }
}

// Writes and reads back `beats` beats of `width` bytes at the address, in the container
// given, and reads the bytes around the container one by one.
void expectBeatsInTheirContainers(const BeatSetting& setting, uint32_t width, uint32_t beats, uint64_t container,
                                  uint64_t address)
{
    const uint64_t bytes = uint64_t(beats) * width;
    const fab::range_t<unsigned long> window = windowFor(setting.window, address, bytes);
    if (!window.contains(address))
        return;  // no route of that window carries the access
    const bool held = window.contains(container) && window.contains(container + bytes - 1);

    halvane_test::TestScheduler scheduler;
    Bench bench(0, scheduler.context(), setting.slaveWidth);
    bench.memory();
    if (setting.dividedPage)
        bench.control.setAccess(BEAT_PAGE + 0x804, BEAT_PAGE + 0x808, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_IGNORE);
    std::unique_ptr<EventRecorder> dmi;
    if (setting.path == PagePath::General)
        dmi.reset(new EventRecorder(traceOf(*bench.slave), "DMI_BUS_SLAVE"));
    if (setting.path == PagePath::Tracked) {
        pv::slave_config_t config;
        config.trackUnknown();
        bench.control.configure(&config);
    }
    // The first access along a route takes the general path.
    bench.master.write32(BEAT_PAGE + 0x800, 0);
    EXPECT_EQ(bench.master.read32(BEAT_PAGE + 0x800), 0u);
    bench.master.attributes.setFlag(pv::ATTR_DEBUG, setting.path == PagePath::Debug);
    bench.master.window = window;
    bench.master.forget();

    Access write(width, beats);
    for (size_t i = 0; i < write.data.size(); ++i)
        write.data[i] = uint8_t(0xA0 + i);
    Access read(width, beats);
    if (!setting.perBeatResults)
        write.payload.beatResults = read.payload.beatResults = nullptr;
    const Tx_Result expected = held ? Tx_Result::OK : Tx_Result::ABORT;
    EXPECT_EQ(bench.master.write(address, write), expected);
    EXPECT_EQ(bench.master.read(address, read), expected);
    if (held)
        EXPECT_EQ(read.data, write.data) << "a beat reads back at the address it was written at";
    else if (setting.perBeatResults)
        EXPECT_EQ(write.results, std::vector<uint8_t>(beats, uint8_t(Tx_Result(Tx_Result::ABORT).getCode())));

    bench.master.attributes.setFlag(pv::ATTR_DEBUG, false);
    bench.master.window = fab::range_t<unsigned long>(0, ~0ul);
    bench.master.forget();
    const uint64_t low = std::max(BEAT_PAGE, container - 16);
    const uint64_t high = std::min(BEAT_PAGE + 0x1000, container + bytes + 16);
    for (uint64_t at = low; at < high; ++at) {
        Access byte(1);
        EXPECT_EQ(bench.master.read(at, byte), Tx_Result::OK);
        const uint64_t index = at - container;
        const bool inside = held && at >= container && index < bytes;
        EXPECT_EQ(byte.data[0], inside ? write.data[index] : 0) << "at " << std::hex << at;
    }
}

// A beat's data is its whole container, whatever serves it: written at any offset of its
// container it reads back there and touches no other byte. A route whose window on the
// slave does not hold the containers refuses the access whole.
TEST(SlaveAccess, BeatsAreServedFromTheNaturallyAlignedContainerOfTheirAddress)
{
    for (const BeatSetting& setting : BEAT_SETTINGS) {
        for (uint32_t width = 1; width <= 16; width *= 2) {
            for (uint32_t beats = 1; beats <= 2; ++beats) {
                // In the middle of the page and in its last bytes.
                for (uint64_t container : {BEAT_PAGE + 0x20, BEAT_PAGE + 0x1000 - beats * width}) {
                    for (uint64_t address = container; address < container + width; ++address) {
                        SCOPED_TRACE(testing::Message() << setting.name << ", " << beats << " x " << width
                                                        << " bytes at " << std::hex << address);
                        expectBeatsInTheirContainers(setting, width, beats, container, address);
                    }
                }
            }
        }
    }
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
