// The secure enclave built through a factory on the test scheduler: its address maps
// (the core's, the crypto accelerator's and the inbound one) as tables of cases, what its
// factory publishes through the children's filters, the values it fixes, and its resets.
// Accesses of the core's bus enter where the core's own port does, at its labeller.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/EnclaveUnderTest.h"
#include "Generated/RegisterBusMaster.h"
#include "support/SettingsParams.h"

namespace {

using IoT_Halvane_2400_NMS::EnclaveUnderTest;
using IoT_Halvane_2400_NMS::Signal_63;
using IoT_Halvane_2400_NMS::Value_63;

using halvane_test::paramsOfSettings;

// A bus slave that records the address of every access that leaves the enclave on it.
struct Exit
{
    explicit Exit(fab::Port& port)
    {
        bench.device.onRead = [this](pv::ReadTransaction& tx) { addresses.push_back(tx.address); };
        EXPECT_TRUE(port >> bench.slave->getBusPort());
    }
    slave_test::Bench bench;
    std::vector<uint64_t> addresses;
};

enum class Start
{
    Now,
    Later,  // the test starts the enclave itself
};

struct Enclave
{
    explicit Enclave(const std::vector<std::string>& settings = {}, Start start = Start::Now)
        : enclave(IoT_Halvane_2400_NMS::EnclaveUnderTest_GetFactory, scheduler, "platform.se",
                  paramsOfSettings(withQuietTerminal(settings)))
    {
        // The core's accesses are secure and privileged.
        core.attributes.setFlag(pv::ATTR_PRIVILEGED, true);
        if (start == Start::Now)
            enclave.start();
    }
    ~Enclave() { enclave.terminate(); }

