#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/Debug/BasicTargetInfo.h"
#include "Framework/Debug/VESKInterface.h"
#include "support/ExitInTime.h"
#include "tests/Debug/DebugTargetTestSupport.h"

namespace {

using vadedi::VESKReturn_t;

struct Device
{
    VESKReturn_t read(unsigned id, unsigned char* data, bool)
    {
        if (id == 99)
            return vadedi::VESK_STATUS_GeneralError;
        data[0] = static_cast<unsigned char>(id + 1);
        return vadedi::VESK_STATUS_OK;
    }
    VESKReturn_t readText(unsigned, unsigned char* data, bool)
    {
        std::memcpy(data, "abc", 4);
        return vadedi::VESK_STATUS_ArgNotSupported;
    }
    VESKReturn_t write(unsigned id, const unsigned char*, bool)
    {
        writes.push_back(id);
        return vadedi::VESK_STATUS_OK;
    }
    std::vector<unsigned> writes;
};

TEST(RegisterTableTarget, DeclarationsAreNumberedAndRouteToTheirGroupsDelegates)
{
    pl::VESKInterface target("top.dev", nullptr);
    Device device;
    target.startGroup("Control", fastdelegate::MakeDelegate(&device, &Device::read),
                      fastdelegate::MakeDelegate(&device, &Device::write), false);
    EXPECT_EQ(target.addReg("CTRL", 7, 32, "", vadedi::VESK_REG_READ_WRITE, false, vadedi::VESK_REGTYPE_HEX, -1), 0u);
    EXPECT_EQ(target.addRegField("EN", 0, 1, "", false, vadedi::VESK_REGTYPE_HEX), 1);
    EXPECT_EQ(target.addRegSymbolField("MODE", 1, 2, "", "Secure,Non Secure,", false), 1);
    EXPECT_EQ(target.addReg("FAIL", 99, 32, "", vadedi::VESK_REG_READ_WRITE, false, vadedi::VESK_REGTYPE_HEX, -1),
              3u);
    EXPECT_EQ(target.getRegisterName(2), "MODE");
    EXPECT_EQ(target.getRegisterName(4), "");

    uint64_t value = 0;
    EXPECT_EQ(target.RegisterRead(1, &value, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(value, 8u) << "a field reads through its register's id";
    EXPECT_NE(target.RegisterRead(3, &value, false), vadedi::VESK_STATUS_OK) << "failures are reported";
    value = 5;
    EXPECT_NE(target.RegisterRead(4, &value, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(target.RegisterWrite(2, &value, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(device.writes, std::vector<unsigned>{7});

    // A group with only a new read delegate keeps the earlier write delegate.
    target.startGroup("Text", fastdelegate::MakeDelegate(&device, &Device::readText), pl::VESKInterface::WriteDelegate(),
                      false);
    const unsigned text = target.addStringReg("NAME", 3, 32, "", vadedi::VESK_REG_READ_WRITE, false, 0);
    std::string read;
    EXPECT_EQ(target.RegisterReadString(text, read, false), vadedi::VESK_STATUS_ArgNotSupported);
    EXPECT_EQ(read, "abc");
    EXPECT_EQ(target.RegisterWriteString(text, "x", false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(device.writes.back(), 3u);
}

// The names a debugger is shown, in register-number order, and how many groups.
std::vector<std::string> shownRegisters(vadedi::VESK& target, uint32_t* groupCount)
{
    std::vector<vadedi::VESKRegInfo_t> records(16);
    uint32_t listed = 0;
    EXPECT_EQ(target.VESKRegGetMap(0xFFFFFFFF, 0, uint32_t(records.size()), &listed, records.data()),
              vadedi::VESK_STATUS_OK);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < listed; ++i)
        names.push_back(records[i].name);
    vadedi::VESKTargetFeatures_t features{};
    EXPECT_EQ(target.VESKXfaceGetFeatures(&features), vadedi::VESK_STATUS_OK);
    *groupCount = features.nrRegisterGroups;
    return names;
}

unsigned declareHex(pl::VESKInterface& target, const char* name, uint32_t id, uint32_t bits = 32)
{
    return target.addReg(name, id, bits, "", vadedi::VESK_REG_READ_WRITE, false, vadedi::VESK_REGTYPE_HEX, -1);
}

// The generic target's tables are filled on first need: whatever the order of
// declarations, queries and direct additions, a debugger sees them numbered as declared.
TEST(RegisterTableTarget, DeclarationsReachTheDebuggerInOrderWhenFirstAskedFor)
{
    pl::VESKInterface target("top.dev", nullptr);
    target.startGroup("A", {}, {}, false);
    declareHex(target, "R0", 0);
    EXPECT_EQ(target.addRegField("F1", 0, 4, "", false, vadedi::VESK_REGTYPE_HEX), 1);
    uint32_t groups = 0;
    EXPECT_EQ(shownRegisters(target, &groups), (std::vector<std::string>{"R0", "F1"}));
    EXPECT_EQ(groups, 1u);

    // Declared after the first query, then a direct addition after a pending declaration.
    target.startGroup("B", {}, {}, false);
    declareHex(target, "R2", 2);
    declareHex(target, "R3", 3);
    uint64_t variable = 0;
    fab::VESKBase::RegInfo direct{};
    direct.name = "DIRECT";
    direct.groups = "B";
    direct.regId = 4;
    direct.bitsWide = 64;
    direct.parentRegId = -1;
    direct.dwarfIndex = -1;
    fab::VESKBase::RegInfoInstanceSpecific instance{};
    instance.variable = &variable;
    EXPECT_EQ(target.AddRegister(direct, instance), 1);
    EXPECT_EQ(shownRegisters(target, &groups), (std::vector<std::string>{"R0", "F1", "R2", "R3", "DIRECT"}));
    EXPECT_EQ(groups, 2u);
}

// A field is refused as the generic target refuses it, though it is added only later.
TEST(RegisterTableTarget, FieldsTooWideForTheValueBufferAreRefusedWhenDeclared)
{
    struct Case
    {
        uint32_t registerBits;
        uint32_t fieldOffset;
        uint32_t fieldBits;
        int accepted;
    };
    const Case cases[] = {
        {1024, 1000, 24, 1},  // ends at the buffer's last bit
        {1024, 1000, 25, 0},  // one bit beyond
        {1025, 0, 1, 0},      // its register was refused
    };
    for (const Case& c : cases) {
        pl::VESKInterface target("top.dev", nullptr);
        target.startGroup("A", {}, {}, false);
        declareHex(target, "WIDE", 0, c.registerBits);
        EXPECT_EQ(target.addRegField("F", c.fieldOffset, c.fieldBits, "", false, vadedi::VESK_REGTYPE_HEX),
                  c.accepted)
            << c.registerBits << " " << c.fieldOffset << " " << c.fieldBits;
        uint32_t groups = 0;
        const std::vector<std::string> shown = shownRegisters(target, &groups);
        EXPECT_EQ(shown.size(), size_t(c.registerBits <= 1024) + size_t(c.accepted));
    }
}

// A target that declares most of its registers only when needed, one at once: an access
// before any query finds them all, numbered as its table holds them.
class LateTarget : public pl::VESKInterface
{
public:
    LateTarget() : pl::VESKInterface("top.late", nullptr)
    {
        declareRegistersWhenNeeded(fastdelegate::MakeDelegate(this, &LateTarget::declare));
        startGroup("Early", fastdelegate::MakeDelegate(&device, &Device::read),
                   fastdelegate::MakeDelegate(&device, &Device::write), false);
        declareHex(*this, "EARLY", 5);
    }
    void declare()
    {
        ++declarations;
        startGroup("Late", fastdelegate::MakeDelegate(&device, &Device::read),
                   fastdelegate::MakeDelegate(&device, &Device::write), false);
        declareHex(*this, "FIRST", 10);
        declareHex(*this, "SECOND", 20);
    }
    Device device;
    int declarations = 0;
};

TEST(RegisterTableTarget, ATargetDeclaringOnFirstNeedServesAnAccessBeforeAnyQuery)
{
    LateTarget target;
    EXPECT_EQ(target.declarations, 0);
    vadedi::VESKReg_t reg{};
    reg.regNumber = 2;
    uint32_t done = 0;
    ASSERT_EQ(target.VESKRegRead(1, &reg, &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(reg.bytes[0], 21) << "SECOND, id 20, read through its group's delegate";
    uint32_t groups = 0;
    EXPECT_EQ(shownRegisters(target, &groups), (std::vector<std::string>{"EARLY", "FIRST", "SECOND"}));
    EXPECT_EQ(groups, 2u);
    EXPECT_EQ(target.declarations, 1);
}

struct Declarations : BasicTargetInfo
{
    void targetData() override
    {
        peripheral("Widget", "A widget");
        internal_param("enable", true, false, "Enable it");
        internal_param("level", 0, 4, 2, false, "The level");
        internal_param("limit", 0, static_cast<uint64_t>(-1), 0, false, "No limit");
    }
};

TEST(TargetInfoBuilder, RecordsAndDescriptionText)
{
    Declarations info;
    EXPECT_EQ(info.getAsMorvic(), "") << "nothing declared yet";
    EXPECT_EQ(info.getParameterCount(), 3u);
    const vadedi::VESKParameterInfo_t* records = info.getParameterInfo();
    EXPECT_EQ(records[0].id, 0u);
    EXPECT_EQ(records[0].maxValue, 1);
    EXPECT_EQ(records[0].defaultValue, 1);
    EXPECT_EQ(records[1].id, 1u);
    EXPECT_EQ(records[3].name[0], '\0');
    EXPECT_EQ(records[3].dataType, 0u);
    EXPECT_STREQ(info.getVESKTargetInfo()->componentType, "Peripheral");

    const std::string text = info.getAsMorvic();
    EXPECT_EQ(text.substr(0, text.find("PARAMETER", 1)),
              "PARAMETER {\n        name( \"enable\" ),\n        description( \"Enable it\" ),\n"
              "        type( bool ),\n        default( true )\n        } enable;\n");
    EXPECT_NE(text.find("        default( 0x0000000000000000 ),    min( 0x0000000000000000),    max( "
                        "0xffffffffffffffff)\n"),
              std::string::npos);

    const fab::TargetInfo* cpu3 = info.getTargetInfoForCPU(3);
    const fab::TargetInfo* again = info.getTargetInfoForCPU(3);
    EXPECT_NE(cpu3, again);
    EXPECT_STREQ(again->targetInfo->instanceName, "cpu3");

    const std::string longPrefix(1100, 'p');
    std::unique_ptr<vadedi::VESKParameterInfo_t[]> prefixed(info.getParameterInfo(longPrefix));
    EXPECT_EQ(std::strlen(prefixed[0].name), vadedi::VESK_TEXT_SIZE - 1) << "cut to the field";
}

TEST(BasicTargetInfoDeathTest, AFatalErrorEndsTheProcess)
{
    EXPECT_EXIT_IN_TIME(BasicTargetInfo::fatalError("no such target"), testing::ExitedWithCode(1),
                        "^Error: debug interface: FATAL ERROR: PLINTOR - BasicTargetInfo \"no such target\"\n$");
}

}  // namespace

TEST(ROT13Parameter, StoresNameAndDescriptionTurnedAndKeepsTheDefaultText)
{
    const ROT13VESKParameter parameter("Az.mN-09", vadedi::VESK_PARAM_STRING, "Hello, World", false, 0, 0,
                                            0, "plain");
    EXPECT_STREQ(parameter.info().name, "Nm.zA-09");
    EXPECT_STREQ(parameter.info().description, "Uryyb, Jbeyq");
    EXPECT_STREQ(parameter.info().defaultString, "plain");
    std::unique_ptr<VESKParameter> copy(parameter.clone());
    EXPECT_STREQ(copy->info().name, "Nm.zA-09");
}
