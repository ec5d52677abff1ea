// What the register-window blocks share: their factories publish the block with its
// parameters first and no target with the bus slave's size (the bus slave and decoder
// factories publish none of their own), and the window is 4 KiB.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/Host/OrvexBootInstructionRegs.h"
#include "Platform/Generated/Host/OrvexHostSystemCtrlRegs.h"
#include "Platform/Generated/Host/OrvexHostSystemId.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

struct Block
{
    const char* name;
    fab::ComponentFactory* (*getFactory)();
    // The expected count for target 0, the block itself; parameters of its children are not in it.
    unsigned parameters;
};

const Block Blocks[] = {
    {"Orvex_Host_System_CtrlRegs", Orvex_Host_System_CtrlRegs_GetFactory, 5},
    {"Orvex_Host_System_Id", Orvex_Host_System_Id_GetFactory, 9},
    {"Orvex_Boot_InstructionRegs", Orvex_Boot_InstructionRegs_GetFactory, 3},
};

TEST(RegisterWindow, EachFactoryPublishesTheBlockAndItsChildrenWithoutTheSlavesSize)
{
    for (const Block& block : Blocks) {
        SCOPED_TRACE(block.name);
        const auto release = [](fab::ComponentFactory* factory) { factory->dereference(); };
        // The deleter drops a reference instead of deleting the factory, and it also runs when an
        // ASSERT leaves the test early.
        std::unique_ptr<fab::ComponentFactory, decltype(release)> factory(block.getFactory(), release);
        ASSERT_GE(factory->getTargetCount(), 1u);
        const fab::TargetInfo* own = factory->getTargetInfo(0u);
        EXPECT_EQ(own->instanceName, "");
        EXPECT_STREQ(own->targetInfo->targetName, block.name);
        EXPECT_STREQ(own->targetInfo->componentType, "Peripheral");
        EXPECT_STREQ(own->targetInfo->version, "unreleased");
        EXPECT_EQ(own->parameterCount, block.parameters);
        // The count is published in two places, and both must agree with the table.
        EXPECT_EQ(own->targetInfo->numberOfParameters, block.parameters);
        for (unsigned target = 0; target < factory->getTargetCount(); ++target) {
            const fab::TargetInfo* info = factory->getTargetInfo(target);
            for (unsigned index = 0; index < info->parameterCount; ++index)
                EXPECT_STRNE(info->parameterInfo[index].name, "size") << info->instanceName;
        }
        // A lookup by a name no target has must give null, not some default target.
        EXPECT_EQ(factory->getTargetInfo("nothing"), nullptr);
    }
}

TEST(RegisterWindow, TheWindowEndsAt4KiB)
{
    window_test::Window<Component__Orvex_Host_System_Id> window(Orvex_Host_System_Id_GetFactory);
    // 0xFFC is the last 32-bit word below 0x1000, so the window is shown to reach its full 4 KiB.
    EXPECT_EQ(window.read(0xFFC), 0xB1u);
    uint64_t value = 0;
    // 0x1FFC has the same low 12 bits as 0xFFC. A decoder that ignored the higher bits would
    // answer OK here with the register just read.
    EXPECT_NE(window.read(0x1FFC, 4, value), pv::Tx_Result::OK);
    EXPECT_TRUE(window.takeMessages().empty()) << "the decoder refuses it, the block never sees it";
}

}  // namespace
