#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "tests/Debug/DebugTargetTestSupport.h"

namespace {

using namespace debug_test;
using vadedi::VESKReturn_t;

constexpr uint32_t Multiples1[32] = {1};

struct Target : fab::VESKBase
{
    using fab::VESKBase::VESKBase;
    using fab::VESKBase::breakpointCounter;
    using fab::VESKBase::features;
};

// A component behind a target's component-side port: a property, an instruction counter,
// applications.
struct Component
{
    explicit Component(fab::VESKBase& target)
    {
        fab::VESKProtocol& port = target.getVESKPort();
        port.GetProperty.addBinding(fastdelegate::MakeDelegate(this, &Component::property).GetMemento());
        port.LoadApplicationFile.addBinding(fastdelegate::MakeDelegate(this, &Component::load).GetMemento());
        port.GetApplicationsAndCommandLineParams.addBinding(
            fastdelegate::MakeDelegate(this, &Component::applications).GetMemento());
    }
    VESKReturn_t property(const std::string& name, std::string& value)
    {
        value = name + "-value";
        return vadedi::VESK_STATUS_OK;
    }
    void load(const std::string& file) { loaded.push_back(file); }
    void applications(std::map<std::string, std::string>& out) { out = {{"b.axf", "-v"}, {"a.axf", "--fast"}}; }
    std::vector<std::string> loaded;
};

struct ControlTarget : ::testing::Test
{
    ControlTarget()
    {
        target.AddMemorySpace("mem", "mem", 0, 8, 0xFF, 0, 1, 0, 0, 0);
        target.AddMemoryBlock(0, "mem", "mem", 0xFFFF, 0, 0x100, 0, vadedi::VESK_MEM_ReadWrite, Multiples1, nullptr, 0,
                              0);
        for (uint32_t id : {3u, 16u}) {
            fab::VESKBase::RegInfo reg = registerInfo(id == 3 ? "R3" : "R16", "Core", id, 32);
            reg.dwarfIndex = static_cast<int32_t>(100 + id);
            reg.variable = id == 3 ? &r3 : &r16;
            target.AddRegister(reg, fab::VESKBase::RegInfoInstanceSpecific{});
        }
    }

    std::string bypass(const std::string& command, uint32_t length, uint32_t responseSize, VESKReturn_t& status)
    {
        std::string response(responseSize, 'x');
        status = target.VESKXfaceBypass(length, command.c_str(), responseSize, &response[0]);
        return response;
    }

    std::string lastError()
    {
        char text[1024];
        uint32_t length = 0;
        target.VESKXfaceGetError(sizeof text, &length, text);
        return text;
    }

    vadedi::VESKBptRequest_t request(vadedi::VESKBptType_t type, uint64_t address = 0)
    {
        vadedi::VESKBptRequest_t bpt{};
        bpt.type = type;
        bpt.address.location = {0, address};
        bpt.enabled = 1;
        return bpt;
    }

