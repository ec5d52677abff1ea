/*
 * Serves bus, debug and debugger accesses to a small bank of boot words, where a register table
 * supplies the layout and hooks decide each write. Writes go straight to the bank and come back
 * through onWrite or onReserved; reads pass through busRead first, which settles alignment and
 * width. The writable flags are the state that both kinds of reset re-arm and that an accepted
 * write uses up. A refusal travels in the RegisterAccess: the hook marks it, the bank hands it
 * back and busRead turns it into an abort.
 */
#include "Platform/Generated/Host/OrvexBootInstructionRegs.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr PeripheralIdentity BootInstructionBlock = platformBlock(0x8B3);
constexpr uint32_t BirWordBytes = 4;
constexpr uint32_t BirWidestRead = 8;

// The stream ID is the upper half of the master ID: 0x00020005 gives 2, and so does every other ID
// from 0x00020000 to 0x0002FFFF.
uint32_t streamOf(uint32_t masterId)
{
    return masterId >> 16;
}

}  // namespace

// The bank is limited to 4-byte accesses, which holds for bus writes as they are bound to it
// directly. Reads are bound to this class instead, so that busRead can also answer narrower and
// 8-byte ones.
Component__Orvex_Boot_InstructionRegs::Component__Orvex_Boot_InstructionRegs(const char* name,
                                                                             fab::SimulationContext* context,
                                                                             const fab::Params& params)
    : RegisterWindowComponent(name, context, params, this, RegisterBank::onlyWidth(BirWordBytes))
{
    using Self = Component__Orvex_Boot_InstructionRegs;
    // Offsets without a row end in onReserved, which picks the answer by direction and origin.
    bank.setUnmappedHook(hook<&Self::onReserved>());
    device.read.addBinding(fab::memberBinding(this, &Self::abstract_port__device__read));
    device.debugRead.addBinding(fab::memberBinding(this, &Self::abstract_port__device__debugRead));
    device.write.addBinding(fab::memberBinding(&bank, &RegisterBank::write));
    device.debugWrite.addBinding(fab::memberBinding(&bank, &RegisterBank::debugWrite));
    poreset.setValue.addBinding(fab::memberBinding(this, &Self::abstract_port__poreset__setValue));
}

Table<RegisterRow> Component__Orvex_Boot_InstructionRegs::registerRows()
{
    using Self = Component__Orvex_Boot_InstructionRegs;
    // Every row carries this hook, the read-only ones too, so that a write to them is checked for
    // its master and reported like the others.
    constexpr RegisterHook write = hook<&Self::onWrite>();
    auto once = [](uint32_t offset, const char* name) { return readWrite(offset, name, 0).writeHook(write); };
    auto kept = [](uint32_t offset, const char* name) { return readOnly(offset, name, 0).writeHook(write); };
    auto identification = [](IdentificationOffset offset, const char* name) {
        return identificationRow(BootInstructionBlock, offset, name).writeHook(write);
    };
    // The sixteen words first: they alone are the debugger's.
    static const RegisterRow rows[] = {
        once(0x00, "BIR[0]"),   once(0x04, "BIR[1]"),   once(0x08, "BIR[2]"),   once(0x0C, "BIR[3]"),
        kept(0x10, "BIR[4]"),   kept(0x14, "BIR[5]"),   kept(0x18, "BIR[6]"),   kept(0x1C, "BIR[7]"),
        kept(0x20, "BIR[8]"),   kept(0x24, "BIR[9]"),   kept(0x28, "BIR[10]"),  kept(0x2C, "BIR[11]"),
        kept(0x30, "BIR[12]"),  kept(0x34, "BIR[13]"),  kept(0x38, "BIR[14]"),  kept(0x3C, "BIR[15]"),
        identification(PID4, "PID4"), identification(PID0, "PID0"), identification(PID1, "PID1"),
        identification(PID2, "PID2"), identification(PID3, "PID3"), identification(CID0, "CID0"),
        identification(CID1, "CID1"), identification(CID2, "CID2"), identification(CID3, "CID3"),
    };
    // The rows are static because the returned table refers to them after this function has ended.
    return rows;
}

