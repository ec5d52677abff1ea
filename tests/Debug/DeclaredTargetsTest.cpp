#include <gtest/gtest.h>

#include <memory>
#include <string>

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
                        "^FATAL ERROR: PLINTOR - BasicTargetInfo \"no such target\"\n$");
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
