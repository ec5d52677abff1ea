#include <gtest/gtest.h>

#include <sstream>

#include "Framework/Bus/Coherency/ACE.h"

namespace {

using namespace ACE;

pv::MemoryAttributes withShareability(pv::Shareability domain)
{
    pv::MemoryAttributes attributes;
    attributes.setShareability(domain);
    return attributes;
}

ace_operation_t effective(ace_operation_t requested, pv::Shareability domain)
{
    Payload payload;
    payload.operation = requested;
    const pv::MemoryAttributes attributes = withShareability(domain);
    return payload.get_ace_operation(&attributes);
}

TEST(ACE, EffectiveOperationDependsOnShareability)
{
    const struct
    {
        ace_operation_t requested, nonShareable, shareable;
    } cases[] = {
        {ReadUnique, ReadNoSnoop, ReadUnique},   {ReadNoSnoop, ReadNoSnoop, ReadOnce},
        {CleanUnique, NoOperation, CleanUnique}, {MakeUnique, NoOperation, MakeUnique},
        {Evict, NoOperation, Evict},             {WriteNoSnoop, WriteNoSnoop, PseudoWriteOnce},
        {WriteBack, WriteNoSnoop, WriteBack},    {MakeInvalid, MakeInvalid, MakeInvalid},
        {DebugWrite, DebugWrite, DebugWrite},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effective(c.requested, pv::SHAREABILITY_NONE), c.nonShareable) << c.requested;
        EXPECT_EQ(effective(c.requested, pv::SHAREABILITY_SYSTEM), c.nonShareable) << c.requested;
        EXPECT_EQ(effective(c.requested, pv::SHAREABILITY_INNER), c.shareable) << c.requested;
        EXPECT_EQ(effective(c.requested, pv::SHAREABILITY_OUTER), c.shareable) << c.requested;
    }
}

TEST(ACE, RouteBitsNarrowByAnd)
{
    Payload payload;
    payload.routeWord = 0xFFFFFFFF;
    payload.andRouteBits(1);
    EXPECT_EQ(payload.getRouteBits(), 1u);
    EXPECT_EQ(payload.routeWord, 0xFFFFFFF7u);
    payload.andRouteBits(3);
    EXPECT_EQ(payload.getRouteBits(), 1u);
}

TEST(ACE, MaintenanceMarks)
{
    using Setup = void (*)(pv::TransactionAttributes*, ace_operation_t*);
    using Test = bool (*)(const pv::TransactionAttributes&, ace_operation_t);
    const struct
    {
        Setup setup;
        Test is;
        uint32_t word;
        ace_operation_t operation;
    } marks[] = {{setupCleanSharedPoP, isCleanSharedPoP, 0xF000030E, CleanShared},
                 {setupCleanSharedPoDP, isCleanSharedPoDP, 0xF000031E, CleanShared},
                 {setupCleanInvalidatePoPA, isCleanInvalidatePoPA, 0xF000020F, CleanInvalid},
                 {setupCleanInvalidateImpDef2, isCleanInvalidateImpDef2, 0xF000021F, CleanInvalid}};
    for (size_t i = 0; i < 4; ++i) {
        pv::TransactionAttributes attributes;
        attributes.attributeWord = 0xF00003FF;
        ace_operation_t operation = ReadOnce;
        marks[i].setup(&attributes, &operation);
        EXPECT_EQ(attributes.attributeWord, marks[i].word) << i;
        EXPECT_EQ(operation, marks[i].operation) << i;
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ(marks[j].is(attributes, operation), i == j) << i << " tested as " << j;
        EXPECT_FALSE(marks[i].is(attributes, MakeInvalid));
    }
    pv::TransactionAttributes shareable;
    shareable.attributeWord = 0x30E;  // the shareability bits are not looked at
    EXPECT_TRUE(isCleanSharedPoP(shareable, CleanShared));
}

std::string text(const SnoopRequest& snoop)
{
    std::ostringstream os;
    os << snoop;
    return os.str();
}

TEST(ACE, SnoopText)
{
    SnoopRequest snoop;
    snoop.operation = ReadShared;
    snoop.start = 0x1000;
    snoop.end = 0x103F;
    EXPECT_EQ(text(snoop), "[  s-0000000000001000,  s-000000000000103f]-ReadShared-PassClean-Unique");

    snoop.start = SnoopRequest::NON_SECURE_BIT | (uint64_t(1) << 62) | 0x40;
    snoop.end = (uint64_t(1) << 62) | 0x7F;
    snoop.response = SnoopRequest::RESPONSE_PASS_DIRTY | SnoopRequest::RESPONSE_SHARED |
                     SnoopRequest::RESPONSE_ERROR | SnoopRequest::RESPONSE_DATA_TRANSFER |
                     SnoopRequest::RESPONSE_WAS_UNIQUE;
    EXPECT_EQ(text(snoop),
              "[ ns-0000000000000040, ns-000000000000007f]-ReadShared-PassDirty-Shared-DataTransfer-WasUnique-Error");

    snoop.start = 0x2000;
    snoop.end = 0x1000;
    snoop.response = 0;
    snoop.operation = ace_operation_t(40);
    EXPECT_EQ(text(snoop), "[  s-0000000000000001,  s-0000000000000000]-<Error>-PassClean-Unique");

    snoop.operation = NoOperation;
    EXPECT_EQ(text(snoop), "<NoOperation>");
}

}  // namespace