const GeneratedDescription& Component__Orvex_Boot_InstructionRegs::describe()
{
    using Self = Component__Orvex_Boot_InstructionRegs;
    static const PropertyTable properties = makePropertyTable(
        {"Orvex_Boot_InstructionRegs", "Peripheral", "Orvex Boot Instruction Registers", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Self::readAccess>(
            intParameter(0x100000A2, "RO_ACCESS", "Stream ID of master for BIR read access", 0, 32, 0, "0")),
        parameter<&Self::writeAccess>(
            intParameter(0x1000006D, "RW_ACCESS", "Stream ID of master for BIR write access", 0, 32, 0, "0")),
    };
    // Takes the first WordCount rows, so a row inserted ahead of BIR[15] would push that word out
    // of the debugger's view and shift the ids debug_write gets.
    static const auto registers = debugRegistersOf<WordCount>(registerRows());
    static const GeneratedDescription description{properties.data(), parameters, RegisterWindowChildren, registers,
                                                  TraceReset};
    return description;
}

void Component__Orvex_Boot_InstructionRegs::add_abstractports__()
{
    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("poreset", poreset);
}

// ---------------------------------------------------------------------------------------
// Reads

pv::Tx_Result Component__Orvex_Boot_InstructionRegs::abstract_port__device__read(pv::ReadTransaction tx)
{
    // The origin is the one difference between the two read paths; it decides in onReserved
    // whether a read of reserved space aborts or is just warned of.
    return busRead(tx, RegisterOrigin::Bus);
}

pv::Tx_Result Component__Orvex_Boot_InstructionRegs::abstract_port__device__debugRead(pv::ReadTransaction tx)
{
    return busRead(tx, RegisterOrigin::BusDebug);
}

// A read of any width up to 8 bytes, aligned to it, reads the register at its address:
// narrower ones its low bytes, an 8-byte one the word with an upper half of 0.
pv::Tx_Result Component__Orvex_Boot_InstructionRegs::busRead(pv::ReadTransaction& tx, RegisterOrigin origin)
{
    const uint32_t bytes = tx.getAccessByteWidth();
    if (!tx.isAligned()) {
        if (diagnostics != 0)
            warn(": unaligned read - aborting\n");
        return pv::Tx_Result::ABORT;
    }
    if (bytes > BirWidestRead) {
        if (diagnostics >= 2)
            warn(": ignoring read of unsupported size access\n");
        return pv::Tx_Result::ABORT;
    }
    // A transaction without attributes counts as master 0, hence stream 0.
    const uint32_t masterId = tx.attributes ? tx.attributes->masterID : 0;
    bool refused = false;
    uint64_t value = bank.readRegister(uint32_t(tx.address), masterId, origin, &refused);
    // Keeps the low bytes of the word: a 1-byte read of 0x11223344 masks with 0xFF and yields
    // 0x44. Wider reads skip this, as a shift by 64 for 8 bytes would be undefined.
    if (bytes < BirWordBytes)
        value &= (uint64_t(1) << (8 * bytes)) - 1;
    // A read may come without a buffer; the register access above has happened all the same.
    // Copying the low bytes first relies on a little-endian host.
    if (tx.payload->data)
        std::memcpy(tx.payload->data, &value, bytes);
    return refused ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

// ---------------------------------------------------------------------------------------
// Writes

int Component__Orvex_Boot_InstructionRegs::debug_write(unsigned id, const uint64_t* value, bool)
{
    // The value is dereferenced below, so a null pointer is turned away before the bank is
    // touched.
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    // A refusal is warned of and ends here, so no later bus access sees it.
    bank.writeRegister(id, uint32_t(*value), writeAccess << 16, RegisterOrigin::Debugger);
    return vadedi::VESK_STATUS_OK;
}

// Clearing store keeps the old register value; refused makes the access fail for its issuer. Both
// are needed for a write.
void Component__Orvex_Boot_InstructionRegs::refuse(RegisterAccess& access, const char* text)
{
    access.store = false;
    access.refused = true;
    warnAt(text, access.offset);
}

// Returns true once it has refused and reported the access, so callers must then stop without a
// second message.
bool Component__Orvex_Boot_InstructionRegs::refusedMaster(RegisterAccess& access)
{
    const uint32_t stream = streamOf(access.masterId);
    if (stream == writeAccess)
        return false;
    access.store = false;
    access.refused = true;
    message(WarningSeverity, "%s: Write access error : Attempt to write by master id=%uat addr=0x%x\n",
            getInstancePath().c_str(), stream, access.offset);
    return true;
}

// The master is checked first, so a write from a foreign stream can't use up the one write a word
// has. The debugger passes the same checks: its write shifts RW_ACCESS up by 16 to undo streamOf,
// and it spends the word's write as a bus write does.
void Component__Orvex_Boot_InstructionRegs::onWrite(RegisterAccess& access)
{
    if (refusedMaster(access))
        return;
    // Offset 0x08 gives word 2, which may be written; 0x10 gives word 4, which is read-only, as
    // are the identification registers further up.
    const uint32_t word = access.offset / BirWordBytes;
    if (word >= WriteOnceCount) {
        refuse(access, ": Write access error : Read Only register at 0x");
        return;
    }
    if (!writable[word]) {
        refuse(access, ": Write access error : Attempt to write register more than once at 0x");
        return;
    }
    // Reached by accepted writes alone; store is left as it was, so the bank keeps the new value.
    writable[word] = false;
}

void Component__Orvex_Boot_InstructionRegs::onReserved(RegisterAccess& access)
{
    if (access.write) {
        if (!refusedMaster(access))
            refuse(access, ": Write access error : Reserved space at 0x");
        return;
    }
    // Debug reads are warned of but not refused, so they complete where a bus read aborts.
    if (access.origin != RegisterOrigin::Bus) {
        warnAt(": Debugging allows accesing reserved space at 0x", access.offset);
        return;
    }
    refuse(access, ": Read access error : Reserved space at 0x");
}

// ---------------------------------------------------------------------------------------
// Resets

void Component__Orvex_Boot_InstructionRegs::reset(int level)
{
    // Clears the values, which rearm leaves alone.
    bank.reset();
    rearm(level);
}

void Component__Orvex_Boot_InstructionRegs::rearm(int level)
{
    // The base class's reset is called by name: the override above would clear the bank, and
    // poreset must keep the words.
    GeneratedComponentBase::reset(level);
    std::fill(std::begin(writable), std::end(writable), true);
}

void Component__Orvex_Boot_InstructionRegs::abstract_port__poreset__setValue(fab::Signal::State state)
{
    if (diagnostics != 0)
        fab::MessageStream(STDOUT_FILENO)
            << getInstancePath() << "::bir_reset(" << (state == fab::Signal::Set ? "Set" : "Clear") << ") enter\n";
    // The rising state re-arms; Clear is traced and has no other effect.
    if (state == fab::Signal::Set)
        rearm(0);
}

}  // namespace IoT_Halvane_2400_NMS
