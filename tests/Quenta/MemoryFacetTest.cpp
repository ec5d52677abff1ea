#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Byte-addressed memory of a fake owner: elements are packed and unpacked as the wire
// packs them, byte j of an access in byte j % 8 of word j / 8. Reads of addresses at
// `holeFrom` and above are not delivered and come back as (address, E_error_memory_abort).
struct MemoryOwner
{
    // A byte not yet written is created as 0 when it is looked up, so fresh memory reads as zeros.
    std::map<uint64_t, uint8_t> bytes;
    uint64_t holeFrom = QUENTA_UINT64_MAX;

    QuentaErrorCode read(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth, uint64_t count,
                         const QuentaValueMap&, MemoryReadResult& result)
    {
        // The size is rounded up to whole words: 3 elements of 2 bytes are 6 bytes and take 1
        // word. The words must start at 0 because the bytes are ORed in below.
        result.data.assign((byteWidth * count + 7) / 8, 0);
        for (uint64_t unit = 0; unit < count; ++unit) {
            const uint64_t at = address + unit * byteWidth;
            // An element is refused by its start address alone. Its bytes in the data stay 0 and
            // the loop goes on, so later elements are still tried and reported.
            if (at >= holeFrom) {
                result.error.push_back(at);
                result.error.push_back(uint64_t(E_error_memory_abort));
                continue;
            }
            for (uint64_t b = 0; b < byteWidth; ++b) {
                // j counts bytes over the whole access, not within the element. Byte 2 of element
                // 1 at width 4 is j = 6 and lands in word 0, shifted by 48 bits. The widening to
                // uint64_t has to come before the shift, as an int would be too narrow for it.
                const uint64_t j = unit * byteWidth + b;
                result.data[j / 8] |= uint64_t(bytes[at + b]) << (j % 8 * 8);
            }
        }
        // Holes are reported per element in result.error, so the access as a whole still succeeds.
        return E_ok;
    }
    QuentaErrorCode write(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth, uint64_t count,
                          const QuentaValueMap&, const uint64_t* words, MemoryWriteResult&)
    {
        // The words must cover byteWidth * count bytes; nothing here checks that. The facet
        // refuses shorter data before it calls the delegate.
        for (uint64_t j = 0; j < byteWidth * count; ++j)
            bytes[address + j] = uint8_t(words[j / 8] >> (j % 8 * 8));
        return E_ok;
    }
};

// Records what reached it, reads nothing and answers `code`.
struct MemoryProbe
{
    // Counts reads, writes and sideband requests together.
    int calls = 0;
    QuentaValueMap attributes;
    std::vector<std::string> requested;
    // Tests change this to see how the facet passes on a failure.
    QuentaErrorCode code = E_ok;

    // The result is left empty, so a successful read through the probe answers with "data":[].
    QuentaErrorCode read(const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t, const QuentaValueMap& given,
                         MemoryReadResult&)
    {
        ++calls;
        attributes = given;
        return code;
    }
    QuentaErrorCode write(const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t, const QuentaValueMap& given,
                          const uint64_t*, MemoryWriteResult&)
    {
        ++calls;
        attributes = given;
        return code;
    }
    // The reply is the same whatever names are requested; they are only kept for the test to
    // compare. The map is filled even when `code` is an error.
    QuentaErrorCode sideband(const MemorySpaceInfo&, uint64_t, const QuentaValueMap& given,
                             const std::vector<std::string>& names, QuentaValueMap& result)
    {
        ++calls;
        attributes = given;
        requested = names;
        result["supportedByteWidths"] = QuentaValue(uint64_t(15));
        return code;
    }
};

// Builds on the two connected instances of TwoInstances. The delegates point at owner and probe
// inside the fixture, so both must exist as long as the facet may call them.
struct MemoryFacet : TwoInstances
{
    MemoryOwner owner;
    MemoryProbe probe;
    // Using target in this initializer works because the base class is constructed before the
    // members.
    QuentaInstanceMemory& facet = *target->getBuilder()->getQuentaInstanceMemory();

    Answer call(const std::string& method, const std::string& arguments) { return callOf(*caller, method, id, arguments); }

