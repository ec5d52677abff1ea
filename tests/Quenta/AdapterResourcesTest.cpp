#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AdapterTargetRig.h"
#include "support/TestScheduler.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

const char* const adapterSymbols[] = {"OFF", "ON"};

vadedi::VESKParameterInfo_t parameterOf(uint32_t id, const char* name, vadedi::VESKValueDataType_t type,
                                        uint32_t isRunTime, int64_t min = 0, int64_t max = 0, int64_t defaultValue = 0,
                                        const char* description = "")
{
    return vadedi::VESKParameterInfo_t(id, name, type, description, isRunTime, min, max, defaultValue, "dflt");
}

std::vector<uint8_t> countingBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

std::vector<uint8_t> textBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint64_t> recordWords(const vadedi::VESKReg_t& record)
{
    return wordsOfBytes(std::vector<uint8_t>(record.bytes, record.bytes + 16));
}

struct AdapterRegisters : AdaptedTarget
{
    AdapterRegisters()
    {
        vesk.groups = {groupOf(0, "Core"), groupOf(1, "Empty")};
        vesk.registers[0] = {registerOf("R32", 1, 32),  registerOf("R100", 2, 100),
                             registerOf("R129", 3, 129), registerOf("R192", 4, 192),
                             registerOf("S", 5, 0, vadedi::VESK_REGTYPE_STRING), registerOf("Z", 6, 0)};
        adapt();
    }
};

}  // namespace

TEST_F(AdapterRegisters, NumericValuesTravelInRecordsOfTwoWordsEach)
{
    vesk.registerBytes[1] = countingBytes(16);
    vesk.registerBytes[2] = countingBytes(12);
    vesk.registerBytes[3] = countingBytes(17);
    EXPECT_EQ(call("resource_read", "{rscIds:[0]}"), (Answer{E_ok, "{\"data\":[578437695752307201]}"}));
    EXPECT_EQ(call("resource_read", "{rscIds:[1,2]}"),
              (Answer{E_ok, "{\"data\":[578437695752307201,202050057,578437695752307201," +
                                std::to_string(0x100F0E0D0C0B0A09ull) + ",17]}"}));
    ASSERT_EQ(vesk.registerReads.size(), 3u);
    EXPECT_EQ(vesk.registerReads[1].size(), 1u);
    ASSERT_EQ(vesk.registerReads[2].size(), 2u);
    EXPECT_EQ(vesk.registerReads[2][1].offset128, 1);
    EXPECT_EQ(vesk.registerReads[2][1].regNumber, 3u);

    EXPECT_EQ(call("resource_write", "{rscIds:[1,3],data:[5,6,7,8,9]}"), (Answer{E_ok, "{}"}));
    ASSERT_EQ(vesk.registerWrites.size(), 2u);
    EXPECT_EQ(recordWords(vesk.registerWrites[0][0]), (std::vector<uint64_t>{5, 6}));
    ASSERT_EQ(vesk.registerWrites[1].size(), 2u);
    EXPECT_EQ(recordWords(vesk.registerWrites[1][0]), (std::vector<uint64_t>{7, 8}));
    EXPECT_EQ(recordWords(vesk.registerWrites[1][1]), (std::vector<uint64_t>{9, 0}));
    EXPECT_EQ(vesk.registerWrites[1][1].offset128, 1);
}

TEST_F(AdapterRegisters, StringsTravelInChunksOfSixteenCharacters)
{
    vesk.registerBytes[5] = textBytes("0123456789abcdef");
    EXPECT_EQ(call("resource_read", "{rscIds:[4]}"), (Answer{E_ok, "{\"data\":[],\"strings\":[\"0123456789abcdef\"]}"}));
    EXPECT_EQ(vesk.registerReads.size(), 2u);

    const struct
    {
        const char* text;
        size_t records;
    } writes[] = {{"0123456789abcdef", 2}, {"", 1}, {"abc", 1}};
    for (const auto& write : writes) {
        vesk.registerWrites.clear();
        EXPECT_EQ(call("resource_write", std::string("{rscIds:[4],data:[],strings:['") + write.text + "']}"),
                  (Answer{E_ok, "{}"}));
        ASSERT_EQ(vesk.registerWrites.size(), 1u);
        const std::vector<vadedi::VESKReg_t>& records = vesk.registerWrites[0];
        ASSERT_EQ(records.size(), write.records) << write.text;
        std::string sent;
        for (const auto& record : records)
            sent.append(reinterpret_cast<const char*>(record.bytes), 16);
        EXPECT_EQ(sent, std::string(write.text) + std::string(16 * write.records - std::strlen(write.text), '\0'));
    }
}

