// Register reads and writes of a debug target: values by id and through variables, bit
// fields, values wider than 128 bits in slices, text registers in 16-character slices,
// access rights, and failures of accessors and register numbers.

#include <gtest/gtest.h>

#include <map>

#include "DebugTargetTestSupport.h"

namespace {

using debug_test::highWord;
using debug_test::lowWord;
using debug_test::RecordingCallback;
using debug_test::registerInfo;
using debug_test::registerRecord;
using fab::VESKBase;
using vadedi::VESKReg_t;
using vadedi::VESKReturn_t;

// Serves registers by id from a store of 64-bit words.
class IdTarget : public VESKBase
{
public:
    IdTarget() : VESKBase("cpu", nullptr) {}

    uint32_t add(const char* name, uint32_t regId, uint32_t bits,
                 vadedi::VESKRegAccessAttribute_t attribute = vadedi::VESK_REG_READ_WRITE)
    {
        VESKBase::RegInfo info = registerInfo(name, "Core", regId, bits);
        info.attribute = attribute;
        EXPECT_EQ(AddRegister(info, {}), 1);
        return registerCount++;
    }
    uint32_t addField(const char* name, uint32_t parentId, uint32_t bits, uint32_t lsb)
    {
        EXPECT_EQ(AddRegisterField(name, parentId, bits, vadedi::VESK_REGTYPE_HEX, "", lsb, false, nullptr, 0, nullptr),
                  1);
        return registerCount++;
    }

    int RegisterRead(unsigned id, uint64_t* value, bool sideEffects) override
    {
        offsets.push_back(getCurrentOffset128());
        sideEffectsSeen.push_back(sideEffects);
        const std::vector<uint64_t>& words = store[id];
        std::copy(words.begin(), words.end(), value);
        return id == failingId ? failure : int(vadedi::VESK_STATUS_OK);
    }
    int RegisterWrite(unsigned id, const uint64_t* value, bool) override
    {
        if (id == failingWriteId)
            return failure;
        std::vector<uint64_t>& words = store[id];
        std::copy(value, value + words.size(), words.begin());
        return vadedi::VESK_STATUS_OK;
    }

    void fail(unsigned IdTarget::*which, int result)
    {
        this->*which = 1;
        failure = result;
    }

