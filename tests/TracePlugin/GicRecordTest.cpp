// The GICv3 components of a scripted core: memory-mapped writes and reads, register
// updates, pending updates and communications, and which of them each setting binds.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "OmnelSources.h"
#include "RecordSources.h"
#include "TraceRig.h"
#include "TracePlugin/V8/ItsRecords.h"

namespace {

using korrin_test::addEnum;
using korrin_test::addFields;
using korrin_test::bytes;
using korrin_test::flag;
using korrin_test::Inst;
using korrin_test::number;
using korrin_test::TestCore;
using korrin_test::text;
using korrin_test::TraceRig;
using korrin_test::Values;
using Source = fab::EventSourceBase;

constexpr uint32_t TraceGicv3 = 201, TraceGicv3Reads = 202, TraceGicv3Comms = 203;

// One GICv3 component of `type` with the sources a model of that kind reports.
struct GicSources
{
    explicit GicSources(const char* type) : trace(type, "1")
    {
        for (Source* access : {&write32, &write64, &read32, &read64}) {
            const bool wide = access == &write64 || access == &read64;
            addFields(*access, {number("VALUE", wide ? 8 : 4), text("REG_NAME", 32), number("BANKED", 1),
                                number("A3", 1), number("A2", 1), number("A1", 1), number("A0", 1)});
        }
        addFields(update32, {number("VALUE", 4), text("REG_NAME", 32)});
        addFields(update64, {number("VALUE", 8), text("REG_NAME", 32)});
        addFields(lpi, {number("INTERRUPT_ID", 4), flag("SETnCLEAR")});
        addFields(vlpi, {number("INTERRUPT_ID", 4), number("VPTADDR", 8), flag("SETnCLEAR")});
        for (Source* comm : {&cpuSend, &cpuReceive, &redistributorSend, &redistributorReceive}) {
            addEnum(*comm, "COMMAND", 1, {{0x102, "SET"}, {3, "ACTIVATE"}});
            addFields(*comm, {number("DATA_LENGTH", 1), bytes("DATA", 16)});
        }
        for (Source* source : {&write32, &write64, &read32, &read64, &update32, &update64, &lpi, &vlpi, &cpuSend,
                               &cpuReceive, &redistributorSend, &redistributorReceive})
            trace.RegisterTraceSource(source);
    }
    // One event of every source.
    void fireAll()
    {
        write32.fireEvent(uint32_t(10), "GICD_CTLR", uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0));
        write32.fireEvent(uint32_t(11), "GICR_ISENABLER0", uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(1),
                          uint8_t(2));
        write64.fireEvent(uint64_t(0x123456789), "GICD_IROUTER", uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                          uint8_t(0));
        update32.fireEvent(uint32_t(5), "ICH_HCR");
        update64.fireEvent(uint64_t(6), "ICC_SGI1R");
        read32.fireEvent(uint32_t(1), "GICD_TYPER", uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0));
        read64.fireEvent(uint64_t(2), "GICR_TYPER", uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0));
        lpi.fireEvent(uint32_t(8192), false);
        vlpi.fireEvent(uint32_t(8193), uint64_t(0x90000000), true);
        const uint8_t data[] = {1, 2, 255};
        cpuSend.fireEvent(uint8_t(26), uint8_t(3), fab::size_and_pointer<16>(3, data));
        cpuReceive.fireEvent(uint8_t(3), uint8_t(0), fab::size_and_pointer<16>(0, nullptr));
        redistributorSend.fireEvent(uint8_t(2), uint8_t(1), fab::size_and_pointer<16>(1, data));
        redistributorReceive.fireEvent(uint8_t(5), uint8_t(9), fab::size_and_pointer<16>(0, nullptr));
    }

    fab::ComponentTrace trace;
    Source write32{"GICv3_Distributor.MemoryMapped_Write", ""}, write64{"GICv3_MemoryMapped_Write64", ""},
        read32{"GICv3_CPUInterface.hyp.MemoryMapped_Read", ""}, read64{"GICv3_ITS.MemoryMapped_Read64", ""},
        update32{"GICv3_RegUpdated32", ""}, update64{"GICv3_RegUpdated64", ""}, lpi{"GICv3_LPI_PendingUpdate", ""},
        vlpi{"GICv3_VLPI_PendingUpdate", ""}, cpuSend{"GICv3_CPUInterface_Comms_Send", ""},
        cpuReceive{"GICv3_CPUInterface_Comms_Receive", ""},
        redistributorSend{"GICv3_Redistributor_Comms_SendBelow", ""},
        redistributorReceive{"GICv3_Redistributor_Comms_ReceiveBelow", ""};
};

