// The forwarding proxy: registers, program counter, memory, breakpoints, address
// translation and caches.

#include "VESK2ProxyTestFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace vadedi;
using halvane_test::SameAddress;
using halvane_test::SameLocation;
using ::testing::Ref;
using ::testing::Return;

namespace {

TEST_F(VESK2ProxyTest, ForwardsRegistersAndProgramCounter)
{
    VESKRegGroup_t groups[2];
    EXPECT_CALL(target, VESKRegGetGroups(1u, 2u, &count, groups)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKRegGetGroups(1, 2, &count, groups), VESK_STATUS_OK);
    VESKRegInfo_t registers[2];
    EXPECT_CALL(target, VESKRegGetMap(3u, 4u, 5u, &count, registers)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKRegGetMap(3, 4, 5, &count, registers), VESK_STATUS_IllegalArgument);
    uint32_t components[4];
    EXPECT_CALL(target, VESKRegGetCompound(6u, 7u, 8u, &count, components)).WillOnce(Return(VESK_STATUS_GeneralError));
    EXPECT_EQ(proxy.VESKRegGetCompound(6, 7, 8, &count, components), VESK_STATUS_GeneralError);

    VESKReg_t values[2];
    EXPECT_CALL(target, VESKRegWrite(2u, values, &count, uint8_t{1})).WillOnce(Return(VESK_STATUS_PermissionDenied));
    EXPECT_EQ(proxy.VESKRegWrite(2, values, &count, 1), VESK_STATUS_PermissionDenied);
    EXPECT_CALL(target, VESKRegRead(1u, values, &otherCount, uint8_t{0})).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKRegRead(1, values, &otherCount, 0), VESK_STATUS_OK);

    EXPECT_CALL(target, VESKGetPC()).WillOnce(Return(0x8000u));
    EXPECT_EQ(proxy.VESKGetPC(), 0x8000u);
    EXPECT_CALL(target, VESKGetPC(flags)).WillOnce(Return(0xFFFFFFFF00000004ull));
    EXPECT_EQ(proxy.VESKGetPC(flags), 0xFFFFFFFF00000004ull);
    int32_t committed = 0;
    uint64_t pcs[2];
    EXPECT_CALL(target, VESKGetCommitedPCs(-1, 2, &committed, pcs)).WillOnce(Return(VESK_STATUS_CmdNotSupported));
    EXPECT_EQ(proxy.VESKGetCommitedPCs(-1, 2, &committed, pcs), VESK_STATUS_CmdNotSupported);
}

TEST_F(VESK2ProxyTest, ForwardsMemoryBreakpointsAndTranslation)
{
    VESKMemSpaceInfo_t spaces[2];
    EXPECT_CALL(target, VESKMemGetSpaces(1u, 2u, &count, spaces)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKMemGetSpaces(1, 2, &count, spaces), VESK_STATUS_OK);
    VESKMemBlockInfo_t blocks[2];
    EXPECT_CALL(target, VESKMemGetBlocks(3u, 4u, 5u, &count, blocks)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKMemGetBlocks(3, 4, 5, &count, blocks), VESK_STATUS_IllegalArgument);

    const VESKAddrComplete_t address{2, {1, 0x12345678ABull}};
    EXPECT_CALL(target, VESKMemWrite(SameAddress(address), 4u, 2u, bytes, &count, uint8_t{1}))
        .WillOnce(Return(VESK_STATUS_SecurityViolation));
    EXPECT_EQ(proxy.VESKMemWrite(address, 4, 2, bytes, &count, 1), VESK_STATUS_SecurityViolation);
    EXPECT_CALL(target, VESKMemRead(SameAddress(address), 8u, 1u, otherBytes, &otherCount, uint8_t{0}))
        .WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKMemRead(address, 8, 1, otherBytes, &otherCount, 0), VESK_STATUS_OK);
    uint32_t overlays[2];
    EXPECT_CALL(target, VESKMemGetOverlays(0u, 2u, &count, overlays)).WillOnce(Return(VESK_STATUS_CmdNotSupported));
    EXPECT_EQ(proxy.VESKMemGetOverlays(0, 2, &count, overlays), VESK_STATUS_CmdNotSupported);

    VESKBptDescription_t list[2];
    VESKBptRequest_t request;
    EXPECT_CALL(target, VESKBptGetList(1u, 2u, &count, list)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKBptGetList(1, 2, &count, list), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKBptRead(3u, &request)).WillOnce(Return(VESK_STATUS_IllegalArgument));
    EXPECT_EQ(proxy.VESKBptRead(3, &request), VESK_STATUS_IllegalArgument);
    EXPECT_CALL(target, VESKBptSet(&request, &otherCount)).WillOnce(Return(VESK_STATUS_InsufficientResources));
    EXPECT_EQ(proxy.VESKBptSet(&request, &otherCount), VESK_STATUS_InsufficientResources);
    EXPECT_CALL(target, VESKBptClear(4u)).WillOnce(Return(VESK_STATUS_GeneralError));
    EXPECT_EQ(proxy.VESKBptClear(4), VESK_STATUS_GeneralError);
    EXPECT_CALL(target, VESKBptConfigure(5u, VESK_BPT_Enable)).WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKBptConfigure(5, VESK_BPT_Enable), VESK_STATUS_OK);

    VESKDisassembler* disassembler = reinterpret_cast<VESKDisassembler*>(&request);
    EXPECT_CALL(target, VESKGetDisassembler()).WillOnce(Return(disassembler));
    EXPECT_EQ(proxy.VESKGetDisassembler(), disassembler);

    const VESKAddrComplete_t translated{0, {0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull}};
    EXPECT_CALL(target, VirtualToPhysical(SameAddress(address))).WillOnce(Return(translated));
    EXPECT_THAT(proxy.VirtualToPhysical(address), SameAddress(translated));
    EXPECT_CALL(target, PhysicalToVirtual(SameAddress(translated))).WillOnce(Return(address));
    EXPECT_THAT(proxy.PhysicalToVirtual(translated), SameAddress(address));
}

TEST_F(VESK2ProxyTest, AnswersCacheInfoItselfButForwardsCacheLines)
{
    // The target would describe its cache; the proxy must not ask it (a strict mock fails
    // on an unexpected call).
    VESKCacheInfo_t cache{};
    EXPECT_EQ(proxy.VESKGetCacheInfo(0, &cache), VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(cache.cacheLineSize, 0u);

    const VESKAddr_t line{3, 0x40};
    EXPECT_CALL(target, VESKCacheRead(SameLocation(line), 2u, bytes, otherBytes, flags, otherFlags, &count, true))
        .WillOnce(Return(VESK_STATUS_OK));
    EXPECT_EQ(proxy.VESKCacheRead(line, 2, bytes, otherBytes, flags, otherFlags, &count, true), VESK_STATUS_OK);
    EXPECT_CALL(target, VESKCacheWrite(SameLocation(line), 1u, otherBytes, bytes, otherFlags, flags, &otherCount,
                                       false))
        .WillOnce(Return(VESK_STATUS_BufferSize));
    EXPECT_EQ(proxy.VESKCacheWrite(line, 1, otherBytes, bytes, otherFlags, flags, &otherCount, false),
              VESK_STATUS_BufferSize);
}

}  // namespace
