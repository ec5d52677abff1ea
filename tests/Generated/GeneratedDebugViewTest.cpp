// The register views of the generated components built on a register table, compared
// with their register maps: name, width, access and description of every register of
// the "Default" group, in table order.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ClockTestSupport.h"
#include "Platform/Generated/Storage/KEMBO_KMI.h"
#include "Platform/Generated/Storage/MORAQ_MCI.h"
#include "Platform/Generated/Peripherals/RIVNA_RTC.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::TestScheduler;

struct ShownRegister
{
    std::string name;
    uint32_t bits;
    vadedi::VESKRegAccessAttribute_t access;
    std::string description;
};

bool operator==(const ShownRegister& a, const ShownRegister& b)
{
    return a.name == b.name && a.bits == b.bits && a.access == b.access &&
           a.description == b.description;
}

std::ostream& operator<<(std::ostream& out, const ShownRegister& r)
{
    return out << r.name << " " << r.bits << " bits, access "
               << r.access << ", \"" << r.description << "\"";
}

// The registers of the view's "Default" group, in its order.
std::vector<ShownRegister> defaultGroup(fab::VESKBase& view)
{
    vadedi::VESKRegGroup_t groups[8];
    uint32_t groupCount = 0;
    EXPECT_EQ(view.VESKRegGetGroups(0, 8, &groupCount, groups), vadedi::VESK_STATUS_OK);
    std::vector<ShownRegister> shown;
    for (uint32_t group = 0; group < groupCount; ++group) {
        if (std::string(groups[group].name) != "Default")
            continue;
        std::vector<vadedi::VESKRegInfo_t> registers(groups[group].numRegsInGroup);
        uint32_t count = 0;
        EXPECT_EQ(view.VESKRegGetMap(groups[group].groupID, 0, uint32_t(registers.size()), &count, registers.data()),
                  vadedi::VESK_STATUS_OK);
        registers.resize(count);
        for (const vadedi::VESKRegInfo_t& info : registers)
            shown.push_back({info.name, info.bitsWide, info.attribute, info.description});
    }
    return shown;
}

template <class Component>
std::vector<ShownRegister> viewOf(fab::ComponentFactory* (*factory)(), const char* name)
{
    TestScheduler scheduler;
    BuiltComponent<Component> component(factory, scheduler, name);
    component.start();
    EXPECT_NE(component->getDebugTarget(), nullptr);
    return component->getDebugTarget() ? defaultGroup(*component->getDebugTarget()) : std::vector<ShownRegister>{};
}

constexpr auto RW = vadedi::VESK_REG_READ_WRITE;
constexpr auto RO = vadedi::VESK_REG_READ_ONLY;
constexpr auto WO = vadedi::VESK_REG_WRITE_ONLY;

TEST(GeneratedDebugView, TheCardInterfaceShowsEachRegistersWidthAccessAndDescription)
{
    const std::vector<ShownRegister> expected = {
        {"MCIPower", 8, RW, "Power control register"},
        {"MCIClock", 16, RW, "Clock control register"},
        {"MCIArgument", 32, RW, "Argument register"},
        {"MCICommand", 16, RW, "Command register"},
        {"MCIRespCmd", 8, RO, "Response command register"},
        {"MCIResponse0", 32, RO, "Response register"},
        {"MCIResponse1", 32, RO, "Response register"},
        {"MCIResponse2", 32, RO, "Response register"},
        {"MCIResponse3", 32, RO, "Response register"},
        {"MCIDataTimer", 32, RW, "Data timer"},
        {"MCIDataLength", 16, RW, "Data length register"},
        {"MCIDataCtrl", 8, RW, "Data control register"},
        {"MCIDataCnt", 16, RO, "Data counter"},
        {"MCIStatus", 32, RO, "Status register"},
        {"MCIClear", 16, WO, "Clear register"},
        {"MCIMask0", 32, RW, "Interrupt 0 mask register"},
        {"MCIMask1", 32, RW, "Interrupt 1 mask register"},
        {"MCISelect", 8, RO, "SD card select register"},
        {"MCIFifoCnt", 16, RO, "FIFO counter"},
        {"MCIFIFO", 32, RW, "Data FIFO register"},
        {"MCIPeriphID0", 8, RO, "Peripheral ID bits 7:0"},
        {"MCIPeriphID1", 8, RO, "Peripheral ID bits 8:15"},
        {"MCIPeriphID2", 8, RO, "Peripheral ID bits 23:16"},
        {"MCIPeriphID3", 8, RO, "Peripheral ID bits 31:24"},
        {"MCITvikID0", 8, RO, "Tenvik ID bits 7:0"},
        {"MCITvikID1", 8, RO, "Tenvik ID bits 8:15"},
        {"MCITvikID2", 8, RO, "Tenvik ID bits 23:16"},
        {"MCITvikID3", 8, RO, "Tenvik ID bits 31:24"},
    };
    EXPECT_EQ(viewOf<Component__MORAQ_MCI>(MORAQ_MCI_GetFactory, "msd_config"), expected);
}

TEST(GeneratedDebugView, TheKeyboardInterfaceAndTheClockShowTheirDescriptionsAt32BitsReadWrite)
{
    const std::vector<ShownRegister> kmi = {
        {"KMICR", 32, RW, "Control"},
        {"KMISTAT", 32, RW, "Status"},
        {"KMIDATA", 32, RW, "Data"},
        {"KMICLKDIV", 32, RW, "Clock divisor"},
        {"KMIIR", 32, RW, "Interrupt status"},
        {"KMIPeriphID0", 32, RW, "Peripheral id 0"},
        {"KMIPeriphID1", 32, RW, "Peripheral id 1"},
        {"KMIPeriphID2", 32, RW, "Peripheral id 2"},
        {"KMIPeriphID3", 32, RW, "Peripheral id 3"},
        {"KMITvikID0", 32, RW, "Tenvik id 0"},
        {"KMITvikID1", 32, RW, "Tenvik id 1"},
        {"KMITvikID2", 32, RW, "Tenvik id 2"},
        {"KMITvikID3", 32, RW, "Tenvik id 3"},
    };
    EXPECT_EQ(viewOf<Component__KEMBO_KMI>(KEMBO_KMI_GetFactory, "kmi"), kmi);
    const std::vector<ShownRegister> rtc = {
        {"RTCDR", 32, RW, "Data Register"},
        {"RTCMR", 32, RW, "Match Register"},
        {"RTCLR", 32, RW, "Load Register"},
        {"RTCCR", 32, RW, "Control Register"},
        {"RTCIMSC", 32, RW, "Interrupt Mask"},
        {"RTCRIS", 32, RW, "Raw interrupt status"},
        {"RTCMIS", 32, RW, "Masked interrupt status"},
    };
    EXPECT_EQ(viewOf<Component__RIVNA_RTC>(RIVNA_RTC_GetFactory, "rtc"), rtc);
}

}  // namespace