    uint32_t r3 = 0, r16 = 0;
    TestEngine engine;
    Target target{"top.core", &engine};
    Component component{target};
};

TEST_F(ControlTarget, BypassCommands)
{
    struct Case
    {
        const char* command;
        int lengthDelta;  // added to the command's length
        uint32_t responseSize;
        VESKReturn_t status;
        std::string reply;  // the response's first bytes
    };
    const Case cases[] = {
        {"GetProperty:component_name", 0, 4, vadedi::VESK_STATUS_BufferSize, std::string("com\0", 4)},
        {"GetProperty:x", 1, 16, vadedi::VESK_STATUS_OK, std::string("x-value\0", 8)},
        {"getSystemProperty:k", 1, 16, vadedi::VESK_STATUS_OK, std::string("value of k\0", 11)},
        {"LoadApp:", 0, 4, vadedi::VESK_STATUS_UnknownCommand, "xxxx"},
        {"LoadApp:/some/file", -10, 4, vadedi::VESK_STATUS_IllegalArgument, "xxxx"},
        {"GetProfiledRegs", 1, 11, vadedi::VESK_STATUS_BufferSize, "xxxx"},
        {"GetProfiledRegs", 1, 12, vadedi::VESK_STATUS_OK, std::string(4, '\0')},
        {"GetDWARFIndexForRegNumber:0x10", 1, 5, vadedi::VESK_STATUS_OK, std::string("\x74\0\0\0\0", 5)},
        {"GetDWARFIndexForRegNumber:7", 1, 5, vadedi::VESK_STATUS_ArgNotSupported, "xxxx"},
        {"Unknown", 1, 4, vadedi::VESK_STATUS_UnknownCommand, "xxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        VESKReturn_t status;
        const std::string reply =
            bypass(c.command, static_cast<uint32_t>(std::strlen(c.command) + c.lengthDelta), c.responseSize, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply);
    }
}

TEST_F(ControlTarget, LoadingNeedsAnExistingRegularFile)
{
    char path[] = "/tmp/veskLoadXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string command = std::string("LoadApp:") + path;
    VESKReturn_t status;
    bypass(command, static_cast<uint32_t>(command.size() + 1), 4, status);
    EXPECT_EQ(status, vadedi::VESK_STATUS_OK);
    EXPECT_EQ(component.loaded, std::vector<std::string>{path});
    std::remove(path);

    for (const char* bad : {static_cast<const char*>(path), "/tmp"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(target.VESKExecLoadApplication(bad, true, false, nullptr), vadedi::VESK_STATUS_GeneralError);
        EXPECT_NE(lastError().find(bad), std::string::npos);
    }
    EXPECT_EQ(component.loaded.size(), 1u);
    EXPECT_EQ(target.VESKExecLoadApplication("/tmp", true, false, "-x"), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(target.VESKExecLoadApplication("/tmp", false, false, nullptr), vadedi::VESK_STATUS_ArgNotSupported);
    fab::VESKBase bare("bare", nullptr);
    EXPECT_EQ(bare.VESKExecLoadApplication("/tmp", true, false, nullptr), vadedi::VESK_STATUS_CmdNotSupported);
}

TEST_F(ControlTarget, LoadedApplicationsInNameOrder)
{
    char name[32], parameters[32];
    uint32_t count = 0;
    ASSERT_EQ(target.VESKExecGetLoadedApplications(0, 1, &count, name, sizeof name, parameters, sizeof parameters),
              vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(name, "a.axf");
    EXPECT_STREQ(parameters, "--fast");
    ASSERT_EQ(target.VESKExecGetLoadedApplications(1, 1, &count, name, sizeof name, parameters, sizeof parameters),
              vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(name, "b.axf");
    EXPECT_EQ(target.VESKExecGetLoadedApplications(0, 1, &count, name, 0, parameters, sizeof parameters),
              vadedi::VESK_STATUS_IllegalArgument);
}

TEST_F(ControlTarget, CallbackRegistrationAndFanOut)
{
    RecordingCallback first, second;
    char all[vadedi::VESK_CB_COUNT];
    std::memset(all, 1, sizeof all);
    char onlyString[vadedi::VESK_CB_COUNT] = {};
    onlyString[vadedi::VESK_CB_String] = 1;
    ASSERT_EQ(target.VESKXfaceAddCallback(&first, onlyString), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(target.VESKXfaceAddCallback(&first, onlyString), vadedi::VESK_STATUS_OK);
    fab::VESKBase::CallbackObj& fanOut = target.getCallbackObj();

    uint32_t actual = 0;
    fanOut.appliOutput(3, 5, &actual, "hello");
    EXPECT_TRUE(first.events.empty());
    fanOut.appliOutput(1, 3, &actual, "hello");
    EXPECT_EQ(first.events, std::vector<std::string>{"doString hel"});
    EXPECT_EQ(actual, 3u);

    EXPECT_EQ(fanOut.lookupSymbol(1, "s", 0, nullptr), 1u) << "nobody enabled it";
    ASSERT_EQ(target.VESKXfaceAddCallback(&second, all), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(target.VESKXfaceAddCallback(&first, all), vadedi::VESK_STATUS_OK);
    first.events.clear();
    EXPECT_EQ(fanOut.lookupSymbol(1, "s", 0, nullptr), 0u);
    EXPECT_EQ(first.events, std::vector<std::string>{"lookupSymbol s"}) << "re-adding keeps the position";
    EXPECT_TRUE(second.events.empty()) << "the first registration answered 0";

    second.events.clear();
    engine.veskExec.callbackReset(0);
    EXPECT_EQ(second.events, std::vector<std::string>{"modeChange 5 0"});

    EXPECT_EQ(target.VESKXfaceRemoveCallback(nullptr), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(fanOut.removeCallback(nullptr), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKXfaceRemoveCallback(&first), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(target.VESKXfaceRemoveCallback(&first), vadedi::VESK_STATUS_IllegalArgument);
}

TEST_F(ControlTarget, BreakpointIdsCountUpSkipUsedOnesAndWrap)
{
    target.features.handledBreakpoints = vadedi::VESK_TARGET_FEATURE_BPT_PROGRAM;
    uint32_t id = 0;
    auto set = [&] {
        vadedi::VESKBptRequest_t bpt = request(vadedi::VESK_BPT_PROGRAM, 0x10);
        EXPECT_EQ(target.VESKBptSet(&bpt, &id), vadedi::VESK_STATUS_OK);
        EXPECT_TRUE(bpt.useFormalCondition) << "the caller's request is completed";
        return id;
    };
    EXPECT_EQ(set(), 1u);
    EXPECT_EQ(set(), 2u);
    EXPECT_EQ(target.VESKBptClear(1), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(set(), 3u);
    target.breakpointCounter = 0xFFFFFFFE;
    EXPECT_EQ(set(), 1u);
    target.breakpointCounter = 0xFFFFFFFF;
    EXPECT_EQ(set(), 4u) << "1 to 3 are in use";

    vadedi::VESKBptDescription_t list[10];
    uint32_t count = 0;
    ASSERT_EQ(target.VESKBptGetList(1, 10, &count, list), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(list[0].bptNumber, 3u);
    ASSERT_EQ(target.VESKBptGetList(0, 0, &count, list), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(target.VESKBptClear(0xFFFFFFFF), vadedi::VESK_STATUS_GeneralError) << "none is temporary";
    EXPECT_EQ(target.VESKBptConfigure(77, vadedi::VESK_BPT_Disable), vadedi::VESK_STATUS_GeneralError);
    EXPECT_EQ(lastError(), "Error in VESK: VESKBptConfigure(): No breakpoint with id=77 found.");
}

TEST_F(ControlTarget, BreakpointRequestsAreChecked)
{
    target.features.handledBreakpoints = 0x1F;  // all but exceptions
    struct Case
    {
        const char* what;
        vadedi::VESKBptType_t type;
        uint8_t trigger;
        vadedi::VESKBptConditionOperator_t op;
        uint64_t address;
        uint64_t range;
        VESKReturn_t status;
    };
    const Case cases[] = {
        {"memory trigger 8", vadedi::VESK_BPT_MEMORY, 8, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0, 0,
         vadedi::VESK_STATUS_IllegalArgument},
        {"memory trigger 0", vadedi::VESK_BPT_MEMORY, 0, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0, 0,
         vadedi::VESK_STATUS_IllegalArgument},
        {"memory read trigger, not allowed", vadedi::VESK_BPT_MEMORY, 1, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0, 0,
         vadedi::VESK_STATUS_ArgNotSupported},
        {"memory modify trigger", vadedi::VESK_BPT_MEMORY, 4, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0, 0,
         vadedi::VESK_STATUS_OK},
        {"program, trigger unchecked", vadedi::VESK_BPT_PROGRAM, 0, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0, 0,
         vadedi::VESK_STATUS_OK},
        {"unsigned operator", vadedi::VESK_BPT_PROGRAM, 0, vadedi::VESK_BPT_COND_LESS_THAN_UNSIGNED, 0, 0,
         vadedi::VESK_STATUS_ArgNotSupported},
        {"exception", vadedi::VESK_BPT_EXCEPTION, 0, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0, 0,
         vadedi::VESK_STATUS_ArgNotSupported},
        {"type 6", static_cast<vadedi::VESKBptType_t>(6), 0, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0, 0,
         vadedi::VESK_STATUS_IllegalArgument},
        {"range past the block", vadedi::VESK_BPT_PROGRAM_RANGE, 0, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0xF0, 0x20,
         vadedi::VESK_STATUS_GeneralError},
        {"address outside blocks", vadedi::VESK_BPT_PROGRAM, 0, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0x100, 0,
         vadedi::VESK_STATUS_GeneralError},
        {"register write trigger, not allowed", vadedi::VESK_BPT_REGISTER, 2, vadedi::VESK_BPT_COND_UNCONDITIONAL, 0,
         0, vadedi::VESK_STATUS_ArgNotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vadedi::VESKBptRequest_t bpt = request(c.type, c.address);
        bpt.triggerType = c.trigger;
        bpt.sizeOfAddressRange = c.range;
        bpt.useFormalCondition = true;
        bpt.formalCondition.conditionOperator = c.op;
        uint32_t id = 99;
        EXPECT_EQ(target.VESKBptSet(&bpt, &id), c.status);
        EXPECT_EQ(id != 0, c.status == vadedi::VESK_STATUS_OK);
    }
    vadedi::VESKBptRequest_t freeForm = request(vadedi::VESK_BPT_PROGRAM);
    std::strcpy(freeForm.conditions, "r0 == 1");
    uint32_t id = 0;
    EXPECT_EQ(target.VESKBptSet(&freeForm, &id), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(target.VESKBptSet(nullptr, &id), vadedi::VESK_STATUS_IllegalArgument);
}

TEST_F(ControlTarget, ModesResetAndContinue)
{
    vadedi::VESKExecMode_t modes[8];
    uint32_t count = 0;
    ASSERT_EQ(target.VESKExecGetModes(4, 8, &count, modes), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(modes[1].name, "ResetDone");
    EXPECT_EQ(target.VESKExecSetMode(2), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(target.VESKExecReset(1), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(target.VESKExecReset(0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(target.VESKExecSetMode(1), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(engine.runs, 1);
    engine.running = true;
    EXPECT_EQ(target.VESKExecContinue(), vadedi::VESK_STATUS_TargetBusy);
    EXPECT_EQ(engine.runs, 1);
    EXPECT_EQ(target.VESKExecSetMode(0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(engine.stopRequests, 1);
    uint64_t cycles = 0;
    EXPECT_EQ(target.VESKGetCycleCount(cycles, false), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.VESKGetPC(), 0u) << "no program-counter register";
}

TEST_F(ControlTarget, SingleStepIsAcceptedAgainOnceTheStepEnded)
{
    EXPECT_EQ(target.VESKExecSingleStep(2, 0, 0), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(target.VESKExecSingleStep(1, 0, 1), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(target.VESKExecSingleStep(1, 1, 0), vadedi::VESK_STATUS_CmdNotSupported);

    RecordingCallback debugger;
    debugger.registerWith(target);
    ASSERT_EQ(target.VESKExecSingleStep(1, 0, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(engine.runs, 1);
    const uint32_t stepId = target.getInternalStepBreakpointId();
    ASSERT_NE(target.FindBreakpoint(stepId), nullptr);
    EXPECT_EQ(target.VESKExecSingleStep(1, 0, 0), vadedi::VESK_STATUS_TargetBusy);
    target.SignalBreakpoint(stepId);
    EXPECT_EQ(target.FindBreakpoint(stepId), nullptr);
    EXPECT_EQ(target.VESKExecSingleStep(1, 0, 0), vadedi::VESK_STATUS_OK);
    engine.veskExec.callbackModeChangeStop();
    EXPECT_EQ(target.VESKExecSingleStep(1, 0, 0), vadedi::VESK_STATUS_OK);
    for (const std::string& event : debugger.events)
        EXPECT_EQ(event.find("modeChange 2"), std::string::npos) << "a step is no breakpoint hit";

    engine.runAnswer = vadedi::VESK_STATUS_TargetBusy;
    engine.veskExec.callbackModeChangeStop();
    EXPECT_EQ(target.VESKExecSingleStep(1, 0, 0), vadedi::VESK_STATUS_TargetBusy);
    EXPECT_EQ(target.GetNumberOfBreakpoints(), 0u) << "a failed run removes the step breakpoint";
}

}  // namespace
