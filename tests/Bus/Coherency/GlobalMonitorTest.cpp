// The global exclusive monitor engine on a real route: exclusive pairs, the stores and
// atomics that clear records, eviction, the route-time filters, revocation of direct
// write access, trace records and the checkpoint.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Framework/Components/Checkpoint/CPJSONSerialization.h"
#include "Bus/GlobalMonitorTestSupport.h"
#include "Bus/TestDownstream.h"

namespace {

using monitor_test::Cleared;
using monitor_test::MonitorRoute;
using Config = pv::ExclusiveMonitor::Config;
using Engine = pv::ExclusiveMonitor::Impl;
using pv::Tx_Result;

// Lies in the 4 KB page at 0x2000 and starts a 64-byte block, which the granule and page cases
// below rely on.
constexpr uint64_t A = 0x2040;

// The load is 4 bytes wide and the store 1 byte: the pair is matched on address, not on width.
// Success uses the record up, so a second store needs a new load.
TEST_F(MonitorRoute, APairSucceedsOnceAndAnotherWidthStillMatches)
{
    ASSERT_EQ(loadExclusive(1, A, pv::PAS_SECURE, 4), Tx_Result::OK);
    EXPECT_EQ(engine->getMonitorState(0), 1u);
    EXPECT_EQ(engine->getMonitorAddress(0), A);
    EXPECT_EQ(storeExclusive(1, A, pv::PAS_SECURE, 1), Tx_Result::OK);
    EXPECT_EQ(owner.cleared, (std::vector<Cleared>{{1, A, false, false}}));
    // takeTriggers also empties the list, so each call sees only what happened since the one
    // before.
    EXPECT_EQ(takeTriggers(), (std::vector<uint64_t>{Engine::ExclusiveLoad, Engine::ExclusiveStoreSuccess}));
    EXPECT_EQ(storeExclusive(1, A), Tx_Result::EXCLUSIVEABORT) << "the record went with the first store";
    EXPECT_EQ(engine->getActiveCount(), 0u);
}

TEST_F(MonitorRoute, AStoreOneByteFurtherFailsAndClearsSoTheRetryFailsToo)
{
    ASSERT_EQ(loadExclusive(1, A), Tx_Result::OK);
    // Watching goes by page. Page 0x3000 holds no claim, so this store passes without clearing
    // anything and without a trace event.
    ASSERT_EQ(store(2, 0x3000), Tx_Result::OK) << "another page leaves the record alone";
    EXPECT_EQ(storeExclusive(1, A + 1), Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(takeTriggers(), (std::vector<uint64_t>{Engine::ExclusiveLoad, Engine::ExclusiveStoreFail}));
    EXPECT_EQ(storeExclusive(1, A), Tx_Result::EXCLUSIVEABORT);
    // The load, the failed store and the failed retry make three.
    ASSERT_EQ(monitorTransaction->events.size(), 3u) << "the ordinary store of page 3 was not watched";
    // In these events value 0 is the kind of access, 3 the address, 4 the size in bytes, 5 the
    // data and 6 the bus response.
    const slave_test::Event& failed = monitorTransaction->events[1];
    EXPECT_EQ(failed.values[0], uint64_t(Engine::STREX));
    EXPECT_EQ(failed.values[3], A + 1);
    EXPECT_EQ(failed.values[6], uint64_t(pv::AXI_OKAY)) << "a failed exclusive store is an ordinary okay";
    EXPECT_EQ(monitorTransaction->events[0].values[6], uint64_t(pv::AXI_EXOKAY));
}

TEST_F(MonitorRoute, AFailedExclusiveStoreNeverReachesMemory)
{
    // A known starting value, so that the final read can tell three outcomes apart: 0x11 if no
    // store landed, 0x77 for master 2's store and 0x22 for the failed exclusive one.
    ASSERT_EQ(write(as(1), A, 0x11111111), Tx_Result::OK);
    ASSERT_EQ(loadExclusive(1, A), Tx_Result::OK);
    ASSERT_EQ(store(2, A), Tx_Result::OK);
    EXPECT_EQ(owner.cleared, (std::vector<Cleared>{{1, A, false, false}}));
    EXPECT_EQ(takeTriggers(), (std::vector<uint64_t>{Engine::ExclusiveLoad, Engine::StoreOther}));
    // Built by hand instead of through storeExclusive so that the result written for the beat can
    // be checked as well as the return value.
    Record record = recordOf(4, 1);
    std::vector<uint8_t> results(1, 0);
    record.results = results.data();
    const uint32_t value = 0x22222222;
    record.copyFrom(&value);
    const pv::TransactionAttributes exclusive = as(1, pv::PAS_SECURE, true);
    EXPECT_EQ(generator->write(&exclusive, &ace, A, &record), Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(results[0], Tx_Result::EXCLUSIVEABORT);
    ASSERT_EQ(read(as(1), A), Tx_Result::OK);
    EXPECT_EQ(data[0], 0x77) << "the other master's store, not the failed one";
}

// Each row claims A for master 1, lets one ordinary store go by and checks whether the claim
// survived. The outcome depends on who stores and on whether the bytes written overlap the claimed
// granule.
TEST_F(MonitorRoute, OrdinaryStoresClearByOwnerAndOverlap)
{
    struct Case
    {
        const char* what;
        bool clearOnSameMaster;
        uint32_t storer;
        uint64_t address;
        bool cleared;
        uint64_t trigger;
    };
    // A is 0x2040. A word at A + 1 is served as the container 0x2040 to 0x2043, which holds the
    // claimed address, so the claim goes. A word at A - 3 = 0x203D is served as 0x203C to 0x203F
    // and ends just below it, even though its unaligned bytes would reach 0x2040.
    const Case cases[] = {
        {"another master", false, 2, A, true, Engine::StoreOther},
        {"another master, beside the granule", false, 2, A + 4, false, 0},
        {"the owner", false, 1, A, false, 0},
        {"the owner, with stores of the same master watched", true, 1, A, true, Engine::StoreSame},
        // A store writes its beat's container, as memory serves it.
        {"an unaligned word whose container holds the granule", false, 2, A + 1, true, Engine::StoreOther},
        {"an unaligned word whose container lies below the granule", false, 2, A - 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config config;
        config.clear_on_store_from_same_master = c.clearOnSameMaster;
        configure(config);
        owner.cleared.clear();
        ASSERT_EQ(loadExclusive(1, A), Tx_Result::OK);
        ASSERT_EQ(store(c.storer, c.address), Tx_Result::OK);
        EXPECT_EQ(engine->getMonitorState(0), c.cleared ? 0u : 1u);
        // Taken in both outcomes, so that one row's triggers are not left for the next.
        const std::vector<uint64_t> triggers = takeTriggers();
        if (c.cleared) {
            EXPECT_EQ(triggers.back(), c.trigger);
        }
        // The store is traced whether or not it cleared the claim, because its page was being
        // watched.
        EXPECT_EQ(monitorTransaction->events.back().values[0], uint64_t(Engine::STORE));
    }
}

// Records are handed out from index 0 upwards, so masters 1, 2 and 3 hold records 0, 1 and 2.
TEST_F(MonitorRoute, ASuccessfulExclusiveStoreClearsOtherMastersAndAFailedOneNothing)
{
    ASSERT_EQ(loadExclusive(1, A), Tx_Result::OK);
    ASSERT_EQ(loadExclusive(2, A), Tx_Result::OK);
    ASSERT_EQ(loadExclusive(3, 0x5000), Tx_Result::OK);
    // A failed exclusive store writes nothing, so it must not disturb claims on the same address;
    // all three records survive.
    ASSERT_EQ(storeExclusive(4, A), Tx_Result::EXCLUSIVEABORT) << "master 4 holds nothing";
    EXPECT_EQ(engine->getActiveCount(), 3u);
    ASSERT_EQ(storeExclusive(1, A), Tx_Result::OK);
    // The storer's own record goes as well as master 2's claim on the same address.
    EXPECT_EQ(owner.cleared, (std::vector<Cleared>{{1, A, false, false}, {2, A, false, false}}));
    EXPECT_EQ(takeTriggers().back(), uint64_t(Engine::ExclusiveStoreSuccessOther));
    EXPECT_EQ(storeExclusive(2, A), Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(engine->getMonitorState(2), 1u) << "master 3's record elsewhere stays";
}

TEST_F(MonitorRoute, SecureStateTakesPartInComparisonsOnlyWhenMatched)
{
    for (const bool match : {true, false}) {
        SCOPED_TRACE(match ? "matched" : "ignored");
        Config config;
        config.match_secure_state = match;
        configure(config);
        ASSERT_EQ(loadExclusive(1, A, pv::PAS_SECURE), Tx_Result::OK);
        ASSERT_EQ(store(2, A, pv::PAS_NON_SECURE), Tx_Result::OK);
        // With matching on, a non-secure store does not count as touching a secure claim at the
        // same address. With it off only the address matters and the claim is cleared.
        EXPECT_EQ(engine->getMonitorState(0), match ? 1u : 0u);
        // Master 1 gets record 0 in both rounds: it either still holds it or finds it open. A
        // realm claim shows both the non-secure and the further space bit.
        ASSERT_EQ(loadExclusive(1, A, pv::PAS_REALM), Tx_Result::OK);
        EXPECT_TRUE(engine->isMonitorNonSecure(0));
        EXPECT_TRUE(engine->isMonitorImpDef1(0));
        // The claim is realm and the store non-secure, so the store succeeds exactly when the
        // spaces are ignored.
        EXPECT_EQ(storeExclusive(1, A, pv::PAS_NON_SECURE) == Tx_Result::OK, !match);
    }
}

TEST_F(MonitorRoute, AGranuleLetsAStoreExclusiveInsideItSucceed)
{
    Config config;
    // Two to the power 6 gives 64-byte granules. 0x2008 and 0x2028 both round down to 0x2000 and
    // so match, while 0x2048 rounds down to 0x2040 and fails.
    config.setLog2GranuleSize(6);
    configure(config);
    ASSERT_EQ(loadExclusive(1, 0x2008), Tx_Result::OK);
    EXPECT_EQ(engine->getMonitorAddress(0), 0x2000u);
    EXPECT_EQ(globalMonitor->events.back().values[4], 64u) << "SIZE";
    EXPECT_EQ(storeExclusive(1, 0x2028), Tx_Result::OK);
    // The first claim was used up by the successful store, so the failing case needs its own.
    ASSERT_EQ(loadExclusive(1, 0x2008), Tx_Result::OK);
    EXPECT_EQ(storeExclusive(1, 0x2048), Tx_Result::EXCLUSIVEABORT);
}

TEST_F(MonitorRoute, TraceRecordsShowLargeGranulesAndWideAccesses)
{
    Config config;
    // Two to the power 11 is 2048, so A = 0x2040 is recorded under 0x2000.
    config.setLog2GranuleSize(11);
    configure(config);
    ASSERT_EQ(loadExclusive(1, A, pv::PAS_NON_SECURE, 16), Tx_Result::OK);
    const slave_test::Event& claim = globalMonitor->events.back();
    // The granule size 2048 and the access width 16 are given in bytes, not as powers of two.
    EXPECT_EQ(claim.values, (std::vector<uint64_t>{1, 1, 0x2000, 1, 2048, 16, Engine::ExclusiveLoad}));
    const slave_test::Event& load = monitorTransaction->events.back();
    EXPECT_EQ(load.values, (std::vector<uint64_t>{Engine::LDREX, 1, 1, A, 16, 0, pv::AXI_EXOKAY}));
    // 0x2100 lies within the claimed granule 0x2000 to 0x27FF, so this store succeeds. Its value
    // uses all 64 bits, which shows that the traced data is not cut to a word.
    ASSERT_EQ(write(as(1, pv::PAS_NON_SECURE, true), 0x2100, 0x1122334455667788ull, 8), Tx_Result::OK);
    EXPECT_EQ(monitorTransaction->events.back().values[5], 0x1122334455667788ull) << "DATA";
}

// The default configuration has eight records. Masters 0 to 7 fill them, and from then on a master
// without a record displaces one, starting at record 0 and moving up by one each time.
TEST_F(MonitorRoute, EvictionIsRoundRobinAndAMasterReusesItsRecord)
{
    for (uint32_t master = 0; master < 8; ++master)
        ASSERT_EQ(loadExclusive(master, 0x1000 * (master + 1)), Tx_Result::OK);
    // Reusing its own record displaces nobody and does not move the eviction index: the first
    // record evicted below is still number 0.
    ASSERT_EQ(loadExclusive(3, 0x9000), Tx_Result::OK);
    EXPECT_EQ(engine->getMonitorAddress(3), 0x9000u) << "a master that holds a record reuses it";
    takeTriggers();
    owner.cleared.clear();
    for (uint32_t master = 8; master < 11; ++master)
        ASSERT_EQ(loadExclusive(master, 0xA000), Tx_Result::OK);
    // Masters 8, 9 and 10 claim the same address without clearing each other; the only records
    // lost are the three displaced ones.
    EXPECT_EQ(owner.cleared, (std::vector<Cleared>{{0, 0x1000, false, false}, {1, 0x2000, false, false},
                                                   {2, 0x3000, false, false}}));
    EXPECT_EQ(takeTriggers(), (std::vector<uint64_t>{Engine::Evicted, Engine::ExclusiveLoad, Engine::Evicted,
                                                     Engine::ExclusiveLoad, Engine::Evicted, Engine::ExclusiveLoad}));
    EXPECT_EQ(engine->getMonitorMasterId(2), 10u);
    EXPECT_EQ(engine->getNextEvictId(), 3u);
}

// A master's own record must be looked for before an open one is taken. Here record 0 is open and
// master 2 holds record 1; taking the first open record would leave master 2 with two claims.
TEST_F(MonitorRoute, AMastersSecondLoadReusesItsRecordAboveAnOpenOne)
{
    ASSERT_EQ(loadExclusive(1, 0x1000), Tx_Result::OK);
    ASSERT_EQ(loadExclusive(2, 0x2000), Tx_Result::OK);
    ASSERT_EQ(storeExclusive(1, 0x1000), Tx_Result::OK);
    ASSERT_EQ(loadExclusive(2, 0x3000), Tx_Result::OK);
    EXPECT_EQ(engine->getMonitorState(0), 0u);
    EXPECT_EQ(engine->getMonitorAddress(1), 0x3000u);
}

TEST_F(MonitorRoute, ResetClearsEveryClaimedRecord)
{
    for (uint32_t master = 1; master <= 3; ++master)
        ASSERT_EQ(loadExclusive(master, 0x1000 * master), Tx_Result::OK);
    takeTriggers();
    holder->reset();
    // Only the three claimed records are reported; the five open ones cause neither a clear nor a
    // trigger.
    EXPECT_EQ(owner.cleared.size(), 3u);
    EXPECT_EQ(takeTriggers(), (std::vector<uint64_t>{Engine::Reset, Engine::Reset, Engine::Reset}));
    EXPECT_EQ(engine->getActiveCount(), 0u);
}

TEST_F(MonitorRoute, AStorePastTheTopOfTheAddressSpaceClearsNothing)
{
    // The engine is called directly to place a 4-byte claim (width 2) at 0xFFFFFFFFFFFFFFFC, the
    // last word of the address space.
    engine->claim(engine->findOrAllocateMonitor(1), 1, pv::PAS_SECURE, ~0ull - 3, 2, ~0ull - 3, 0);
    // Eight bytes from there would wrap round to address 4. Such a store clears nothing, yet the
    // return value still says that the page holds a claim.
    EXPECT_TRUE(engine->store(2, pv::PAS_SECURE, ~0ull - 3, 8)) << "the page is still reported as watched";
    EXPECT_EQ(engine->getMonitorState(0), 1u);
    // No claim lies in this page, so the store is reported as unwatched.
    EXPECT_FALSE(engine->store(2, pv::PAS_SECURE, 0x1000, 4));
    // Four bytes end exactly at the last address without wrapping, so this store overlaps the
    // claim and clears it.
    EXPECT_TRUE(engine->store(2, pv::PAS_SECURE, ~0ull - 3, 4));
    EXPECT_EQ(engine->getMonitorState(0), 0u);
}

TEST_F(MonitorRoute, FarAtomicsOfTheOwnerClearOnlyWhenAsked)
{
    pv::slave_config_t atomics;
    // Makes the slave at the end of the route carry out atomics itself, so that the request below
    // is performed.
    atomics.executeAtomicOperations();
    slaveControl.configure(&atomics);
    for (const bool clearOnOwn : {true, false}) {
        SCOPED_TRACE(clearOnOwn ? "own atomics clear" : "own atomics pass");
        Config config;
        config.clear_on_atomic_from_same_master = clearOnOwn;
        configure(config);
        ASSERT_EQ(loadExclusive(1, A), Tx_Result::OK);
        far_atomic::FarAtomic atomic;
        const uint8_t operand[4] = {1, 0, 0, 0};
        atomic.init(far_atomic::atomic_add, false, false, operand, 4);
        pv::TransactionAttributes attributes = as(1);
        // The access kind tells the route that this is an atomic rather than an ordinary access.
        attributes.setAccessKind(pv::ACCESS_KIND_FAR_ATOMIC);
        ASSERT_TRUE(generator->sendServiceRequest(far_atomic::FAR_ATOMIC_SERVICE_ID, &atomic, &attributes, A, {}));
        EXPECT_TRUE(atomic.performed);
        EXPECT_EQ(engine->getMonitorState(0), clearOnOwn ? 0u : 1u);
        // The atomic adds no transaction event of its own, so the latest one is still that of the
        // exclusive load.
        EXPECT_EQ(monitorTransaction->events.back().values[0], uint64_t(Engine::LDREX));
        if (clearOnOwn) {
            EXPECT_EQ(takeTriggers().back(), uint64_t(Engine::FarAtomic));
        }
    }
}

// Passes single requests through remap without a bus. A row gives the configured level and domain,
// the attribute word and the direction, and says whether the route counts as monitored and whether
// an observer is attached.
TEST(GlobalMonitorRouting, FiltersDecideWhichRoutesAreMonitoredAndObserved)
{
    struct Case
    {
        const char* what;
        uint32_t level;
        uint32_t domain;
        uint32_t attributeWord;
        bool read;
        bool monitored;  // the route keeps its page-sized form
        bool observed;
    };
    constexpr uint32_t EXCLUSIVE = 1u << pv::ATTR_EXCLUSIVE;
    constexpr uint32_t DEBUG = 1u << pv::ATTR_DEBUG;
    // Monitored and observed differ for one row only: an ordinary read keeps its page-sized route
    // but gets no observer. At level 1 inner write-back accesses drop out while write-through ones
    // stay; at level 2 the cacheable row drops out and the device row stays.
    const Case cases[] = {
        {"exclusive read", 0, 3, EXCLUSIVE, true, true, true},
        {"exclusive write", 0, 3, EXCLUSIVE, false, true, true},
        {"ordinary read", 0, 3, 0, true, true, false},
        {"ordinary write", 0, 3, 0, false, true, true},
        {"debug exclusive", 0, 3, EXCLUSIVE | DEBUG, true, false, false},
        {"outer shareable beyond an inner domain", 0, 1, EXCLUSIVE | 0x200, true, false, false},
        {"inner write-back at level 1", 1, 3, EXCLUSIVE | 0x9, true, false, false},
        {"inner write-through at level 1", 1, 3, EXCLUSIVE | 0xA, true, true, true},
        {"outer write-back at level 1", 1, 3, EXCLUSIVE | 0x50, true, false, false},
        {"cacheable at level 2", 2, 3, EXCLUSIVE | 0x40, true, false, false},
        {"device at level 2", 2, 3, EXCLUSIVE | 0x3, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config config;
        config.monitor_access_level = c.level;
        config.shareability_domain = c.domain;
        Engine engine(nullptr, config);
        pv::TransactionAttributes attributes;
        attributes.attributeWord = c.attributeWord;
        monitor_test::HopRequest request(&attributes, c.read);
        EXPECT_EQ(engine.remap(request), 0u);
        EXPECT_EQ(request.endPointObservers.size(), c.observed ? 1u : 0u);
        // A monitored route must not be passed through as a larger one, because watching works
        // page by page.
        EXPECT_EQ(request.passThroughPermitted, !c.monitored);
        if (c.monitored) {
            EXPECT_FALSE(attributes.hasFlag(pv::ATTR_EXCLUSIVE)) << "downstream sees an ordinary access";
        } else {
            EXPECT_EQ(attributes.attributeWord, c.attributeWord) << "an unmonitored route is left untouched";
        }
    }
}

TEST(GlobalMonitorRouting, ADebugFarAtomicIsWatchedOnItsReadChannel)
{
    Engine engine(nullptr, Config());
    pv::TransactionAttributes attributes;
    // The debug flag takes an exclusive read out of monitoring, as the table above shows, but a
    // far atomic is observed in spite of it.
    attributes.setFlag(pv::ATTR_DEBUG, true);
    attributes.setAccessKind(pv::ACCESS_KIND_FAR_ATOMIC);
    monitor_test::HopRequest read(&attributes, true);
    engine.remap(read);
    EXPECT_EQ(read.endPointObservers.size(), 1u);
    monitor_test::HopRequest write(&attributes, false);
    engine.remap(write);
    EXPECT_EQ(write.endPointObservers.size(), 0u) << "a read observer on a write request is ignored";
}

// Master 1 holds direct write access to the page; a claim by master 2 takes it away, so
// master 1's later stores pass the monitor.
TEST_F(MonitorRoute, AClaimRevokesOtherMastersDirectWriteAccess)
{
    bus_test::RecordingObserver observer;
    // The observer records which address ranges lose their direct access.
    generator->setBusMasterObserver(&observer);
    pv::DirectMemPtrData grant;
    const pv::TransactionAttributes writer = as(1);
    // Master 1 may write directly at first because the page holds no claim. Such writes would
    // bypass the monitor, so the grant cannot outlast a claim.
    ASSERT_TRUE(generator->getDirectMemPtr(false, &writer, &ace, 0x2000, &grant));
    ASSERT_EQ(loadExclusive(2, A), Tx_Result::OK);
    ASSERT_FALSE(observer.invalidated.empty());
    EXPECT_TRUE(observer.invalidated.back().contains(A));
    EXPECT_FALSE(generator->getDirectMemPtr(false, &writer, &ace, 0x2000, &grant))
        << "no direct writes to a page while it holds a claim";
    // Without a direct pointer this store travels over the bus, where the monitor sees it and
    // clears master 2's claim.
    ASSERT_EQ(store(1, A), Tx_Result::OK);
    EXPECT_EQ(engine->getMonitorState(0), 0u) << "the store passed the monitor";
    EXPECT_TRUE(generator->getDirectMemPtr(false, &writer, &ace, 0x2000, &grant)) << "no claim, no watch";
    // The observer is local to this test, so it is detached before it goes out of scope.
    generator->setBusMasterObserver(nullptr);
}

// ---- Checkpoint ----

struct Messages : cp::SerializationInterface::Callback
{
    // Kept instead of printed, so that tests can compare the exact warnings.
    void report_message(const char* text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Returns the engine's state as a JSON tree under the key "impl". restore must use the same name,
// and a test can alter single entries in between.
fab::JSONValue saved(Engine& engine)
{
    Messages messages;
    cp::JSONSerialization<cp::OP_SAVE> save(&messages);
    engine.serializeState("impl", &save);
    return save.get_value();
}

// Warnings end up in the caller's messages, while a refused state leaves this function as an
// exception.
void restore(Engine& engine, const fab::JSONValue& value, Messages& messages)
{
    cp::JSONSerialization<cp::OP_RESTORE> load(&messages, value);
    engine.serializeState("impl", &load);
}

TEST(GlobalMonitorCheckpoint, SixteenRecordsRestoredIntoEightWarnAndFillAllEight)
{
    Config sixteen;
    sixteen.number_of_monitors = 16;
    Engine big(nullptr, sixteen);
    // Gives each record its own master and address and cycles through the four spaces, so that a
    // record restored to the wrong place would show. Record 5, for example, belongs to master 105,
    // space 1, address 0x5008.
    for (uint32_t i = 0; i < 16; ++i)
        big.loadExclusive(100 + i, pv::PASpace_t(i % 4), 0x1000 * i + 8, pv::ACCESS_32_BITS, 0, 0);
    big.loadExclusive(200, pv::PAS_SECURE, 0x1000, pv::ACCESS_64_BITS, 0, 0);  // evicts record 0
    const fab::JSONValue value = saved(big);

    monitor_test::RecordingOwner owner;
    Engine small(&owner, Config());
    Messages messages;
    restore(small, value, messages);
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Warning: Monitor configured for 8 monitors, but 16 found in "
                                                        "checkpoint. Restoring first 8 monitors."}));
    EXPECT_EQ(small.getActiveCount(), 8u);
    // The eviction above moved the index from 0 to 1, which is also valid for eight records and is
    // kept.
    EXPECT_EQ(small.getNextEvictId(), 1u);
    EXPECT_EQ(small.getMonitorMasterId(0), 200u);
    // Width is the power of two of the byte count: 3 for the 64-bit load of master 200 and 2 for
    // the 32-bit loads.
    EXPECT_EQ(small.getMonitor(0).width, 3);
    for (uint32_t i = 1; i < 8; ++i) {
        EXPECT_EQ(small.getMonitorMasterId(i), 100 + i);
        EXPECT_EQ(small.getMonitorAddress(i), 0x1000 * i + 8);
        EXPECT_EQ(small.getMonitor(i).space, i % 4);
        EXPECT_EQ(small.getMonitor(i).width, 2);
    }
    EXPECT_TRUE(owner.cleared.empty()) << "a restore is not a clear";

    // Saved and restored again at the same size it is the same state.
    Engine again(nullptr, sixteen);
    Messages quiet;
    restore(again, saved(big), quiet);
    EXPECT_TRUE(quiet.texts.empty());
    // Comparing whole saved trees covers all saved fields, including those without a check of
    // their own.
    EXPECT_TRUE(saved(again) == value);
}

TEST(GlobalMonitorCheckpoint, RecordsSavedOpenAreOpenAfterTheRestore)
{
    // The saved state holds only open records. Restoring it must overwrite the claim that the busy
    // engine already has, or the exclusive store at the end would succeed.
    Engine empty(nullptr, Config());
    const fab::JSONValue value = saved(empty);
    Engine busy(nullptr, Config());
    busy.loadExclusive(1, pv::PAS_SECURE, 0x40, pv::ACCESS_32_BITS, 0, 0);
    Messages messages;
    restore(busy, value, messages);
    EXPECT_EQ(busy.getMonitorState(0), 0u);
    EXPECT_EQ(busy.getActiveCount(), 0u);
    EXPECT_FALSE(busy.storeExclusive(1, pv::PAS_SECURE, 0x40, 2, pv::BeatContainers(0x40, 2, 1)));
}

TEST(GlobalMonitorCheckpoint, AnEvictionIndexBeyondTheStoredRecordsIsRefused)
{
    Engine engine(nullptr, Config());
    fab::JSONValue value = saved(engine);
    // With eight records the valid indexes are 0 to 7, so 9 would point outside the table.
    value["impl"]["next_evict_id"] = fab::JSONValue(9u);
    Messages messages;
    Engine target(nullptr, Config());
    try {
        restore(target, value, messages);
        ADD_FAILURE() << "restored";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("next_evict_id 9 lies beyond its 8 monitors"), std::string::npos)
            << e.what();
    }
    // The refused value was not taken over.
    EXPECT_EQ(target.getNextEvictId(), 0u);
}

TEST(GlobalMonitorConfig, TheNumberOfRecordsIsBounded)
{
    Config config;
    EXPECT_EQ(pv::ExclusiveMonitor::checkConfig(config), "");
    // One value just below the allowed range and one just above it.
    for (const uint32_t count : {0u, pv::ExclusiveMonitor::MAX_MONITORS + 1}) {
        config.number_of_monitors = count;
        EXPECT_NE(pv::ExclusiveMonitor::checkConfig(config).find("must lie between 1 and 65536"), std::string::npos);
    }
    // A 64-bit value cannot be shifted by 64 in C++, so this size needs a case of its own. The
    // mask becomes 0, which puts all addresses in one granule, and the byte count 2^64 does not
    // fit and reads as 0.
    config.setLog2GranuleSize(64);
    EXPECT_EQ(config.address_mask, 0u);
    EXPECT_EQ(config.granuleBytes(), 0u);
}

}  // namespace
