// A debug target's construction: its features and interfaces, the last-error text, and
// the register table with its groups, bit fields, compound registers and the registers
// imported from sub-component targets.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "DebugTargetTestSupport.h"
#include "Framework/Components/Core/ParameterDescription.h"

namespace {

using debug_test::RecordingCallback;
using debug_test::registerInfo;
using debug_test::registerRecord;
using debug_test::lowWord;
using fab::VESKBase;
using vadedi::VESKReturn_t;

std::vector<vadedi::VESKRegGroup_t> groupsOf(vadedi::VESK& target, uint32_t start = 0, uint32_t desired = 16)
{
    std::vector<vadedi::VESKRegGroup_t> groups(desired);
    uint32_t count = 99;
    EXPECT_EQ(target.VESKRegGetGroups(start, desired, &count, groups.data()), vadedi::VESK_STATUS_OK);
    groups.resize(std::min(count, desired));
    return groups;
}

std::vector<vadedi::VESKRegInfo_t> mapOf(vadedi::VESK& target, uint32_t group, uint32_t start = 0,
                                         uint32_t desired = 16)
{
    std::vector<vadedi::VESKRegInfo_t> registers(desired);
    uint32_t count = 99;
    EXPECT_EQ(target.VESKRegGetMap(group, start, desired, &count, registers.data()), vadedi::VESK_STATUS_OK);
    registers.resize(std::min(count, desired));
    return registers;
}

// Each register of the list of all groups, read by itself, is the one the whole list
// holds at its index; past the end there is none.
void expectAllGroupsReadOneByOneAsAtOnce(vadedi::VESK& target)
{
    const std::vector<vadedi::VESKRegInfo_t> all = mapOf(target, 0xFFFFFFFF);
    for (uint32_t index = 0; index < all.size(); ++index) {
        const std::vector<vadedi::VESKRegInfo_t> one = mapOf(target, 0xFFFFFFFF, index, 1);
        ASSERT_EQ(one.size(), 1u) << index;
        EXPECT_EQ(one[0].regNumber, all[index].regNumber) << index;
    }
    EXPECT_TRUE(mapOf(target, 0xFFFFFFFF, uint32_t(all.size()), 1).empty());
}

std::vector<std::string> namesOf(const std::vector<vadedi::VESKRegInfo_t>& registers)
{
    std::vector<std::string> names;
    for (const auto& reg : registers)
        names.push_back(reg.name);
    return names;
}

std::vector<uint32_t> compoundOf(vadedi::VESK& target, uint32_t reg, uint32_t index = 0)
{
    std::vector<uint32_t> members(16);
    uint32_t count = 99;
    EXPECT_EQ(target.VESKRegGetCompound(reg, index, 16, &count, members.data()), vadedi::VESK_STATUS_OK);
    members.resize(std::min<uint32_t>(count, 16));
    return members;
}

vadedi::VESKTargetFeatures_t featuresOf(vadedi::VESK& target)
{
    vadedi::VESKTargetFeatures_t features;
    EXPECT_EQ(target.VESKXfaceGetFeatures(&features), vadedi::VESK_STATUS_OK);
    return features;
}

int addRegister(VESKBase& target, const char* name, const char* groups, uint32_t regId, uint32_t bits = 32,
                void* variable = nullptr, bool pseudo = false)
{
    VESKBase::RegInfo info = registerInfo(name, groups, regId, bits);
    info.pseudoRegister = pseudo;
    return target.AddRegister(info, {variable, {}, {}, {}, {}, {}, {}});
}

TEST(DebugTargetConstruction, StartsWithItsDefaultFeatures)
{
    VESKBase target("cpu", nullptr);
    const vadedi::VESKTargetFeatures_t features = featuresOf(target);
    EXPECT_STREQ(features.targetName, "VESK");
    EXPECT_STREQ(features.targetVersion, "1.0");
    EXPECT_EQ(features.nrResetLevels, 1u);
    EXPECT_EQ(features.nrExecModes, 6u);
    EXPECT_EQ(features.nrRegisterGroups, 0u);
    EXPECT_EQ(features.nrMemSpaces, 0u);
    EXPECT_EQ(features.nPCRegNum, 0xFFFFFFFFu);
    EXPECT_FALSE(features.nExtendedTargetFeaturesRegNumValid);
    EXPECT_EQ(features.nExtendedTargetFeaturesRegNum, 0xFFFFFFFFu);
    EXPECT_EQ(target.VESKXfaceGetFeatures(nullptr), vadedi::VESK_STATUS_IllegalArgument);
}

// Under the 64-bit Itanium ABI a pointer to a virtual member function holds one plus the
// byte offset of its slot from the vtable's address point.
template <typename Method>
size_t slotOf(Method method)
{
    static_assert(sizeof(Method) == 2 * sizeof(uintptr_t), "unexpected member pointer representation");
    uintptr_t words[2];
    std::memcpy(words, &method, sizeof words);
    EXPECT_EQ(words[0] & 1u, 1u) << "not a virtual function";
    return (words[0] - 1) / sizeof(void*);
}

struct ProbeTarget : VESKBase
{
    virtual void probe() = 0;
};

TEST(DebugTargetConstruction, AddedOperationsFollowTheInterfaceInFixedSlots)
{
#define SLOT(op) std::make_pair(std::string(#op), slotOf(&VESKBase::op))
    const std::pair<std::string, size_t> slots[] = {
        SLOT(veskExecPort_callbackModeChangeRun), SLOT(veskExecPort_callbackModeChangeStop),
        SLOT(veskExecPort_callbackKillInterface), SLOT(veskExecPort_callbackMessage),
        SLOT(veskExecPort_callbackReset),         SLOT(modeChangeCallback),
        SLOT(veskPort_simShutdown),               SLOT(veskPort_veskRefresh),
        SLOT(SignalBreakpoint),                   SLOT(StopSimulation),
        SLOT(simthread_VESKXfaceBypass),          SLOT(simthread_VESKRegWrite),
        SLOT(simthread_VESKRegRead),              SLOT(simthread_VESKMemWrite),
        SLOT(simthread_VESKMemRead),              SLOT(simthread_VESKExecLoadApplication),
        SLOT(VESKSetParametersNoRefresh),         SLOT(VESKGetNumberOfInstructions),
        SLOT(RegisterRead),                       SLOT(RegisterReadString),
        SLOT(RegisterWrite),                      SLOT(RegisterWriteString),
        std::make_pair(std::string("probe"), slotOf(&ProbeTarget::probe)),
    };
#undef SLOT
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i].second, 54 + i) << slots[i].first;
    EXPECT_EQ(slotOf(&VESKBase::PhysicalToVirtual), 53u);
}