    static std::vector<std::string> withQuietTerminal(std::vector<std::string> settings)
    {
        settings.push_back("secenc_terminal.start_telnet=false");
        settings.push_back("secenc_terminal.quiet=true");
        return settings;
    }
    bool reaches(register_test::BusMaster& bus, uint64_t address)
    {
        uint64_t value = 0;
        return bus.read(address, value, 4) == pv::Tx_Result::OK;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<EnclaveUnderTest> enclave;
    register_test::BusMaster core{enclave->port("cpu_labeller", "pvbus_s")};
    register_test::BusMaster crypto{enclave->port("vx520_labeller", "pvbus_s")};
    register_test::BusMaster host{enclave->findPort("host_to_se_pvbus_s")};
    register_test::BusMaster extsys{enclave->findPort("extsys_to_se_pvbus_s")};
    Exit toHost{enclave->findPort("se_to_host_pvbus_m")};
    Exit toHostAccess{enclave->findPort("se_to_host_access_pvbus_m")};
    Exit toExtsys{enclave->findPort("se_to_extsys_pvbus_m")};
};

enum class Route
{
    Aborts,
    Inside,        // answered by a device of the enclave
    ToHost,        // leaves on se_to_host_pvbus_m, address unchanged
    ToHostAccess,  // leaves through monitor and firewall on se_to_host_access_pvbus_m
    ToExtsys,      // leaves on se_to_extsys_pvbus_m
};

struct Case
{
    uint64_t address;
    Route route;
};

void expectRoutes(Enclave& se, register_test::BusMaster& bus, const char* master, const std::vector<Case>& cases)
{
    for (const Case& access : cases) {
        std::vector<uint64_t>* exit = access.route == Route::ToHost         ? &se.toHost.addresses
                                      : access.route == Route::ToHostAccess ? &se.toHostAccess.addresses
                                      : access.route == Route::ToExtsys     ? &se.toExtsys.addresses
                                                                            : nullptr;
        const std::size_t before = exit ? exit->size() : 0;
        EXPECT_EQ(se.reaches(bus, access.address), access.route != Route::Aborts)
            << master << " 0x" << std::hex << access.address;
        if (exit) {
            ASSERT_EQ(exit->size(), before + 1) << master << " 0x" << std::hex << access.address;
            EXPECT_EQ(exit->back(), access.address) << master;
        }
    }
}

TEST(SecureEnclave, TheCoresAddressMapReachesEachWindowAndNothingBetween)
{
    Enclave se;
    expectRoutes(se, se.core, "core",
                 {
                     {0x00000000, Route::Inside},       {0x0001FFFC, Route::Inside},
                     {0x00020000, Route::Aborts},       {0x2F0000C4, Route::Inside},
                     {0x2F004000, Route::Aborts},       {0x30000000, Route::Inside},
                     {0x30100000, Route::Aborts},       {0x50000000, Route::Inside},
                     {0x50001FFC, Route::Inside},       {0x50002000, Route::Aborts},
                     {0x50003010, Route::Inside},       {0x50004010, Route::ToHost},
                     {0x50005000, Route::Inside},       {0x50006FFC, Route::ToHost},
                     {0x50007000, Route::Aborts},       {0x50010000, Route::Inside},
                     {0x50011000, Route::ToExtsys},     {0x50012000, Route::Inside},
                     {0x50013FFC, Route::ToExtsys},     {0x50080000, Route::Inside},
                     {0x50081000, Route::Inside},       {0x50082000, Route::Aborts},
                     {0x5008D000, Route::Inside},       {0x5008E000, Route::Inside},
                     {0x5008F000, Route::Inside},       {0x50090000, Route::Inside},
                     {0x50091000, Route::Aborts},       {0x50200000, Route::Inside},
                     {0x50400000, Route::Aborts},       {0x60000000, Route::ToHostAccess},
                     {0xDFFFFFFC, Route::ToHostAccess}, {0xE0000000, Route::Aborts},
                 });
}

TEST(SecureEnclave, TheCryptoBusReachesOnlyMemoriesAndTheWayOut)
{
    Enclave se;
    expectRoutes(se, se.crypto, "crypto",
                 {
                     {0x00000000, Route::Inside},
                     {0x00020000, Route::Aborts},
                     {0x2F0000C4, Route::Aborts},
                     {0x30000000, Route::Inside},
                     {0x50000000, Route::Aborts},
                     {0x50003000, Route::Aborts},
                     {0x50090000, Route::Aborts},
                     {0x60000000, Route::ToHostAccess},
                 });
}

TEST(SecureEnclave, InboundAccessesReachOnlyTheMessageUnitsReceiverFrames)
{
    Enclave se;
    for (register_test::BusMaster* inbound : {&se.host, &se.extsys})
        expectRoutes(se, *inbound, "inbound",
                     {
                         {0x1B810000, Route::Inside},
                         {0x1B81FFFC, Route::Inside},
                         {0x1B820000, Route::Aborts},
                         {0x1B830000, Route::Inside},
                         {0x40140000, Route::Inside},
                         {0x40141000, Route::Aborts},
                         {0x40160000, Route::Inside},
                         {0x50003000, Route::Aborts},
                     });
}

TEST(SecureEnclave, EachSenderFrameSignalsItsOwnReceiverFrame)
{
    Enclave se;
    struct Unit
    {
        uint64_t sender;
        uint64_t receiver;
        register_test::BusMaster& inbound;
        uint32_t channels;
    };
    const Unit units[] = {
        {0x50003000, 0x1B810000, se.host, 32},
        {0x50005000, 0x1B830000, se.host, 32},
        {0x50010000, 0x40140000, se.extsys, 4},
        {0x50012000, 0x40160000, se.extsys, 4},
    };
    for (const Unit& unit : units) {
        se.core.write32(unit.sender + 0xF88, 1);  // access request: the receiver wakes
        se.core.write32(unit.sender + 0x0C, 0x5);  // channel 0: set
        EXPECT_EQ(se.core.read32(unit.sender), 0x5u) << std::hex << unit.sender;
        EXPECT_EQ(unit.inbound.read32(unit.receiver), 0x5u) << std::hex << unit.receiver;
        unit.inbound.write32(unit.receiver + 0x08, 0x1);  // channel 0: clear
        EXPECT_EQ(unit.inbound.read32(unit.receiver), 0x4u) << std::hex << unit.receiver;
        EXPECT_EQ(se.core.read32(unit.sender + 0xF80) & 0x7F, unit.channels) << std::hex << unit.sender;
    }
}

TEST(SecureEnclave, TheMemoriesAndTheBuildConfigurationFollowTheSizeCodes)
{
    struct SizeCase
    {
        std::vector<std::string> settings;
        uint32_t buildConfiguration;  // SE_BLD_CFG
        uint64_t sramSize;
    };
    const SizeCase cases[] = {
        {{}, 0x00800020, 0x20000},
        {{"BootROM_config=0", "trustedSRAM_config=7"}, 0x04000010, 0x100000},
        {{"BootROM_config=9", "trustedSRAM_config=0"}, 0x00080080, 0x2000},
    };
    for (const SizeCase& sizes : cases) {
        Enclave se(sizes.settings);
        const std::string with = ::testing::PrintToString(sizes.settings);
        EXPECT_EQ(se.core.read32(0x500800F8), sizes.buildConfiguration) << with;
        EXPECT_TRUE(se.reaches(se.core, 0x30000000 + sizes.sramSize - 4)) << with;
        // The flash makes itself at least 256 KiB, of which the window shows 128 KiB.
        EXPECT_TRUE(se.reaches(se.core, 0x0001FFFC)) << with;
        // The crypto accelerator's registers: its PKA engine's version.
        EXPECT_EQ(se.core.read32(0x2F0000C4), 0x16110215u) << with;
    }
}

// The parameter names a factory publishes for the target `name`.
std::vector<std::string> publishedNames(fab::ComponentFactory& factory, const std::string& name)
{
    std::vector<std::string> names;
    if (const fab::TargetInfo* target = factory.getTargetInfo(name))
        for (uint32_t i = 0; i < target->parameterCount; ++i)
            names.push_back(target->parameterInfo[i].name);
    return names;
}

const vadedi::VESKParameterInfo_t* published(fab::ComponentFactory& factory, const std::string& target,
                                             const std::string& name)
{
    if (const fab::TargetInfo* info = factory.getTargetInfo(target))
        for (uint32_t i = 0; i < info->parameterCount; ++i)
            if (name == info->parameterInfo[i].name)
                return &info->parameterInfo[i];
    return nullptr;
}

TEST(SecureEnclave, TheFactoryPublishesSixOwnParametersAndHidesWhatTheEnclaveSets)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::Orvex_SE_GetFactory();
    EXPECT_EQ(publishedNames(*factory, ""),
              (std::vector<std::string>{"diagnostics", "BootROM_config", "trustedSRAM_config", "monitor_clocks",
                                        "SECENC_FW_BYPASS", "HOST_CPUWAIT_WEN"}));
    EXPECT_STREQ(factory->getTargetInfo("")->targetInfo->targetName, "Orvex_SE");

