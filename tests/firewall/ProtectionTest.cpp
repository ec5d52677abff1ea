// The protection decision on a real data path: a bus master, the firewall's logger and
// mapper for component 1, and a RAM (or a slave that answers with a decode abort). Pages
// are decided once and cached with their route; the tests watch what reaches the RAM,
// which records are left and when cached decisions are taken again.

#include <gtest/gtest.h>

#include <vector>

#include "FirewallRig.h"

namespace {

using namespace firewall_test;
using pv::Tx_Result;

constexpr unsigned Component = 1;
constexpr uint32_t Stream = 7;
constexpr uint32_t OtherStream = 8;

// Component 1 with PE.2, ME.2 and TE.2 and 32-bit regions; the bypass interface as given.
fab::Params protectedParams(const char* bypass)
{
    return firewallParams({{"PE_LVL", "0x0,0x2"},
                           {"ME_LVL", "0x0,0x2"},
                           {"TE_LVL", "0x0,0x2"},
                           {"MXRS", "0x0C,0x20"},
                           {"BYPASS_IF_ST", bypass}});
}

// Component 1 of a firewall, programmed through its frame.
struct ComponentOne
{
    explicit ComponentOne(const fab::Params& params) : rig(params) {}

    void write(uint32_t offset, uint32_t value) { rig.write(frame(Component) + offset, value); }
    uint32_t read(uint32_t offset) { return rig.read(frame(Component) + offset); }
    // Region r: 2^code bytes from base, or up to `upper` with MULnPO2 in the code; entry 0
    // for `stream` with every kind of access, entry and region enabled.
    void programRegion(unsigned r, uint64_t base, uint32_t stream, uint32_t code = 12, uint64_t upper = 0)
    {
        write(RWE_CTRL, r);
        write(RGN_SIZE, code);
        write(RGN_CFG0, uint32_t(base));
        write(RGN_CFG1, uint32_t(base >> 32));
        if (code & MulNPo2) {
            write(RGN_TCFG0, uint32_t(upper));
            write(RGN_TCFG1, uint32_t(upper >> 32));
        }
        write(RGN_MID(0), stream);
        write(RGN_MPL(0), 0xFFF);
        write(RGN_CTRL1, 0x2);
        write(RGN_CTRL0, 1);
    }
    // Region r as `bytes` from base: a power of two at a multiple of itself by its size,
    // any other window by its upper bound.
    void programWindow(unsigned r, uint64_t base, uint64_t bytes, uint32_t stream)
    {
        if ((bytes & (bytes - 1)) == 0 && base % bytes == 0)
            programRegion(r, base, stream, uint32_t(__builtin_ctzll(bytes)));
        else
            programRegion(r, base, stream, MulNPo2 | 5, base + bytes);
    }
    void enableProtection() { write(PE_CTRL, 0x80000000); }

    static constexpr uint32_t MulNPo2 = 1u << 8;

    FirewallRig rig;
};

struct Protection : ::testing::Test, ComponentOne
{
    explicit Protection(const char* bypass = "0") : ComponentOne(protectedParams(bypass)) {}
};

struct Bypass : Protection
{
    Bypass() : Protection("1") {}
};

TEST_F(Bypass, ProtectionOffWithTheBypassRoutesEveryPageUntranslated)
{
    DataPath path(*rig.firewall, Component);
    EXPECT_EQ(path.write(0x3008, 0xCAFE), Tx_Result::OK);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3008, value), Tx_Result::OK);
    EXPECT_EQ(value, 0xCAFEu);
    EXPECT_EQ(read(PE_BPS), 1u << 31 | 1u << 1 | 1u);
}

TEST_F(Bypass, SwitchingTheBypassOffWithoutProtectionStillRevokesCachedPages)
{
    constexpr unsigned Unprotected = 2;  // PE.0
    DataPath path(*rig.firewall, Unprotected);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::OK);
    rig.write(frame(Unprotected) + PE_CTRL, 1u << 5);
    EXPECT_EQ(rig.read(frame(Unprotected) + PE_BPS), 1u << 31 | 1u);
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::ABORT);
}