TEST(DebugTargetConstruction, OffersItsInterfacesByNameAndRevision)
{
    VESKBase target("cpu", nullptr);
    vadedi::CAInterface* const self = &target;
    vadedi::CAInterface* const trace = target.ObtainInterface("fab.ComponentTrace", 0, nullptr);
    ASSERT_NE(trace, nullptr);
    struct Lookup
    {
        const char* name;
        uint32_t revision;
        bool found;
        vadedi::CAInterface* expected;  // null: any other object
        const char* message;
    };
    const Lookup lookups[] = {
        {"vadedi.CAInterface", 0, true, self, ""},
        {"vadedi.VESK2", 0, true, self, ""},
        {"vadedi.VESK2", 1, false, nullptr, ""},
        {"vadedi.CAInterfaceRegistry", 0, true, nullptr, ""},
        {"ComponentTraceInterface1", 2, true, trace, ""},
        {"ComponentTraceInterface1", 3, false, nullptr,
         "Error: debug interface: Newer revision '3' of interface 'ComponentTraceInterface1' requested than "
         "available (2).\n"
         "You need a newer release of the model to work with this trace plugin.\n"},
        {"SystemTraceInterface1", 1, false, nullptr,
         "Error: debug interface: Newer revision '1' of interface 'SystemTraceInterface1' requested than "
         "available (0).\n"
         "You need a newer release of the model to work with this trace plugin.\n"},
        {"SystemTraceInterface1", 0, false, nullptr, ""},
        {"vadedi.SVESK2", 0, true, nullptr, ""},
        {"no.such.Interface", 0, false, nullptr, ""},
        {"", 0, false, nullptr, ""},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(std::string(lookup.name) + " " + std::to_string(lookup.revision));
        uint32_t actual = 77;
        testing::internal::CaptureStderr();
        vadedi::CAInterface* found = target.ObtainInterface(lookup.name, lookup.revision, &actual);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), lookup.message);
        EXPECT_EQ(found != nullptr, lookup.found);
        if (lookup.expected) {
            EXPECT_EQ(found, lookup.expected);
        } else if (found) {
            EXPECT_NE(found, self);
        }
        EXPECT_EQ(actual, lookup.found ? lookup.revision : 77u);
    }
    EXPECT_EQ(target.ObtainInterface(nullptr, 0, nullptr), nullptr);
}

