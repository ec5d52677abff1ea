// A master's accesses to a device-mode range, through the real bus master and channels
// to the slave-port helper's slave: the device sees each access, beat by beat, with the
// master's attributes, and its result codes come back to the master as they are. Every
// access is made twice, the second time along the channel the first one left at the page.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Framework/Bus/Masters/PVBusMasterHelper.h"
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"

namespace {

using Record = pv::RandomContextTransactionGenerator::buffer_t;

constexpr uint64_t SLAVE_SIZE = 0x4000;
// Offset 0x40 into the page at 0x2000. The longest access, four beats of 8 bytes, covers 0x2040 to
// 0x205F, so it stays inside one page and inside the slave.
constexpr uint64_t REGISTERS = 0x2040;

// What a device learns of one call.
struct Call
{
    std::string behaviour;
    uint64_t address;
    int32_t widthCode;
    uint32_t beatCount;
    uint32_t currentBeat;
    // A copy of what the transaction points to, so the comparison after the access does not depend
    // on the caller's object.
    pv::TransactionAttributes attributes;

    // Compares all the fields. Two lists of calls also need the same length and order to be equal,
    // so a missing, repeated or swapped beat fails.
    bool operator==(const Call& o) const
    {
        return behaviour == o.behaviour && address == o.address && widthCode == o.widthCode &&
               beatCount == o.beatCount && currentBeat == o.currentBeat && attributes == o.attributes;
    }
};

// Prints the calls when a comparison fails: addresses and attributes in hexadecimal, widths and
// beats in decimal. The stream is left in decimal.
std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << c.behaviour << " @" << std::hex << c.address << std::dec << " width " << c.widthCode << " beat "
               << c.currentBeat << "/" << c.beatCount << " attributes " << std::hex << c.attributes.attributeWord
               << " master " << c.attributes.masterID << " user " << c.attributes.userFlags << " kind "
               << c.attributes.accessKindWord << " extended " << c.attributes.extendedID << std::dec;
}

// Answers every call with `answer`, one beat per call.
struct RecordingDevice : pv::pvbusslave_t::device_if
{
    pv::Tx_Result read(uint32_t, pv::ReadTransaction tx) override { return record("read", tx); }
    pv::Tx_Result write(uint32_t, pv::WriteTransaction tx) override { return record("write", tx); }
    pv::Tx_Result debugRead(uint32_t, pv::ReadTransaction tx) override { return record("debugRead", tx); }
    pv::Tx_Result debugWrite(uint32_t, pv::WriteTransaction tx) override { return record("debugWrite", tx); }

    // The four behaviours all end here, told apart by `behaviour` alone. currentBeat is taken from
    // the payload during the call, while it still names this beat; the read data is left as it
    // was.
    pv::Tx_Result record(const char* behaviour, const pv::Transaction& tx)
    {
        calls.push_back(Call{behaviour, tx.address, tx.getAccessWidth(), tx.getBeatCount(), tx.payload->currentBeat,
                             *tx.attributes});
        return answer;
    }

    std::vector<Call> calls;
    pv::Tx_Result answer = pv::Tx_Result::OK;
};

struct DeviceAccess : ::testing::Test
{
    // init() makes the slave before the connection needs it. No access mode is set afterwards, so
    // the whole range stays with the device and nothing is answered from storage.
    DeviceAccess()
    {
        slave.init(nullptr, 0, "registers", SLAVE_SIZE, &device, nullptr, false);
        master.init(0, "cpu", nullptr, nullptr);
        EXPECT_TRUE(master >> slave);
    }

    // Sends one access with a fresh record, so nothing carries over from the one before but the
    // route inside the bus. `results` needs room for one byte per beat; when it is null, only the
    // returned result tells how the access went.
    pv::Tx_Result access(bool read, const pv::TransactionAttributes& attributes, pv::AccessWidth width,
                         uint32_t beats, uint8_t* results = nullptr)
    {
        uint64_t data[4] = {};
        Record record;
        record.widthCode = width;
        record.beatCount = beats;
        record.data = reinterpret_cast<uint8_t*>(data);
        record.results = results;
        ACE::Payload ace;
        return read ? master.read(&attributes, &ace, REGISTERS, &record)
                    : master.write(&attributes, &ace, REGISTERS, &record);
    }

    // Declared before the slave, which calls it through a pointer: members are destroyed in
    // reverse, so the device outlives its caller.
    RecordingDevice device;
    pv::pvbusslave_t slave;
    pv::pvbusmaster_t master;
};