    // Space 0 "ram_contents" up to 0x7fffffff, served by the owner; space 1 "probe" of
    // 0x1000 to 0x1FFF with two attributes, served by the probe; space 2 without delegates.
    void addSpaces()
    {
        // A space takes over the default delegates when it is added. They must be set before
        // "ram_contents" is created, and setting them later would leave that space without access.
        facet.setDefaultReadDelegate(QuentaInstanceMemory::ReadDelegate::bind(&owner, &MemoryOwner::read));
        facet.setDefaultWriteDelegate(QuentaInstanceMemory::WriteDelegate::bind(&owner, &MemoryOwner::write));
        QuentaInstanceMemory::SpaceInfoAndAccess& ram = facet.addMemorySpace("ram_contents");
        ram.spaceInfo.maxAddr = 0x7fffffff;
        ram.spaceInfo.endianness = "little";
        QuentaInstanceMemory::SpaceInfoAndAccess& probed = facet.addMemorySpace("probe");
        probed.spaceInfo.minAddr = 0x1000;
        probed.spaceInfo.maxAddr = 0x1FFF;
        probed.spaceInfo.attrib["secure"].type = "Boolean";
        probed.spaceInfo.attrib["master"].type = "NumberU64";
        // Only "secure" gets a default value, which lets a later test see whether defaults reach
        // the delegate.
        probed.spaceInfo.attribDefaults["secure"] = QuentaValue(false);
        // The probe replaces the delegates this space took from the defaults. The sideband
        // delegate is set for this space alone.
        probed.readDelegate = QuentaInstanceMemory::ReadDelegate::bind(&probe, &MemoryProbe::read);
        probed.writeDelegate = QuentaInstanceMemory::WriteDelegate::bind(&probe, &MemoryProbe::write);
        probed.sidebandDelegate = QuentaInstanceMemory::SidebandDelegate::bind(&probe, &MemoryProbe::sideband);
        // Clearing the defaults affects only spaces added afterwards: "bare" gets no delegates,
        // while "ram_contents" keeps those of the owner.
        facet.setDefaultReadDelegate({});
        facet.setDefaultWriteDelegate({});
        facet.addMemorySpace("bare");
    }
};

// Shared by the tests in which a space id has no entry.
const Answer memoryNoSpace{E_unknown_memory_space_id, "Unknown memory space id."};

}  // namespace

TEST_F(MemoryFacet, SpacesAreListedInIdOrderWithOnlyTheMembersThatAreNotAtTheirDefaults)
{
    EXPECT_EQ(call("memory_getMemorySpaces", "{}"), (Answer{E_ok, "[]"}));
    addSpaces();
    // Attributes come out in name order, "master" before "secure", although they were added the
    // other way round. The space "bare" shows only its id and name, since everything else is at
    // its default.
    EXPECT_EQ(call("memory_getMemorySpaces", "{}"),
              (Answer{E_ok, "[{\"spaceId\":0,\"name\":\"ram_contents\",\"maxAddr\":2147483647,\"endianness\":"
                            "\"little\"},{\"spaceId\":1,\"name\":\"probe\",\"minAddr\":4096,\"maxAddr\":8191,"
                            "\"attrib\":{\"master\":{\"type\":\"NumberU64\"},\"secure\":{\"type\":\"Boolean\"}},"
                            "\"attribDefaults\":{\"secure\":false}},{\"spaceId\":2,\"name\":\"bare\"}]"}));
}

TEST(MemorySpaceRecord, ReadsBackWhatWasWrittenAndFillsWhatWasLeftOut)
{
    MemorySpaceInfo space;
    space.spaceId = 3;
    space.name = "io";
    space.minAddr = 0x1000;
    space.supportedByteWidths = 0xF;
    space.attrib["secure"].type = "Boolean";
    QuentaU64JsonWriter words;
    PersistPSH<QuentaU64JsonWriter, MemorySpaceInfo>::persist(words, space);
    MemorySpaceInfo back;
    // The written record leaves maxAddr out because it is at its default. Presetting 7 shows that
    // reading restores the default and does not merely keep the old value.
    back.maxAddr = 7;
    QuentaU64JsonReader reader(words.getStart(), words.getEnd());
    PersistPSH<QuentaU64JsonReader, MemorySpaceInfo>::persist(reader, back);
    EXPECT_EQ(back.spaceId, 3u);
    EXPECT_EQ(back.minAddr, 0x1000u);
    EXPECT_EQ(back.maxAddr, QUENTA_UINT64_MAX);
    // This member was not set on either side, so it too has to come from the default.
    EXPECT_EQ(back.canonicalMsn, QUENTA_UINT64_MAX);
    EXPECT_EQ(back.supportedByteWidths, 0xFu);
    ASSERT_EQ(back.attrib.count("secure"), 1u);
    EXPECT_EQ(back.attrib["secure"].type, "Boolean");
}

