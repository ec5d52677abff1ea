// The port-map records and the reader of their database file, on real files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DebugServer/PortmapDB.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"

using namespace vadedi;

namespace {

// A scratch folder named by DURNELPATH for the test; both go afterwards.
class PortmapFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/portmapXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        fab::set_env_non_empty_value("DURNELPATH", folder_.c_str());
    }
    void TearDown() override
    {
        fab::unset_env("DURNELPATH");
        std::filesystem::remove_all(folder_);
    }

    void write(const std::string& text)
    {
        std::ofstream(folder_ + "/" + PortmapDB::defaultFilename) << text;
    }

    // Reads the file into `db` and returns what it printed.
    std::string read(PortmapDB& db)
    {
        testing::internal::CaptureStdout();
        db.readDB();
        return testing::internal::GetCapturedStdout();
    }

    static std::vector<std::string> ids(const PortmapDB& db)
    {
        std::vector<std::string> result;
        for (const auto& record : db.getInstanceRecords())
            result.push_back(record->getInstanceID());
        return result;
    }

    std::string folder_;
};

TEST_F(PortmapFile, ThePathFollowsDurnelPath)
{
    PortmapDB db;
    EXPECT_EQ(db.path(), folder_ + "/.dndbg.db");
    fab::unset_env("DURNELPATH");
    EXPECT_EQ(db.path(), ".dndbg.db");
}

TEST_F(PortmapFile, AnEmptyDatabaseChangesNothing)
{
    PortmapDB db;
    const std::string pid = db.getPID();
    write("<portmap-db>\n</portmap-db>\n");
    EXPECT_EQ(read(db), "");
    EXPECT_EQ(db.getPID(), pid);
    EXPECT_TRUE(db.getInstanceRecords().empty());
}

TEST_F(PortmapFile, IdentityAndInstancesAreRead)
{
    PortmapDB db;
    write("<portmap-db>\n <pid> 4321 </pid> <hostname> build host </hostname>\n"
          " <simulatortype> dnsim </simulatortype> <instance> <id> top.core </id> <type> Core </type>"
          " <port> 7000 </port> </instance>\n <user> ann </user> <stray> </portmap-db>\n");
    EXPECT_EQ(read(db), "");
    EXPECT_EQ(db.getPID(), "4321");
    EXPECT_EQ(db.getHostname(), "build host");
    EXPECT_EQ(db.getUser(), "ann");
    ASSERT_EQ(db.getInstanceRecords().size(), 1u);
    const InstanceRecord& record = *db.getInstanceRecords()[0];
    EXPECT_EQ(record.getInstanceID(), "top.core");
    EXPECT_EQ(record.getType(), "Core");
    EXPECT_EQ(record.getPort(), "7000");
}

TEST_F(PortmapFile, AValueGluedToItsTagIsSkipped)
{
    PortmapDB db;
    const std::string pid = db.getPID();
    write("<portmap-db> <pid>123</pid> </portmap-db>");
    EXPECT_EQ(read(db), "");
    EXPECT_EQ(db.getPID(), pid);
}

TEST_F(PortmapFile, ADuplicateIdKeepsTheLaterAtTheEnd)
{
    PortmapDB db;
    write("<portmap-db> <instance> <id> a </id> <type> T </type> <port> 1 </port> </instance>"
          " <instance> <id> b </id> </instance>"
          " <instance> <id> a </id> <port> 3 </port> </instance> </portmap-db>");
    EXPECT_EQ(read(db), "");
    EXPECT_EQ(ids(db), (std::vector<std::string>{"b", "a"}));
    // Left-out fields come from the element before.
    EXPECT_EQ(db.getInstanceRecord("b")->getPort(), "1");
    EXPECT_EQ(db.getInstanceRecord("a")->getPort(), "3");
    EXPECT_EQ(db.getInstanceRecord("a")->getType(), "T");
}

TEST_F(PortmapFile, FaultsKeepWhatCameBefore)
{
    struct Case
    {
        const char* text;
        std::size_t records;
    };
    for (const Case& fault : {Case{"<portmap-db> <instance> <id> a </id> </instance>", 1},
                              Case{"<portmap-db> <instance> <id> a </type> </instance> </portmap-db>", 0},
                              Case{"<portmap-db> <pid> </pid> </portmap-db>", 0}, Case{"<portmap-db>", 0},
                              Case{"<portmap> </portmap-db>", 0}}) {
        PortmapDB db;
        write(fault.text);
        EXPECT_EQ(read(db), "error in portmap db file.\n") << fault.text;
        EXPECT_EQ(db.getInstanceRecords().size(), fault.records) << fault.text;
    }
}

TEST_F(PortmapFile, AMissingFileIsReportedAndRemovingItIsQuiet)
{
    PortmapDB db("absent.db");
    testing::internal::CaptureStderr();
    db.readDB();
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("error: cannot open portmap database file `absent.db': ", 0), 0u);
    db.removeDB();
    write("<portmap-db> </portmap-db>");
    PortmapDB present;
    present.removeDB();
    EXPECT_FALSE(std::filesystem::exists(present.path()));
}

TEST(PortmapDB, TheIdentityIsThisProcess)
{
    PortmapDB db;
    EXPECT_EQ(db.getPID(), std::to_string(getpid()));
    EXPECT_EQ(db.getSimulatorType(), "dnsim");
    EXPECT_EQ(db.getWorkingDirectory(), std::filesystem::current_path().string());
    EXPECT_FALSE(db.getStartTime().empty());
    EXPECT_NE(db.getStartTime().back(), '\n');
}

TEST(PortmapDB, AddingAKnownIdMovesItToTheEnd)
{
    PortmapDB db;
    db.addInstanceRecord(std::make_unique<InstanceRecord>("T", "a", "1"));
    db.addInstanceRecord(std::make_unique<InstanceRecord>("T", "b", "2"));
    db.addInstanceRecord(std::make_unique<InstanceRecord>("U", "a", "3"));
    ASSERT_EQ(db.getInstanceRecords().size(), 2u);
    EXPECT_EQ(db.getInstanceRecords()[1]->getType(), "U");
    db.removeInstanceRecord("b");
    EXPECT_EQ(db.getInstanceRecord("b"), nullptr);
    db.removeAllInstanceRecords();
    EXPECT_TRUE(db.getInstanceRecords().empty());
}

}  // namespace
