// The host system identity block: configuration words from its parameters, identification
// registers, reserved space, access shapes and the debugger's view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/Host/OrvexHostSystemId.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using window_test::at;
using window_test::parameters;
using IdWindow = window_test::Window<Component__Orvex_Host_System_Id>;

TEST(OrvexHostSystemId, ConfigurationWordsFollowTheParameters)
{
    struct Case
    {
        fab::Params params;
        uint32_t cfg0, cfg1, cfg2;
    };
    const Case cases[] = {
        {fab::Params(), 0x4, 0x3, 0x01220000},
        {parameters({{"NUM_EXTSYS", "4"}, {"EXTSYS_VANTOR_QV", "false"}}), 0x4, 0x2222, 0x01220000},
        {parameters({{"NUM_EXTSYS", "4"}}), 0x4, 0x3333, 0x01220000},
        {parameters({{"NUM_EXTSYS", "0"}}), 0x4, 0x0, 0x01220000},
        {parameters({{"NUM_HOST_CPU", "7"}}), 0x4, 0x3, 0x01220000},
        {parameters({{"NUM_HOST_CPU", "0"}}), 0x1, 0x3, 0x01220000},
        {parameters({{"OCVM_EN", "0"}, {"NUM_EXP_MST", "4"}, {"NUM_EXP_SLV", "1"}}), 0x4, 0x3, 0x00410000},
    };
    for (const Case& c : cases) {
        IdWindow window(Orvex_Host_System_Id_GetFactory, c.params);
        EXPECT_EQ(window.read(0x0), c.cfg0);
        EXPECT_EQ(window.read(0x4), c.cfg1);
        EXPECT_EQ(window.read(0x8), c.cfg2);
        EXPECT_EQ(window.read(0xC), 0u);
        EXPECT_TRUE(window.takeMessages().empty());
    }

    IdWindow defaults(Orvex_Host_System_Id_GetFactory);
    const uint32_t plain = defaults.read(0x40);
    EXPECT_EQ(plain & 0x000FF000u, 0u) << "variant and revision";
    IdWindow revised(Orvex_Host_System_Id_GetFactory, parameters({{"VARIANT", "3"}, {"REVISION", "5"}}));
    EXPECT_EQ(revised.read(0x40), plain | 0x35000u);
}

TEST(OrvexHostSystemId, IdentificationAndReservedSpace)
{
    IdWindow window(Orvex_Host_System_Id_GetFactory);
    EXPECT_EQ(window.read(0xFF0), 0x0Du);
    EXPECT_EQ(window.read(0xFF4), 0xF0u);
    EXPECT_EQ(window.read(0xFF8), 0x05u);
    EXPECT_EQ(window.read(0xFFC), 0xB1u);
    EXPECT_EQ(window.read(0xFEC), 0u);
    EXPECT_EQ(window.read(0xFE8) & 0x8u, 0x8u) << "a JEDEC designer code";
    EXPECT_EQ(window.read(0xFC8) & 0xFFFu, window.read(0x40) & 0xFFFu) << "one designer code";
    EXPECT_TRUE(window.takeMessages().empty());

    for (const uint32_t reserved : {0x10u, 0xFD4u, 0xFDCu, 0x44u}) {
        uint64_t value = 1;
        EXPECT_EQ(window.read(reserved, 4, value), pv::Tx_Result::OK);
        EXPECT_EQ(value, 0u);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", reserved);
        const auto messages = window.takeMessages();
        ASSERT_EQ(messages.size(), 1u) << hex;
        EXPECT_EQ(messages[0].first, at(": Read access error : Reserved space at 0x") + hex + "\n");
        EXPECT_EQ(messages[0].second, 0);
    }
}

TEST(OrvexHostSystemId, BadShapesAreUndefinedWithWarningsByDiagnosticsAndWritesAreIgnored)
{
    struct Case
    {
        uint64_t offset;
        uint32_t bytes;
        const char* diagnostics;
        const char* warning;  // null: none
    };
    const Case cases[] = {
        {0x002, 4, "0", nullptr},
        {0x002, 4, "1", ": unaligned read - aborting\n"},
        {0x001, 1, "1", nullptr},
        {0x000, 2, "1", nullptr},
        {0x000, 2, "2", ": ignoring read of unsupported size access\n"},
        {0x000, 8, "2", ": ignoring read of unsupported size access\n"},
        {0x001, 2, "4", ": unaligned read - aborting\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.bytes) + " at " + c.diagnostics);
        IdWindow window(Orvex_Host_System_Id_GetFactory, parameters({{"diagnostics", c.diagnostics}}));
        uint64_t value = 0;
        EXPECT_EQ(window.read(c.offset, c.bytes, value), pv::Tx_Result::UNDEFINED);
        const auto texts = window.takeTexts();
        EXPECT_EQ(texts, c.warning ? std::vector<std::string>{at(c.warning)} : std::vector<std::string>{});
    }

    IdWindow window(Orvex_Host_System_Id_GetFactory);
    for (const uint32_t bytes : {1u, 2u, 4u, 8u})
        for (const uint64_t offset : {0x0ull, 0x40ull, 0xFF0ull, 0x100ull})
            EXPECT_EQ(window.bus.write(offset, ~0ull, bytes), pv::Tx_Result::OK);
    EXPECT_EQ(window.read(0x0), 0x4u);
    EXPECT_EQ(window.read(0xFF0), 0x0Du);
    EXPECT_TRUE(window.takeMessages().empty());
}

TEST(OrvexHostSystemId, TheDebuggerSeesEveryRegisterAndChangesNone)
{
    IdWindow window(Orvex_Host_System_Id_GetFactory, parameters({{"NUM_EXTSYS", "2"}}));
    EXPECT_EQ(window.debugRegisterNames(),
              (std::vector<std::string>{"BSYS_CFG[0]", "BSYS_CFG[1]", "BSYS_CFG[2]", "BSYS_CFG[3]", "SOC_ID", "IIDR",
                                        "PID0", "PID1", "PID2", "PID3", "PID4", "PID5", "PID6", "PID7", "CID0",
                                        "CID1", "CID2", "CID3", "ETFR"}));
    EXPECT_EQ(window.debugRead("BSYS_CFG[1]"), 0x33u);
    EXPECT_EQ(window.debugRead("CID3"), 0xB1u);
    EXPECT_TRUE(window.takeMessages().empty());
    EXPECT_EQ(window.debugRead("PID6"), 0u);
    EXPECT_EQ(window.takeTexts(), std::vector<std::string>{at(": Read access error : Reserved space at 0xfd8\n")});

    window.debugWrite("SOC_ID", 0x1234);
    window.debugWrite("CID0", 0);
    EXPECT_EQ(window.takeTexts(), (std::vector<std::string>{at(": Write access error: Read only register - 0x40\n"),
                                                            at(": Write access error: Read only register - 0xff0\n")}));
    EXPECT_EQ(window.read(0xFF0), 0x0Du);

    window.bus.setDebug(true);
    uint64_t value = 1;
    EXPECT_EQ(window.read(0xFD4, 4, value), pv::Tx_Result::OK);
    EXPECT_EQ(window.takeTexts(), std::vector<std::string>{at(": Read access error : Reserved space at 0xfd4\n")});
}

}  // namespace
