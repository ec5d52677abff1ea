/*
 * Checks a transaction as a light view that joins an address with a payload and its attributes.
 * Printing it, moving data of a C++ type in or out, and reading flags all go through that view, so
 * most tests fill a payload and attributes, build the view and compare what comes out. The last
 * test needs no view and fixes the order in which attributes compare.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "Framework/Bus/Transactions/Transaction.h"

namespace {

using namespace pv;

// One set of inputs and the text they must print as. The attribute word is given raw, so the cases
// also pin the bit positions.
struct PrintCase
{
    uint32_t attributeWord;
    uint32_t masterID;
    uint32_t userFlags;
    uint64_t address;
    int32_t widthCode;
    uint32_t beats;
    const char* expected;
};

std::string print(const PrintCase& c)
{
    TransactionAttributes attributes;
    attributes.attributeWord = c.attributeWord;
    attributes.masterID = c.masterID;
    attributes.userFlags = c.userFlags;
    Payload payload;
    payload.widthCode = c.widthCode;
    payload.beatCount = c.beats;
    std::ostringstream os;
    os << ReadTransaction(c.address, &payload, &attributes);
    return os.str();
}

constexpr uint32_t bit(uint32_t n)
{
    return uint32_t(1) << n;
}

TEST(Transaction, PrintedForm)
{
    // The low four bits of the attribute word print after ic and the next four after oc, so 0xA5
    // gives ic0101 and oc1010. User flags appear in hex when they are not zero. Bits 21 and 24
    // together print a name of their own, not the two single ones.
    const PrintCase cases[] = {
        {bit(10), 3, 0, 0x1000, 2, 1, "id:3-s-0000000000001000-4Bx1-iSP-ic0000-oc0000"},
        {bit(11) | bit(12), 17, 0, 0xFFFFFFFFFFFFFFF0, 3, 4, "id:17-ns-fffffffffffffff0-8Bx4-INp-ic0000-oc0000"},
        {bit(26), 0, 0, 0, -1, 0, "id:0-rt-0000000000000000-0Bx0-iRTp-ic0000-oc0000"},
        {bit(26) | bit(11) | bit(20) | bit(17), 1, 0, 0x40, 0, 2, "id:1-rl-0000000000000040-1Bx2-iRLp-lock-excl-ic0000-oc0000"},
        {0xA5, 2, 0xBEEF, 0x8, 4, 1, "id:2-s-0000000000000008-16Bx1-iSp-ic0101-oc1010-ubeef"},
        {bit(21), 0, 0, 0, 0, 1, "id:0-s-0000000000000000-1Bx1-iSp-ic0000-oc0000-ATSTranslatedAccess"},
        {bit(24), 0, 0, 0, 0, 1, "id:0-s-0000000000000000-1Bx1-iSp-ic0000-oc0000-NonStallable"},
        {bit(21) | bit(24), 0, 0, 0, 0, 1, "id:0-s-0000000000000000-1Bx1-iSp-ic0000-oc0000-TransFaultFlow"},
    };
    for (const PrintCase& c : cases)
        EXPECT_EQ(print(c), c.expected);
}

TEST(Transaction, PrintingLeavesTheStreamFormatAlone)
{
    TransactionAttributes attributes;
    attributes.userFlags = 0x1F;
    Payload payload;
    std::ostringstream os;
    // Manipulators left on the stream must neither leak into the view's text, where the address
    // stays lower case and zero filled, nor be lost, as **FF shows.
    os << std::hex << std::setfill('*') << std::uppercase;
    os << Transaction(0xAB, &payload, &attributes);
    os << std::setw(4) << 255;
    EXPECT_EQ(os.str(), "id:0-s-00000000000000ab-0Bx0-iSp-ic0000-oc0000-u1f**FF");
}

TEST(Transaction, ReadDataTakesTheLanesTheAddressSelects)
{
    const struct
    {
        uint64_t address;
        int32_t widthCode;
        std::vector<uint8_t> expected;
    } cases[] = {
        {0x100, 2, {0x44, 0x33, 0x22, 0x11}},
        {0x102, 1, {0x22, 0x11, 0xEE, 0xEE}},
        {0x103, 0, {0x11, 0xEE, 0xEE, 0xEE}},
        {0x102, 2, {0x44, 0x33, 0x22, 0x11}},  // a full-width read gets the value whole
        {0x100, -1, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        // The filler shows which bytes the read left alone; without a width that is the whole
        // buffer.
        std::vector<uint8_t> data(4, 0xEE);
        Payload payload;
        payload.data = data.data();
        payload.widthCode = c.widthCode;
        TransactionAttributes attributes;
        ReadTransaction(c.address, &payload, &attributes).setReturnData(uint32_t(0x11223344));
        EXPECT_EQ(data, c.expected) << std::hex << c.address;
    }
}

TEST(Transaction, WriteDataReadsNoMoreThanTheBeat)
{
    uint8_t data[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    Payload payload;
    payload.data = data;
    payload.widthCode = 2;
    TransactionAttributes attributes;
    const WriteTransaction write(0, &payload, &attributes);
    EXPECT_EQ(write.getData<uint32_t>(), 0x11223344u);
    // The beat is 4 bytes wide, so a wider type gets zeros above them and not the bytes that
    // follow in memory.
    EXPECT_EQ(write.getData<uint64_t>(), 0x11223344u);
    EXPECT_EQ(write.getData<uint8_t>(), 0x44u);
}

TEST(Transaction, ViewReadsItsAttributes)
{
    TransactionAttributes attributes;
    attributes.setFlag(ATTR_DEBUG, true);
    attributes.setPASpace(PAS_REALM);
    attributes.setShareability(SHAREABILITY_OUTER);
    attributes.extendedID = 9;
    Payload payload;
    payload.widthCode = 2;
    const Transaction view(0x1002, &payload, &attributes);
    EXPECT_TRUE(view.isDebug());
    // Realm space counts as non-secure here, although no separate flag was set.
    EXPECT_TRUE(view.isNonSecure());
    EXPECT_FALSE(view.isExclusive());
    EXPECT_EQ(view.getPASpace(), PAS_REALM);
    EXPECT_EQ(view.getShareability(), SHAREABILITY_OUTER);
    EXPECT_EQ(view.getExtendedID(), 9u);
    // A 4-byte beat at 0x1002 is not on a multiple of 4.
    EXPECT_FALSE(view.isAligned());
    // A view without attributes reads its user flags as 0.
    EXPECT_EQ(Transaction(0, &payload, nullptr).getUserFlags(), 0u);
}

TEST(Transaction, AttributeOrderKeysChannelMaps)
{
    TransactionAttributes a, b;
    a.masterID = 1;
    b.userFlags = 1;
    // Here a has the larger master ID but the smaller user flags, and the flags win.
    EXPECT_TRUE(a < b);  // user flags decide before master IDs
    b = a;
    b.accessKindWord = 2;
    a.userFlags = 5;
    EXPECT_TRUE(a < b);  // access kinds decide before user flags
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b || b < a);
}

}  // namespace
