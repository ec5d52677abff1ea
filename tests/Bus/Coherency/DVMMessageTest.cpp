#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <sstream>

#include "Framework/Bus/Coherency/DVM.h"

namespace {

using namespace DVM;

std::string text(const Message& message)
{
    std::ostringstream os;
    os << message;
    return os.str();
}

template <typename T>
std::string text(T value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

TLBInvalidate guestTLBI()
{
    TLBInvalidate tlbi;
    tlbi.destination_os = OS_GUEST;
    tlbi.destination_world = WORLD_NON_SECURE;
    tlbi.has_vmid = true;
    tlbi.vmid = 5;
    tlbi.has_asid = true;
    tlbi.asid = 300;
    tlbi.has_address = true;
    tlbi.address = 0x1234567890;
    tlbi.stage1 = true;
    tlbi.leaf = true;
    return tlbi;
}

TEST(DVMMessage, TextForms)
{
    TLBInvalidate invalidTLBI;  // hyp+guest needs the realm-management bit
    BranchPredictorInvalidate bp;
    bp.has_address = true;
    bp.address = 0x1000;
    bp.scope = SCOPE_OUTER;
    BranchPredictorInvalidate bpOddScope;
    bpOddScope.scope = scope_t(7);
    PhysicalInstructionCacheInvalidate pic = make_IC_IVAU_by_PA(0x80001234, pv::PAS_REALM);
    pic.has_va_index = true;
    pic.va_index = 0x5000;
    PhysicalInstructionCacheInvalidate picBad;
    picBad.has_va_index = true;
    VirtualInstructionCacheInvalidate vic;
    vic.destination_os = OS_HYP;
    vic.destination_world = WORLD_NON_SECURE;
    vic.has_address = true;
    vic.address = 0xFFFF000012345670;
    VirtualInstructionCacheInvalidate vicBad;
    vicBad.destination_os = OS_RESERVED;
    Sync sync;
    Hint hint;
    hint.scope = SCOPE_OUTER;

    const struct
    {
        const Message* message;
        const char* expected;
    } cases[] = {
        {nullptr, "tlbinv-guest-ns-vmid:5-asid:300-va:0x0000001234567890-stage1-leaf-inner"},
        {&invalidTLBI, "ERROR-tlbinv-hyp+guest-s+ns-inner"},
        {&bp, "bpinv-va:0x0000000000001000-outer"},
        {&bpOddScope, "bpinv-<unknown>"},
        {&pic, "phyicinv-realm-pa:0x0000000080001234-vaindex:0x0000000000005000"},
        {&picBad, "ERROR-phyicinv-s+ns"},
        {&vic, "virticinv-hyp-ns-va:0xffff000012345670"},
        {&vicBad, "ERROR-virticinv-reserved-s+ns"},
        {&sync, "sync"},
        {&hint, "hint-outer"},
    };
    const TLBInvalidate guest = guestTLBI();
    for (const auto& c : cases)
        EXPECT_EQ(text(c.message ? *c.message : guest), c.expected);

    // An IPA prints as such; the realm-management forms print the physical address.
    TLBInvalidate ipa = guest;
    ipa.ipa = true;
    ipa.stage1 = false;
    EXPECT_EQ(text(ipa), "tlbinv-guest-ns-vmid:5-asid:300-ipa:0x0000001234567890-leaf-inner");
    EXPECT_EQ(text(make_RME_TLBIPAALL()), "tlbinv-hyp+guest-s+ns-pa:0x0000000000000000-outer");
    EXPECT_EQ(text(make_RME_TLBIRPA(0x40000, 3, true)), "tlbinv-hyp+guest-s+ns-pa:0x0000000000040000-leaf-outer");
}

TEST(DVMMessage, EnumerationsAndIdsPrintTheirNames)
{
    EXPECT_EQ(text(MESSAGE_SIMULATOR), "simulator");
    EXPECT_EQ(text(message_t(5)), "<unknown>");
    EXPECT_EQ(text(OS_MONITOR), "monitor");
    EXPECT_EQ(text(destination_os_t(9)), "<unknown>");
    EXPECT_EQ(text(WORLD_ROOT), "root");
    EXPECT_EQ(text(destination_world_t(6)), "<unknown>");
    EXPECT_EQ(text(RESPONSE_ERROR), "error");
    EXPECT_EQ(text(error_response_t(1)), "<unknown>");
    EXPECT_EQ(text(scope_t(2)), "<unknown>");

    // Numbers come out in decimal and the stream's settings survive.
    std::ostringstream os;
    os << std::hex << std::setfill('*') << DVM::id_t(42) << " " << std::setw(4) << 10;
    EXPECT_EQ(os.str(), "id:42 ***a");
    TLBInvalidate tlbi = guestTLBI();
    tlbi.vmid = 17;
    std::ostringstream hexStream;
    hexStream << std::hex << std::uppercase << tlbi << " " << 255;
    EXPECT_EQ(hexStream.str(), "tlbinv-guest-ns-vmid:17-asid:300-va:0x0000001234567890-stage1-leaf-inner FF");
}

TEST(DVMMessage, CombinedResponseIsTheWorse)
{
    EXPECT_EQ(combine_error_responses(RESPONSE_OK, RESPONSE_ERROR), RESPONSE_ERROR);
    EXPECT_EQ(combine_error_responses(RESPONSE_ERROR, RESPONSE_OK), RESPONSE_ERROR);
    EXPECT_EQ(combine_error_responses(RESPONSE_OK, RESPONSE_OK), RESPONSE_OK);
    // Compared as signed values.
    EXPECT_EQ(combine_error_responses(error_response_t(0xFFFFFFFF), RESPONSE_OK), RESPONSE_OK);
}

TEST(DVMMessage, TLBInvalidateWordsPlaceEveryField)
{
    TLBInvalidate tlbi;
    tlbi.destination_os = OS_MONITOR;
    tlbi.destination_world = WORLD_NON_SECURE;
    tlbi.ipa = true;
    tlbi.has_asid = true;
    tlbi.asid = 0xAB12;
    tlbi.has_vmid = true;
    tlbi.vmid = 0x34;
    tlbi.has_address = true;
    tlbi.address = (uint64_t(1) << 40) | (uint64_t(1) << 41) | (uint64_t(1) << 45) | (uint64_t(1) << 49) |
                   (uint64_t(1) << 53) | 0x10;
    uint64_t second = 0;
    const uint64_t first = tlbi.encodeAxADDR(second);
    EXPECT_EQ(first, (uint64_t(1) << 44) | (uint64_t(1) << 40) | (uint64_t(0xAB) << 32) | (uint64_t(0x34) << 24) |
                         (uint64_t(0x12) << 16) | (uint64_t(1) << 10) | (uint64_t(3) << 8) | 0x60 | 0x8 | 0x1);
    EXPECT_EQ(second, (uint64_t(1) << 44) | (uint64_t(1) << 40) | 0x8 | 0x10);

    TLBInvalidate noAddress;
    noAddress.destination_os = OS_HYP;
    second = 99;
    EXPECT_EQ(noAddress.encodeAxADDR(second), uint64_t(3) << 10);
    EXPECT_EQ(second, 0u);
}

TEST(DVMMessage, TLBInvalidateRoundTripKeepsAllButRealmWordAndLowAddressBits)
{
    for (destination_os_t os : {OS_HYP_AND_GUEST, OS_GUEST, OS_HYP, OS_MONITOR}) {
        for (unsigned flags = 0; flags < 256; ++flags) {
            TLBInvalidate sent;
            sent.destination_os = os;
            sent.destination_world = destination_world_t(flags >> 6);
            sent.has_vmid = flags & 1;
            sent.has_asid = flags & 2;
            sent.leaf = flags & 4;
            sent.ipa = flags & 8;
            sent.stage1 = !sent.ipa && (flags & 16);
            sent.has_address = flags & 32;
            sent.vmid = sent.has_vmid ? 0xC3 : 0;
            sent.asid = sent.has_asid ? 0xBEEF : 0;
            sent.address = sent.has_address ? 0x01FFFFFFFFFFFFF7ull : 0;
            sent.realm_management = TLBInvalidate::RME_BY_PA;

            uint64_t second = 0;
            const uint64_t first = sent.encodeAxADDR(second);
            std::unique_ptr<Message> decoded(newMessageFromAxADDR(first, second));
            ASSERT_NE(decoded, nullptr);
            ASSERT_EQ(decoded->type, MESSAGE_TLB_INVALIDATE);
            const auto& got = static_cast<const TLBInvalidate&>(*decoded);
            EXPECT_EQ(got.destination_os, sent.destination_os);
            EXPECT_EQ(got.destination_world, sent.destination_world);
            EXPECT_EQ(got.has_vmid, sent.has_vmid);
            EXPECT_EQ(got.vmid, sent.vmid);
            EXPECT_EQ(got.has_asid, sent.has_asid);
            EXPECT_EQ(got.asid, sent.asid);
            EXPECT_EQ(got.leaf, sent.leaf);
            EXPECT_EQ(got.ipa, sent.ipa);
            EXPECT_EQ(got.stage1, sent.stage1);
            EXPECT_EQ(got.has_address, sent.has_address);
            EXPECT_EQ(got.address, sent.address & ~0xFull) << flags;
            EXPECT_EQ(got.realm_management, 0u);
            EXPECT_EQ(got.scope, SCOPE_INNER);
        }
    }
}

TEST(DVMMessage, OtherKindsRoundTrip)
{
    VirtualInstructionCacheInvalidate vic;
    vic.destination_os = OS_GUEST;
    vic.destination_world = WORLD_NON_SECURE;
    vic.has_vmid = vic.has_asid = vic.has_address = true;
    vic.vmid = 0x7E;
    vic.asid = 0x5A;
    vic.address = 0x0000ABCDEF012340;
    uint64_t second = 0;
    uint64_t first = vic.encodeAxADDR(second);
    EXPECT_EQ(first, 0x7E5A3B61u);
    std::unique_ptr<Message> decoded(newMessageFromAxADDR(first, second));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(text(*decoded), text(vic));

    // Monitor is not mapped for instruction-cache invalidations: it comes back hyp+guest.
    vic.destination_os = OS_MONITOR;
    decoded.reset(newMessageFromAxADDR(vic.encodeAxADDR(second), second));
    EXPECT_EQ(static_cast<VirtualInstructionCacheInvalidate&>(*decoded).destination_os, OS_HYP_AND_GUEST);
    // For TLB invalidations it is.
    TLBInvalidate tlbi;
    tlbi.destination_os = OS_MONITOR;
    decoded.reset(newMessageFromAxADDR(tlbi.encodeAxADDR(second), second));
    EXPECT_EQ(static_cast<TLBInvalidate&>(*decoded).destination_os, OS_MONITOR);

    PhysicalInstructionCacheInvalidate pic = make_IC_IVAU_by_PA(0x8000123F, pv::PAS_NON_SECURE);
    pic.has_va_index = true;
    pic.va_index = 0xABCD000;
    first = pic.encodeAxADDR(second);
    EXPECT_EQ(first, 0xABCD2361u);
    EXPECT_EQ(second, 0x80001230u);
    // The second word's low bits are kept when decoding.
    decoded.reset(newMessageFromAxADDR(first, second | 0xF));
    const auto& gotPic = static_cast<PhysicalInstructionCacheInvalidate&>(*decoded);
    EXPECT_EQ(gotPic.physical_address, 0x8000123Fu);
    EXPECT_EQ(gotPic.va_index, 0xABCD000u);
    EXPECT_TRUE(gotPic.has_va_index);
    EXPECT_EQ(gotPic.destination_world, WORLD_NON_SECURE);

    // Realm and root are not carried: only the world's low two bits go.
    pic.destination_world = WORLD_REALM;
    decoded.reset(newMessageFromAxADDR(pic.encodeAxADDR(second), second));
    EXPECT_EQ(static_cast<PhysicalInstructionCacheInvalidate&>(*decoded).destination_world,
              WORLD_SECURE_AND_NON_SECURE);

    BranchPredictorInvalidate bp;
    bp.has_address = true;
    bp.address = 0x123456789;
    first = bp.encodeAxADDR(second);
    EXPECT_EQ(first, 0x1001u);
    EXPECT_EQ(second, 0x123456780u);
    decoded.reset(newMessageFromAxADDR(first, second | 0x9));
    EXPECT_EQ(text(*decoded), "bpinv-va:0x0000000123456780");

    EXPECT_EQ(Sync().encodeAxADDR(second), 0xC000u);
    EXPECT_EQ(Hint().encodeAxADDR(second), 0x6000u);
    EXPECT_EQ(second, 0u);
}

TEST(DVMMessage, FactoryNamesTheKindByBits14To12)
{
    const struct
    {
        uint64_t first;
        bool made;
        message_t type;
    } cases[] = {
        {0x0000, true, MESSAGE_TLB_INVALIDATE},
        {0x8000, true, MESSAGE_TLB_INVALIDATE},  // bit 15 is not examined
        {0x1001, true, MESSAGE_BRANCH_PREDICTOR_INVALIDATE},
        {0x2000, true, MESSAGE_PHYSICAL_ICACHE_INVALIDATE},
        {0x3000, true, MESSAGE_VIRTUAL_ICACHE_INVALIDATE},
        {0x4000, true, MESSAGE_SYNC},
        {0xC000, true, MESSAGE_SYNC},
        {0x6000, true, MESSAGE_HINT},
        {0x5000, false, MESSAGE_SYNC},
        {0x7000, false, MESSAGE_SYNC},
        {0xF000, false, MESSAGE_SYNC},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Message> message(newMessageFromAxADDR(c.first, 0));
        ASSERT_EQ(message != nullptr, c.made) << std::hex << c.first;
        if (message) {
            EXPECT_EQ(message->type, c.type) << std::hex << c.first;
            EXPECT_EQ(message->scope, SCOPE_INNER);
        }
    }
}

TEST(DVMMessage, TLBInvalidateValidity)
{
    struct Case
    {
        destination_os_t os;
        destination_world_t world;
        bool vmid, asid, ipa, stage1, address;
        uint64_t realm;
        bool valid;
    };
    const uint64_t flag63 = TLBInvalidate::RME_FLAG_63;
    const Case cases[] = {
        {OS_HYP_AND_GUEST, WORLD_SECURE_AND_NON_SECURE, false, false, false, false, false, 2, true},
        {OS_HYP_AND_GUEST, WORLD_SECURE_AND_NON_SECURE, false, false, false, false, false, 0, false},
        {OS_HYP_AND_GUEST, WORLD_NON_SECURE, false, false, false, false, false, 2, false},
        // guest, non-secure
        {OS_GUEST, WORLD_NON_SECURE, true, false, true, false, false, 0, false},  // IPA without address
        {OS_GUEST, WORLD_NON_SECURE, true, false, true, false, false, 1, true},   // ... by range
        {OS_GUEST, WORLD_NON_SECURE, true, false, false, false, true, flag63, false},
        {OS_GUEST, WORLD_NON_SECURE, true, true, false, true, true, 0, true},
        {OS_GUEST, WORLD_NON_SECURE, false, true, false, false, false, 0, false},
        {OS_GUEST, WORLD_NON_SECURE, false, false, false, true, false, 0, false},
        {OS_GUEST, WORLD_NON_SECURE, false, false, false, false, false, 0, true},
        {OS_GUEST, WORLD_NON_SECURE, false, false, false, false, true, 0, false},
        // guest, secure or realm
        {OS_GUEST, WORLD_SECURE, false, true, false, false, true, 0, true},
        {OS_GUEST, WORLD_REALM, false, false, false, false, false, flag63, false},
        {OS_GUEST, WORLD_SECURE, false, false, true, false, true, flag63, true},
        {OS_GUEST, WORLD_REALM, false, false, true, false, false, 0, false},
        {OS_GUEST, WORLD_REALM, false, false, true, false, false, 1, true},
        {OS_GUEST, WORLD_ROOT, false, false, false, false, false, 0, false},
        // hyp, monitor, reserved
        {OS_HYP, WORLD_REALM, false, true, false, false, true, 0, true},
        {OS_HYP, WORLD_NON_SECURE, true, false, false, false, false, 0, false},
        {OS_HYP, WORLD_ROOT, false, false, false, false, false, 0, false},
        {OS_MONITOR, WORLD_SECURE, true, true, true, false, true, 0, true},
        {OS_MONITOR, WORLD_NON_SECURE, false, false, false, false, false, 0, false},
        {OS_RESERVED, WORLD_SECURE, false, false, false, false, false, 0, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        TLBInvalidate tlbi;
        tlbi.destination_os = c.os;
        tlbi.destination_world = c.world;
        tlbi.has_vmid = c.vmid;
        tlbi.has_asid = c.asid;
        tlbi.ipa = c.ipa;
        tlbi.stage1 = c.stage1;
        tlbi.has_address = c.address;
        tlbi.realm_management = c.realm;
        EXPECT_EQ(tlbi.check(), c.valid) << "case " << i;
    }
}

TEST(DVMMessage, InstructionCacheValidity)
{
    struct VirtualCase
    {
        destination_os_t os;
        destination_world_t world;
        bool vmid, asid, address, valid;
    };
    const VirtualCase virtualCases[] = {
        {OS_HYP_AND_GUEST, WORLD_NON_SECURE, false, false, false, true},
        {OS_HYP_AND_GUEST, WORLD_SECURE, false, false, false, false},
        {OS_HYP_AND_GUEST, WORLD_SECURE_AND_NON_SECURE, false, false, true, false},
        {OS_GUEST, WORLD_SECURE, false, true, true, true},
        {OS_GUEST, WORLD_SECURE, true, true, true, false},
        {OS_GUEST, WORLD_NON_SECURE, true, false, false, true},
        {OS_GUEST, WORLD_NON_SECURE, true, true, false, false},
        {OS_GUEST, WORLD_NON_SECURE, false, true, true, false},
        {OS_GUEST, WORLD_REALM, false, true, true, false},
        {OS_HYP, WORLD_NON_SECURE, false, true, true, true},
        {OS_HYP, WORLD_SECURE, false, false, true, false},
        {OS_MONITOR, WORLD_SECURE, true, true, true, true},
        {OS_MONITOR, WORLD_REALM, false, false, false, false},
        {OS_RESERVED, WORLD_NON_SECURE, false, false, false, false},
    };
    for (size_t i = 0; i < sizeof(virtualCases) / sizeof(virtualCases[0]); ++i) {
        const VirtualCase& c = virtualCases[i];
        VirtualInstructionCacheInvalidate vic;
        vic.destination_os = c.os;
        vic.destination_world = c.world;
        vic.has_vmid = c.vmid;
        vic.has_asid = c.asid;
        vic.has_address = c.address;
        EXPECT_EQ(vic.check(), c.valid) << "case " << i;
    }

    struct PhysicalCase
    {
        destination_world_t world;
        bool address, vaIndex, valid;
    };
    const PhysicalCase physicalCases[] = {
        {WORLD_ROOT, true, true, true},
        {WORLD_SECURE_AND_NON_SECURE, true, false, false},
        {WORLD_SECURE_AND_NON_SECURE, false, false, true},
        {WORLD_SECURE, false, true, false},
        {WORLD_RESERVED, false, false, false},
    };
    for (const PhysicalCase& c : physicalCases) {
        PhysicalInstructionCacheInvalidate pic;
        pic.destination_world = c.world;
        pic.has_address = c.address;
        pic.has_va_index = c.vaIndex;
        EXPECT_EQ(pic.check(), c.valid) << c.world << c.address << c.vaIndex;
    }
}

TEST(DVMMessage, RealmManagementMakersAndClassification)
{
    const TLBInvalidate all = make_RME_TLBIPAALL();
    EXPECT_TRUE(all.check());
    EXPECT_EQ(all.scope, SCOPE_OUTER);
    EXPECT_EQ(all.realm_management, 2u);
    EXPECT_EQ(classify_RME_TLBI(all).kind, RME_TLBI_ALL);

    const TLBInvalidate range = make_RME_TLBIRPA(0x12345000, 0xA, true);
    EXPECT_TRUE(range.check());
    EXPECT_EQ(range.realm_management, (uint64_t(0xA) << 44) | 3);
    EXPECT_FALSE(range.has_address);
    const rme_tlbi_classification_t classified = classify_RME_TLBI(range);
    EXPECT_EQ(classified.kind, RME_TLBI_BY_RANGE);
    EXPECT_EQ(classified.size, 10u);
    EXPECT_TRUE(classified.leaf);
    EXPECT_EQ(classified.address, 0x12345000u);
    EXPECT_EQ(make_RME_TLBIRPA(0, 0x1F, false).realm_management, (uint64_t(0xF) << 44) | 3);

    const rme_tlbi_classification_t ordinary = classify_RME_TLBI(guestTLBI());
    EXPECT_EQ(ordinary.kind, RME_TLBI_NONE);
    EXPECT_EQ(ordinary.address, 0u);
}

TEST(DVMMessage, InstructionCacheMakersTakeTheWorldFromTheAddressSpace)
{
    const struct
    {
        uint32_t space;
        destination_world_t byAddress, all;
    } cases[] = {
        {pv::PAS_SECURE, WORLD_SECURE, WORLD_SECURE_AND_NON_SECURE},
        {pv::PAS_NON_SECURE, WORLD_NON_SECURE, WORLD_SECURE_AND_NON_SECURE},
        {pv::PAS_ROOT, WORLD_ROOT, WORLD_ROOT},
        {pv::PAS_REALM, WORLD_REALM, WORLD_REALM},
        {7, WORLD_NON_SECURE, WORLD_SECURE_AND_NON_SECURE},
    };
    for (const auto& c : cases) {
        const PhysicalInstructionCacheInvalidate byAddress = make_IC_IVAU_by_PA(0x1003, pv::PASpace_t(c.space));
        EXPECT_EQ(byAddress.destination_world, c.byAddress) << c.space;
        EXPECT_TRUE(byAddress.has_address);
        EXPECT_EQ(byAddress.physical_address, 0x1003u);  // not aligned
        const PhysicalInstructionCacheInvalidate all = make_IC_IALLU(pv::PASpace_t(c.space));
        EXPECT_EQ(all.destination_world, c.all) << c.space;
        EXPECT_FALSE(all.has_address);
        EXPECT_TRUE(all.check());
    }
}

}  // namespace