TEST(DebugTargetConstruction, LastErrorIsDeliveredOnceAndKeptWhileCut)
{
    VESKBase target("cpu", nullptr);
    char text[64];
    uint32_t length = 0;
    EXPECT_EQ(target.VESKXfaceGetError(sizeof text, nullptr, text), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKXfaceGetError(sizeof text, &length, nullptr), vadedi::VESK_STATUS_IllegalArgument);

    target.Error("register %d is %s", 3, "odd");
    const std::string whole = "Error in VESK: register 3 is odd";
    char small[10];
    ASSERT_EQ(target.VESKXfaceGetError(sizeof small, &length, small), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(length, sizeof small);  // cut: ask again with more room
    EXPECT_EQ(std::string(small), whole.substr(0, sizeof small - 1));

    ASSERT_EQ(target.VESKXfaceGetError(sizeof text, &length, text), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(std::string(text), whole);
    EXPECT_EQ(length, whole.size());
    ASSERT_EQ(target.VESKXfaceGetError(sizeof text, &length, text), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0u);

    target.Error("%s", std::string(3000, 'x').c_str());
    std::string fetched;
    ASSERT_EQ(fab::VESKXfaceGetError_Wrapper(&target, fetched), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(fetched.size(), vadedi::VESK_TEXT_SIZE - 1);
}

TEST(DebugTargetConstruction, WarningsGoToTextCallbacks)
{
    VESKBase target("cpu", nullptr);
    RecordingCallback callback;
    callback.registerWith(target);
    target.Warning("level %u", 4u);
    EXPECT_EQ(callback.events, std::vector<std::string>{"doString Warning: level 4"});
}

TEST(DebugTargetConstruction, TheComponentMayAdjustTheFeatures)
{
    struct Component
    {
        VESKReturn_t adjust(vadedi::VESKTargetFeatures_t* features)
        {
            if (failure == 1)
                throw std::runtime_error("no features today");
            if (failure == 2)
                throw 42;
            features->nrPipeStages = 3;
            return vadedi::VESK_STATUS_OK;
        }
        int failure = 0;
    } component;
    VESKBase target("cpu", nullptr);
    // Asked before the component binds: the later binding must still be heard.
    EXPECT_EQ(featuresOf(target).nrPipeStages, 0u);
    target.getUserVESKPort().VESKModifyTargetFeatures.addBinding(
        fastdelegate::MakeDelegate(&component, &Component::adjust).GetMemento());
    EXPECT_EQ(featuresOf(target).nrPipeStages, 3u);

    const char* const expectedErrors[] = {"Error in VESK: no features today", "Error in VESK: Unknown exception occurred."};
    for (int failure : {1, 2}) {
        component.failure = failure;
        vadedi::VESKTargetFeatures_t features;
        EXPECT_EQ(target.VESKXfaceGetFeatures(&features), vadedi::VESK_STATUS_GeneralError);
        std::string error;
        ASSERT_EQ(fab::VESKXfaceGetError_Wrapper(&target, error), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(error, expectedErrors[failure - 1]);
    }
}

// A target without registers, as a clock divider is, lists none rather than failing.
TEST(DebugTargetRegisterTable, ATargetWithoutRegistersListsNoneOfAllGroups)
{
    VESKBase target("divider", nullptr);
    EXPECT_TRUE(groupsOf(target).empty());
    EXPECT_TRUE(mapOf(target, 0xFFFFFFFF).empty());
}

TEST(DebugTargetRegisterTable, GroupListsAreTrimmedAndGroupsNumberedByFirstUse)
{
    VESKBase target("cpu", nullptr);
    ASSERT_EQ(addRegister(target, "R0", " Core , ,Debug,,Core", 0), 1);
    ASSERT_EQ(addRegister(target, "R1", "B,Core", 1, 32, nullptr, true), 1);

    const auto groups = groupsOf(target);
    ASSERT_EQ(groups.size(), 3u);
    const struct
    {
        const char* name;
        uint32_t count;
        bool pseudo;
        std::vector<std::string> members;
    } expected[] = {
        {"Core", 3, false, {"R0", "R0", "R1"}},
        {"Debug", 1, false, {"R0"}},
        {"B", 1, true, {"R1"}},
    };
    for (uint32_t id = 0; id < groups.size(); ++id) {
        SCOPED_TRACE(expected[id].name);
        EXPECT_EQ(groups[id].groupID, id);
        EXPECT_STREQ(groups[id].name, expected[id].name);
        EXPECT_STREQ(groups[id].description, expected[id].name);
        EXPECT_EQ(groups[id].numRegsInGroup, expected[id].count);
        EXPECT_EQ(groups[id].isPseudoGroup, expected[id].pseudo);
        EXPECT_EQ(namesOf(mapOf(target, id)), expected[id].members);
    }
    EXPECT_EQ(featuresOf(target).nrRegisterGroups, 3u);

    EXPECT_EQ(groupsOf(target, 1, 1).size(), 1u);
    EXPECT_STREQ(groupsOf(target, 1, 1)[0].name, "Debug");
    EXPECT_TRUE(groupsOf(target, 3).empty());
    EXPECT_EQ(namesOf(mapOf(target, 0, 1, 1)), std::vector<std::string>{"R0"});
    EXPECT_TRUE(mapOf(target, 7).empty());
    // Every group in turn: a register in two groups is listed twice.
    EXPECT_EQ(namesOf(mapOf(target, 0xFFFFFFFF)), (std::vector<std::string>{"R0", "R0", "R1", "R0", "R1"}));
    EXPECT_EQ(namesOf(mapOf(target, 0xFFFFFFFF, 2, 2)), (std::vector<std::string>{"R1", "R0"}));
    expectAllGroupsReadOneByOneAsAtOnce(target);

    uint32_t count = 0;
    vadedi::VESKRegGroup_t group;
    vadedi::VESKRegInfo_t reg;
    uint32_t member;
    EXPECT_EQ(target.VESKRegGetGroups(0, 1, nullptr, &group), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegGetGroups(0, 1, &count, nullptr), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegGetMap(0, 0, 1, &count, nullptr), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegGetMap(0, 0, 1, nullptr, &reg), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegGetCompound(0, 0, 1, &count, nullptr), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKRegGetCompound(0, 0, 1, nullptr, &member), vadedi::VESK_STATUS_IllegalArgument);
}

TEST(DebugTargetRegisterTable, FieldsMakeTheirParentCompound)
{
    VESKBase target("cpu", nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(target.AddRegisterField("EARLY", 4, 1, vadedi::VESK_REGTYPE_HEX, "", 0, false, nullptr, 0, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VESKBase::construct, component 'cpu':  Component register 'EARLY' references no existing compound "
              "register with registerId 4. The register is not added.\n");

    ASSERT_EQ(addRegister(target, "CTRL", "Sys", 4), 1);
    ASSERT_EQ(target.AddRegisterField("EN", 4, 1, vadedi::VESK_REGTYPE_BOOL, "enable", 0, false, nullptr, 0, nullptr), 1);
    ASSERT_EQ(target.AddRegisterField("MODE", 4, 4, vadedi::VESK_REGTYPE_HEX, "mode", 6, true, nullptr, 0, nullptr), 1);

    const auto registers = mapOf(target, 0);
    ASSERT_EQ(namesOf(registers), (std::vector<std::string>{"CTRL", "EN", "MODE"}));
    EXPECT_EQ(registers[0].details.type, vadedi::VESK_REGTYPE_Compound);
    EXPECT_EQ(registers[0].details.count, 2u);
    EXPECT_EQ(registers[2].details.type, vadedi::VESK_REGTYPE_Simple);
    EXPECT_EQ(registers[2].lsbOffset, 6u);
    EXPECT_EQ(registers[2].regNumber, 2u);
    EXPECT_EQ(registers[2].hasSideEffects, 1u);
    EXPECT_EQ(registers[2].attribute, vadedi::VESK_REG_READ_WRITE);
    EXPECT_EQ(registers[2].dwarfIndex, -1);
    EXPECT_EQ(compoundOf(target, 0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(compoundOf(target, 0, 1), std::vector<uint32_t>{2});
    EXPECT_TRUE(compoundOf(target, 0, 2).empty());

    uint32_t count = 0;
    uint32_t members[4];
    EXPECT_EQ(target.VESKRegGetCompound(9, 0, 4, &count, members), vadedi::VESK_STATUS_IllegalArgument);
}

TEST(DebugTargetRegisterTable, RecordsCarryTheDescriptionsTheyWereGiven)
{
    static const char* const symbols[] = {"off", "on"};
    VESKBase target("cpu", nullptr);
    VESKBase::RegInfo symbolic = registerInfo("STATE", "Sys", 1, 1, vadedi::VESK_REGTYPE_SYMBOL);
    symbolic.description = "state of the unit";
    symbolic.numSymbols = 2;
    symbolic.symbols = symbols;
    symbolic.fpFormat = "ignored";
    symbolic.dwarfIndex = 12;
    symbolic.attribute = vadedi::VESK_REG_READ_ONLY;
    VESKBase::RegInfo floating = registerInfo("F0", "Sys", 2, 64, vadedi::VESK_REGTYPE_FLOAT);
    floating.fpFormat = "ieee754";
    floating.symbols = symbols;
    floating.numSymbols = 2;
    const std::string longName(2000, 'n');
    VESKBase::RegInfo named = registerInfo(longName.c_str(), "Sys", 3, 8);
    for (const VESKBase::RegInfo* info : {&symbolic, &floating, &named})
        ASSERT_EQ(target.AddRegister(*info, {}), 1);

    const auto registers = mapOf(target, 0);
    ASSERT_EQ(registers.size(), 3u);
    EXPECT_STREQ(registers[0].description, "state of the unit");
    EXPECT_EQ(registers[0].symbols.numSymbols, 2u);
    EXPECT_EQ(registers[0].symbols.Symbols, symbols);
    EXPECT_STREQ(registers[0].fpFormat, "");
    EXPECT_EQ(registers[0].dwarfIndex, 12);
    EXPECT_EQ(registers[0].attribute, vadedi::VESK_REG_READ_ONLY);
    EXPECT_STREQ(registers[1].fpFormat, "ieee754");
    EXPECT_EQ(registers[1].symbols.Symbols, nullptr);
    EXPECT_EQ(std::string(registers[2].name), longName.substr(0, vadedi::VESK_TEXT_SIZE - 1));
}

TEST(DebugTargetRegisterTable, DefaultAccessorsThatCannotBeAssignedAreReported)
{
    VESKBase target("cpu", nullptr);
    uint32_t variable = 0;
    testing::internal::CaptureStderr();
    ASSERT_EQ(addRegister(target, "R24", "Core", 0, 24, &variable), 1);
    VESKBase::RegInfo shifted = registerInfo("SHIFTED", "Core", 1, 8);
    shifted.lsbOffset = 3;
    ASSERT_EQ(target.AddRegister(shifted, {&variable, {}, {}, {}, {}, {}, {}}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: debug interface: VESKBase::AddRegister: Cannot assign default register access read function "
              "for register table entry 0, bitwidth 24\n"
              "Error: debug interface: VESKBase::AddRegister: Cannot assign default register access write function "
              "for register table entry 0, bitwidth 24\n"
              "Error: debug interface: VESKBase::AddRegister: Cannot assign default register access read function "
              "for register table entry 1, LSB offset 3\n"
              "Error: debug interface: VESKBase::AddRegister: Cannot assign default register access write function "
              "for register table entry 1, LSB offset 3\n");
    // Both are still listed.
    EXPECT_EQ(mapOf(target, 0).size(), 2u);
}

TEST(DebugTargetRegisterTable, ValuesTooWideForTheTargetAreRefused)
{
    VESKBase target("cpu", nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(addRegister(target, "HUGE", "Core", 0, VESKBase::MaxRegisterBits + 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("'HUGE'"), std::string::npos);
    EXPECT_EQ(addRegister(target, "WIDEST", "Core", 1, VESKBase::MaxRegisterBits), 1);
    EXPECT_EQ(namesOf(mapOf(target, 0)), std::vector<std::string>{"WIDEST"});
}

TEST(DebugTargetRegisterTable, ConstructFillsTheTablesOnce)
{
    uint32_t a = 1, c = 3;
    const VESKBase::RegInfo regs[] = {
        [] {
            VESKBase::RegInfo info = registerInfo("A", "Core", 0, 32);
            info.hasInstanceSpecific = true;
            return info;
        }(),
        registerInfo("PC_MEMSPACE", "Core", 1, 32),
        [] {
            VESKBase::RegInfo info = registerInfo("C", "Core", 2, 32);
            info.hasInstanceSpecific = true;
            return info;
        }(),
    };
    const VESKBase::RegInfoInstanceSpecific parts[] = {{&a, {}, {}, {}, {}, {}, {}}, {&c, {}, {}, {}, {}, {}, {}}};
    const vadedi::VESKParameterInfo_t description(0x10000000, "size", vadedi::VESK_PARAM_INT, "", 0, 0, 100, 5, "");
    const VESKBase::ParamInfo param{0x10000000, {}, {}, {}, {}};

    VESKBase target("cpu", nullptr);
    EXPECT_EQ(target.construct(regs, 3, parts, 2, &param, 1, &description, 1), 0);
    EXPECT_EQ(target.getPcMemSpaceIndex(), 1);

    vadedi::VESKReg_t records[] = {registerRecord(0), registerRecord(2)};
    uint32_t read = 0;
    ASSERT_EQ(target.VESKRegRead(2, records, &read, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(lowWord(records[0]), 1u);
    EXPECT_EQ(lowWord(records[1]), 3u);

    uint32_t count = 0;
    vadedi::VESKParameterInfo_t listed[2];
    ASSERT_EQ(target.VESKGetParameters(0, 2, &count, listed), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 1u);

    EXPECT_NE(target.construct(regs, 3, parts, 2, &param, 1, &description, 1), 0);
    EXPECT_EQ(mapOf(target, 0).size(), 3u);
    EXPECT_EQ(target.getPcMemSpaceIndex(), -1);  // every query forgets it
}

// A sub-component target with registers over variables: `count` 32-bit registers
// holding base, base + 1, ... in each of the given groups.
class SubTarget : public VESKBase
{
public:
    SubTarget(const std::string& name, std::vector<std::pair<const char*, int>> groups, uint32_t base)
        : VESKBase(name, nullptr)
    {
        values.reserve(32);
        for (const auto& group : groups)
            for (int i = 0; i < group.second; ++i) {
                values.push_back(base + static_cast<uint32_t>(values.size()));
                addRegister(*this, ("r" + std::to_string(values.size() - 1)).c_str(), group.first,
                            static_cast<uint32_t>(values.size() - 1), 32, &values.back());
            }
    }
    std::vector<uint32_t> values;
};

TEST(DebugTargetImport, SubTargetsAppearAfterTheOwnTablesUnderShortenedPrefixes)
{
    SubTarget x("x", {{"Core", 2}}, 100);
    SubTarget y("y", {{"Core", 1}, {"Sys", 1}}, 200);
    ASSERT_EQ(y.AddRegisterField("LOW", 0, 4, vadedi::VESK_REGTYPE_HEX, "", 0, false, nullptr, 0, nullptr), 1);
    VESKBase top("top.a", nullptr);
    uint32_t own = 7;
    ASSERT_EQ(addRegister(top, "OWN", "Own", 0, 32, &own), 1);
    top.ImportVESK(&y, "y");
    top.ImportVESK(&x, "x");
    top.ImportVESK(nullptr, "z");
    top.EnableSubComponentVESKImport();

    const auto groups = groupsOf(top);
    std::vector<std::string> names;
    for (const auto& group : groups)
        names.push_back(group.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Own", "x.Core", "y.Core", "y.Sys"}));
    for (uint32_t id = 0; id < groups.size(); ++id)
        EXPECT_EQ(groups[id].groupID, id);
    EXPECT_EQ(featuresOf(top).nrRegisterGroups, 4u);
    EXPECT_STREQ(groupsOf(top, 2, 1)[0].name, "y.Core");

    struct Expected
    {
        uint32_t group;
        std::vector<uint32_t> numbers;
    };
    for (const Expected& expected : {Expected{1, {1, 2}}, Expected{2, {3, 4}}, Expected{3, {5}}}) {
        std::vector<uint32_t> numbers;
        for (const auto& reg : mapOf(top, expected.group))
            numbers.push_back(reg.regNumber);
        EXPECT_EQ(numbers, expected.numbers);
    }
    EXPECT_EQ(mapOf(top, 0xFFFFFFFF).size(), 6u);
    expectAllGroupsReadOneByOneAsAtOnce(top);
    // The field of y's first register, as this target numbers it.
    EXPECT_EQ(compoundOf(top, 3), std::vector<uint32_t>{4});

    // Reads and writes travel to the sub-targets, one call per run of their registers.
    vadedi::VESKReg_t records[] = {registerRecord(2), registerRecord(1), registerRecord(0), registerRecord(5)};
    uint32_t done = 0;
    ASSERT_EQ(top.VESKRegRead(4, records, &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(lowWord(records[0]), 101u);
    EXPECT_EQ(lowWord(records[1]), 100u);
    EXPECT_EQ(lowWord(records[2]), 7u);
    EXPECT_EQ(lowWord(records[3]), 201u);
    EXPECT_EQ(records[0].regNumber, 2u);
    EXPECT_EQ(records[1].regNumber, 1u);

    vadedi::VESKReg_t update[] = {registerRecord(3, 0xABC)};
    ASSERT_EQ(top.VESKRegWrite(1, update, &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(y.values[0], 0xABCu);

    vadedi::VESKReg_t unknown[] = {registerRecord(6)};
    EXPECT_EQ(top.VESKRegRead(1, unknown, &done, 0), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(done, 0u);
}

TEST(DebugTargetImport, ASingleSubTargetKeepsItsGroupNames)
{
    SubTarget x("x", {{"Core", 1}}, 0);
    VESKBase top("top.a", nullptr);
    top.ImportVESK(&x, "x");
    // Registered but not enabled: nothing is imported.
    EXPECT_TRUE(groupsOf(top).empty());

    VESKBase enabled("top.a", nullptr);
    enabled.ImportVESK(&x, "x");
    enabled.EnableSubComponentVESKImport();
    const auto groups = groupsOf(enabled);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_STREQ(groups[0].name, "Core");
}

}  // namespace