TEST_F(AdapterRegisters, AStringThatNeverEndsIsReadForAtMost64KiB)
{
    vesk.registerBytes[5] = std::vector<uint8_t>(200000, 'x');
    EXPECT_EQ(call("resource_read", "{rscIds:[4]}").code, E_ok);
    EXPECT_EQ(vesk.registerReads.size(), 65536u / 16);
}

TEST_F(AdapterRegisters, AZeroWidthRegisterReadsNoRecordAndWritesOneOfZeros)
{
    EXPECT_EQ(call("resource_read", "{rscIds:[5]}"), (Answer{E_ok, "{\"data\":[]}"}));
    ASSERT_EQ(vesk.registerReads.size(), 1u);
    EXPECT_TRUE(vesk.registerReads[0].empty());
    EXPECT_EQ(call("resource_write", "{rscIds:[5],data:[]}"), (Answer{E_ok, "{}"}));
    ASSERT_EQ(vesk.registerWrites.size(), 1u);
    ASSERT_EQ(vesk.registerWrites[0].size(), 1u);
    EXPECT_EQ(vesk.registerWrites[0][0].regNumber, 6u);
    EXPECT_EQ(recordWords(vesk.registerWrites[0][0]), (std::vector<uint64_t>{0, 0}));
}

TEST_F(AdapterRegisters, TargetFailuresBecomeReadAndWriteErrors)
{
    vesk.registerStatus = vadedi::VESK_STATUS_GeneralError;
    EXPECT_EQ(call("resource_read", "{rscIds:[0,4]}"),
              (Answer{E_ok, "{\"data\":[0],\"strings\":[\"\"],\"error\":[0," + std::to_string(E_error_reading_resource) +
                                ",4," + std::to_string(E_error_reading_resource) + "]}"}));
    EXPECT_EQ(call("resource_write", "{rscIds:[0],data:[1]}"),
              (Answer{E_ok, "{\"error\":[0," + std::to_string(E_error_writing_resource) + "]}"}));
}

TEST_F(AdaptedTarget, RegistersArePublishedWithTheirModesTypesAndSymbols)
{
    vesk.groups = {groupOf(7, "G")};
    const struct
    {
        vadedi::VESKRegDisplay_t display;
        uint32_t attribute;
        const char* rwMode;
        const char* type;
    } cases[] = {
        {vadedi::VESK_REGTYPE_HEX, 0, "", ""},         {vadedi::VESK_REGTYPE_UINT, 1, "r", ""},
        {vadedi::VESK_REGTYPE_INT, 2, "w", "numericSigned"}, {vadedi::VESK_REGTYPE_FLOAT, 3, "", "numericFp"},
        {vadedi::VESK_REGTYPE_SYMBOL, 4, "r", ""},     {vadedi::VESK_REGTYPE_STRING, 5, "w", "string"},
        {vadedi::VESK_REGTYPE_HEX, 9, "", ""},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        vadedi::VESKRegInfo_t reg = registerOf(("R" + std::to_string(i)).c_str(), 100 + i, 8, cases[i].display,
                                               static_cast<vadedi::VESKRegAccessAttribute_t>(cases[i].attribute));
        reg.lsbOffset = i;
        reg.symbols = {2, adapterSymbols};
        vesk.registers[7].push_back(reg);
    }
    adapt();
    const std::vector<ResourceInfo> published = resources();
    ASSERT_EQ(published.size(), sizeof cases / sizeof cases[0]);
    for (uint32_t i = 0; i < published.size(); ++i) {
        const ResourceInfo& info = published[i];
        SCOPED_TRACE(info.name);
        EXPECT_EQ(info.rwMode, cases[i].rwMode);
        EXPECT_EQ(info.type, cases[i].type);
        EXPECT_EQ(info.subRscId, 100 + i);
        ASSERT_EQ(info.enums.size(), 2u);
        const bool isString = cases[i].display == vadedi::VESK_REGTYPE_STRING;
        EXPECT_EQ(info.enums[1].value, isString ? QuentaValue("ON") : QuentaValue(uint64_t(1)));
        EXPECT_EQ(info.enums[1].symbol, "ON");
        if (!isString) {
            EXPECT_EQ(info.registerInfo.lsbOffset, i);
        }
    }
    std::vector<ResourceGroupInfo> groups;
    EXPECT_EQ(caller->getNonThrowingAdapter().resource_getListOfResourceGroups(id, groups), E_ok);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "G");
}