struct Shape
{
    pv::AccessWidth width;
    uint32_t beats;
};
constexpr Shape SHAPES[] = {{pv::ACCESS_32_BITS, 1}, {pv::ACCESS_64_BITS, 4}};

TEST_F(DeviceAccess, TheDeviceSeesEveryBeatWithTheMastersAttributes)
{
    pv::TransactionAttributes plain;
    pv::TransactionAttributes tagged;
    // The three numbers differ from each other, so a field lost or put in another's place on the
    // way shows up in the comparison.
    tagged.masterID = 0x2A;
    tagged.userFlags = 0x5;
    tagged.extendedID = 0x77;
    tagged.setFlag(pv::ATTR_NON_SECURE, true);
    tagged.setFlag(pv::ATTR_PRIVILEGED, true);
    tagged.setFlag(pv::ATTR_INSTRUCTION, true);
    tagged.setShareability(pv::SHAREABILITY_INNER);
    // Copied once `tagged` is complete, so this set and the debug set below each differ from it by
    // one flag.
    pv::TransactionAttributes exclusive = tagged;
    exclusive.setFlag(pv::ATTR_EXCLUSIVE, true);
    pv::TransactionAttributes debug = tagged;
    debug.setFlag(pv::ATTR_DEBUG, true);
    struct Case
    {
        const char* name;
        const pv::TransactionAttributes& attributes;
        const char* reads;
        const char* writes;
    };
    // Only the debug flag changes which behaviour is expected; an exclusive access arrives as an
    // ordinary read or write, with its flag still among the attributes.
    const Case cases[] = {{"plain", plain, "read", "write"},
                          {"tagged", tagged, "read", "write"},
                          {"exclusive", exclusive, "read", "write"},
                          {"debug", debug, "debugRead", "debugWrite"}};
    for (const Case& c : cases) {
        for (const bool read : {true, false}) {
            for (const Shape& shape : SHAPES) {
                std::vector<Call> expected;
                // The width code serves as the shift from beat number to byte offset: four 64-bit
                // beats are expected at 0x2040, 0x2048, 0x2050 and 0x2058.
                for (uint32_t beat = 0; beat < shape.beats; ++beat)
                    expected.push_back(Call{read ? c.reads : c.writes, REGISTERS + (uint64_t(beat) << shape.width),
                                            shape.width, shape.beats, beat, c.attributes});
                for (int round = 0; round < 2; ++round) {
                    SCOPED_TRACE(std::string(c.name) + (read ? " read, " : " write, ") +
                                 std::to_string(shape.beats) + " beats, round " + std::to_string(round));
                    // Without this the second round would be compared with the calls of both
                    // rounds.
                    device.calls.clear();
                    EXPECT_EQ(access(read, c.attributes, shape.width, shape.beats), pv::Tx_Result::OK);
                    EXPECT_EQ(device.calls, expected);
                }
            }
        }
    }
}

TEST_F(DeviceAccess, TheDevicesResultCodesReachTheMasterUnchanged)
{
    const pv::Tx_Result::Code codes[] = {
        pv::Tx_Result::UNDEFINED,     pv::Tx_Result::OK,           pv::Tx_Result::ABORT,
        pv::Tx_Result::WAIT,          pv::Tx_Result::WONTPREFETCH, pv::Tx_Result::DECODEABORT,
        pv::Tx_Result::EXCLUSIVEABORT, pv::Tx_Result::ALIGNMENTABORT, pv::Tx_Result::TRANSFAULT,
        pv::Tx_Result::RESET_OCCURRED};
    const pv::TransactionAttributes attributes;
    for (const pv::Tx_Result::Code code : codes) {
        // Each beat gets the same code, so the result of the whole access is that code however
        // many beats there are.
        device.answer = code;
        for (const bool read : {true, false}) {
            for (const Shape& shape : SHAPES) {
                for (int round = 0; round < 2; ++round) {
                    SCOPED_TRACE("code " + std::to_string(code) + (read ? " read, " : " write, ") +
                                 std::to_string(shape.beats) + " beats, round " + std::to_string(round));
                    // A filler that is not zero, so a beat whose result is never stored cannot
                    // pass for a code of zero.
                    uint8_t results[4] = {0xEE, 0xEE, 0xEE, 0xEE};
                    EXPECT_EQ(access(read, attributes, shape.width, shape.beats, results), pv::Tx_Result(code));
                    for (uint32_t beat = 0; beat < shape.beats; ++beat)
                        EXPECT_EQ(results[beat], uint8_t(code)) << "beat " << beat;
                }
            }
        }
    }
}

}  // namespace