    std::map<unsigned, std::vector<uint64_t>> store;
    std::vector<uint16_t> offsets;
    std::vector<bool> sideEffectsSeen;
    unsigned failingId = ~0u;
    unsigned failingWriteId = ~0u;
    int failure = vadedi::VESK_STATUS_OK;
    uint32_t registerCount = 0;
};

VESKReturn_t readOne(VESKBase& target, VESKReg_t& record, uint8_t sideEffects = 0)
{
    uint32_t done = 99;
    const VESKReturn_t status = target.VESKRegRead(1, &record, &done, sideEffects);
    EXPECT_EQ(done, status == vadedi::VESK_STATUS_OK ? 1u : 0u);
    return status;
}

VESKReturn_t writeOne(VESKBase& target, VESKReg_t record)
{
    uint32_t done = 99;
    const VESKReturn_t status = target.VESKRegWrite(1, &record, &done, 0);
    EXPECT_EQ(done, status == vadedi::VESK_STATUS_OK ? 1u : 0u);
    return status;
}

TEST(DebugTargetRegisterAccess, FieldsAreReadAndWrittenWithinTheirCompoundRegister)
{
    struct Case
    {
        const char* name;
        uint32_t compoundBits;
        std::vector<uint64_t> value;  // of the compound register
        uint32_t fieldBits, lsb;
        uint64_t fieldValue;           // read from `value`
        uint64_t written;              // then written into an all-ones register
        std::vector<uint64_t> after;
    };
    const Case cases[] = {
        {"nibble", 32, {0x3C0}, 4, 6, 0xF, 0x5, {0xFFFFFD7F}},
        {"across words", 128, {0xAB00000000000000, 0xCD}, 16, 56, 0xCDAB, 0x1234,
         {0x34FFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF12}},
        {"wider than the record", 32, {0x80000001}, 1, 31, 1, 0xFE, {0x7FFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdTarget target;
        target.add("REG", 4, c.compoundBits);
        const uint32_t field = target.addField("FIELD", 4, c.fieldBits, c.lsb);
        target.store[4] = c.value;

        VESKReg_t record = registerRecord(field, ~0ull, ~0ull);
        ASSERT_EQ(readOne(target, record), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(lowWord(record), c.fieldValue);
        EXPECT_EQ(highWord(record), 0u);

        target.store[4].assign(c.value.size(), ~0ull);
        if (c.compoundBits < 64)
            target.store[4][0] = (uint64_t(1) << c.compoundBits) - 1;
        ASSERT_EQ(writeOne(target, registerRecord(field, c.written)), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(target.store[4], c.after);
    }
}

TEST(DebugTargetRegisterAccess, WideValuesTravelIn128BitSlices)
{
    IdTarget target;
    const uint32_t reg = target.add("WIDE", 9, 256);
    target.store[9] = {1, 2, 3, 4};
    for (uint16_t slice : {0, 1, 2}) {
        VESKReg_t record = registerRecord(reg, 0, 0, slice);
        ASSERT_EQ(readOne(target, record), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(lowWord(record), slice < 2 ? 1u + 2 * slice : 0u);
        EXPECT_EQ(highWord(record), slice < 2 ? 2u + 2 * slice : 0u);
    }
    EXPECT_EQ(target.offsets, (std::vector<uint16_t>{0, 1, 2}));

    ASSERT_EQ(writeOne(target, registerRecord(reg, 30, 40, 1)), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(target.store[9], (std::vector<uint64_t>{1, 2, 30, 40}));

    // A 200-bit value: its top slice holds 72 bits.
    const uint32_t odd = target.add("ODD", 10, 200);
    target.store[10] = {0, 0, ~0ull, ~0ull};
    VESKReg_t top = registerRecord(odd, 0, 0, 1);
    ASSERT_EQ(readOne(target, top), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(lowWord(top), ~0ull);
    EXPECT_EQ(highWord(top), 0xFFu);
}

TEST(DebugTargetRegisterAccess, VariablesOfEachWidthHaveBuiltInAccessors)
{
    struct Variables
    {
        bool flag = true;
        uint8_t byte = 0x81;
        uint16_t half = 0x8182;
        uint32_t word = 0x81828384;
        uint64_t dword = 0x8182838485868788;
    } v;
    struct Case
    {
        const char* name;
        uint32_t bits;
        void* variable;
        uint64_t read;
        uint64_t written;  // in the record
        std::function<uint64_t()> stored;
        uint64_t expected;
    };
    const Case cases[] = {
        {"1 bit", 1, &v.flag, 1, 0x2, [&] { return uint64_t(v.flag); }, 0},  // bits above the width are dropped
        {"8 bits", 8, &v.byte, 0x81, 0x1FE, [&] { return uint64_t(v.byte); }, 0xFE},
        {"16 bits", 16, &v.half, 0x8182, 0x1FFFE, [&] { return uint64_t(v.half); }, 0xFFFE},
        {"32 bits", 32, &v.word, 0x81828384, 0x1FFFFFFFE, [&] { return uint64_t(v.word); }, 0xFFFFFFFE},
        {"64 bits", 64, &v.dword, 0x8182838485868788, 0x0102030405060708, [&] { return v.dword; },
         0x0102030405060708},
    };
    VESKBase target("cpu", nullptr);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(target.AddRegister(registerInfo(c.name, "Core", i, c.bits), {c.variable, {}, {}, {}, {}, {}, {}}), 1);
        VESKReg_t record = registerRecord(i);
        ASSERT_EQ(readOne(target, record), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(lowWord(record), c.read);
        ASSERT_EQ(writeOne(target, registerRecord(i, c.written)), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(c.stored(), c.expected);
    }
    const unsigned char nonZero[] = {0x40};
    EXPECT_EQ(target.register_access_write_func_1bit(&v.flag, nonZero, false), vadedi::VESK_STATUS_OK);
    EXPECT_TRUE(v.flag);
}

TEST(DebugTargetRegisterAccess, AccessRightsStopTheCallAtTheRecordConcerned)
{
    IdTarget target;
    const uint32_t free = target.add("FREE", 0, 32);
    const uint32_t readOnly = target.add("RO", 1, 32, vadedi::VESK_REG_READ_ONLY_RESTRICTED);
    target.store[0] = {5};
    target.store[1] = {6};

    VESKReg_t reads[] = {registerRecord(free), registerRecord(free), registerRecord(free)};
    reads[1].attribute = vadedi::VESK_REG_WRITE_ONLY;
    uint32_t done = 0;
    EXPECT_EQ(target.VESKRegRead(3, reads, &done, 0), vadedi::VESK_STATUS_PermissionDenied);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(lowWord(reads[0]), 5u);

    VESKReg_t writes[] = {registerRecord(free, 7), registerRecord(readOnly, 8)};
    EXPECT_EQ(target.VESKRegWrite(2, writes, &done, 0), vadedi::VESK_STATUS_PermissionDenied);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(target.store[0][0], 7u);
    EXPECT_EQ(target.store[1][0], 6u);
}

TEST(DebugTargetRegisterAccess, FailuresAreReportedWithTheRecordsDone)
{
    struct Case
    {
        const char* name;
        std::function<void(IdTarget&)> arrange;
        bool write;
        VESKReturn_t status;
    };
    const Case cases[] = {
        {"unknown register", [](IdTarget&) {}, false, vadedi::VESK_STATUS_IllegalArgument},
        {"unknown register written", [](IdTarget&) {}, true, vadedi::VESK_STATUS_IllegalArgument},
        {"failing read", [](IdTarget& t) { t.fail(&IdTarget::failingId, vadedi::VESK_STATUS_InsufficientResources); },
         false, vadedi::VESK_STATUS_InsufficientResources},
        {"failing write", [](IdTarget& t) { t.fail(&IdTarget::failingWriteId, vadedi::VESK_STATUS_TargetBusy); }, true,
         vadedi::VESK_STATUS_TargetBusy},
        {"result out of range", [](IdTarget& t) { t.fail(&IdTarget::failingId, 99); }, false,
         vadedi::VESK_STATUS_GeneralError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdTarget target;
        target.add("A", 0, 32);
        target.add("B", 1, 32);
        target.store[0] = {1};
        target.store[1] = {2};
        c.arrange(target);
        const uint32_t second = std::string(c.name).find("unknown") == 0 ? 5 : 1;
        VESKReg_t records[] = {registerRecord(0, 10), registerRecord(second, 20), registerRecord(0, 30)};
        uint32_t done = 99;
        const VESKReturn_t status =
            c.write ? target.VESKRegWrite(3, records, &done, 0) : target.VESKRegRead(3, records, &done, 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(done, 1u);
        if (c.write) {
            EXPECT_EQ(target.store[1][0], 2u);
        }
    }
}

// A write of a whole register is stored without reading it (a read may have effects, or be
// refused for a write-only register); a write of a field reads its register first and stops
// at a failing read.
TEST(DebugTargetRegisterAccess, OnlyAPartialWriteReadsTheRegisterFirst)
{
    IdTarget target;
    const uint32_t whole = target.add("REG", 1, 32);
    const uint32_t field = target.addField("FIELD", 1, 4, 8);
    target.store[1] = {0x12345678};
    target.fail(&IdTarget::failingId, vadedi::VESK_STATUS_TargetBusy);

    EXPECT_EQ(writeOne(target, registerRecord(whole, 0xAB)), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(target.store[1][0], 0xABu);
    EXPECT_TRUE(target.offsets.empty());

    EXPECT_EQ(writeOne(target, registerRecord(field, 0x5)), vadedi::VESK_STATUS_TargetBusy);
    EXPECT_EQ(target.store[1][0], 0xABu);
    EXPECT_EQ(target.offsets.size(), 1u);
}

TEST(DebugTargetRegisterAccess, RegistersWithoutAccessorsAskTheDefaultsById)
{
    struct Case
    {
        const char* targetName;
        vadedi::VESKRegDisplay_t display;
        bool write;
        const char* message;
    };
    const Case cases[] = {
        {"cpu", vadedi::VESK_REGTYPE_HEX, false, "VESKBase::RegisterRead not implemented for component 'cpu'\n"},
        {"cpu", vadedi::VESK_REGTYPE_HEX, true, "VESKBase::RegisterWrite not implemented for component 'cpu'\n"},
        {"", vadedi::VESK_REGTYPE_STRING, false,
         "VESKBase::RegisterReadString not implemented for component '<Unknown>'\n"},
        {"", vadedi::VESK_REGTYPE_STRING, true,
         "VESKBase::RegisterWriteString not implemented for component '<Unknown>'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        VESKBase target(c.targetName, nullptr);
        ASSERT_EQ(target.AddRegister(registerInfo("R", "Core", 0, 32, c.display), {}), 1);
        testing::internal::CaptureStdout();
        VESKReg_t record = registerRecord(0, 0x41);
        const VESKReturn_t status = c.write ? writeOne(target, record) : readOne(target, record);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(status, vadedi::VESK_STATUS_CmdNotSupported);
    }
}

TEST(DebugTargetRegisterAccess, ArgumentsAreChecked)
{
    IdTarget target;
    target.add("A", 0, 32);
    target.store[0] = {1};
    VESKReg_t record = registerRecord(0);
    uint32_t done = 0;
    EXPECT_EQ(target.VESKRegRead(1, &record, &done, 2), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegWrite(1, &record, &done, 2), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegRead(1, nullptr, &done, 0), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegWrite(1, &record, nullptr, 0), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegRead(1, &record, &done, 1), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(target.sideEffectsSeen, std::vector<bool>{true});
}

TEST(DebugTargetRegisterAccess, WritesRefreshTheDebuggersView)
{
    IdTarget target;
    target.add("A", 0, 32);
    target.add("RO", 1, 32, vadedi::VESK_REG_READ_ONLY);
    target.store[0] = {1};
    target.store[1] = {1};
    RecordingCallback callback;
    callback.registerWith(target);
    EXPECT_EQ(writeOne(target, registerRecord(1, 3)), vadedi::VESK_STATUS_PermissionDenied);
    EXPECT_TRUE(callback.events.empty());
    EXPECT_EQ(writeOne(target, registerRecord(0, 3)), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(callback.events, std::vector<std::string>{"refresh 2"});
}

const std::string FortyCharacters = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

std::vector<VESKReg_t> textRecords(uint32_t reg, const std::string& text)
{
    std::vector<VESKReg_t> records;
    for (uint16_t slice = 0; slice * 16 <= text.size(); ++slice) {
        VESKReg_t record = registerRecord(reg, 0, 0, slice);
        text.copy(reinterpret_cast<char*>(record.bytes), 16, slice * 16);
        records.push_back(record);
    }
    return records;
}

std::string textOf(const std::vector<VESKReg_t>& records)
{
    std::string text;
    for (const VESKReg_t& record : records)
        text.append(reinterpret_cast<const char*>(record.bytes), strnlen(reinterpret_cast<const char*>(record.bytes), 16));
    return text;
}

TEST(DebugTargetRegisterAccess, TextRegistersTravelIn16CharacterSlices)
{
    std::string variable = "initial";
    VESKBase target("cpu", nullptr);
    ASSERT_EQ(target.AddRegister(registerInfo("NAME", "Core", 0, 8, vadedi::VESK_REGTYPE_STRING),
                                 {&variable, {}, {}, {}, {}, {}, {}}),
              1);
    std::vector<VESKReg_t> records = textRecords(0, FortyCharacters);
    ASSERT_EQ(records.size(), 3u);
    uint32_t done = 0;
    // The first two slices only collect; the short third one writes the text.
    ASSERT_EQ(target.VESKRegWrite(2, records.data(), &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(variable, "initial");
    ASSERT_EQ(target.VESKRegWrite(1, &records[2], &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(variable, FortyCharacters);

    variable = "a different text that is longer";
    std::vector<VESKReg_t> read = textRecords(0, std::string(47, 'x'));
    for (VESKReg_t& record : read)
        std::memset(record.bytes, 0xEE, sizeof record.bytes);
    ASSERT_EQ(target.VESKRegRead(static_cast<uint32_t>(read.size()), read.data(), &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(textOf(read), variable);
    for (uint8_t byte : read[2].bytes)
        EXPECT_EQ(byte, 0u);  // past the end of the text
}

// A text register behind a pointer accessor that speaks in numbered pieces.
struct PieceAccessor
{
    VESKReturn_t read(void*, unsigned char* buffer, bool)
    {
        if (text.size() != 15 && text.size() <= 16) {
            text.copy(reinterpret_cast<char*>(buffer), 16);
            return vadedi::VESK_STATUS_OK;
        }
        const size_t piece = buffer[15];
        if (piece * 15 > text.size()) {
            buffer[15] = 0xFF;  // no such piece
            return vadedi::VESK_STATUS_OK;
        }
        std::memset(buffer, 0, 15);
        text.copy(reinterpret_cast<char*>(buffer), 15, piece * 15);
        return vadedi::VESK_STATUS_OK;
    }
    VESKReturn_t write(void*, const unsigned char* buffer, bool)
    {
        pieces.emplace_back(reinterpret_cast<const char*>(buffer), 16);
        return vadedi::VESK_STATUS_OK;
    }
    std::string text;
    std::vector<std::string> pieces;
};

TEST(DebugTargetRegisterAccess, TextsThroughPointerAccessorsGoInNumberedPieces)
{
    PieceAccessor accessor;
    VESKBase target("cpu", nullptr);
    VESKBase::RegInfo info = registerInfo("NAME", "Core", 0, 8, vadedi::VESK_REGTYPE_STRING);
    ASSERT_EQ(target.AddRegister(info, {nullptr,
                                        {&accessor, &PieceAccessor::read},
                                        {&accessor, &PieceAccessor::write},
                                        {},
                                        {},
                                        {},
                                        {}}),
              1);
    std::vector<VESKReg_t> records = textRecords(0, FortyCharacters);
    uint32_t done = 0;
    ASSERT_EQ(target.VESKRegWrite(3, records.data(), &done, 0), vadedi::VESK_STATUS_OK);
    const std::vector<std::string> expected = {
        FortyCharacters.substr(0, 14) + std::string("\0\0", 2),
        FortyCharacters.substr(14, 14) + std::string("\0\1", 2),
        FortyCharacters.substr(28, 12) + std::string("\0\0\0\2", 4),
    };
    EXPECT_EQ(accessor.pieces, expected);

    accessor.pieces.clear();
    std::vector<VESKReg_t> shortText = textRecords(0, "short");
    ASSERT_EQ(target.VESKRegWrite(1, shortText.data(), &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(accessor.pieces, std::vector<std::string>{"short" + std::string(11, '\0')});

    for (const std::string& text : {std::string("short"), FortyCharacters, std::string(15, 'q'), std::string(30, 'w')}) {
        SCOPED_TRACE(text);
        accessor.text = text;
        std::vector<VESKReg_t> read = textRecords(0, std::string(47, 'x'));
        ASSERT_EQ(target.VESKRegRead(static_cast<uint32_t>(read.size()), read.data(), &done, 0),
                  vadedi::VESK_STATUS_OK);
        EXPECT_EQ(textOf(read), text);
    }
}

TEST(DebugTargetRegisterAccess, TextsByIdUseTheTextAccessors)
{
    struct Texts
    {
        int read(unsigned id, std::string& value, bool)
        {
            value = "id " + std::to_string(id);
            return 0;
        }
        int write(unsigned, const std::string& value, bool)
        {
            written = value;
            return 0;
        }
        std::string written;
    } texts;
    VESKBase target("cpu", nullptr);
    ASSERT_EQ(target.AddRegister(registerInfo("NAME", "Core", 12, 8, vadedi::VESK_REGTYPE_STRING),
                                 {nullptr, {}, {}, {}, {&texts, &Texts::read}, {}, {&texts, &Texts::write}}),
              1);
    VESKReg_t record = registerRecord(0);
    ASSERT_EQ(readOne(target, record), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.bytes), "id 12");
    ASSERT_EQ(writeOne(target, textRecords(0, "new")[0]), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(texts.written, "new");
}

TEST(DebugTargetRegisterAccess, AccessResultsMapToStatuses)
{
    const struct
    {
        int result;
        VESKReturn_t status;
        bool message;
    } cases[] = {{0, vadedi::VESK_STATUS_OK, false},
                 {11, vadedi::VESK_STATUS_PermissionDenied, false},
                 {12, vadedi::VESK_STATUS_GeneralError, true},
                 {-1, vadedi::VESK_STATUS_GeneralError, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(fab::AccessFuncResultToVESKReturn_t(c.result), c.status);
        testing::internal::CaptureStderr();
        EXPECT_EQ(fab::AccessFuncResultToVeskStatus(c.result), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.message ? "Error: debug interface: VESKBase::AccessFuncResultToVeskStatus(): unknown "
                              "AccessFuncResult value '" + std::to_string(c.result) + "'\n"
                            : "");
    }
    uint64_t data[3] = {0};
    const uint8_t bytes[] = {0x11, 0xF2, 0x03};
    std::memcpy(data, bytes, sizeof bytes);
    fab::ExpandArrayU8toU64(data, 3);
    EXPECT_EQ(data[0], 0x11u);
    EXPECT_EQ(data[1], 0xF2u);
    EXPECT_EQ(data[2], 0x03u);
}

}  // namespace