TEST_F(AdaptedTarget, ParametersArePublishedByTypeAndRunTimeFlag)
{
    using vadedi::VESK_PARAM_BOOL;
    using vadedi::VESK_PARAM_INT;
    using vadedi::VESK_PARAM_STRING;
    vesk.parameters = {parameterOf(10, "s_init", VESK_PARAM_STRING, 0), parameterOf(11, "s_run", VESK_PARAM_STRING, 1),
                       parameterOf(12, "signed", VESK_PARAM_INT, 1, -5, 5, -2),
                       parameterOf(13, "unsigned", VESK_PARAM_INT, 1, 0, 5, 3),
                       parameterOf(14, "inverted", VESK_PARAM_INT, 1, -5, -10),
                       parameterOf(15, "flag", VESK_PARAM_BOOL, 0, 0, 1, 7),
                       parameterOf(16, "hidden", VESK_PARAM_INT, 1, 0, 1, 0, "null")};
    adapt();
    const struct
    {
        const char* name;
        const char* type;
        const char* rwMode;
        bool initOnly;
        uint64_t bitWidth;
        std::vector<uint64_t> defaultData, min, max;
        uint64_t subRscId;
    } cases[] = {
        {"s_init", "string", "r", true, 0, {}, {}, {}, 10},
        {"s_run", "string", "", false, 0, {}, {}, {}, 11},
        {"signed", "numericSigned", "", false, 64, {uint64_t(-2)}, {uint64_t(-5)}, {5}, 12},
        {"unsigned", "", "", false, 64, {3}, {0}, {5}, 13},
        {"inverted", "", "", false, 64, {0}, {uint64_t(-5)}, {uint64_t(-10)}, 14},
        {"flag", "", "r", true, 1, {1}, {}, {}, 15},
    };
    const std::vector<ResourceInfo> published = resources();
    ASSERT_EQ(published.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < published.size(); ++i) {
        const ResourceInfo& info = published[i];
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(info.name, cases[i].name);
        EXPECT_EQ(info.type, cases[i].type);
        EXPECT_EQ(info.rwMode, cases[i].rwMode);
        EXPECT_EQ(info.bitWidth, cases[i].bitWidth);
        EXPECT_EQ(info.subRscId, cases[i].subRscId);
        EXPECT_EQ(info.parameterInfo.initOnly, cases[i].initOnly);
        EXPECT_EQ(info.parameterInfo.defaultData, cases[i].defaultData);
        EXPECT_EQ(info.parameterInfo.min, cases[i].min);
        EXPECT_EQ(info.parameterInfo.max, cases[i].max);
        if (info.type == "string") {
            EXPECT_EQ(info.parameterInfo.defaultString, "dflt");
        }
    }
}

TEST_F(AdaptedTarget, ParameterValuesGoThroughTheTargetByTheirIds)
{
    vesk.parameters = {parameterOf(21, "count", vadedi::VESK_PARAM_INT, 1, 0, 100),
                       parameterOf(22, "name", vadedi::VESK_PARAM_STRING, 1)};
    vesk.parameterValues[21].intValue = 42;
    std::strcpy(vesk.parameterValues[22].stringValue, "board");
    adapt();
    EXPECT_EQ(call("resource_read", "{rscIds:[0,1]}"), (Answer{E_ok, "{\"data\":[42],\"strings\":[\"board\"]}"}));

    const std::string longText(2000, 'q');
    EXPECT_EQ(call("resource_write", "{rscIds:[0,1],data:[9],strings:['" + longText + "']}"), (Answer{E_ok, "{}"}));
    ASSERT_EQ(vesk.parameterWrites.size(), 2u);
    EXPECT_EQ(vesk.parameterWrites[0].parameterID, 21u);
    EXPECT_EQ(vesk.parameterWrites[0].dataType, vadedi::VESK_PARAM_INT);
    EXPECT_EQ(vesk.parameterWrites[0].intValue, 9);
    EXPECT_EQ(vesk.parameterWrites[1].dataType, vadedi::VESK_PARAM_STRING);
    EXPECT_EQ(std::string(vesk.parameterWrites[1].stringValue), longText.substr(0, 1023));

    vesk.parameterStatus = vadedi::VESK_STATUS_GeneralError;
    EXPECT_EQ(call("resource_read", "{rscIds:[0]}"),
              (Answer{E_ok, "{\"data\":[0],\"error\":[0," + std::to_string(E_error_reading_resource) + "]}"}));
    EXPECT_EQ(call("resource_write", "{rscIds:[1],data:[],strings:['x']}"),
              (Answer{E_ok, "{\"error\":[1," + std::to_string(E_error_writing_resource) + "]}"}));
}

