// The call logger in front of a small fake target: what reaches the target, what comes
// back, and what the log file says.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include "DebugLogger/VESKCallbackLogger.h"
#include "DebugLogger/VESKDisassemblerLogger.h"
#include "DebugLogger/VESKLogger.h"
#include "Framework/Debug/SVESK.h"
#include "tests/Debug/CallLogTestSupport.h"

namespace {

using halvane_test::CallLogFileOf;
using halvane_test::ScratchDirectory;
using halvane_test::XmllintComplaints;
using VESK2Logger::VESKLogger;
using VESK2Logger::VESKLoggerException;

constexpr auto OK = vadedi::VESK_STATUS_OK;

class FakeDisassembler : public vadedi::VESKDisassembler
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    vadedi::VESKDisassemblerType GetType() const override { return vadedi::VESK_DISASSEMBLER_TYPE_STANDARD; }
    uint32_t GetModeCount() const override { return 2; }
    vadedi::VESKDisassemblerStatus GetModeNames(vadedi::VESKDisassemblerCB* callback) override
    {
        callback->ReceiveModeName(0, "A32");
        callback->ReceiveModeName(1, "Stubel");
        return vadedi::VESK_DISASSEMBLER_STATUS_OK;
    }
    uint32_t GetCurrentMode() override { return 0; }
    vadedi::VESKDisassemblerStatus GetSourceReferenceForAddress(vadedi::VESKDisassemblerCB*,
                                                                const vadedi::VESKAddr_t&) override
    {
        return vadedi::VESK_DISASSEMBLER_STATUS_OK;
    }
    vadedi::VESKDisassemblerStatus GetAddressForSourceReference(const char*, uint32_t, vadedi::VESKAddr_t&) override
    {
        return vadedi::VESK_DISASSEMBLER_STATUS_OK;
    }
    vadedi::VESKDisassemblerStatus GetDisassembly(vadedi::VESKDisassemblerCB* callback,
                                                  const vadedi::VESKAddr_t& address, vadedi::VESKAddr_t& nextAddr,
                                                  uint32_t, uint32_t desiredCount) override
    {
        for (uint32_t i = 0; i < desiredCount; ++i)
            callback->ReceiveDisassembly(address, "e1a00000", "nop");
        nextAddr = address;
        return vadedi::VESK_DISASSEMBLER_STATUS_OK;
    }
    vadedi::VESKDisassemblerStatus GetInstructionType(const vadedi::VESKAddr_t&,
                                                      vadedi::VESKDisassemblerInstructionType&) override
    {
        return vadedi::VESK_DISASSEMBLER_STATUS_OK;
    }
};

// Answers the calls the tests make; everything else is not supported.
class FakeTarget : public fab::VESKAllUnsupported
{
public:
    Status VESKGetParameters(uint32_t, uint32_t desired, uint32_t* actual, vadedi::VESKParameterInfo_t* params) override
    {
        *actual = parametersReported;
        for (uint32_t i = 0; i < desired && i < parametersReported; ++i)
            std::snprintf(params[i].name, sizeof params[i].name, "p%u", i);
        return OK;
    }
    Status VESKRegGetMap(uint32_t, uint32_t, uint32_t desired, uint32_t* actual, vadedi::VESKRegInfo_t* regs) override
    {
        *actual = desired ? 1 : 0;
        if (desired) {
            std::strcpy(regs[0].name, "R7");
            regs[0].regNumber = 7;
        }
        return OK;
    }
    Status VESKRegRead(uint32_t count, vadedi::VESKReg_t*, uint32_t* done, uint8_t) override
    {
        *done = count;
        return OK;
    }
    Status VESKMemRead(vadedi::VESKAddrComplete_t, uint32_t units, uint32_t unitSize, uint8_t* data, uint32_t* done,
                       uint8_t) override
    {
        for (uint32_t i = 0; i < units * unitSize; ++i)
            data[i] = static_cast<uint8_t>(0xa0 + i);
        *done = units;
        return OK;
    }
    Status VESKCacheRead(vadedi::VESKAddr_t, uint32_t lines, uint8_t*, uint8_t*, bool*, bool*, uint32_t* done,
                         bool) override
    {
        *done = lines;
        return OK;
    }
    Status VESKExecSingleStep(uint32_t, int8_t, int8_t) override { return OK; }
    Status VESKExecContinue() override
    {
        if (duringContinue)
            duringContinue();
        return OK;
    }
    Status VESKXfaceAddCallback(vadedi::VESKCallbackObj* callback, char*) override
    {
        added.push_back(callback);
        return OK;
    }
    Status VESKXfaceRemoveCallback(vadedi::VESKCallbackObj* callback) override
    {
        removed.push_back(callback);
        return OK;
    }
    vadedi::VESKDisassembler* VESKGetDisassembler() override { return &disassembler; }