const char* const Writes = "R GICD_CTLR 0000000a\n"
                           "R rd_0_0_1_2.GICR_ISENABLER0 0000000b\n"
                           "R GICD_IROUTER 00000001:23456789\n";
const char* const Updates = "R ICH_HCR 00000005\nR ICC_SGI1R 0000000000000006\n";
const char* const Reads = "RR GICD_TYPER 00000001\nRR GICR_TYPER 00000000:00000002\n";
const char* const Pending = "CLRPEND 0x00002000\nVSETPEND 0x00002001 VPT_ADDR 0x0000000090000000\n";
const char* const CpuComms = "SEND 3 UNKNOWN_COMMAND_0x1a 01:02:ff\nRECV 0 ACTIVATE \n";
const char* const RedistributorComms = "SEND 1 SET 01\nRECV 9 UNKNOWN_COMMAND_0x5 \n";

// The lines after the first, without their time stamp and unit.
std::string withoutPrefixesAfterFirst(const std::string& trace)
{
    std::istringstream lines(trace);
    std::string line, records;
    std::getline(lines, line);
    while (std::getline(lines, line))
        records += line.substr(line.find(" clk ") + 5) + "\n";
    return records;
}

// What a component of `type` records of one event of each source, after the first
// instruction of its core.
std::string recordsOf(const char* type, Values values = Values())
{
    GicSources gic(type);
    TestCore core;
    core.coreInfo.memArch = 1;
    TraceRig rig(core);
    rig.add("top.cpu.gic", gic.trace);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.start(values.number(19, 1)), vadedi::VESK_STATUS_OK);
    testing::internal::GetCapturedStderr();
    core.step(Inst());
    gic.fireAll();
    return withoutPrefixesAfterFirst(rig.release());
}