TEST_F(AdaptedTarget, PropertiesComeFromTheTargetInformation)
{
    vadedi::VESKTargetInfo_t info(3, "KMI", "board.kmi", "1.2", "keyboard", "Peripheral", 0, true, 1, "", 0, "",
                                  false);
    adapt(&info);
    const QuentaValueMap& properties = target->properties();
    EXPECT_EQ(properties.at("componentName"), QuentaValue("KMI"));
    EXPECT_EQ(properties.at("version"), QuentaValue("1.2"));
    EXPECT_EQ(properties.at("componentType"), QuentaValue("Peripheral"));
    EXPECT_EQ(properties.at("description"), QuentaValue("keyboard"));
    EXPECT_EQ(properties.at("executesSoftware"), QuentaValue(uint64_t(1)));
    EXPECT_TRUE(target->hasAdapterMark());
}

// Hundreds of targets are adapted at start: each asks its target for its lists only once
// a client first asks its instance something.
TEST_F(AdaptedTarget, TheTargetIsDescribedAtTheInstancesFirstRequest)
{
    vesk.groups = {groupOf(0, "G")};
    vesk.registers[0] = {registerOf("R", 1, 32)};
    vesk.parameters = {parameterOf(1, "p", vadedi::VESK_PARAM_INT, 1)};
    vadedi::VESKTargetInfo_t info{};
    std::strcpy(info.targetName, "T");
    adapt(&info);
    EXPECT_EQ(vesk.listsAsked, 0);
    EXPECT_EQ(target->properties().at("componentName").getString(), "T");
    const std::vector<quenta::r0main::ResourceInfo> listed = resources();
    EXPECT_GT(vesk.listsAsked, 0);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "R");
    const int asked = vesk.listsAsked;
    resources();
    EXPECT_EQ(vesk.listsAsked, asked);
}

TEST_F(AdaptedTarget, AGoneAdapterLeavesItsRequestsUnimplemented)
{
    vesk.groups = {groupOf(0, "G")};
    vesk.registers[0] = {registerOf("R", 1, 32)};
    vesk.parameters = {parameterOf(1, "p", vadedi::VESK_PARAM_INT, 1)};
    adapt();
    EXPECT_EQ(call("resource_read", "{rscIds:[0,1]}"), (Answer{E_ok, "{\"data\":[0,0]}"}));
    adapter.reset();
    const size_t reads = vesk.registerReads.size();
    EXPECT_EQ(call("resource_read", "{rscIds:[0,1]}"),
              (Answer{E_ok, "{\"data\":[0,0],\"error\":[0," + std::to_string(E_not_implemented) + ",1," +
                                std::to_string(E_not_implemented) + "]}"}));
    EXPECT_EQ(call("checkpoint_save", "{checkpointDir:'/nowhere'}").code, E_not_implemented);
    EXPECT_EQ(vesk.registerReads.size(), reads);
}

TEST_F(AdaptedTarget, TheSchedulersInterfaceIsServedOnceTheInstanceIsAsked)
{
    halvane_test::TestScheduler scheduler;
    adapter.reset(new fab::VESKQuentaAdapter(target.get(), &vesk, &scheduler, nullptr));
    const std::string name = "instance_getCppInterfaceSchedulerInterfaceForComponents";
    const Answer answer = call(name);
    ASSERT_EQ(answer.code, E_ok) << answer.text;
    EXPECT_NE(answer.text.find("\"pointer\":" + std::to_string(reinterpret_cast<uint64_t>(
                                   static_cast<fab::v1_scheduler::SchedulerInterfaceForComponents*>(&scheduler)))),
              std::string::npos)
        << answer.text;
    EXPECT_TRUE(target->getFunctionDecoder().hasFunction(name));
}
