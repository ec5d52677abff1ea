// The warning memory behind a bus master of the framework: messages, aborts and the
// read data by width and address.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Generated/StorageTestSupport.h"
#include "Platform/Generated/SoC/WarningMemory.h"

namespace {

// A warning memory with a parent that collects its messages and a bus master on its port.
struct Region
{
    // The list is taken by value because the body extends it. A case may repeat a name, as
    // "read_data = 0" does, and its entry must win, so the defaults go in front.
    explicit Region(std::vector<std::string> settings)
    {
        // The defaults as published, then the case's own.
        settings.insert(settings.begin(), {"warning = Invalid access", "read_data = 0x1122334455667788"});
        // The factory is released at the end of the constructor, while the memory it made lives
        // on.
        storage_test::FactoryPtr factory(WarningMemory_GetFactory());
        memory.reset(factory->instantiate("soc:reservedMem", nullptr, storage_test::paramsOf(settings)));
        parent.reset(new storage_test::Parent(*memory));
        bus.reset(new register_test::BusMaster(memory->findPort("pvbus")));
    }
    // The master goes before the memory whose port it uses. Reverse member order would do the
    // same.
    ~Region() { bus.reset(); }

    std::unique_ptr<fab::ComponentBase> memory;
    std::unique_ptr<storage_test::Parent> parent;
    std::unique_ptr<register_test::BusMaster> bus;
};

TEST(WarningMemory, ReadsWarnAndAnswerTheReadDataByByteLane)
{
    Region region({"read_data = 0"});
    // Starts at 1 so that the 0 checked below must come from the read.
    uint64_t value = 1;
    EXPECT_EQ(region.bus->read(0x10, value, 4), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(region.parent->messages,
              (std::vector<std::pair<std::string, int>>{{"Invalid access: Read 4 bytes from 0x10.\n", 0}}));

    // Warnings are off, so the whole table can run and still leave the message list empty.
    Region data({"warn_on_reads = false"});
    struct Case
    {
        uint64_t address;
        uint32_t bytes;
        uint64_t expected;
    };
    // The low three address bits pick the first byte lane of the 64-bit read data, lowest byte
    // first. Address 6 with 2 bytes gives 0x1122334455667788 >> 48 = 0x1122; 0xFFFFFFFC has lane
    // 4, so its 4 bytes are 0x11223344.
    const Case cases[] = {
        {4, 4, 0x11223344},          {1, 1, 0x77},       {8, 2, 0x7788}, {0, 8, 0x1122334455667788},
        {0x18, 8, 0x1122334455667788}, {6, 2, 0x1122}, {0xFFFFFFFC, 4, 0x11223344},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(data.bus->read(c.address, value, c.bytes), pv::Tx_Result::OK);
        EXPECT_EQ(value, c.expected) << std::hex << c.address << " " << c.bytes;
    }
    EXPECT_TRUE(data.parent->messages.empty());
}

TEST(WarningMemory, AbortsAndTheirMessages)
{
    struct Case
    {
        std::vector<std::string> settings;
        bool write;
        pv::Tx_Result result;
        // Empty means that nothing is reported, even when the access aborts.
        std::vector<std::string> messages;
    };
    // Warning and aborting are set independently: the second row aborts silently, the fourth warns
    // and still answers OK. The texts differ in punctuation too: a comma comes before "Aborting"
    // for reads, a full stop for writes.
    const Case cases[] = {
        {{"abort_on_reads = true"}, false, pv::Tx_Result::ABORT, {"Invalid access: Read 4 bytes from 0x10, Aborting.\n"}},
        {{"abort_on_reads = true", "warn_on_reads = false"}, false, pv::Tx_Result::ABORT, {}},
        {{"abort_on_writes = true"}, true, pv::Tx_Result::ABORT,
         {"Invalid access: Write 2 bytes 0xabcd to 0x100. Aborting.\n"}},
        {{}, true, pv::Tx_Result::OK, {"Invalid access: Write 2 bytes 0xabcd to 0x100. Ignoring.\n"}},
        {{"warn_on_writes = false"}, true, pv::Tx_Result::OK, {}},
        {{"warning = Access to Host Master Expansion reserved memory region", "abort_on_writes = true"}, true,
         pv::Tx_Result::ABORT,
         {"Access to Host Master Expansion reserved memory region: Write 2 bytes 0xabcd to 0x100. Aborting.\n"}},
    };
    for (const Case& c : cases) {
        // A new region for each case, so messages do not add up across the table.
        Region region(c.settings);
        uint64_t value = 0;
        // One fixed access per direction, which is where the sizes, addresses and data in the
        // expected texts come from.
        const pv::Tx_Result result = c.write ? region.bus->write(0x100, 0xABCD, 2) : region.bus->read(0x10, value, 4);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(region.parent->texts(), c.messages);
    }
}

TEST(WarningMemory, DebugAccessesBehaveAsPlainOnes)
{
    Region region({"abort_on_reads = true"});
    // Set for both accesses: the read still warns and aborts, and the write, with no abort
    // setting, is reported and ignored.
    region.bus->setDebug(true);
    uint64_t value = 0;
    EXPECT_EQ(region.bus->read(0x20, value, 8), pv::Tx_Result::ABORT);
    EXPECT_EQ(region.bus->write(0x20, 0x55, 1), pv::Tx_Result::OK);
    EXPECT_EQ(region.parent->texts(), (std::vector<std::string>{"Invalid access: Read 8 bytes from 0x20, Aborting.\n",
                                                                "Invalid access: Write 1 bytes 0x55 to 0x20. Ignoring.\n"}));
}

TEST(WarningMemory, FactoryPublishesItsParameters)
{
    storage_test::FactoryPtr factory(WarningMemory_GetFactory());
    const fab::TargetInfo* own = factory->getTargetInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "WarningMemory");
    EXPECT_STREQ(own->targetInfo->description, "WarningMemory");
    EXPECT_STREQ(own->targetInfo->componentType, "Peripheral");
    // Fatal on a mismatch, because index 6 is read below.
    ASSERT_EQ(own->parameterCount, 7u);
    EXPECT_STREQ(own->parameterInfo[6].name, "warning");
    EXPECT_STREQ(own->parameterInfo[6].defaultString, "Invalid access");
    EXPECT_EQ(own->parameterInfo[0].defaultValue, 2);
}

}  // namespace