TEST(KorrinGicv3, EachSettingBindsItsSourcesOnItsComponents)
{
    const struct
    {
        const char* type;
        Values values;
        std::string records;
    } cases[] = {
        {"GICv3Distributor", Values(), std::string(Writes) + Updates},
        {"GICv3Redistributor", Values(), std::string(Writes) + Updates + Pending},
        {"GICv4Redistributor", Values(), std::string(Writes) + Updates + Pending},
        {"GICv3CPUInterface", Values().number(TraceGicv3Reads, 1),
         std::string(Writes) + Updates + Reads},
        {"GICv3CPUInterface", Values().number(TraceGicv3Comms, 1), std::string(Writes) + Updates + CpuComms},
        {"GICv3Redistributor", Values().number(TraceGicv3Comms, 1), std::string(Writes) + Updates + Pending},
        {"GICv3Redistributor", Values().number(TraceGicv3Comms, 2),
         std::string(Writes) + Updates + Pending + RedistributorComms},
        {"GICv3Distributor", Values().number(TraceGicv3Comms, 4),
         std::string(Writes) + Updates + RedistributorComms},
        {"GICv4RedistributorInternal", Values().number(TraceGicv3Comms, 7),
         std::string(Writes) + Updates + RedistributorComms},
        {"GICv3InterruptTranslationService", Values().number(TraceGicv3Comms, 7).number(TraceGicv3Reads, 1),
         std::string(Writes) + Updates + Reads},
        {"GICv3Distributor", Values().number(TraceGicv3, 0).number(TraceGicv3Comms, 7), ""},
        {"GICv3Distributorx", Values(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordsOf(c.type, c.values), c.records) << c.type;
}

TEST(KorrinGicv3, UpdatedRegistersChangeOnlyTheWrites)
{
    GicSources gic("GICv3Distributor");
    Source write("GICv3_Redistributor.MemoryMapped_Write", "");
    addFields(write, {number("VALUE", 4), number("UPDATED_VALUE", 4), text("REG_NAME", 32), number("BANKED", 1),
                      number("A3", 1), number("A2", 1), number("A1", 1), number("A0", 1)});
    fab::ComponentTrace trace("GICv3Redistributor", "1");
    trace.RegisterTraceSource(&write);
    trace.RegisterTraceSource(&gic.update32);
    TestCore core;
    core.coreInfo.memArch = 1;
    TraceRig rig(core);
    rig.add("top.cpu.gic", trace);
    testing::internal::CaptureStderr();
    ASSERT_EQ(rig.start(Values().number(19, 1).number(18, 1)), vadedi::VESK_STATUS_OK);
    testing::internal::GetCapturedStderr();
    core.step(Inst());
    write.fireEvent(uint32_t(1), uint32_t(2), "GICR_CTLR", uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                    uint8_t(0));
    gic.update32.fireEvent(uint32_t(5), "ICH_HCR");
    const std::string trace_ = rig.release();
    EXPECT_NE(trace_.find("R GICR_CTLR 00000002\n"), std::string::npos) << trace_;
    EXPECT_NE(trace_.find("R ICH_HCR 00000005\n"), std::string::npos) << trace_;
}

// An interrupt translation service with some of its sources.
struct ItsSources
{
    ItsSources()
    {
        addFields(mapd, {flag("VALID"), number("DEVICE", 4), number("ITT_ADDRESS", 8), number("SIZE", 1)});
        addFields(monolithic, {number("COLLECTION_ID", 2), number("PROC_NUM", 4)});
        addEnum(complete, "COMMAND_TYPE", 1, {{8, "CMD_MAPD"}, {5, "CMD_SYNC"}});
        addEnum(complete, "ERROR", 1, {{1, "ERR_DEVICE_OOR"}, {2, "ERR_ID_OOR"}});
        addFields(complete, {flag("SUCCESS")});
        addFields(deviceFault, {number("DEVICE_ID", 4)});
        addFields(decode, {number("OFFSET", 4), number("DATA_0", 8), number("DATA_1", 8), number("DATA_2", 8),
                           number("DATA_3", 8), flag("VALID"), text("COMMAND_NAME", 16)});
        addFields(translation, {number("DEVICE_ID", 4), number("EVENT_ID", 4), flag("START")});
        addFields(broken, {number("DEVICE_ID", 4)});
        for (Source* source : {&mapd, &monolithic, &complete, &deviceFault, &decode, &translation})
            trace.RegisterTraceSource(source);
    }

    fab::ComponentTrace trace{"GICv3InterruptTranslationService", "1"};
    Source mapd{"GICv3_CommandStart_MAPD", ""}, monolithic{"GICv3_MAPCMapMonolithic", ""},
        complete{"GICv3_CommandComplete", ""}, deviceFault{"GICv3_TableWalk_DeviceInvalid", ""},
        decode{"GICv3_CommandDecode", ""}, translation{"GICv3_ITS_TranslationStart", ""},
        broken{"GICv3_TableWalk_Device", ""};
};

TEST(KorrinGicv3Its, PrintsCommandsTableWalksDecodesAndTranslations)
{
    ItsSources its;
    TestCore core;
    core.coreInfo.memArch = 1;
    TraceRig rig(core);
    rig.add("top.cpu.its", its.trace);
    testing::internal::CaptureStderr();
    ASSERT_EQ(rig.start(Values().number(19, 1).number(204, 1)), vadedi::VESK_STATUS_OK);
    testing::internal::GetCapturedStderr();
    core.step(Inst());
    its.decode.fireEvent(uint32_t(0x40), uint64_t(8), uint64_t(1), uint64_t(2), uint64_t(3), true, "");
    its.mapd.fireEvent(true, uint32_t(0x10), uint64_t(0x80000000), uint8_t(4));
    its.deviceFault.fireEvent(uint32_t(0x11));
    its.monolithic.fireEvent(uint16_t(3), uint32_t(3));
    const uint64_t counted = rig.instance->state.instructionCounter;
    its.complete.fireEvent(uint8_t(8), uint8_t(1), true);
    EXPECT_EQ(rig.instance->state.instructionCounter, counted + 1);
    its.complete.fireEvent(uint8_t(5), uint8_t(2), false);
    its.complete.fireEvent(uint8_t(7), uint8_t(9), false);
    EXPECT_EQ(rig.instance->state.instructionCounter, counted + 3);
    its.translation.fireEvent(uint32_t(1), uint32_t(2), false);
    EXPECT_EQ(withoutPrefixesAfterFirst(rig.release()),
              "DECODE 0x00000040 0000000000000008:0000000000000001:0000000000000002:0000000000000003  SUCCESS\n"
              "EXEC MAPD VALID:1 DEVICE:0x00000010 ITT_ADDRESS:0x0000000080000000 SIZE:0x04\n"
              "TABLE_RD DEVICE_ID:0x00000011 FAULT\n"
              "TABLE_WR COLLECTION_MAP ID:0x0003 TARGET:0x0000000000000003\n"
              "EXEC_END MAPD SUCCESS\n"
              "EXEC_END SYNC ERROR ID_OOR\n"
              "EXEC_END UNKNOWN_0x7 ERROR UNKNOWN_0x9\n"
              "TRANSLATE DeviceID:0x00000001 EventID:0x00000002 IGNORED\n");
}

TEST(KorrinGicv3Its, AreBoundOnlyWhenAskedAndASourceWithoutItsFieldsFails)
{
    for (const bool asked : {false, true}) {
        ItsSources its;
        its.trace.RegisterTraceSource(&its.broken);
        TestCore core;
        core.coreInfo.memArch = 1;
        TraceRig rig(core);
        rig.add("top.cpu.its", its.trace);
        testing::internal::CaptureStderr();
        const vadedi::VESKReturn_t result = rig.start(Values().number(19, 1).number(204, asked));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, asked ? vadedi::VESK_STATUS_GeneralError : vadedi::VESK_STATUS_OK);
        EXPECT_EQ(errors.find("Error: No field ITT_ADDRESS found in GICv3_TableWalk_Device trace source\n") !=
                      std::string::npos,
                  asked)
            << errors;
    }
}

TEST(KorrinGicv3Its, EnumerationNamesLoseTheirCommonLeadingPartCharacterByCharacter)
{
    using Names = std::map<uint32_t, std::string>;
    const struct
    {
        std::vector<std::pair<uint32_t, const char*>> constants;
        Names names;
    } cases[] = {
        {{{0, "STATE_IDLE"}, {1, "STATE_IN"}}, {{0, "DLE"}, {1, "N"}}},
        {{{4, "CMD_SYNC"}}, {{4, ""}}},
        {{{0, "A"}, {1, "B"}}, {{0, "A"}, {1, "B"}}},
    };
    for (const auto& c : cases) {
        Source source("S", "");
        const uint32_t field = source.AddField("F", "", korrin_test::Type::FT_ENUM, 1, 0);
        for (const auto& constant : c.constants)
            source.AddEnumConstant(int32_t(field), constant.first, constant.second);
        EXPECT_EQ(korrin::itsEnumerationNames(*source.GetField("F")), c.names) << c.constants.front().second;
    }
}

}  // namespace
