/*
 * The tests set the registry code compiled into this program against the copies in fixture
 * libraries loaded at run time, which find the same record through an environment variable named
 * after the process id. Each side inserts, finds and drops entries, and the other side's view, the
 * reference counts and the record's user count are then compared. The record and the variable are
 * shared by the whole process, so tests compare user counts with one read beforehand, drop the
 * entries they insert and set up the variable's value before changing what it names. A registry is
 * freed only in a process of its own.
 */
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/Singleton.h"

#include "tests/Base/singleton_fixtures/FixtureLibrary.h"
#include "tests/Base/singleton_fixtures/ScopedVariable.h"
#include "tests/Base/singleton_fixtures/SingletonFixture.h"
#include "support/ExitInTime.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

using halvane_test::buildPath;

using fab::details::SingletonRegistry;
using fab::details::SingletonRegistryRecord;

// The address as a stream prints it: the form in which the variable's value is compared, and in
// which tests publish a record of their own.
std::string addressText(const void* address)
{
    std::ostringstream text;
    text << address;
    return text.str();
}

// A library of the process with its own copy of the registry code.
struct OtherLibrary
{
    // Members are initialised in the order they are declared, so the library must stay first: the
    // other initialisers look up their functions through it.
    explicit OtherLibrary(FixtureLibrary loaded)
        : library(loaded),
          record(static_cast<SingletonRegistryRecord*>(library.entry<FixtureRegistryRecordFn>("fixtureRegistryRecord")())),
          find(library.entry<FixtureFindFn>("fixtureFind")),
          insert(library.entry<FixtureInsertFn>("fixtureInsert")),
          deref(library.entry<FixtureDerefFn>("fixtureDeref"))
    {
    }

    FixtureLibrary library;
    // Read once at construction. It does not follow the library when its registry is freed, so
    // code past that point must ask the library again.
    SingletonRegistryRecord* record;
    // These run the library's copy of the code, so what they insert is owned by the library and
    // not by the test program.
    FixtureFindFn find;
    FixtureInsertFn insert;
    FixtureDerefFn deref;
};

TEST(SingletonRegistry, RecordIsPublishedUnderTheProcessId)
{
    SingletonRegistryRecord* record = fab::Registry::get();
    const std::string name = fab::Registry::getUniqueEnvVar();
    EXPECT_EQ(name, "KV_SINGLETON_REGISTRY_v2_" + std::to_string(getpid()));
    EXPECT_EQ(fab::get_env(name.c_str()), addressText(record));
    // Written as literal numbers, not taken from the record's own constants, so that a change of
    // layout fails here.
    EXPECT_EQ(record->size, 128u);
    EXPECT_EQ(record->layoutTag, 0x0000900300000002u);
    EXPECT_GE(record->users, 1);
    EXPECT_FALSE(record->released);
    EXPECT_EQ(record->entries.max_load_factor(), 1.0f);
}

TEST(SingletonRegistry, LaterLibrariesAttachAndShareEntries)
{
    SingletonRegistryRecord* record = fab::Registry::get();
    const int64_t usersBefore = record->users;
    // A fresh copy attaches after the count above was read, which lets the test expect exactly one
    // more user.
    OtherLibrary other(FixtureLibrary::freshCopy(buildPath("SINGLETON_FIXTURE_A")));
    ASSERT_EQ(other.record, record);
    // One attachment, and its environment mutex reference counts in the existing entry.
    EXPECT_EQ(record->users, usersBefore + 1);

    int object = 0;
    SingletonRegistry::insert("SharedEntry", &object);
    EXPECT_EQ(other.find("SharedEntry", false), &object);
    EXPECT_EQ(record->entries.at("SharedEntry").owner, fab::getBinaryId());
    EXPECT_NE(FixtureLibrary(buildPath("SINGLETON_FIXTURE_A")).entry<FixtureBinaryIdFn>("fixtureBinaryId")(), fab::getBinaryId());
    // The lookups with false took no reference, so this one drop reaches zero, and it is true
    // because this program inserted the entry. It also removes the entry before the local object
    // goes away.
    EXPECT_TRUE(SingletonRegistry::deref("SharedEntry"));
}

TEST(Singleton, EveryLibraryResolvesTheSameObject)
{
    FixtureCounter& here = fab::Singleton<FixtureCounter>::instance();
    here.value = 41;
    for (const std::string& path : {buildPath("SINGLETON_FIXTURE_A"), buildPath("SINGLETON_FIXTURE_B")}) {
        SCOPED_TRACE(path);
        FixtureCounter* there = FixtureLibrary(path).entry<FixtureCounterFn>("fixtureCounter")();
        EXPECT_EQ(there, &here);
    }
    // Still 41: resolving the object from the two libraries neither built it again nor reset it.
    EXPECT_EQ(fab::Singleton<FixtureCounter>::instance().value, 41);
    EXPECT_EQ(SingletonRegistry::find(typeid(FixtureCounter).name(), false), &here);
}

