// The labeller between a bus master and a device-mode bus slave.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Platform/Generated/Common/Labeller.h"

namespace {

using IoT_Halvane_2400_NMS::Component__Labeller;

// Id under which the "label" parameter is read and written. The tests compare it with the name
// lookup and with the factory's parameter table.
constexpr uint32_t LabelId = 0x1000002A;

struct LabelledPath
{
    std::unique_ptr<Component__Labeller> labeller;
    pv::Bus masterPort;
    slave_test::Master master{masterPort};
    slave_test::Bench slave;
    std::vector<uint32_t> masterIds;

    // Puts the labeller between master and slave, and records each master ID as the slave's device
    // sees it on a read. The factory reference is given back once the component exists.
    explicit LabelledPath(const fab::Params& params = {})
    {
        fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::Labeller_GetFactory();
        labeller.reset(static_cast<Component__Labeller*>(factory->instantiate("host:label", nullptr, params)));
        factory->dereference();
        EXPECT_TRUE(masterPort >> labeller->findPort("pvbus_s"));
        EXPECT_TRUE(labeller->findPort("pvbus_m") >> slave.slave->getBusPort());
        slave.device.onRead = [this](pv::ReadTransaction& tx) { masterIds.push_back(tx.getMasterID()); };
    }
    // Runs before the members are destroyed, while the labeller and the slave are still there.
    ~LabelledPath() { master.forget(); }

    uint32_t labelledId(uint32_t masterId, uint64_t address)
    {
        master.attributes.masterID = masterId;
        master.forget();
        master.read32(address);
        // 0xDEADBEEF stands for no read having reached the device so far.
        return masterIds.empty() ? 0xDEADBEEF : masterIds.back();
    }
    void setLabel(int64_t value) { EXPECT_EQ(labeller->parameter_write_func(LabelId, &value), 0); }
};

TEST(Labeller, PutsTheLabelInTheUpperHalfOfTheMasterId)
{
    fab::Params params;
    params.set("label = 0x0012");
    LabelledPath path(params);
    // The label moves up 16 bits and the master's low half stays: 0x0012 and 0x0003 make
    // 0x00120003. The master's own upper half is always replaced, so 0xABCD1234 becomes 0x00011234
    // with label 1, and 0x00001234 with label 0.
    EXPECT_EQ(path.labelledId(0x00000003, 0x100), 0x00120003u);
    path.setLabel(1);
    EXPECT_EQ(path.labelledId(0xABCD1234, 0x2000), 0x00011234u);
    path.setLabel(0);
    EXPECT_EQ(path.labelledId(0xABCD1234, 0x3000), 0x00001234u);
}

TEST(Labeller, LabelIsClampedAtConstructionAndCutWhenWritten)
{
    fab::Params params;
    params.set("label = 0x12345");
    LabelledPath path(params);
    int64_t value = 0;
    ASSERT_EQ(path.labeller->parameter_read_func(LabelId, &value), 0);
    EXPECT_EQ(value, 0xFFFF);
    // The same number ends differently by route: the constructor limits 0x12345 to the maximum
    // 0xFFFF, while a write keeps its low 16 bits, 0x2345.
    path.setLabel(0x12345);
    ASSERT_EQ(path.labeller->parameter_read_func(LabelId, &value), 0);
    EXPECT_EQ(value, 0x2345);
    // A null destination is answered with status 3 rather than written through.
    EXPECT_EQ(path.labeller->parameter_read_func(LabelId, nullptr), 3);
    EXPECT_EQ(path.labeller->paramNameToParamAccessFuncID("label"), LabelId);
}

TEST(Labeller, FactoryPublishesItsLabelParameter)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::Labeller_GetFactory();
    // The empty instance name selects the entry of the labeller itself.
    const fab::TargetInfo* own = factory->getTargetInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "Labeller");
    EXPECT_STREQ(own->targetInfo->componentType, "Bus");
    EXPECT_STREQ(own->targetInfo->description, "");
    ASSERT_EQ(own->parameterCount, 1u);
    EXPECT_EQ(own->parameterInfo[0].id, LabelId);
    EXPECT_EQ(own->parameterInfo[0].maxValue, 0xFFFF);
    factory->dereference();
}

}  // namespace
