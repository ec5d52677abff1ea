// What the call log writes for values and for the records of the debug interface:
// escaping, element names, number forms, the names of enumerations and bit sets and the
// texts of values without one, records, lists and their NULL markers, the name maps, and
// the connection writer's lists. Every rendering with hostile texts still gives a file
// xmllint accepts.

#include <gtest/gtest.h>

#include <functional>

#include "DebugLogger/VESK2LoggerXmlGenConnect.h"
#include "DebugLogger/VESK2LoggerXmlGenRun.h"
#include "tests/Debug/CallLogTestSupport.h"

namespace {

using halvane_test::CallLogFileOf;
using halvane_test::ScratchDirectory;
using halvane_test::XmllintComplaints;
using VESK2Logger::VESK2LoggerXmlGenConnect;
using VESK2Logger::VESK2LoggerXmlGenRun;
using VESK2Logger::VESKLoggerXmlGenBase;

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class CallLogRendering : public testing::Test
{
protected:
    CallLogRendering()
    {
        log.SetRegisterNames(&registerNames);
        log.SetMemSpaceNames(&memSpaceNames);
        log.StartLogging();
    }

    // What `render` writes into the log, at depth 1.
    template <typename Log>
    std::string rendered(Log& writer, const std::function<void(Log&)>& render)
    {
        const int64_t start = writer.GetCurrentFilePointerPosition();
        render(writer);
        writer.FlushOutput(true, "");
        return halvane_test::read_file(writer.GetFileName()).substr(start, writer.GetLastFilePointerPosition() - start);
    }
    std::string rendered(const std::function<void(VESK2LoggerXmlGenRun&)>& render) { return rendered(log, render); }

    ScratchDirectory directory;
    VESK2Logger::RegisterNameMap registerNames;
    VESK2Logger::MemSpaceNameMap memSpaceNames;
    VESK2LoggerXmlGenRun log{directory.file("VESKlog-target").c_str()};
};

TEST_F(CallLogRendering, ScalarValues)
{
    const unsigned char bytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint32_t* none = nullptr;
    struct Case
    {
        std::function<void(VESK2LoggerXmlGenRun&)> render;
        const char* line;
    };
    const Case cases[] = {
        {[](auto& l) { l.WriteString("v", "a<b&\"c\""); }, "<v>a&lt;b&amp;&quot;c&quot;</v>"},
        {[](auto& l) { l.WriteString("v", "\t'>\n\x7f\xc3\xa9"); }, "<v>\\x09&apos;&gt;\\x0a\\x7f\\xc3\\xa9</v>"},
        {[](auto& l) { l.WriteDecimal("bptNumber[in]", 3); }, "<bptNumber_in_>3</bptNumber_in_>"},
        {[](auto& l) { l.WriteDecimal("", 1); }, "<emptyIdent>1</emptyIdent>"},
        {[](auto& l) { l.WriteDecimal("9a.b-c 9", 1); }, "<_a.b-c_9>1</_a.b-c_9>"},
        {[](auto& l) { l.WriteDecimal("v", UINT64_MAX); }, "<v>18446744073709551615</v>"},
        {[](auto& l) { l.WriteHex("v", 255, 2); }, "<v>0xff</v>"},
        {[](auto& l) { l.WriteHex("v", 255, 8); }, "<v>0x000000ff</v>"},
        {[](auto& l) { l.WriteHex("v", 0x12345, 2); }, "<v>0x12345</v>"},
        {[](auto& l) { l.WriteAddress("v", 4096); }, "<v>0x0000000000001000</v>"},
        {[](auto& l) { l.WriteAddress("v", 0); }, "<v>NULL</v>"},
        {[&](auto& l) { l.WriteByte("v", bytes); }, "<v>0f0e0d0c 0b0a0908 07060504 03020100 </v>"},
        {[](auto& l) { l.WriteBool("v", true); }, "<v>true</v>"},
        {[](auto& l) { l.WriteCharString("v", nullptr); }, "<v>NULL</v>"},
        {[&](auto& l) { l.WriteDecimalPtrVal("v", none); }, "<v>NULL</v>"},
        {[](auto& l) { l.WriteBin("v", 0x25, 8); }, "<v>00101</v>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rendered(c.render), std::string("    ") + c.line + "\n");
}

TEST_F(CallLogRendering, TimesSinceTheStart)
{
    EXPECT_EQ(VESKLoggerXmlGenBase::FormatTime({12, 345}), "12.000345 s");
    EXPECT_EQ(VESKLoggerXmlGenBase::FormatTime({0x100000005, 0}), "5.000000 s");
    timeval now{13, 100};
    VESK2Logger::operator-=(now, timeval{0, 200});
    EXPECT_EQ(now.tv_sec, 12);
    EXPECT_EQ(now.tv_usec, 999900);
}

TEST_F(CallLogRendering, EnumerationsAndBitSets)
{
    struct Case
    {
        std::function<void(VESK2LoggerXmlGenRun&)> render;
        const char* text;
    };
    const Case cases[] = {
        {[](auto& l) { l.WriteReturnType("x", 11); }, "VESK_STATUS_PermissionDenied"},
        {[](auto& l) { l.WriteReturnType("x", 12); }, "Invalid return type: 0xc"},
        {[](auto& l) { l.WriteExecMode("x", 5u); }, "VESK_EXECMODE_RunUnconditionally"},
        {[](auto& l) { l.WriteExecMode("x", 6u); }, "Unknown execution mode: 6"},
        {[](auto& l) { l.WriteBptType("x", 0x8000); }, "VESK_BPT_USER_DEFINED"},
        {[](auto& l) { l.WriteBptType("x", 6); }, "Invalid bpt type: 0x6"},
        {[](auto& l) { l.WriteBptType("x", static_cast<uint32_t>(-1)); }, "Invalid bpt type: 0xffffffff"},
        {[](auto& l) { l.WriteRegDisplay("x", static_cast<uint32_t>(-1)); }, "Invalid reg display: 0xffffffff"},
        {[](auto& l) { l.WriteBptConditionOperator("x", 10); }, "VESK_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED"},
        {[](auto& l) { l.WriteBptConditionOperator("x", 11); }, "Invalid breakpoint condition operator: 0xb"},
        {[](auto& l) { l.WriteFactoryErrorCode("x", 13); }, "VESKFACT_ERROR_NOT_SUPPORTED"},
        {[](auto& l) { l.WriteFactoryErrorCode("x", 14); }, "Invalid factory error code: 0xe"},
        {[](auto& l) { l.WriteTriggerType("x", 1); }, "VESK_BPT_TRIGGER_ON_READ"},
        {[](auto& l) { l.WriteTriggerType("x", 3); }, "VESK_BPT_TRIGGER_ON_{READ, WRITE}"},
        {[](auto& l) { l.WriteTriggerType("x", 0x0c); }, "VESK_BPT_TRIGGER_ON_{MODIFY, 0x1}"},
        {[](auto& l) { l.WriteTriggerType("x", 0x10); }, "VESK_BPT_TRIGGER_ON_0x2"},
        {[](auto& l) { l.WriteTriggerType("x", 0x18); }, "VESK_BPT_TRIGGER_ON_{0x3}"},
        {[](auto& l) { l.WriteTriggerType("x", 0); }, ""},
        {[](auto& l) { l.WriteHandledBreakpoints("x", 0x41); }, "VESK_TARGET_FEATURE_BPT_{PROGRAM, 0x1}"},
        {[](auto& l) { l.WriteHandledBreakpoints("x", 0x21); }, "VESK_TARGET_FEATURE_BPT_{PROGRAM, EXCEPTION}"},
        {[](auto& l) { l.WriteEndianness("x", 2); }, "BE"},
        {[](auto& l) { l.WriteEndianness("x", 7); }, "0x00000007"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rendered(c.render), std::string("    <x>") + c.text + "</x>\n");
}

TEST_F(CallLogRendering, RecordsNestOneLevelPerRecord)
{
    memSpaceNames[2] = "Secure RAM";
    vadedi::VESKException_t exception{};
    exception.number = 4;
    vadedi::AssignString(exception.name, "IRQ", sizeof exception.name);
    exception.vector = {2, 0x123456789};
    EXPECT_EQ(rendered([&](auto& l) { l.WriteException("exception", exception); }),
              "    <exception>\n"
              "        <number>4</number>\n"
              "        <name>IRQ</name>\n"
              "        <vector>\n"
              "            <spaceId>2</spaceId>\n"
              "            <spaceName>Secure RAM</spaceName>\n"
              "            <addr>0x0000000123456789</addr>\n"
              "        </vector>\n"
              "    </exception>\n");
    EXPECT_EQ(memSpaceNames.size(), 1u);

    exception.vector.spaceId = 7;
    EXPECT_NE(rendered([&](auto& l) { l.WriteException("exception", exception); })
                  .find("<spaceName>unknown memSpaceInfo</spaceName>"),
              std::string::npos);
    EXPECT_EQ(memSpaceNames.size(), 1u) << "an unknown space is not added to the map";
}

TEST_F(CallLogRendering, RecordFieldsWrittenInTheirForms)
{
    vadedi::VESKParameterInfo_t parameter(1, "limit", vadedi::VESK_PARAM_INT, "", 0, -1, 5, 0, "");
    EXPECT_NE(rendered([&](auto& l) { l.WriteParameterInfo("param", parameter); })
                  .find("<minValue>18446744073709551615</minValue>"),
              std::string::npos);

    vadedi::VESKMemBlockInfo_t block{};
    block.supportedMultiplesOfMAU[0] = 1;
    EXPECT_EQ(Occurrences(rendered([&](auto& l) { l.WriteMemBlockInfo(block); }), "<value>"), 32u);

    vadedi::VESKRegInfo_t info{};
    vadedi::AssignString(info.name, "MODE", sizeof info.name);
    info.display = vadedi::VESK_REGTYPE_SYMBOL;
    info.symbols.numSymbols = 2;
    EXPECT_NE(rendered([&](auto& l) { l.WriteRegInfo(info); })
                  .find("        <symbols>\n"
                        "            <numSymbols>2</numSymbols>\n"
                        "            <Symbols>NULL</Symbols>\n"
                        "        </symbols>\n"),
              std::string::npos);
    info.display = vadedi::VESK_REGTYPE_HEX;
    EXPECT_NE(rendered([&](auto& l) { l.WriteRegInfo(info); })
                  .find("<symbols>Register is not of type VESK_REGTYPE_SYMBOL</symbols>"),
              std::string::npos);

    // A text that fills its array to the end is read no further.
    vadedi::VESKExecMode_t mode{};
    mode.number = 2;
    std::memset(mode.name, 'm', sizeof mode.name);
    const std::string text = rendered([&](auto& l) { l.WriteExecMode("mode", mode); });
    EXPECT_NE(text.find("<number>VESK_EXECMODE_Bpt</number>"), std::string::npos);
    EXPECT_NE(text.find("<name>" + std::string(sizeof mode.name, 'm') + "</name>"), std::string::npos);
}

TEST_F(CallLogRendering, RegisterValuesNamedFromTheMap)
{
    registerNames[1] = "r 1";
    registerNames[3] = "";
    const vadedi::VESKReg_t regs[] = {{1, {}, 0, false, vadedi::VESK_REG_READ_WRITE},
                                      {2, {}, 0, false, vadedi::VESK_REG_READ_WRITE},
                                      {3, {}, 0, false, vadedi::VESK_REG_READ_WRITE}};
    const std::string text = rendered([&](auto& l) { l.WriteRegArray("regs", regs, 3); });
    EXPECT_EQ(Occurrences(text, "<r_1>"), 1u);
    EXPECT_EQ(Occurrences(text, "</r_1>"), 1u);
    EXPECT_EQ(Occurrences(text, "        <reg>\n"), 2u) << "unknown and unnamed registers keep the item name";
    EXPECT_EQ(registerNames.size(), 2u);
}

TEST_F(CallLogRendering, EmptyAndNullLists)
{
    struct Case
    {
        std::function<void(VESK2LoggerXmlGenRun&)> render;
        const char* nullMarker;  // null: the list is empty
    };
    const vadedi::VESKExecMode_t modes[1] = {};
    const Case cases[] = {
        {[&](auto& l) { l.WriteExecModeArray("list", modes, 0); }, nullptr},
        {[](auto& l) { l.WriteExecModeArray("list", nullptr, 3); }, "execMode"},
        {[](auto& l) { l.WriteResetLevelArray("list", nullptr, 1); }, "resetLevel"},
        {[](auto& l) { l.WriteExceptionArray("list", nullptr, 1); }, "exception"},
        {[](auto& l) { l.WritePipeStageArray("list", nullptr, 1); }, "pipeStages"},
        {[](auto& l) { l.WriteRegInfoArray("list", nullptr, 1); }, "regInfo"},
        {[](auto& l) { l.WriteParameterInfoArray("list", nullptr, 1); }, "param"},
        {[](auto& l) { l.WriteUint64Array("list", nullptr, 1, true); }, "int"},
        {[](auto& l) { l.WriteCharArray("list", nullptr, 1); }, "string"},
    };
    for (const Case& c : cases) {
        const std::string inside = c.nullMarker ? "        <" + std::string(c.nullMarker) + ">NULL</" +
                                                      c.nullMarker + ">\n"
                                                : "";
        EXPECT_EQ(rendered(c.render), "    <list>\n" + inside + "    </list>\n");
    }
}

TEST_F(CallLogRendering, ListsWriteTheirItemsInOrder)
{
    const uint32_t overlays[] = {7, 9, 11};
    EXPECT_EQ(rendered([&](auto& l) { l.WriteOverlayIdArray("overlays", overlays, 2); }),
              "    <overlays>\n"
              "        <overlayId>7</overlayId>\n"
              "        <overlayId>9</overlayId>\n"
              "    </overlays>\n");
    const uint8_t bytes[] = {1, 0xab};
    EXPECT_EQ(rendered([&](auto& l) { l.WriteUint8Array("bytes", bytes, 2, true); }),
              "    <bytes>\n"
              "        <value>0x01</value>\n"
              "        <value>0xab</value>\n"
              "    </bytes>\n");
    // Lines longer than 16 bytes take two children each; nothing past the lines is read.
    unsigned char lines[2][20] = {};
    lines[1][19] = 0x5a;
    const std::string text =
        rendered([&](auto& l) { l.WriteLinesByteArray("lines", &lines[0][0], 2, sizeof lines[0]); });
    EXPECT_EQ(Occurrences(text, "<value>"), 4u);
    EXPECT_NE(text.find("<value>00000000 00000000 00000000 5a000000 </value>"), std::string::npos);
}

TEST_F(CallLogRendering, FloatFormatIsOnlyAnnounced)
{
    const vadedi::VESKRegFloatFormat_t format = "ieee";
    testing::internal::CaptureStdout();
    EXPECT_EQ(rendered([&](auto& l) { l.WriteRegFloatFormat("fpFormat", format); }), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WriteRegFloatFormat not implemented !!\n");
}

TEST_F(CallLogRendering, ConnectionWriterLists)
{
    VESK2LoggerXmlGenConnect connect(directory.file("VESKlog-connect").c_str());
    connect.StartLogging();
    vadedi::VESKParameterValue_t values[3] = {};
    values[0].parameterID = 4;
    values[1].parameterID = vadedi::VESK_PARAMETER_LIST_END;
    values[2].parameterID = 5;
    const std::string text = rendered<VESK2LoggerXmlGenConnect>(
        connect, [&](auto& c) { c.WriteParameterValueArray("values", values); });
    EXPECT_EQ(Occurrences(text, "<parameterValue>"), 2u);
    EXPECT_NE(text.find("<parameterID>4294967295</parameterID>"), std::string::npos);

    const vadedi::VESKTargetInfo_t targets[1];
    const uint32_t one = 1;
    EXPECT_EQ(rendered<VESK2LoggerXmlGenConnect>(
                  connect, [&](auto& c) { c.WriteTargetInfoArray("targets", targets, nullptr); }),
              "    <targets>\n    </targets>\n");
    const std::string target = rendered<VESK2LoggerXmlGenConnect>(
        connect, [&](auto& c) { c.WriteTargetInfoArray("targets", targets, &one); });
    EXPECT_EQ(Occurrences(target, "<targetInfo>"), 1u);
    EXPECT_EQ(target.find("canRunInBackground"), std::string::npos);
}

// Every record rendering inside one call, with texts full of markup and bytes that are
// not ASCII, keeps the log a document xmllint accepts.
TEST_F(CallLogRendering, HostileTextsKeepTheLogWellFormed)
{
    const char* hostile = "<a href=\"x\">&amp;</a>\x01\x7f\xff 9 'q'";
    registerNames[0] = hostile;
    memSpaceNames[0] = hostile;
    vadedi::VESKRegInfo_t info{};
    vadedi::VESKMemSpaceInfo_t space{};
    vadedi::VESKMemBlockInfo_t block{};
    vadedi::VESKRegGroup_t group{};
    vadedi::VESKBptDescription_t breakpoint{};
    vadedi::VESKFactoryErrorMessage_t error{};
    vadedi::VESKTargetFeatures_t features{};
    const vadedi::VESKTargetInfo_t target(1, hostile, hostile, hostile, hostile, hostile, 0, true, 0, hostile, 0,
                                          hostile, false);
    for (char* text : {info.name, info.description, space.memSpaceName, block.name, group.name,
                       breakpoint.bptInfo.conditions, features.targetName})
        vadedi::AssignString(text, hostile, vadedi::VESK_TEXT_SIZE);
    vadedi::AssignString(error.message, hostile, sizeof error.message);
    const vadedi::VESKReg_t reg{};
    const vadedi::VESKCacheInfo_t cache{};

    const uint32_t call = log.EnterVeskCall("VESKRegGetMap");
    log.WriteRegInfoArray("registers", &info, 1);
    log.WriteMemSpaceInfoArray("spaces", &space, 1);
    log.WriteMemBlockInfoArray("blocks", &block, 1);
    log.WriteRegGroupArray("groups", &group, 1);
    log.WriteBptDescriptionArray("breakpoints", &breakpoint, 1);
    log.WriteFactoryErrorMessagePtrVal("error", &error);
    log.WriteTargetFeatures("features", &features);
    log.WriteTargetInfoPtrVal("target", &target);
    log.WriteRegArray("regs", &reg, 1);
    log.WriteCacheInfo("cache", &cache);
    log.FlushOutput(false, "VESKRegGetMap");
    log.WriteContinueFunction(call, "VESKRegGetMap");
    log.WriteIdent("VESKRegGetMap", false, true);
    log.FlushOutput(true, "");
    EXPECT_EQ(XmllintComplaints(log.GetFileName()), "");
}

}  // namespace