    uint32_t parametersReported = 0;
    std::function<void()> duringContinue;
    std::vector<vadedi::VESKCallbackObj*> added;
    std::vector<vadedi::VESKCallbackObj*> removed;
    FakeDisassembler disassembler;
};

class CountingClient : public vadedi::VESKCallbackObj
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override { ++ticks; }
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

    int ticks = 0;
};

class CollectingDisassemblerClient : public vadedi::VESKDisassemblerCB
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t, const char* name) override { names.push_back(name); }
    void ReceiveSourceReference(const vadedi::VESKAddr_t&, const char*, uint32_t) override {}
    void ReceiveDisassembly(const vadedi::VESKAddr_t&, const char*, const char* text) override { lines.push_back(text); }

    std::vector<std::string> names;
    std::vector<std::string> lines;
};

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The body of the element with this call number (head included), as it stands in the file.
std::string Element(const std::string& log, const std::string& name, uint32_t callNo)
{
    const std::string head = "<" + name + " call_num=\"" + std::to_string(callNo) + "\"";
    const std::size_t start = log.find(head);
    if (start == std::string::npos)
        return "";
    const std::size_t end = log.find("</" + name + ">", start);
    return log.substr(start, end - start);
}

class CallLogger : public testing::Test
{
protected:
    std::string logName() const { return directory.file("VESKlog-fake"); }
    std::string fileName() const { return CallLogFileOf(logName()); }
    std::string contents() const { return halvane_test::read_file(fileName()); }
    std::unique_ptr<VESKLogger> makeLogger(const std::string& parameters = "")
    {
        return std::make_unique<VESKLogger>(&target, logName(), parameters);
    }
    std::string parameterFile(const std::string& text)
    {
        const std::string path = directory.file("params.txt");
        std::ofstream(path) << text;
        return path;
    }

    ScratchDirectory directory;
    FakeTarget target;
};

TEST_F(CallLogger, NullTargetThrowsAndWritesNoFile)
{
    try {
        VESKLogger logger(nullptr, logName(), "");
        FAIL() << "no exception";
    } catch (const VESKLoggerException& error) {
        EXPECT_STREQ(error.what(), "Uninitialised VESK object");
    }
    EXPECT_FALSE(std::ifstream(fileName()).good());
}

// Eight calls of VESKExecStop; the cases say which of them carry their "return".
TEST_F(CallLogger, ParameterFileSetsTheRangeAndSilencesIdentifiers)
{
    struct Case
    {
        const char* file;
        std::vector<uint32_t> full;
        const char* out;
    };
    const std::string invalid = " does not represent a valid method identifier, unable to process the line.\n";
    const Case cases[] = {
        {"fromCallNo=10\ntoCallNo=10\n", {1, 2, 3, 4, 5, 6, 7, 8}, ""},
        {"fromCallNo=5\ntoCallNo=7\n", {5, 6, 7}, ""},
        {"# comment\nfromCallNo= 6", {6, 7, 8}, ""},
        {"xx fromCallNo=5 toCallNo=9\n", {5, 6, 7, 8}, ""},
        {"VESKExecStop\n", {}, ""},
        {"VESKExecStop \n", {1, 2, 3, 4, 5, 6, 7, 8}, "VESKExecStop "},
        {" VESKExecStop\n\n#VESKExecStop\n", {1, 2, 3, 4, 5, 6, 7, 8}, ""},
        {"\tVESKExecStop\n", {1, 2, 3, 4, 5, 6, 7, 8}, "\tVESKExecStop"},
        {"VESKXfaceGetFeatures\n", {1, 2, 3, 4, 5, 6, 7, 8}, "VESKXfaceGetFeatures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStdout();
        auto logger = makeLogger(parameterFile(c.file));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out[0] ? c.out + invalid : "");
        for (int i = 0; i < 8; ++i)
            logger->VESKExecStop();
        const std::string log = contents();
        for (uint32_t n = 1; n <= 8; ++n) {
            const bool full = std::find(c.full.begin(), c.full.end(), n) != c.full.end();
            EXPECT_EQ(Element(log, "VESKExecStop", n).find("<return>") != std::string::npos, full) << n;
        }
    }
}