TEST_F(Bypass, WithTheMonitorOnADownstreamErrorReturnsUnchangedWithOneRecord)
{
    // A master that reports each access's own result.
    register_test::BusMaster cpu(rig.firewall->findPort("pvbus_s1"));
    const auto aborting =
        pv::makeSingleValueSlave(pv::SingleValueSlaveConfig(pv::SingleValueSlaveConfig::DECODE_ABORT));
    EXPECT_TRUE(rig.firewall->findPort("pvbus_m1") >> *aborting);
    write(ME_CTRL, 1u << 31);
    uint64_t value = 0;
    EXPECT_EQ(cpu.read(0x2040, value), Tx_Result::DECODEABORT);
    EXPECT_EQ(read(EDR_CTRL), 0xC0000000u) << "exactly one valid entry";
    EXPECT_EQ(read(EDR_TAL), 0x2040u);
}

TEST_F(Protection, ProtectionOffWithoutTheBypassAbortsEveryAccessAndRecordsNothing)
{
    DataPath path(*rig.firewall, Component);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3008, value), Tx_Result::ABORT);
    EXPECT_EQ(path.write(0x3008, 1), Tx_Result::ABORT);
    EXPECT_EQ(read(FE_CTRL), 0u);
    EXPECT_EQ(rig.status(Component), 0u);
}

TEST_F(Protection, APageInOneRegionWithOneMatchingEntryPassesWithDirectMemory)
{
    programRegion(1, 0x3000, Stream);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    EXPECT_EQ(path.write(0x3FFC, 0x1234), Tx_Result::OK);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3FFC, value), Tx_Result::OK);
    EXPECT_EQ(value, 0x1234u);

    pv::DirectMemPtrData grant;
    ACE::Payload ace;
    ace.operation = ACE::Default;
    pv::TransactionAttributes attributes;
    attributes.masterID = Stream << 16;
    ASSERT_TRUE(path.generator->getDirectMemPtr(true, &attributes, &ace, 0x3000, &grant));
    EXPECT_NE(grant.pointer, nullptr) << "the routed page keeps direct memory";

    EXPECT_EQ(path.read(0x4000, value), Tx_Result::ABORT) << "a page in no region";
    path.setStream(OtherStream);
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::ABORT) << "no entry for that master";
    EXPECT_EQ(read(FE_CTRL), 0u) << "page-level denials leave no record";
}

TEST_F(Protection, APageInTwoRegionsIsCheckedAccessByAccess)
{
    programRegion(1, 0x3000, Stream);
    programRegion(2, 0x2000, OtherStream, 13);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    EXPECT_EQ(path.write(0x3010, 0x55), Tx_Result::OK) << "one region's entry matches";
    EXPECT_EQ(rig.status(Component), 0u);

    // Entries are read by every access of such a page, no revocation needed.
    write(RWE_CTRL, 2);
    write(RGN_MID(0), Stream);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3010, value), Tx_Result::ABORT);
    EXPECT_EQ(rig.status(Component), ProgrammingError);
    EXPECT_EQ(read(FE_CTRL), 0xC0000000u);
    EXPECT_EQ(read(FE_TAL), 0x3010u);
    EXPECT_EQ(read(FE_MID), Stream);
}

TEST_F(Protection, EnablingARegionRevokesCachedPagesAPermissionChangeDoesNot)
{
    programRegion(1, 0x3000, Stream);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::OK);

    write(RGN_MPL(0), 0);
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::OK) << "the cached route stays";
    write(RGN_CTRL0, 1);
    EXPECT_EQ(path.read(0x3000, value), Tx_Result::ABORT) << "decided again";
}

TEST_F(Protection, AddressTranslationTakesBits31To12FromTheTranslationAddress)
{
    write(RWE_CTRL, 1);
    write(RGN_TCFG0, 0x5000);
    write(RGN_TCFG2, 1u << 17);
    programRegion(1, 0x3000, Stream);
    programRegion(2, 0x5000, Stream);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    EXPECT_EQ(path.write(0x3008, 0xBEEF), Tx_Result::OK);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x5008, value), Tx_Result::OK);
    EXPECT_EQ(value, 0xBEEFu) << "the write landed at the translated address";
}

