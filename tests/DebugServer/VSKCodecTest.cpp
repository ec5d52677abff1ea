// The message codec against byte layouts written out by hand: scalars and texts per
// client version, every record in the versions that change it, and the call names.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DebugServer/VSKCodec.h"
#include "WireBytes.h"

using namespace vadedi;
using vesk_test::WireBytes;

namespace {

std::string hex(const std::string& bytes)
{
    std::string text;
    char byte[4];
    for (unsigned char c : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", c);
        text += byte;
    }
    return text;
}

VESKCodec codecAt(uint32_t version)
{
    VESKCodec codec;
    codec.setClientVersion(version);
    return codec;
}

// What an encoder wrote into a buffer of any size.
template <typename Encode>
std::string encoded(Encode encode)
{
    std::vector<char> buffer(64 * 1024);
    char* end = encode(buffer.data());
    return std::string(buffer.data(), end);
}

// A copy of the message bytes in an allocation of exactly their size, so that a read past
// them is an error under the address checker.
struct Message
{
    explicit Message(const std::string& bytes, std::size_t length)
        : storage(new char[length]), begin(storage.get()), end(begin + length)
    {
        bytes.copy(storage.get(), length);
    }
    std::unique_ptr<char[]> storage;
    const char* begin;
    const char* end;
};

// One record at one client version and the bytes it takes on the wire.
struct WireCase
{
    std::string name;
    uint32_t version;
    std::string expected;
    std::function<std::string(const VESKCodec&)> encode;
    // Decodes the first `length` bytes of the expected ones and encodes the result
    // again; false when the decoder found the message short.
    std::function<bool(const VESKCodec&, std::size_t length, std::string& again, std::size_t& consumed)> decode;
};

void PrintTo(const WireCase& wireCase, std::ostream* os)
{
    *os << wireCase.name;
}

template <typename R>
void releaseDecoded(R&)
{
}

void releaseDecoded(VESKRegInfo_t& info)
{
    VESKCodec::releaseSymbols(info.symbols);
}

template <typename R>
WireCase wireCase(std::string name, uint32_t version, const R& record, const WireBytes& expected)
{
    WireCase result{std::move(name), version, expected.str(), nullptr, nullptr};
    result.encode = [record](const VESKCodec& codec) {
        return encoded([&](char* pos) { return codec.encode(pos, record); });
    };
    const std::string bytes = expected.str();
    result.decode = [bytes](const VESKCodec& codec, std::size_t length, std::string& again, std::size_t& consumed) {
        const Message message(bytes, length);
        R decoded{};
        const char* next = codec.decode(message.begin, message.end, &decoded);
        if (!next)
            return false;
        consumed = next - message.begin;
        again = encoded([&](char* pos) { return codec.encode(pos, decoded); });
        releaseDecoded(decoded);
        return true;
    };
    return result;
}

VESKAddrComplete_t address()
{
    return VESKAddrComplete_t{1, {2, 0x1122334455667788ull}};
}

VESKReg_t registerValue()
{
    VESKReg_t reg{};
    reg.regNumber = 7;
    for (uint8_t i = 0; i < 16; ++i)
        reg.bytes[i] = i;
    reg.offset128 = 1;
    reg.isUndefined = true;
    reg.attribute = VESK_REG_READ_ONLY;
    return reg;
}

WireBytes registerValueBytes(uint32_t version)
{
    WireBytes bytes;
    bytes.u32(7);
    for (uint8_t i = 0; i < 16; ++i)
        bytes.u8(i);
    if (version >= 0x60000)
        bytes.u16(1);
    if (version > 0x20000)
        bytes.u8(1);
    if (version >= 0x60000)
        bytes.u32(VESK_REG_READ_ONLY);
    return bytes;
}

VESKTargetFeatures_t features(const std::string& name = "core")
{
    VESKTargetFeatures_t features{};
    AssignString(features.targetName, name.c_str(), sizeof features.targetName);
    AssignString(features.targetVersion, "r1", sizeof features.targetVersion);
    features.nrBreakpointsAvailable = 4;
    features.fOverlaySupportAvailable = 1;
    features.nrResetLevels = 1;
    features.nrExecModes = 2;
    features.nrExceptions = 3;
    features.nrMemSpaces = 4;
    features.nrRegisterGroups = 5;
    features.nrPipeStages = 6;
    features.nPCRegNum = 7;
    features.handledBreakpoints = 0x21;
    features.nrOfHWThreads = 8;
    features.nExtendedTargetFeaturesRegNumValid = true;
    features.nExtendedTargetFeaturesRegNum = 9;
    AssignString(features.canonicalRegisterDescription, "regs", sizeof features.canonicalRegisterDescription);
    AssignString(features.canonicalMemoryDescription, "mem", sizeof features.canonicalMemoryDescription);
    features.canCompleteMultipleInstructionsPerCycle = 1;
    return features;
}

WireBytes featuresBytes(uint32_t version, const std::string& name = "core")
{
    WireBytes bytes;
    bytes.text(name).text("r1").u32(4).u8(1).u8(0);
    if (version == 0x20000 || version == 0x30000)
        bytes.fill(32, 0xFF);
    for (uint32_t count = 1; count <= 7; ++count)
        bytes.u32(count);
    if (version >= 0x60000)
        bytes.u16(0x21).u32(8);
    if (version >= 0x70000)
        bytes.u8(1).u32(9).text("regs").text("mem").u8(1);
    return bytes;
}

VESKMemSpaceInfo_t memorySpace(const std::string& name = "ram")
{
    VESKMemSpaceInfo_t space{};
    AssignString(space.memSpaceName, name.c_str(), sizeof space.memSpaceName);
    AssignString(space.description, "main", sizeof space.description);
    space.memSpaceId = 1;
    space.bitsPerMau = 8;
    space.maxAddress = 0xFFFF;
    space.nrMemBlocks = 2;
    space.isProgramMemory = 1;
    space.minAddress = 0x10;
    space.isVirtualMemory = 0;
    space.isCache = 1;
    space.endianness = 1;
    space.invariance = 2;
    space.dwarfMemSpaceId = 3;
    space.canonicalMemoryNumber = 4;
    return space;
}

WireBytes memorySpaceBytes(uint32_t version, const std::string& name = "ram")
{
    WireBytes bytes;
    bytes.text(name).text("main").u32(1).u32(8);
    if (version == 0x20000)
        bytes.u32(0xFFFF);
    else
        bytes.u64(0xFFFF);
    bytes.u32(2).u32(1);
    if (version > 0x20000) {
        bytes.u64(0x10).u32(0);
        if (version <= 0x30000)
            bytes.u8(1);
        else
            bytes.u32(1);
    }
    if (version >= 0x60000)
        bytes.u8(1).u8(2);
    if (version >= 0x70000)
        bytes.u32(3).u32(4);
    return bytes;
}

VESKBptRequest_t breakpoint()
{
    VESKBptRequest_t request{};
    request.address = address();
    request.sizeOfAddressRange = 0x40;
    request.enabled = 1;
    AssignString(request.conditions, "x==1", sizeof request.conditions);
    request.useFormalCondition = true;
    request.formalCondition = VESKBptCondition_t{VESK_BPT_COND_EQUALS, 5, 6, 7, 32};
    request.type = VESK_BPT_MEMORY;
    request.regNumber = 3;
    request.temporary = 1;
    request.triggerType = VESK_BPT_TRIGGER_ON_WRITE;
    request.continueExecution = 1;
    return request;
}

WireBytes breakpointBytes(uint32_t version)
{
    WireBytes bytes;
    bytes.u32(1).u32(2);
    if (version == 0x20000)
        bytes.u32(0x55667788);
    else
        bytes.u64(0x1122334455667788ull);
    if (version < 0x60000) {
        bytes.u32(1).chars("x==1").fill(256 - 4, 0);
        if (version > 0x20000)
            bytes.u32(VESK_BPT_MEMORY).u32(3).u32(1);
        return bytes;
    }
    bytes.u64(0x40).u32(1).chars("x==1").fill(1024 - 4, 0).u8(1);
    bytes.u32(VESK_BPT_COND_EQUALS).u64(5).u32(6).u32(7);
    if (version >= 0x70000)
        bytes.u32(32);
    bytes.u32(VESK_BPT_MEMORY).u32(3).u32(1).u8(VESK_BPT_TRIGGER_ON_WRITE).u32(1);
    return bytes;
}

const char* const kSymbols[] = {"off", "on", "auto"};

VESKRegInfo_t registerInfo(VESKRegDisplay_t display, VESKRegType_t type)
{
    VESKRegInfo_t info{};
    AssignString(info.name, "mode", sizeof info.name);
    AssignString(info.description, "the mode", sizeof info.description);
    info.regNumber = 3;
    info.bitsWide = 2;
    info.details = VESKRegDetails_t{type, 4};
    info.display = display;
    info.symbols = VESKRegSymbols_t{3, kSymbols};
    AssignString(info.fpFormat, "ieee", sizeof info.fpFormat);
    info.lsbOffset = 5;
    info.dwarfIndex = -1;
    info.threadID = 6;
    info.attribute = VESK_REG_WRITE_ONLY;
    return info;
}

WireBytes registerInfoHead(VESKRegDisplay_t display)
{
    WireBytes bytes;
    bytes.text("mode").text("the mode").u32(3).u32(2).u32(0).u32(VESK_REGTYPE_Simple).u32(display);
    return bytes;
}

WireBytes registerInfoTail(WireBytes bytes)
{
    return bytes.u32(5).u32(0xFFFFFFFF).u8(0).u8(0).u32(6).u32(VESK_REG_WRITE_ONLY);
}

VESKTraceBlock_t traceBlock(uint32_t type)
{
    VESKTraceBlock_t block{};
    block.type = static_cast<VESKTraceBlockType_t>(type);
    block.address.spaceId = 1;
    block.address.addr = 2;
    block.marker.value = 3;
    return block;
}

VESKRegGroup_t registerGroup(const std::string& name)
{
    VESKRegGroup_t group{};
    group.groupID = 2;
    AssignString(group.description, "core", sizeof group.description);
    group.numRegsInGroup = 9;
    AssignString(group.name, name.c_str(), sizeof group.name);
    group.isPseudoGroup = true;
    return group;
}

VESKTargetInfo_t targetInfo(const std::string& name)
{
    return VESKTargetInfo_t(1, name.c_str(), "top.core", "1.0", "a core", "Core", 2, true, 0, "sys", 3, "the system",
                            true);
}

VESKPipeStage_t pipeStage(const std::string& name = "fetch")
{
    VESKPipeStage_t stage{};
    stage.id = 4;
    AssignString(stage.name, name.c_str(), sizeof stage.name);
    stage.stageFlags = 1;
    stage.contentInfoRegisterId = 9;
    return stage;
}

VESKExecMode_t execMode(const std::string& name = "run")
{
    VESKExecMode_t mode{};
    mode.number = 1;
    AssignString(mode.name, name.c_str(), sizeof mode.name);
    return mode;
}

const std::string name100(100, 'n');

const WireCase wireCases[] = {
    wireCase("AddrComplete_2_0", 0x20000, address(), WireBytes().u32(1).u32(2).u32(0x55667788)),
    wireCase("AddrComplete_3_0", 0x30000, address(), WireBytes().u32(1).u32(2).u64(0x1122334455667788ull)),
    wireCase("Reg_2_0", 0x20000, registerValue(), registerValueBytes(0x20000)),
    wireCase("Reg_3_0", 0x30000, registerValue(), registerValueBytes(0x30000)),
    wireCase("Reg_6_0", 0x60000, registerValue(), registerValueBytes(0x60000)),
    wireCase("Features_3_0", 0x30000, features(), featuresBytes(0x30000)),
    wireCase("Features_4_0", 0x40000, features(), featuresBytes(0x40000)),
    wireCase("Features_6_0", 0x60000, features(), featuresBytes(0x60000)),
    wireCase("Features_7_0", 0x70000, features(), featuresBytes(0x70000)),
    wireCase("MemSpace_2_0", 0x20000, memorySpace(), memorySpaceBytes(0x20000)),
    wireCase("MemSpace_3_0", 0x30000, memorySpace(), memorySpaceBytes(0x30000)),
    wireCase("MemSpace_3_1", 0x30001, memorySpace(), memorySpaceBytes(0x30001)),
    wireCase("MemSpace_7_0", 0x70000, memorySpace(), memorySpaceBytes(0x70000)),
    wireCase("Bpt_2_0", 0x20000, breakpoint(), breakpointBytes(0x20000)),
    wireCase("Bpt_3_0", 0x30000, breakpoint(), breakpointBytes(0x30000)),
    wireCase("Bpt_6_0", 0x60000, breakpoint(), breakpointBytes(0x60000)),
    wireCase("Bpt_7_0", 0x70000, breakpoint(), breakpointBytes(0x70000)),
    wireCase("RegInfoSymbols_6_0", 0x60000, registerInfo(VESK_REGTYPE_SYMBOL, VESK_REGTYPE_Simple),
             registerInfoTail(registerInfoHead(VESK_REGTYPE_SYMBOL).u32(3).text("off").text("on").text("auto"))),
    wireCase("RegInfoInt_6_0", 0x60000, registerInfo(VESK_REGTYPE_INT, VESK_REGTYPE_Simple),
             registerInfoTail(registerInfoHead(VESK_REGTYPE_INT))),
    wireCase("RegInfoFloat_6_0", 0x60000, registerInfo(VESK_REGTYPE_FLOAT, VESK_REGTYPE_Simple),
             registerInfoTail(registerInfoHead(VESK_REGTYPE_FLOAT).text("ieee"))),
    wireCase("RegInfoCompound_2_0", 0x20000, registerInfo(VESK_REGTYPE_SYMBOL, VESK_REGTYPE_Compound),
             WireBytes().text("mode").text("the mode").u32(3).u32(2).u32(0).u32(VESK_REGTYPE_Compound).u32(4)),
    wireCase("TraceBlockKind0_2_0", 0x20000, traceBlock(0), WireBytes().u32(0).u32(1).u32(2)),
    wireCase("TraceBlockKind0_3_0", 0x30000, traceBlock(0), WireBytes().u32(0).u32(1).u64(2)),
    wireCase("TraceBlockKind1", 0x30000, traceBlock(1), WireBytes().u32(1).u32(3)),
    wireCase("TraceBlockKind2", 0x30000, traceBlock(2), WireBytes().u32(2)),
    wireCase("RegGroupFullName_3_0", 0x30000, registerGroup(std::string(64, 'g')),
             WireBytes().u32(2).text("core").u32(9).chars(std::string(64, 'g')).u8(1)),
    wireCase("RegGroupShortName_3_0", 0x30000, registerGroup("gp"), WireBytes().u32(2).text("core").u32(9).text("gp").u8(1)),
    wireCase("RegGroup_2_0", 0x20000, registerGroup("gp"), WireBytes().u32(2).text("core").u32(9)),
    wireCase("TargetInfoLongName_6_0", 0x60000, targetInfo(name100),
             WireBytes().u32(1).text(std::string(63, 'n')).text("top.core").text("1.0").text("a core").text("Core")
                 .u32(2).u8(1).u32(0).text("sys").u32(3).text("the system")),
    wireCase("TargetInfoLongName_7_0", 0x70000, targetInfo(name100),
             WireBytes().u32(1).text(name100).text("top.core").text("1.0").text("a core").text("Core").u32(2).u8(1)
                 .u32(0).text("sys").u32(3).text("the system").u8(1)),
    wireCase("PipeStage_3_0", 0x30000, pipeStage(), WireBytes().text("fetch").u32(1)),
    wireCase("PipeStage_6_0", 0x60000, pipeStage(), WireBytes().u32(4).text("fetch").u32(1).u32(9)),
    wireCase("ExecMode_2_0", 0x20000, execMode(), WireBytes().u32(1).text("run")),
    // Texts a decoder reads at most 64 bytes of go out cut to 63 characters.
    wireCase("PipeStageLongName_3_0", 0x30000, pipeStage(name100), WireBytes().text(std::string(63, 'n')).u32(1)),
    wireCase("ExecModeLongName_2_0", 0x20000, execMode(name100), WireBytes().u32(1).text(std::string(63, 'n'))),
    wireCase("FeaturesLongName_3_0", 0x30000, features(name100), featuresBytes(0x30000, std::string(63, 'n'))),
    wireCase("MemSpaceLongName_3_0", 0x30000, memorySpace(name100), memorySpaceBytes(0x30000, std::string(63, 'n'))),
    wireCase("MemSpaceLongName_7_0", 0x70000, memorySpace(name100), memorySpaceBytes(0x70000, name100)),
    wireCase("CacheInfo_2_0", 0x20000, VESKCacheInfo_t{32, 20, 4, true}, WireBytes()),
    wireCase("CacheInfo_3_0", 0x30000, VESKCacheInfo_t{32, 20, 4, true}, WireBytes().u16(32).u16(20).u16(4).u8(1)),
    wireCase("ParameterInfo_5_0", 0x50000, VESKParameterInfo_t(1, "p", VESK_PARAM_INT, "d", 0, 0, 9, 1, ""), WireBytes()),
    wireCase("ParameterValue_5_0", 0x50000, VESKParameterValue_t{1, VESK_PARAM_INT, 5, "s"}, WireBytes()),
    wireCase("ParameterValue_6_0", 0x60000, VESKParameterValue_t{1, VESK_PARAM_INT, -5, "s"},
             WireBytes().u32(1).u32(VESK_PARAM_INT).u64(static_cast<uint64_t>(-5)).text("s")),
    wireCase("BptCondition_5_0", 0x50000, VESKBptCondition_t{VESK_BPT_COND_EQUALS, 1, 2, 3, 4}, WireBytes()),
    wireCase("SimulationInfo_6_0", 0x60000, VESKSimulationInfo_t{1, "sim", "a simulation"}, WireBytes()),
    wireCase("SimulationInfo_7_0", 0x70000, VESKSimulationInfo_t{1, "sim", "a simulation"},
             WireBytes().u32(1).text("sim").text("a simulation")),
};

class RecordWire : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(RecordWire, EncodesTheLayoutAndDecodesItBack)
{
    const WireCase& wire = GetParam();
    const VESKCodec codec = codecAt(wire.version);
    EXPECT_EQ(hex(wire.encode(codec)), hex(wire.expected));