TEST_F(MemoryFacet, BytesWrittenAtTheTopOfASpaceReadBackInEveryWidth)
{
    addSpaces();
    // The address is 0x7ffffffc, so the four bytes end exactly at maxAddr, 0x7fffffff. The data
    // word is 0xF03F0411, whose lowest byte, 0x11, goes to the first address.
    EXPECT_EQ(call("memory_write", "{\"spaceId\":0,\"address\":2147483644,\"byteWidth\":1,\"count\":4,"
                                   "\"data\":[4030661649]}"),
              (Answer{E_ok, "{}"}));
    // The packing depends on the byte position and not on the element width, so the three splits
    // give the same word. Width 8 would not be aligned at this address.
    for (const char* units : {"\"byteWidth\":1,\"count\":4", "\"byteWidth\":2,\"count\":2", "\"byteWidth\":4,\"count\":1"}) {
        SCOPED_TRACE(units);
        EXPECT_EQ(call("memory_read", std::string("{\"spaceId\":0,\"address\":2147483644,") + units + "}"),
                  (Answer{E_ok, "{\"data\":[4030661649]}"}));
    }
    // Three elements of two bytes take one word, four of eight bytes four words.
    EXPECT_EQ(call("memory_read", "{\"spaceId\":0,\"address\":0,\"byteWidth\":2,\"count\":3}"),
              (Answer{E_ok, "{\"data\":[0]}"}));
    EXPECT_EQ(call("memory_read", "{\"spaceId\":0,\"address\":0,\"byteWidth\":8,\"count\":4}"),
              (Answer{E_ok, "{\"data\":[0,0,0,0]}"}));
}

TEST_F(MemoryFacet, AShortReadSucceedsWithTheAddressAndCodeOfEveryElementNotRead)
{
    addSpaces();
    // Four elements of 4 bytes start at 0x100, 0x104, 0x108 and 0x10C. The last two lie in the
    // hole, so the error list holds 264 and 268, each followed by the code 57666. The 16 bytes of
    // data still take two words, and the first two elements are 0 because nothing was written
    // there.
    owner.holeFrom = 0x108;
    EXPECT_EQ(call("memory_read", "{\"spaceId\":0,\"address\":256,\"byteWidth\":4,\"count\":4}"),
              (Answer{E_ok, "{\"data\":[0,0],\"error\":[264,57666,268,57666]}"}));
}