TEST(SingletonRegistry, DerefIsTrueOnlyForTheInserterAtZero)
{
    OtherLibrary other(FixtureLibrary(buildPath("SINGLETON_FIXTURE_A")));
    SingletonRegistryRecord* record = fab::Registry::get();
    const int64_t usersBefore = record->users;
    const char* const key = "DerefEntry";
    int object = 0;
    // True stands for this program's copy of the code, false for the library's.
    const auto insertBy = [&](bool executable) {
        executable ? SingletonRegistry::insert(key, &object) : other.insert(key, &object);
    };
    const auto referenceBy = [&](bool executable) {
        return executable ? SingletonRegistry::find(key, true) : other.find(key, true);
    };
    const auto derefBy = [&](bool executable) {
        return executable ? SingletonRegistry::deref(key) : other.deref(key);
    };
    // All four pairings of who inserts and who drops last; the side that did not insert takes the
    // second reference.
    for (const bool insertedHere : {true, false})
        for (const bool lastHere : {true, false}) {
            SCOPED_TRACE(std::string(insertedHere ? "inserted here" : "inserted there") +
                         (lastHere ? ", last dropped here" : ", last dropped there"));
            insertBy(insertedHere);
            EXPECT_EQ(referenceBy(!insertedHere), &object);
            EXPECT_EQ(record->entries.at(key).count, 2);
            // Two references but one more user: the record counts an entry once, however many
            // references it has.
            EXPECT_EQ(record->users, usersBefore + 1);
            // One reference is left, so the answer is false even when the inserter is the one
            // dropping.
            EXPECT_FALSE(derefBy(!lastHere));
            // Inserted here and last dropped there gives false, although the count reached zero;
            // the checks below show that the entry and its user are gone all the same.
            EXPECT_EQ(derefBy(lastHere), insertedHere == lastHere);
            EXPECT_EQ(SingletonRegistry::find(key, false), nullptr);
            EXPECT_EQ(record->users, usersBefore);
        }
    // An unknown key is answered with false and must not lower the user count.
    EXPECT_FALSE(SingletonRegistry::deref("NeverRegistered"));
    EXPECT_EQ(record->users, usersBefore);
}

TEST(SingletonRegistry, InsertReplacesAnEntryWithOneReference)
{
    SingletonRegistryRecord* record = fab::Registry::get();
    OtherLibrary other(FixtureLibrary(buildPath("SINGLETON_FIXTURE_A")));
    int first = 0;
    int second = 0;
    other.insert("ReplacedEntry", &first);
    // Brings the library's entry to two references, so that the replacement has a count to reset.
    other.find("ReplacedEntry", true);
    const int64_t usersWithEntry = record->users;
    SingletonRegistry::insert("ReplacedEntry", &second);
    EXPECT_EQ(SingletonRegistry::find("ReplacedEntry", false), &second);
    EXPECT_EQ(record->entries.at("ReplacedEntry").count, 1);
    // The key still has one entry, so replacing it leaves the users as they were while its
    // references go from 2 to 1.
    EXPECT_EQ(record->users, usersWithEntry);
    // True here shows that ownership passed from the library to this program with the replacement.
    EXPECT_TRUE(SingletonRegistry::deref("ReplacedEntry"));
    EXPECT_EQ(record->users, usersWithEntry - 1);
}

TEST(SingletonRegistry, InvalidVariableEndsTheProcess)
{
    SingletonRegistryRecord* record = fab::Registry::get();
    // One byte into the real record: readable memory, but not at an address where a record could
    // start.
    const std::string misaligned = addressText(reinterpret_cast<char*>(record) + 1);
    const std::string values[] = {"0x1000 ", "0x1000zz", "0", "0x0", "", "none",
                                  // Addresses that hold no readable record.
                                  "0x10", misaligned};
    // Copied here: the child that loads it ends before it could remove it.
    const FixtureCopy copy(buildPath("SINGLETON_FIXTURE_A"));
    for (const std::string& value : values) {
        SCOPED_TRACE("\"" + value + "\"");
        // The variable is set inside the child, so this process keeps its own value. Loading the
        // library is enough to end the child; no function of it is called.
        EXPECT_EXIT_IN_TIME(
            {
                fab::set_env_non_empty_value(fab::Registry::getUniqueEnvVar().c_str(), value.c_str());
                FixtureLibrary library(copy.path());
            },
            ::testing::ExitedWithCode(1), "ERROR: Invalid environment var KV_SINGLETON_REGISTRY_v2_[0-9]+ value: ");
    }
}

