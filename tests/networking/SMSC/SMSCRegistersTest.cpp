// The Ethernet controller's register file as the guest's bus sees it: bank switching,
// fixed and computed registers, access widths and the exceptions of 32-bit writes, and
// the window of a controller whose host interface is not enabled.

#include <gtest/gtest.h>

#include "networking/ControllerRig.h"

namespace {

using controller_test::Controller;

struct Access
{
    bool write;
    unsigned offset;
    uint32_t value;  // written, or expected when read
    unsigned bytes;
};

struct RegisterCase
{
    const char* name;
    std::vector<Access> accesses;
};

TEST(SMSCRegisters, BankSwitchedFileAnswersAsTheGuestExpects)
{
    const RegisterCase cases[] = {
        {"bank 2 selected at offset 14 reads 0x3302", {{true, 14, 0x0002, 2}, {false, 14, 0x3302, 2}}},
        {"the bank register of every bank is one", {{true, 14, 0x0001, 2}, {true, 14, 0x0003, 2}, {false, 14, 0x3303, 2}}},
        {"revision reads 0x3391 and ignores 16-bit writes",
         {{true, 14, 3, 2}, {false, 10, 0x3391, 2}, {true, 10, 0x1234, 2}, {false, 10, 0x3391, 2}}},
        {"interrupt status is 0x04 after hard reset, mask 0", {{true, 14, 2, 2}, {false, 12, 0x0004, 2}}},
        {"a 32-bit write at 12 selects the bank and leaves the interrupt registers alone",
         {{true, 14, 2, 2}, {true, 13, 0x01, 1}, {true, 12, 0x00030000, 4}, {false, 14, 0x3303, 2},
          {true, 14, 2, 2}, {false, 12, 0x0104, 2}}},
        {"a 32-bit write at 10 in bank 3 keeps the revision and sets ERCV from bits 31-16",
         {{true, 14, 3, 2}, {true, 10, 0xABCD1234, 4}, {false, 10, 0x3391, 2}, {false, 12, 0xABCD, 2}}},
        {"a 32-bit read at 8 in bank 3 gives MGMT and the revision", {{true, 14, 3, 2}, {false, 8, 0x33913300, 4}}},
        {"MMU COMMAND reads 0 with no busy bit after reset", {{true, 14, 2, 2}, {false, 0, 0, 2}}},
        {"configuration and base reset values", {{true, 14, 1, 2}, {false, 0, 0xA0B1, 2}, {false, 2, 0x1800, 2}}},
        {"CONTROL low bits 1-0 are stored as 0", {{true, 14, 1, 2}, {true, 12, 0x03, 1}, {false, 12, 0x1200, 2},
                                                  {true, 12, 0x01, 1}, {false, 12, 0x1200, 2},
                                                  {true, 12, 0xF5, 1}, {false, 12, 0x12F4, 2}}},
        {"the pointer's bit 11 reads 0", {{true, 14, 2, 2}, {true, 6, 0xFFFF, 2}, {false, 6, 0xF7FF, 2}}},
        {"MIR shows 4 units of memory, all free", {{false, 8, 0x0404, 2}}},
        {"the allocation result is 0x80 after reset and ignores writes",
         {{true, 14, 2, 2}, {true, 3, 0x12, 1}, {false, 3, 0x80, 1}}},
        {"both FIFOs are empty", {{true, 14, 2, 2}, {false, 4, 0x8080, 2}}},
        {"a bank above 3 reads as bank number & 3, kept as written",
         {{true, 14, 0x07, 1}, {false, 14, 0x3307, 2}, {false, 10, 0x3391, 2}}},
        {"IA registers hold the configured address", {{true, 14, 1, 2}, {false, 4, 0x3412, 2}, {false, 6, 0x7856, 2}, {false, 8, 0x009A, 2}}},
    };
    for (const RegisterCase& c : cases) {
        Controller controller(Controller::Settings{{"enabled", "true"}, {"cache_size", "8192"}, {"mac_address", "12:34:56:78:9a:00"}});
        controller.start();
        for (const Access& access : c.accesses) {
            if (access.write)
                controller.write(access.offset, access.value, access.bytes);
            else
                EXPECT_EQ(controller.read(access.offset, access.bytes), access.value)
                    << c.name << ": offset " << access.offset;
        }
    }
}

TEST(SMSCRegisters, WidthsOffsetsAndTheProbeOffsets)
{
    struct Case
    {
        bool notLan911x;
        unsigned offset;
        unsigned bytes;
        pv::Tx_Result result;
        uint32_t value;
    } const cases[] = {
        {false, 0x64, 4, pv::Tx_Result::ABORT, 0},    {true, 0x64, 4, pv::Tx_Result::OK, 0xFFFFFFFF},
        {false, 0x84, 4, pv::Tx_Result::ABORT, 0},    {true, 0x84, 4, pv::Tx_Result::OK, 0},
        {false, 0x50, 4, pv::Tx_Result::OK, 0},       {true, 0x50, 2, pv::Tx_Result::OK, 0},
        {false, 16, 1, pv::Tx_Result::ABORT, 0},      {false, 0, 8, pv::Tx_Result::ABORT, 0},
        {false, 14, 2, pv::Tx_Result::OK, 0x3300},
    };
    for (const Case& c : cases) {
        Controller controller(Controller::Settings{{"enabled", "true"}, {"not_lan911x", c.notLan911x ? "true" : "false"}});
        controller.start();
        uint64_t value = 0x5A5A;
        EXPECT_EQ(controller.bus->read(c.offset, value, c.bytes), c.result) << c.offset;
        if (c.result == pv::Tx_Result::OK) {
            EXPECT_EQ(value, c.value) << c.offset;
        }
    }
    Controller controller;
    controller.start();
    EXPECT_EQ(controller.bus->write(16, 1, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(controller.bus->write(0, 1, 8), pv::Tx_Result::ABORT);
}

TEST(SMSCRegisters, WithTheHostInterfaceDisabledEveryReadIsZeroAndWritesAreIgnored)
{
    Controller controller(Controller::Settings{{"enabled", "false"}});
    controller.start();
    for (unsigned bytes : {1u, 2u, 4u}) {
        for (unsigned offset : {0u, 8u, 10u, 14u, 0x64u, 0x800u}) {
            uint64_t value = 0x5A5A;
            EXPECT_EQ(controller.bus->read(offset, value, bytes), pv::Tx_Result::OK);
            EXPECT_EQ(value, 0u) << offset << " " << bytes;
        }
    }
    controller.write(14, 3);
    EXPECT_EQ(controller.smsc->registerFile().bank(), 0u);
}

TEST(SMSCRegisters, SoftResetRunsOnTheRisingBitOnly)
{
    Controller controller;
    controller.start();
    controller.transmit(controller_test::frameOf(60));
    controller.selectBank(0);
    EXPECT_EQ(controller.read(8), 0x0304u) << "one packet allocated";
    controller.write(5, 0x80, 1);
    EXPECT_EQ(controller.read(8), 0x0404u) << "the software reset freed it";
    controller.selectBank(2);
    controller.write(0, 0x20);
    controller.selectBank(0);
    controller.write(5, 0x80, 1);
    EXPECT_EQ(controller.read(8), 0x0304u) << "writing the set bit again resets nothing";
    EXPECT_EQ(controller.read(4), 0x8000u);
}

}  // namespace