TEST_F(MemoryFacet, ReadsAndWritesAreCheckedInOrderBeforeTheOwnerIsAsked)
{
    addSpaces();
    const std::string one = ",\"byteWidth\":4,\"count\":1";
    // The addresses 4095 and 8192 lie one step outside space 1, and 4098 leaves a remainder of 2
    // at width 4. For the wrapping count, 4 * (2^62 + 1) is 2^64 + 4 and would look like 4 bytes
    // after overflow, so the product alone cannot be trusted. The other sizes exceed 2^30 by as
    // little as one element. A write of 3 elements of 4 bytes needs 12 bytes, thus two words, and
    // gets one. For attributes, -1 is no NumberU64 and 1 is no Boolean.
    const struct
    {
        const char* method;
        std::string arguments;
        Answer answer;
    } cases[] = {
        // A bad space is reported before the missing count.
        {"memory_read", "{\"spaceId\":3,\"address\":0}", memoryNoSpace},
        {"memory_write", "{\"spaceId\":3,\"address\":0}", memoryNoSpace},
        {"memory_read", "{\"spaceId\":1,\"address\":4095" + one + "}",
         {E_address_out_of_range, "address must be within [minAddr...maxAddr]"}},
        {"memory_write", "{\"spaceId\":1,\"address\":8192" + one + ",\"data\":[0]}",
         {E_address_out_of_range, "address should be within [minAddr...maxAddr]"}},
        {"memory_read", "{\"spaceId\":1,\"address\":4104,\"byteWidth\":3,\"count\":1}",
         {E_data_size_error, "byteWidth must be power of 2"}},
        {"memory_read", "{\"spaceId\":1,\"address\":4104,\"byteWidth\":0,\"count\":1}",
         {E_data_size_error, "byteWidth must be power of 2"}},
        {"memory_write", "{\"spaceId\":1,\"address\":4104,\"byteWidth\":6,\"count\":1}",
         {E_data_size_error, "byteWidth should be power of 2"}},
        {"memory_read", "{\"spaceId\":1,\"address\":4098" + one + "}",
         {E_unaligned_access, "address must be naturally aligned"}},
        {"memory_write", "{\"spaceId\":1,\"address\":4098" + one + "}",
         {E_unaligned_access, "address must be naturally aligned"}},
        {"memory_read", "{\"spaceId\":1,\"address\":4096,\"byteWidth\":4,\"count\":0}",
         {E_data_size_error, "Count must be non-zero"}},
        {"memory_write", "{\"spaceId\":1,\"address\":4096,\"byteWidth\":4,\"count\":0}",
         {E_data_size_error, "Count should be non-zero"}},
        // byteWidth times count wraps, or exceeds 1 GiB: refused before anything is read or allocated.
        {"memory_read", "{\"spaceId\":1,\"address\":4096,\"byteWidth\":4,\"count\":4611686018427387905}",
         {E_data_size_error, "byteWidth * count must not exceed 1 GiB"}},
        {"memory_read", "{\"spaceId\":1,\"address\":4096,\"byteWidth\":1,\"count\":1073741825}",
         {E_data_size_error, "byteWidth * count must not exceed 1 GiB"}},
        {"memory_write", "{\"spaceId\":0,\"address\":0,\"byteWidth\":9223372036854775808,\"count\":1}",
         {E_data_size_error, "byteWidth * count should not exceed 1 GiB"}},
        {"memory_write", "{\"spaceId\":0,\"address\":0,\"byteWidth\":1024,\"count\":1048577,\"data\":[]}",
         {E_data_size_error, "byteWidth * count should not exceed 1 GiB"}},
        // The owner would read two words.
        {"memory_write", "{\"spaceId\":1,\"address\":4096,\"byteWidth\":4,\"count\":3,\"data\":[1]}",
         {E_data_size_error, "data holds fewer words than byteWidth * count needs"}},
        {"memory_write", "{\"spaceId\":1,\"address\":4096" + one + "}",
         {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"data\"}"}},
        {"memory_read", "{\"spaceId\":1,\"address\":4096" + one + ",\"attrib\":{\"speed\":1}}",
         {E_unsupported_attribute_name, "Unsupported attribute name."}},
        // The first attribute in name order decides: "master" before "zone".
        {"memory_read", "{\"spaceId\":1,\"address\":4096" + one + ",\"attrib\":{\"zone\":1,\"master\":-1}}",
         {E_unsupported_attribute_value, "Unsupported attribute value."}},
        {"memory_write", "{\"spaceId\":1,\"address\":4096" + one + ",\"attrib\":{\"secure\":1},\"data\":[0]}",
         {E_unsupported_attribute_value, "Unsupported attribute value."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.arguments);
        EXPECT_EQ(call(c.method, c.arguments), c.answer);
    }
    // Refusals must come before the delegate runs. The count covers the cases aimed at space 1, as
    // the probe serves no other space.
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(MemoryFacet, OnlyTheStartAddressIsCheckedAndWideElementsPass)
{
    addSpaces();
    // The first read begins at the last valid address and runs 15 bytes past it. The second uses a
    // width larger than a word, which is accepted as a power of 2. The third is exactly 2^30
    // bytes, the largest size allowed. The probe delivers nothing, so each answer is empty.
    const char* const passing[] = {
        "{\"spaceId\":1,\"address\":8191,\"byteWidth\":1,\"count\":16}",
        "{\"spaceId\":1,\"address\":4096,\"byteWidth\":16,\"count\":1}",
        "{\"spaceId\":1,\"address\":4096,\"byteWidth\":1,\"count\":1073741824}",
    };
    for (const char* arguments : passing) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(call("memory_read", arguments), (Answer{E_ok, "{\"data\":[]}"}));
    }
    // The first two reads take one call each. The third is split: 2^30 bytes in parts of 2^22 make
    // 256 calls.
    EXPECT_EQ(probe.calls, 2 + 256) << "the owner is asked for 1 GiB in parts of 4 MiB";
    // The default range takes every address.
    EXPECT_EQ(call("memory_read", "{\"spaceId\":2,\"address\":18446744073709551608,\"byteWidth\":8,\"count\":1}"),
              (Answer{E_not_implemented, "Failed to read memory"}));
}

TEST_F(MemoryFacet, TheOwnerGetsTheAttributesAsGivenAndItsCodeWithTheFacetsText)
{
    addSpaces();
    EXPECT_EQ(call("memory_read", "{\"spaceId\":1,\"address\":4096,\"byteWidth\":4,\"count\":1,"
                                  "\"attrib\":{\"master\":7}}"),
              (Answer{E_ok, "{\"data\":[]}"}));
    // The space's defaults are not merged in.
    ASSERT_EQ(probe.attributes.size(), 1u);
    EXPECT_EQ(probe.attributes.at("master").getAsJson(NoSpacingFormat), "7");
    // From here on the probe reports a failure. Its code must reach the caller unchanged, while
    // the text comes from the facet.
    probe.code = E_error_memory_abort;
    EXPECT_EQ(call("memory_write", "{\"spaceId\":1,\"address\":4096,\"byteWidth\":4,\"count\":1,\"data\":[0]}"),
              (Answer{E_error_memory_abort, "Failed to read memory"}));
    // This write named no attributes, and the probe overwrites its record on each call. An empty
    // map thus shows that "secure" was not filled in from the space's defaults.
    EXPECT_TRUE(probe.attributes.empty());
    // A space without a write delegate passes the checks and then answers that the function is not
    // implemented.
    EXPECT_EQ(call("memory_write", "{\"spaceId\":2,\"address\":0,\"byteWidth\":1,\"count\":1,\"data\":[0]}"),
              (Answer{E_not_implemented, "Failed to read memory"}));
}

TEST_F(MemoryFacet, SidebandRequestsCheckSpaceRangeAndAttributesButNotAlignment)
{
    addSpaces();
    // The odd address 3 is accepted in spaces 0 and 2, which shows that alignment plays no part.
    // Neither has a sideband delegate, and that yields an empty map and no error. In space 1 the
    // same address is below minAddr, 4096. The last case names an unknown space as well as a
    // malformed list, and the list is what gets reported.
    const struct
    {
        const char* arguments;
        Answer answer;
    } cases[] = {
        {"{\"spaceId\":0,\"address\":3}", {E_ok, "{}"}},
        {"{\"spaceId\":2,\"address\":3,\"request\":[\"supportedByteWidths\"]}", {E_ok, "{}"}},
        {"{\"spaceId\":3,\"address\":3}", memoryNoSpace},
        {"{\"spaceId\":1,\"address\":3}", {E_address_out_of_range, "The address is out of range"}},
        {"{\"spaceId\":1,\"address\":4097,\"attrib\":{\"speed\":1}}",
         {E_unsupported_attribute_name, "Invalid attribute."}},
        {"{\"spaceId\":1,\"address\":4097,\"attrib\":{\"secure\":\"yes\"}}",
         {E_unsupported_attribute_value, "Invalid attribute."}},
        // All arguments are read before any check.
        {"{\"spaceId\":3,\"address\":3,\"request\":7}",
         {E_argument_type_mismatch, "Expected array. data={\"name\":\"request\"}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call("memory_getSidebandInfo", c.arguments), c.answer);
    }
    EXPECT_EQ(probe.calls, 0);
    // The names arrive at the delegate in the order given. The answer is whatever map the delegate
    // filled, so it may hold a key that was not requested.
    EXPECT_EQ(call("memory_getSidebandInfo", "{\"spaceId\":1,\"address\":4097,\"request\":[\"a\",\"b\"]}"),
              (Answer{E_ok, "{\"supportedByteWidths\":15}"}));
    EXPECT_EQ(probe.requested, (std::vector<std::string>{"a", "b"}));
    // The probe fills its map in this call too, but with an error code the answer carries only the
    // code and the text.
    probe.code = E_not_implemented;
    EXPECT_EQ(call("memory_getSidebandInfo", "{\"spaceId\":1,\"address\":4097}"),
              (Answer{E_not_implemented, "Failed to get sideband info."}));
}

TEST_F(MemoryFacet, TranslationsAreLookedUpByTheirPairAndTheFirstAddedServes)
{
    addSpaces();
    // The delegates hold references to these locals, so translations may be requested only while
    // this test body runs.
    int firstCalls = 0, secondCalls = 0;
    // This has to precede the translations below, which rely on the default delegate.
    facet.setDefaultTranslateDelegate(QuentaInstanceMemory::TranslateDelegate(
        [&](uint64_t, uint64_t address, uint64_t, MemoryAddressTranslationResult& result) {
            ++firstCalls;
            // Gives one address, 57005 in decimal, that passes the facet's checks and then fails
            // in the delegate.
            if (address == 0xdead)
                return E_error_memory_abort;
            // Address 16 becomes 2147483648 + 16 = 2147483664. The extra 0 shows that a result of
            // several words is passed on whole.
            result.address = {address | 0x80000000, 0};
            return E_ok;
        }));
    facet.addAddressTranslation(0, 1, "virtual to physical");
    // An empty description is still written to the list, unlike the default members of a space.
    facet.addAddressTranslation(1, 0, "");
    // The pair 0 to 1 is already present. The second entry is listed as well, but lookup stops at
    // the first, so this delegate must stay unused.
    facet.addAddressTranslation(0, 1, "never used").translateDelegate =
        QuentaInstanceMemory::TranslateDelegate([&](uint64_t, uint64_t, uint64_t, MemoryAddressTranslationResult&) {
            ++secondCalls;
            return E_ok;
        });
    EXPECT_EQ(call("memory_getUsefulAddressTranslations", "{}"),
              (Answer{E_ok, "[{\"inSpaceId\":0,\"outSpaceId\":1,\"description\":\"virtual to physical\"},"
                            "{\"inSpaceId\":1,\"outSpaceId\":0,\"description\":\"\"},"
                            "{\"inSpaceId\":0,\"outSpaceId\":1,\"description\":\"never used\"}]"}));
    // Both spaces must exist before anything else is looked at: the third case omits the address
    // and still gets the answer about the space. The address 2147483648 is one past maxAddr of
    // space 0. A pair that was not added is refused, even from a space to itself.
    const struct
    {
        const char* arguments;
        Answer answer;
    } cases[] = {
        {"{\"spaceId\":0,\"outSpaceId\":1,\"address\":16}", {E_ok, "{\"address\":[2147483664,0]}"}},
        {"{\"spaceId\":0,\"outSpaceId\":3,\"address\":16}", memoryNoSpace},
        {"{\"spaceId\":3,\"outSpaceId\":0}", memoryNoSpace},
        // Only the input space's range counts.
        {"{\"spaceId\":0,\"outSpaceId\":1,\"address\":2147483648}",
         {E_address_out_of_range, "address should be within [minAddr...maxAddr]"}},
        {"{\"spaceId\":0,\"outSpaceId\":0,\"address\":16}", {E_unsupported_translation, "Unsupported translation."}},
        {"{\"spaceId\":0,\"outSpaceId\":2,\"address\":16}", {E_unsupported_translation, "Unsupported translation."}},
        {"{\"spaceId\":0,\"outSpaceId\":1,\"address\":57005}", {E_error_memory_abort, "Failed to translate address"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call("memory_translateAddress", c.arguments), c.answer);
    }
    // Only the addresses 16 and 57005 get as far as the delegate; the other cases are refused
    // before it.
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 0);
}

TEST_F(MemoryFacet, AnInstanceWithoutSpacesRefusesEveryAccess)
{
    // One set of arguments serves the three methods. It would be valid for an existing space, so
    // the unknown space is the only reason to refuse.
    for (const char* method : {"memory_read", "memory_write", "memory_getSidebandInfo"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(call(method, "{\"spaceId\":0,\"address\":0,\"byteWidth\":1,\"count\":1,\"data\":[0]}"),
                  memoryNoSpace);
    }
    EXPECT_EQ(call("memory_translateAddress", "{\"spaceId\":0,\"outSpaceId\":0,\"address\":0}"), memoryNoSpace);
}

TEST(MemoryAttributeValues, OnlyAValueOfExactlyTheNamedTypeIsAccepted)
{
    // The type a value carries decides, not its number: 1 as int64_t is refused for NumberU64,
    // although it would fit. The same goes for the string "true" as a Boolean. "Null" is not
    // accepted as an attribute type, even with a null value.
    const struct
    {
        const char* type;
        QuentaValue value;
        bool accepted;
    } cases[] = {
        {"Boolean", QuentaValue(true), true},
        {"NumberU64", QuentaValue(uint64_t(1)), true},
        {"NumberU64", QuentaValue(int64_t(1)), false},
        {"NumberS64", QuentaValue(int64_t(-1)), true},
        {"NumberDouble", QuentaValue(0.5), true},
        {"String", QuentaValue(std::string("x")), true},
        {"Boolean", QuentaValue(std::string("true")), false},
        {"Array", jsonToQuentaValue("[\"a\",1]"), true},
        // A list of numbers only travels as U64Array, which no attribute takes.
        {"Array", jsonToQuentaValue("[1]"), false},
        {"Object", jsonToQuentaValue("{\"a\":1}"), true},
        {"Null", QuentaValue(), false},
    };
    for (const auto& c : cases) {
        // Only the type is set, as it is what the value is checked against.
        AttributeInfo attribute;
        attribute.type = c.type;
        SCOPED_TRACE(std::string(c.type) + " " + c.value.getAsJson(NoSpacingFormat));
        EXPECT_EQ(isSupportedAttributeValue(attribute, c.value), c.accepted);
    }
}

TEST_F(MemoryFacet, EveryFunctionIsDescribedWithItsErrors)
{
    // The prefix limits the answer to the memory functions, which the search for the end of an
    // entry below relies on.
    const Answer info = call("instance_getFunctionInfo", "{prefix:'memory_'}");
    ASSERT_EQ(info.code, E_ok) << info;
    // The text of one function's entry: from its key to the next top-level key.
    const auto entryOf = [&](const std::string& name) {
        // The quotes and the ":{" are part of the search, so a name inside another text does not
        // match.
        const size_t start = info.text.find("\"" + name + "\":{");
        // An unknown name gives an empty string, and the checks below then fail. For the last
        // entry there is no following key: find returns npos, the computed length is huge, and
        // substr cuts it at the end of the text.
        return start == std::string::npos ? std::string() : info.text.substr(start, info.text.find("},\"memory_", start) - start);
    };
    // Reading and writing declare the same errors. The full stop inside the last name belongs to
    // the expected text.
    const std::string accessErrors =
        "[\"E_unknown_instance_id\",\"E_unknown_memory_space_id\",\"E_data_size_error\",\"E_address_out_of_range\","
        "\"E_unaligned_access\",\"E_unsupported_attribute_name\",\"E_unsupported_attribute_value\","
        "\"E_unsupported_attribute_combination.\"]";
    const struct
    {
        const char* name;
        std::string errors;
        const char* retval;
    } cases[] = {
        {"memory_getMemorySpaces", "[\"E_unknown_instance_id\"]", "\"MemorySpaceInfo[]\""},
        {"memory_read", accessErrors, "\"MemoryReadResult\""},
        {"memory_write", accessErrors, "\"MemoryWriteResult\""},
        {"memory_translateAddress",
         "[\"E_unknown_instance_id\",\"E_unknown_memory_space_id\",\"E_address_out_of_range\","
         "\"E_unsupported_translation\"]",
         "\"MemoryAddressTranslationResult\""},
        {"memory_getUsefulAddressTranslations", "[\"E_unknown_instance_id\"]",
         "\"MemorySupportedAddressTranslationResult[]\""},
        {"memory_getSidebandInfo",
         "[\"E_unknown_instance_id\",\"E_unknown_memory_space_id\",\"E_address_out_of_range\","
         "\"E_unaligned_access\",\"E_unsupported_attribute_name\",\"E_unsupported_attribute_value\","
         "\"E_unsupported_attribute_combination.\"]",
         "\"Map[String]Value\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = entryOf(c.name);
        // The expected list includes its brackets, so an additional, absent or reordered error
        // makes the search fail.
        EXPECT_NE(entry.find("\"errors\":" + c.errors), std::string::npos) << entry;
        // The quotes around the type are part of the expected value, which keeps
        // "MemorySpaceInfo[]" apart from a plain "MemorySpaceInfo".
        EXPECT_NE(entry.find("\"retval\":{\"type\":" + std::string(c.retval)), std::string::npos) << entry;
    }
}