TEST_F(CallLogger, ParameterFileBoundsAndMissingFile)
{
    {
        auto logger = makeLogger(parameterFile("fromCallNo=-1\n"));
        EXPECT_FALSE(logger->IsInRange(4294967294u));
        EXPECT_TRUE(logger->IsInRange(4294967295u));
    }
    testing::internal::CaptureStderr();
    auto logger = makeLogger(directory.file("absent.txt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to open parameter file \"" + directory.file("absent.txt") + "\"\n");
    EXPECT_TRUE(logger->IsInRange(1));
}

TEST_F(CallLogger, ParameterListsAreCutToTheSmallerCount)
{
    struct Case
    {
        uint32_t reported;
        const char* element;
        std::size_t records;
    };
    for (const Case& c : {Case{3, "<params_actualNumber_>", 3}, Case{12, "<params_desiredNumber_>", 10}}) {
        auto logger = makeLogger();
        target.parametersReported = c.reported;
        uint32_t actual = 0;
        vadedi::VESKParameterInfo_t params[10] = {};
        EXPECT_EQ(logger->VESKGetParameters(0, 10, &actual, params), OK);
        EXPECT_EQ(actual, c.reported);
        logger.reset();
        const std::string log = contents();
        EXPECT_EQ(Count(log, c.element), 1u) << log;
        EXPECT_EQ(Count(log, "<isRunTime>"), c.records) << log;
        EXPECT_EQ(XmllintComplaints(fileName()), "");
    }
}

TEST_F(CallLogger, ValuesWrittenAsTheirCallsDefine)
{
    auto logger = makeLogger();
    logger->SetWriteInParams(true);
    EXPECT_EQ(logger->VESKExecSingleStep(10, -1, 0), OK);

    logger->SetRegisterAPILog(false);
    uint32_t actual = 0;
    vadedi::VESKRegInfo_t info[1] = {};
    logger->VESKRegGetMap(0, 0, 1, &actual, info);
    logger->SetRegisterAPILog(true);
    vadedi::VESKReg_t reg[1] = {};
    reg[0].regNumber = 7;
    uint32_t done = 0;
    logger->VESKRegRead(1, reg, &done, 0);

    vadedi::VESKAddr_t addr{3, 0x100};
    bool dirty[2] = {};
    bool valid[2] = {};
    uint8_t data[64] = {};
    uint8_t tags[8] = {};
    logger->VESKCacheRead(addr, 2, data, tags, dirty, valid, &done, false);

    uint8_t bytes[8] = {};
    logger->VESKMemRead({0, {1, 0x2000}}, 2, 4, bytes, &done, 0);
    logger.reset();

    const std::string log = contents();
    EXPECT_EQ(Count(log, "<stepCycle>4294967295</stepCycle>"), 1u);
    EXPECT_EQ(Count(log, "<stepCycle_in_>4294967295</stepCycle_in_>"), 1u);
    EXPECT_EQ(Count(log, "<stepOver_in_>0</stepOver_in_>"), 1u);
    EXPECT_EQ(Element(log, "VESKRegGetMap", 2).find("<return>"), std::string::npos);
    EXPECT_NE(Element(log, "VESKRegRead", 3).find("<R7>"), std::string::npos) << log;
    const std::string cache = Element(log, "VESKCacheRead", 4);
    EXPECT_EQ(Count(cache, "unknown ChacheInfo"), 4u) << cache;
    // Every byte of the two four-byte units read.
    const std::string memory = Element(log, "VESKMemRead", 5);
    EXPECT_EQ(Count(memory, "<value>"), 16u) << memory;
    EXPECT_NE(memory.find("<value>0xa7</value>"), std::string::npos) << memory;
    EXPECT_EQ(XmllintComplaints(fileName()), "");
}

TEST_F(CallLogger, ObtainInterfaceAnswersForTheProxyOnlyAtRevisionZero)
{
    auto logger = makeLogger();
    EXPECT_EQ(logger->ObtainInterface("vadedi.VESK2", 0, nullptr), logger.get());
    EXPECT_EQ(logger->ObtainInterface("vadedi.VESK2", 1, nullptr), nullptr);
    EXPECT_EQ(logger->ObtainInterface("vadedi.Other", 0, nullptr), nullptr);
}

TEST_F(CallLogger, CallbackRaisedOnAnotherThreadSplitsTheRunningCall)
{
    auto logger = makeLogger();
    CountingClient client;
    char enable[vadedi::VESK_CB_COUNT] = {};
    logger->VESKXfaceAddCallback(&client, enable);
    logger->VESKXfaceAddCallback(&client, enable);
    ASSERT_EQ(target.added.size(), 2u);
    EXPECT_EQ(target.added[0], target.added[1]);
    EXPECT_NE(target.added[0], &client);

    target.duringContinue = [&] { std::thread([&] { target.added[0]->cycleTick(); }).join(); };
    EXPECT_EQ(logger->VESKExecContinue(), OK);
    EXPECT_EQ(client.ticks, 1);

    const std::string log = std::regex_replace(contents(), std::regex(R"(\d+\.\d{6} s)"), "T");
    EXPECT_NE(log.find("    </VESKExecContinue>\n"
                       "\n"
                       "<!-- Call 3 (\"VESKExecContinue\") interrupted -->\n"
                       "\n"
                       "    <VESKCallbackObj.cycleTick call_num=\"4\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("        <return_time>T</return_time>\n"
                       "    </VESKCallbackObj.cycleTick>\n"
                       "\n"
                       "<!-- Continuing call 3 (\"VESKExecContinue\") -->\n"
                       "\n"
                       "    <VESKExecContinue call_num=\"3\">\n"
                       "        <return_time>T</return_time>\n"
                       "        <return>VESK_STATUS_OK</return>\n"
                       "    </VESKExecContinue>\n"),
              std::string::npos)
        << log;

    logger->VESKXfaceRemoveCallback(&client);
    ASSERT_EQ(target.removed.size(), 1u);
    EXPECT_EQ(target.removed[0], target.added[0]);
    logger->VESKXfaceRemoveCallback(&client);
    EXPECT_EQ(target.removed.back(), nullptr);
    logger.reset();
    EXPECT_EQ(XmllintComplaints(fileName()), "");
}

TEST_F(CallLogger, DisassemblerCallsAndAnswersAreLogged)
{
    auto logger = makeLogger();
    vadedi::VESKDisassembler* disassembler = logger->VESKGetDisassembler();
    ASSERT_NE(disassembler, nullptr);
    EXPECT_NE(disassembler, &target.disassembler);
    EXPECT_EQ(logger->VESKGetDisassembler(), disassembler);

    CollectingDisassemblerClient client;
    disassembler->GetModeNames(&client);
    EXPECT_EQ(client.names, (std::vector<std::string>{"A32", "Stubel"}));

    logger->SetDisassemblerAPILog(true);
    static_cast<VESK2Logger::VESKDisassemblerLogger*>(disassembler)
        ->SetDisassmLogCall(VESKLogger::GetDisassembly, false);
    vadedi::VESKAddr_t next{};
    disassembler->GetDisassembly(&client, {0, 0x8000}, next, 0, 2);
    EXPECT_EQ(client.lines.size(), 2u);
    logger.reset();

    const std::string log = contents();
    // Calls 1 and 2 fetch the disassembler; N = 3.
    EXPECT_NE(Element(log, "VESKDisassembler.GetModeNames", 3).find("disassembler_address=\"0x"),
              std::string::npos);
    EXPECT_NE(Element(log, "VESKDisassemblerCB.ReceiveModeName", 4).find("<modename_out_>A32</modename_out_>"),
              std::string::npos);
    EXPECT_NE(Element(log, "VESKDisassemblerCB.ReceiveModeName", 5).find("Stubel"), std::string::npos);
    EXPECT_NE(log.find("<!-- Continuing call 3 (\"VESKDisassembler.GetModeNames\") -->"), std::string::npos);
    EXPECT_EQ(Count(log, "<VESKDisassembler.GetDisassembly"), 0u);
    EXPECT_EQ(Count(log, "<VESKDisassemblerCB.ReceiveDisassembly"), 2u);
    EXPECT_EQ(Count(log, "Call 6"), 0u) << log;
    EXPECT_EQ(Element(log, "VESKGetDisassembler", 1).find("disassembler_address"), std::string::npos);
    EXPECT_EQ(XmllintComplaints(fileName()), "");
}

}  // namespace