    std::string again;
    std::size_t consumed = 0;
    ASSERT_TRUE(wire.decode(codec, wire.expected.size(), again, consumed));
    EXPECT_EQ(consumed, wire.expected.size());
    EXPECT_EQ(hex(again), hex(wire.expected));
}

TEST_P(RecordWire, EveryShorterMessageIsRefused)
{
    const WireCase& wire = GetParam();
    const VESKCodec codec = codecAt(wire.version);
    for (std::size_t length = 0; length < wire.expected.size(); ++length) {
        std::string again;
        std::size_t consumed = 0;
        EXPECT_FALSE(wire.decode(codec, length, again, consumed)) << "with " << length << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordWire, ::testing::ValuesIn(wireCases),
                         [](const ::testing::TestParamInfo<WireCase>& info) { return info.param.name; });

TEST(RecordWire, FloatFormatIsSentFromThreeButReadOnlyFromSix)
{
    const VESKCodec codec = codecAt(0x30000);
    const std::string bytes = registerInfoHead(VESK_REGTYPE_FLOAT).text("ieee").str();
    EXPECT_EQ(hex(encoded([&](char* pos) { return codec.encode(pos, registerInfo(VESK_REGTYPE_FLOAT, VESK_REGTYPE_Simple)); })),
              hex(bytes));
    const Message message(bytes, bytes.size());
    VESKRegInfo_t decoded{};
    EXPECT_EQ(codec.decode(message.begin, message.end, &decoded), message.end - 5);
    EXPECT_STREQ(decoded.fpFormat, "");
}

TEST(RecordWire, ASymbolCountBeyondTheMessageIsRefusedBeforeAllocating)
{
    const VESKCodec codec = codecAt(0x30000);
    const std::string bytes = WireBytes().u32(0xFFFFFFFF).text("a").str();
    const Message message(bytes, bytes.size());
    VESKRegSymbols_t symbols{7, kSymbols};
    EXPECT_EQ(codec.decode(message.begin, message.end, &symbols), nullptr);
    EXPECT_EQ(symbols.numSymbols, 7u);
    EXPECT_EQ(symbols.Symbols, kSymbols);
}

TEST(RecordWire, ALimitedTextFromALargerLimitKeepsItsCharactersTerminated)
{
    // A 2.0 client reading a name that a 7.0 peer sent with the larger limit: no
    // terminator within 64 bytes, so the 65th byte stands for it.
    const VESKCodec codec = codecAt(0x20000);
    const std::string bytes = WireBytes().u32(1).chars(std::string(64, 'r')).u8('x').u32(0).str();
    const Message message(bytes, bytes.size());
    VESKResetLevel_t level{};
    std::memset(level.name, 'z', sizeof level.name);
    EXPECT_EQ(codec.decode(message.begin, message.end, &level), message.begin + 69);
    EXPECT_EQ(std::string(level.name), std::string(64, 'r'));
}

// Scalars and texts.

TEST(CodecValues, LongFieldsTakeFourBytesOnlyForTwoZero)
{
    for (uint32_t version : {0x20000u, 0x20001u, 0x30000u, 0x70000u}) {
        const VESKCodec codec = codecAt(version);
        const std::size_t expected = version == 0x20000 ? 4 : 8;
        EXPECT_EQ(encoded([&](char* pos) { return codec.encode(pos, 5ul); }).size(), expected) << std::hex << version;
        EXPECT_EQ(encoded([&](char* pos) { return codec.encode(pos, -5l); }).size(), expected) << std::hex << version;
        EXPECT_EQ(encoded([&](char* pos) { return codec.encode64(pos, 5ul); }).size(), 8u) << std::hex << version;
    }
}

TEST(CodecValues, FourOnesWidenBySignednessForTwoZero)
{
    const VESKCodec codec = codecAt(0x20000);
    const std::string bytes = WireBytes().u32(0xFFFFFFFF).str();
    const Message message(bytes, bytes.size());
    unsigned long unsignedValue = 0;
    long signedValue = 0;
    EXPECT_EQ(codec.decode(message.begin, message.end, &unsignedValue), message.end);
    EXPECT_EQ(codec.decode(message.begin, message.end, &signedValue), message.end);
    EXPECT_EQ(unsignedValue, 4294967295ul);
    EXPECT_EQ(signedValue, -1);
}

TEST(CodecValues, AShortScalarLeavesItsDestinationAndEndsTheChain)
{
    const VESKCodec codec = codecAt(0x70000);
    const std::string bytes = WireBytes().u32(9).u8(1).str();
    const Message message(bytes, bytes.size());
    uint32_t first = 0, second = 77, third = 88;
    const char* pos = codec.decode(message.begin, message.end, &first);
    pos = codec.decode(pos, message.end, &second);
    pos = codec.decode(pos, message.end, &third);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(first, 9u);
    EXPECT_EQ(second, 77u);
    EXPECT_EQ(third, 88u);
}

TEST(CodecValues, StringLimitFollowsTheVersion)
{
    VESKCodec codec;
    EXPECT_EQ(codec.getStringLimit(), 64);
    codec.setClientVersion(0x6ffff);
    EXPECT_EQ(codec.getStringLimit(), 64);
    codec.setClientVersion(0x70000);
    EXPECT_EQ(codec.getStringLimit(), 1024);
}

TEST(CodecValues, TextCodings)
{
    const VESKCodec codec;
    const std::string seventy(70, 'a');
    EXPECT_EQ(encoded([&](char* pos) { return codec.encode_string(pos, seventy.c_str(), 64); }),
              WireBytes().text(std::string(63, 'a')).str());
    EXPECT_EQ(encoded([&](char* pos) { return codec.encode_string(pos, "abc", 1); }), std::string(1, '\0'));
    EXPECT_EQ(encoded([&](char* pos) { return codec.encode_string(pos, std::string()); }), WireBytes().u32(1).u8(0).str());
    EXPECT_EQ(encoded([&](char* pos) { return codec.encode_string(pos, std::string("hi")); }),
              WireBytes().u32(3).text("hi").str());
    EXPECT_EQ(encoded([&](char* pos) { return codec.encode(pos, static_cast<const char*>(nullptr)); }),
              std::string(1, '\0'));
    const unsigned char raw[4] = {1, 2, 3, 4};
    EXPECT_EQ(encoded([&](char* pos) { return codec.encode_block(pos, raw, 0); }), "");
    EXPECT_EQ(encoded([&](char* pos) { return codec.encode(pos, raw, -5); }), "");
}

TEST(CodecValues, TextDecodersStayInsideTheirDestination)
{
    const VESKCodec codec;
    {
        const Message message("x", 1);
        char dest[1] = {'q'};
        EXPECT_EQ(codec.decode_string(message.begin, message.end, dest, 0), message.end);
        EXPECT_EQ(dest[0], 'q');
    }
    {
        // Counted text: the characters before the first zero among the counted bytes.
        const std::string bytes = WireBytes().u32(4).chars("ab").u8(0).u8('c').str();
        const Message message(bytes, bytes.size());
        std::string text = "old";
        EXPECT_EQ(codec.decode_string(message.begin, message.end, text), message.end);
        EXPECT_EQ(text, "ab");
        const Message shortMessage(bytes, bytes.size() - 1);
        EXPECT_EQ(codec.decode_string(shortMessage.begin, shortMessage.end, text), nullptr);
    }
    {
        // At most n bytes, none skipped.
        const Message message("abcdef", 6);
        char dest[4];
        EXPECT_EQ(codec.decode(message.begin, message.end, dest, 4), message.begin + 4);
        EXPECT_STREQ(dest, "abc");
    }
    {
        const std::string bytes(1200, 'w');
        const Message message(bytes, bytes.size());
        char* copy = nullptr;
        EXPECT_EQ(codec.decode(message.begin, message.end, &copy), message.begin + 1000);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(copy), std::string(999, 'w'));
        VESKCodec::crt_free(copy);
    }
    {
        const Message message("\x02", 1);
        bool flag = false;
        EXPECT_EQ(codec.decode(message.begin, message.end, &flag), message.end);
        EXPECT_TRUE(flag);
    }
}

TEST(CodecValues, EnumerationsAppearFromTheirVersion)
{
    EXPECT_EQ(encoded([&](char* pos) { return codecAt(0x50000).encode(pos, VESK_BPT_MEMORY); }).size(), 0u);
    EXPECT_EQ(encoded([&](char* pos) { return codecAt(0x60000).encode(pos, VESK_BPT_MEMORY); }).size(), 4u);
    EXPECT_EQ(encoded([&](char* pos) { return codecAt(0x60000).encode(pos, VESK_DISASSEMBLER_STATUS_ERROR); }).size(), 0u);
    EXPECT_EQ(encoded([&](char* pos) { return codecAt(0x20000).encode(pos, VESK_STATUS_BufferSize); }),
              WireBytes().u32(9).str());
}

// Call names.

TEST(CallNames, NamesByKindAndId)
{
    const VESKCodec codec;
    EXPECT_STREQ(codec.getCallName(0, 25), "DNDI_MEM_READ");
    EXPECT_STREQ(codec.getCallName(0, 0), "DNDI_XFACE_ADDREF");
    EXPECT_STREQ(codec.getCallName(0, 171), "VESKSimulationFactory_Instantiate");
    EXPECT_STREQ(codec.getCallName(0, 101), "Unknown Call");
    EXPECT_STREQ(codec.getCallName(0, 200), "Unknown Call");
    EXPECT_STREQ(codec.getCallName(1, 9), "VESK_CB_Bypass");
    EXPECT_STREQ(codec.getCallName(2, 9), "VESK_CB_Bypass");
    EXPECT_STREQ(codec.getCallName(2, 15), "VESK_CB_ProfileRegisterHazard");
    EXPECT_STREQ(codec.getCallName(1, 16), "Unknown Call");
    EXPECT_STREQ(codec.getCallName(1, 166), "Unknown Call");
    EXPECT_STREQ(codec.getCallName(3, 0), "Unknown Call Type");
}

TEST(CallNames, NamesFromAHeaderWithOrWithoutPrefix)
{
    const VESKCodec codec;
    const uint32_t prefixed[] = {3, 17, 0, 25};
    const uint32_t plain[] = {0, 25};
    const uint32_t prefixedBadKind[] = {3, 17, 4, 0};
    EXPECT_STREQ(codec.getCallName({prefixed, 4}), "DNDI_MEM_READ");
    EXPECT_STREQ(codec.getCallName({plain, 2}), "DNDI_MEM_READ");
    EXPECT_STREQ(codec.getCallName({prefixedBadKind, 4}), "Unknown Call Type");
    EXPECT_STREQ(codec.getCallName({prefixed, 3}), "Unknown Call Type");
}

}  // namespace