TEST(SingletonRegistry, RecordOfAnotherLayoutIsReplaced)
{
    SingletonRegistryRecord* record = fab::Registry::get();
    const std::string name = fab::Registry::getUniqueEnvVar();
    struct
    {
        uint64_t size;
        uint64_t tag;
    } const headers[] = {{96, 0x0000900300000001}, {SingletonRegistryRecord::Size - 8, SingletonRegistryRecord::LayoutTag}};
    for (const auto& header : headers) {
        SCOPED_TRACE(header.size);
        // A full record's size and alignment, with zeros after the two header words, so that a
        // write just past the header shows in the third word.
        alignas(SingletonRegistryRecord) uint64_t foreign[SingletonRegistryRecord::Size / sizeof(uint64_t)] = {
            header.size, header.tag};
        // Must come before the load, which then finds the foreign record under this process's
        // name.
        ScopedVariable published(name, addressText(foreign));
        OtherLibrary other(FixtureLibrary::freshCopy(buildPath("SINGLETON_FIXTURE_A")));
        EXPECT_NE(other.record, record);
        EXPECT_NE(static_cast<void*>(other.record), static_cast<void*>(foreign));
        EXPECT_EQ(other.record->layoutTag, SingletonRegistryRecord::LayoutTag);
        // The library put its new record in the variable in place of the foreign one.
        EXPECT_EQ(fab::get_env(name.c_str()), addressText(other.record));
        EXPECT_EQ(foreign[2], 0u) << "the foreign record was written";
    }
}

TEST(SingletonRegistry, HiddenRegistryIsNotFoundByLaterLibraries)
{
    SingletonRegistryRecord* record = fab::Registry::get();
    const std::string name = fab::Registry::getUniqueEnvVar();
    // Made before hiding, while the variable still names this program's record; the library loaded
    // below goes on to start a registry of its own.
    ScopedVariable restore(name, addressText(record));
    SingletonRegistry::hide();
    EXPECT_FALSE(fab::is_env_present(name.c_str()));
    OtherLibrary other(FixtureLibrary::freshCopy(buildPath("SINGLETON_FIXTURE_A")));
    EXPECT_NE(other.record, record);
    // Hiding affects only later lookups by name: this program stays attached to the record it had.
    EXPECT_EQ(fab::Registry::get(), record);
}

// A record freed as its last user lets go (the attachment of its library, then its one
// entry, the environment mutex) is no longer named by the variable, and a library loaded
// later starts a registry of its own. The record is that of a library that found none
// published (the test program's hidden), so that nothing else of the process is registered
// in it; in a process of its own, which the library outlives.
TEST(SingletonRegistry, FreedRecordIsNoLongerPublished)
{
    // The users go from 2 to 1 as the attachment is released, then to 0 as the mutex's entry is
    // dropped, which frees the record. From then on the pointer kept in the owner dangles, so the
    // checks ask the library for its current record.
    IN_A_FRESH_PROCESS({
        const std::string name = fab::Registry::getUniqueEnvVar();
        fab::Registry::get();
        SingletonRegistry::hide();
        OtherLibrary owner(FixtureLibrary::freshCopy(buildPath("SINGLETON_FIXTURE_A")));
        ASSERT_EQ(owner.record->users, 2) << "its attachment and its environment mutex";
        ASSERT_EQ(owner.record->entries.size(), 1u);
        EXPECT_EQ(fab::get_env(name.c_str()), addressText(owner.record));
        const auto current = owner.library.entry<FixtureCurrentRecordFn>("fixtureCurrentRecord");
        owner.library.entry<FixtureStepFn>("fixtureFreeRegistryUponDestruction")();
        owner.library.entry<FixtureStepFn>("fixtureReleaseAttachment")();
        EXPECT_EQ(owner.record->users, 1);
        EXPECT_EQ(current(), owner.record);
        EXPECT_TRUE(owner.deref(typeid(EnvMutex).name()));
        EXPECT_EQ(current(), nullptr);
        EXPECT_FALSE(fab::is_env_present(name.c_str()));

        // A library loaded now starts a registry of its own.
        OtherLibrary other(FixtureLibrary::freshCopy(buildPath("SINGLETON_FIXTURE_A")));
        EXPECT_EQ(fab::get_env(name.c_str()), addressText(other.record));
        EXPECT_EQ(other.record->users, 2) << "its attachment and its environment mutex";
    });
}

} // namespace