    struct Hidden
    {
        const char* target;
        std::vector<const char*> names;
    };
    const Hidden hidden[] = {
        {"cpu", {"NUM_MPU_REGION", "WIC"}},
        {"cpu_labeller", {"label"}},
        {"clk32Mhz", {"mul", "div"}},
        {"SysCtrlRegs", {"BootROM_config", "trustedSRAM_config"}},
        {"ChassisCtrlRegs", {"HOST_CPUWAIT_WEN"}},
        {"uart0", {"revision"}},
        {"trustedBootROM", {"size"}},
        {"trustedSRAM", {"size"}},
        {"clockWatcher", {"diagnostics"}},
        {"ppu", {"revision", "mem_ret", "device_channels", "use_active_signal"}},
        {"secenc2ap_mhu_s", {"NUM_CH", "minor_revision", "product_id"}},
        {"se_to_extsys0_mhu_ns", {"NUM_CH", "product_id"}},
        {"firewall", {"NUM_FC", "BYPASS_IF_ST", "PROT_SIZE", "TE_LVL"}},
        {"vx520_labeller", {"label"}},
        {"nvm", {"size", "fill1", "fill2", "otp_enabled"}},
    };
    for (const Hidden& child : hidden) {
        ASSERT_NE(factory->getTargetInfo(child.target), nullptr) << child.target;
        const std::vector<std::string> names = publishedNames(*factory, child.target);
        for (const char* name : child.names)
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << child.target << "." << name;
    }
    EXPECT_NE(published(*factory, "nvm", "use_image_file"), nullptr);