TEST_F(Protection, WithFaultRecordingOnADeniedPageRecordsEveryAccess)
{
    rig.firewall->getComponent(Component).getFaultHandler().set_enabled(true);
    enableProtection();
    DataPath path(*rig.firewall, Component);
    path.setStream(Stream);
    uint32_t value = 0;
    EXPECT_EQ(path.read(0x6004, value), Tx_Result::ABORT);
    EXPECT_EQ(path.write(0x6008, 1), Tx_Result::ABORT);
    EXPECT_EQ(read(FE_CTRL), 0x40000000u) << "two entries";
    EXPECT_EQ(read(FE_TAL), 0x6004u);
    EXPECT_EQ(read(FE_MID), Stream);
}

// A page inside two regions has each access checked against the bytes memory moves: its
// beats' containers, the blocks of the beat's width that hold their addresses. Exactly one
// region that holds them all must permit the access, wherever the address lies in its
// container and wherever a region's edge lies to the width; nothing wraps at the top of
// the address space. Each layout gives the page two regions that do not permit the master
// and smaller ones that do or do not; every width from 1 to 64 bytes is read at every
// address around their edges.
TEST(ProtectionAtRegionEdges, AnAccessPassesWhenOneRegionHoldingItsContainersPermitsIt)
{
    // A power of two at a multiple of itself is a region of that size; any other window
    // has an explicit upper bound.
    struct Window
    {
        uint64_t base;
        uint64_t bytes;
        uint32_t stream;
    };
    struct Layout
    {
        const char* name;
        std::vector<Window> regions;
        uint64_t first;  // the addresses read
        uint64_t last;
    };
    constexpr uint64_t Top = ~uint64_t(0);
    const auto around = [](uint64_t page, std::vector<Window> small) {
        small.insert(small.begin(), {{page & ~uint64_t(0xFFFF), 0x10000, OtherStream}, {page, 0x1000, OtherStream}});
        return small;
    };
    const Layout layouts[] = {
        // Edges at 0x3020 and 0x30A0, no multiples of the widest beats, no region above.
        {"both permit", around(0x3000, {{0x3000, 0x20, Stream}, {0x3020, 0x80, Stream}}), 0x3000, 0x30BF},
        {"the upper denies", around(0x3000, {{0x3000, 0x20, Stream}, {0x3020, 0x80, OtherStream}}), 0x3000, 0x30BF},
        {"the lower denies", around(0x3000, {{0x3000, 0x20, OtherStream}, {0x3020, 0x80, Stream}}), 0x3000, 0x30BF},
        // A region that ends with the page; the next page is denied as a whole.
        {"the page's end", {{0x0, 0x10000, OtherStream}, {0x3000, 0x1000, Stream}}, 0x3F80, 0x403F},
        // Regions that end at the top, and one below them that an access wrapping to 0
        // would seem to fit.
        {"the top", around(Top - 0xFFF, {{Top - 0x7F, 0x40, Stream}, {Top - 0x3F, 0x40, Stream}}), Top - 0xBF, Top},
    };
    const auto holds = [](const Window& w, uint64_t first, uint64_t bytes) {
        return first >= w.base && bytes <= w.bytes && first - w.base <= w.bytes - bytes;
    };
    for (const Layout& layout : layouts) {
        ComponentOne component(firewallParams({{"PE_LVL", "0x0,0x2"},
                                               {"RSE_LVL", "0x0,0x1"},
                                               {"MNRS", "0x0,0x0"},
                                               {"MXRS", "0x0C,0x40"},
                                               {"BYPASS_IF_ST", "0"}}));
        for (unsigned r = 0; r < layout.regions.size(); ++r)
            component.programWindow(r + 1, layout.regions[r].base, layout.regions[r].bytes, layout.regions[r].stream);
        component.enableProtection();
        DataPath path(*component.rig.firewall, Component);
        path.setStream(Stream);
        for (int code = 0; code <= 6; ++code) {
            const uint64_t width = uint64_t(1) << code;
            for (uint64_t address = layout.first;; ++address) {
                const uint64_t container = address & ~(width - 1);
                unsigned permitting = 0;
                for (const Window& w : layout.regions)
                    permitting += holds(w, container, width) && w.stream == Stream;
                const pv::Tx_Result result = path.read(address, pv::AccessWidth(code));
                EXPECT_EQ(result == Tx_Result::ABORT, permitting != 1)
                    << layout.name << ": " << width << " bytes at 0x" << std::hex << address;
                if (address == layout.last)
                    break;
            }
        }
    }
}

}  // namespace