    const vadedi::VESKParameterInfo_t* vtor = published(*factory, "cpu", "VTOR");
    ASSERT_NE(vtor, nullptr);
    EXPECT_EQ(vtor->dataType, vadedi::VESK_PARAM_BOOL);
    EXPECT_STREQ(vtor->defaultString, "true");
    EXPECT_STREQ(vtor->description, "");
    const vadedi::VESKParameterInfo_t* otpWidth = published(*factory, "vaultrix", "OTP_ADDR_WIDTH_DEF");
    ASSERT_NE(otpWidth, nullptr);
    EXPECT_EQ(otpWidth->minValue, 6);
    EXPECT_EQ(otpWidth->maxValue, 11);
    EXPECT_EQ(otpWidth->defaultValue, 0xB);
    EXPECT_STREQ(otpWidth->defaultString, "0xb");
    factory->dereference();
}

TEST(SecureEnclave, ParametersAreReadAndWrittenByTheirIds)
{
    Enclave se({"diagnostics=9", "trustedSRAM_config=-2"});
    EnclaveUnderTest& enclave = *se.enclave;
    struct IdCase
    {
        const char* name;
        uint32_t id;
        int64_t read;
    };
    const IdCase ids[] = {
        {"diagnostics", 0x10000000, 4},      {"BootROM_config", 0x100000AD, 1},
        {"trustedSRAM_config", 0x1000003E, 0}, {"monitor_clocks", 0x10000028, 0},
        {"SECENC_FW_BYPASS", 0x100000AE, 1}, {"HOST_CPUWAIT_WEN", 0x100000AF, 1},
    };
    for (const IdCase& parameter : ids) {
        EXPECT_EQ(enclave.paramNameToParamAccessFuncID(parameter.name), parameter.id) << parameter.name;
        int64_t value = -1;
        ASSERT_EQ(enclave.parameter_read_func(parameter.id, &value), 0) << parameter.name;
        EXPECT_EQ(value, parameter.read) << parameter.name;
    }
    EXPECT_EQ(enclave.paramNameToParamAccessFuncID(""), 0xFFFFFFFFu);
    EXPECT_EQ(enclave.paramNameToParamAccessFuncID("size"), 0u);

    const int64_t five = 5;
    const int64_t nine = 9;
    int64_t value = 0;
    EXPECT_EQ(enclave.parameter_write_func(0x100000AE, &five), 0);
    EXPECT_EQ(enclave.parameter_read_func(0x100000AE, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(enclave.parameter_write_func(0x10000000, &nine), 0);
    EXPECT_EQ(enclave.parameter_read_func(0x10000000, &value), 0);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(enclave.parameter_read_func(0x10000000, nullptr), 3);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(enclave.parameter_read_func(0x10000001, &value), 1);
    std::string text;
    EXPECT_EQ(enclave.parameter_read_string_func(0x10000000, text), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "error: Component__Orvex_SE::parameter_read_func: undefined parameter id '0x10000001'\n"
              "error: Component__Orvex_SE::parameter_read_string_func: undefined parameter id '0x10000000'\n");
}

// Every call on the enclave's internal lines, in order.
struct Lines
{
    explicit Lines(EnclaveUnderTest& enclave)
    {
        watch(enclave.peripherals_reset, "peripherals");
        watch(enclave.cpu_poreset, "poreset");
        watch(enclave.cpu_sysreset, "sysreset");
        calibration.setValue.addBinding(fab::memberBinding(this, &Lines::onCalibration));
        EXPECT_TRUE(calibration >> enclave.cpu_stcalib);
    }
    void watch(Signal_63& line, const char* name)
    {
        probes.emplace_back(new Probe{name, this, {}});
        Probe& probe = *probes.back();
        probe.port.setValue.addBinding(fab::memberBinding(&probe, &Probe::onSignal));
        EXPECT_TRUE(probe.port >> line);
    }
    void onCalibration(unsigned value) { calibrated.push_back(value); }

    struct Probe
    {
        std::string name;
        Lines* lines;
        Signal_63 port;
        void onSignal(fab::Signal::State state)
        {
            lines->log.push_back(name + (state == fab::Signal::Set ? "=Set" : "=Clear"));
        }
    };
    std::vector<std::unique_ptr<Probe>> probes;
    Value_63 calibration;
    std::vector<unsigned> calibrated;
    std::vector<std::string> log;
};

TEST(SecureEnclave, InitSendsTheCalibrationAndResetReleasesTheCore)
{
    Enclave se({}, Start::Later);
    Lines lines(*se.enclave);
    se.enclave.start();
    EXPECT_EQ(lines.calibrated, (std::vector<unsigned>{0x01000147}));
    // The message units' reset shares its line with the peripherals' reset.
    EXPECT_EQ(lines.log, (std::vector<std::string>{"poreset=Clear", "sysreset=Clear", "peripherals=Clear"}));
}

TEST(SecureEnclave, TheEnclaveResetHoldsThePeripheralsPulsesTheCoreAndSpeaksByLevel)
{
    struct LevelCase
    {
        int diagnostics;
        std::string printed;
    };
    const std::string path = "se";
    const LevelCase levels[] = {
        {0, ""},
        {2, path + "::secenc_peripherals_reset(Set) enter\n" + path +
                "::directreset: pulsing PellixM2Plus sysreset & poreset\n"},
        {4, path + "::directreset(Set) enter\n" + path + "::secenc_peripherals_reset(Set) enter\n" + path +
                "::directreset: pulsing PellixM2Plus sysreset & poreset\n" + path + "::directreset() leave\n"},
    };
    for (const LevelCase& level : levels) {
        Enclave se({"diagnostics=" + std::to_string(level.diagnostics)});
        Lines lines(*se.enclave);
        Signal_63 poreset;
        ASSERT_TRUE(poreset >> se.enclave->findPort("poreset"));
        ::testing::internal::CaptureStdout();
        poreset.setValue(fab::Signal::Set);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), level.printed) << level.diagnostics;
        EXPECT_EQ(lines.log, (std::vector<std::string>{"peripherals=Set", "poreset=Set", "sysreset=Set",
                                                       "poreset=Clear", "sysreset=Clear"}))
            << level.diagnostics;
        lines.log.clear();
        ::testing::internal::CaptureStdout();
        poreset.setValue(fab::Signal::Clear);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(lines.log, (std::vector<std::string>{"peripherals=Clear", "poreset=Clear", "sysreset=Clear"}));
    }
}

// The SoC reset request releases itself while the children are reset: the enclave must
// still end with its peripherals and chassis registers released.
TEST(SecureEnclave, ASocResetRequestThatReleasesDuringTheEnclaveResetLeavesNothingHeld)
{
    Enclave se;
    Lines lines(*se.enclave);
    ASSERT_TRUE(se.enclave->findPort("soc_reset_out") >> se.enclave->findPort("poreset"));
    se.core.write32(0x5008E000, 0);  // release the host from CPU wait
    se.core.write32(0x5008E008, 2);  // SOC_RST_CTRL: request a SoC reset
    std::vector<std::string> peripherals;
    std::copy_if(lines.log.begin(), lines.log.end(), std::back_inserter(peripherals),
                 [](const std::string& entry) { return entry.rfind("peripherals=", 0) == 0; });
    EXPECT_EQ(peripherals, (std::vector<std::string>{"peripherals=Set", "peripherals=Clear"}));
    EXPECT_EQ(lines.log.back(), "sysreset=Clear");
    // The chassis registers were reset and then released: the host waits again, and the
    // block answers writes.
    EXPECT_EQ(se.core.read32(0x5008E000), 1u);
    se.core.write32(0x5008E000, 0);
    EXPECT_EQ(se.core.read32(0x5008E000), 0u);
}

}  // namespace
