#pragma once

// A device's register block as one table of rows, and the bank that serves it: bus
// accesses from the device port of the device's bus slave, the debugger's register view,
// reset and checkpoints. A row is a register (or an array of registers seen through one
// offset, the element picked by a selector register): its offset, name, width, reset
// value, read and write masks, access rule and the hooks that add side effects.
//
//   static const RegisterRow rows[] = {
//       readWrite(0x000, "CTRL", 0x1, 0x1),
//       readOnly(0x004, "STATUS", 0).readHook(hook<&Device::onStatusRead>()),
//       writeOneToClear(0x008, "INT_CLR", 0, 0xFF).writeHook(hook<&Device::onIntClear>()),
//       readWrite(0x010, "SEL", 0, 0xFF),
//       readWrite(0x014, "ENTRY", 0).array(64, 0x010, 0xFF),
//   };
//   RegisterBank bank{rows, this, RegisterBank::widthsUpTo(4)};
//   bank.bindDevice(slave->getDevice());   // or forward from the device's own behaviours
//
// A register whose value an object of the device holds (a register object with behaviour
// of its own) is given to the bank as a cell: the bank then loads and stores that value
// through the cell instead of keeping it, for every access, reset and checkpoint.
//
// A bus access is one table lookup by offset and a call of the row's hooks; it neither
// allocates nor searches. An access of a width the bank does not accept, or not aligned
// to its width, is answered with an abort and has no effect. An offset no row holds goes
// to the bank's unmapped hook (reads give 0, writes change nothing). An access narrower
// than its register reads or writes the byte lanes it covers; a wider one covers the
// consecutive registers it spans. A bank may instead take writes whole at their address
// (setWritesWholeAtOffset), or whole at word offsets only, of widths of their own
// (setWritesWholeAtWordOffsets).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Platform/Generated/GeneratedComponentTables.h"

namespace pl {
class VESKInterface;
}

namespace IoT_Halvane_2400_NMS {

struct RegisterRow;

// What a stored value does on an access before the row's hooks see it.
enum class RegisterRule : uint8_t
{
    ReadWrite,        // reads the value; a write replaces the write-mask bits
    ReadOnly,         // a write stores nothing
    WriteOnly,        // reads give 0; a write replaces the write-mask bits
    WriteOneToClear,  // written ones clear the write-mask bits they hit
    WriteOneToSet,    // written ones set the write-mask bits they hit
};

// What a debugger's write of a register does: the bus write, or nothing at all (a
// register the debugger may read but not change, whatever its bus write does).
enum class RegisterDebugWrite : uint8_t
{
    AsBus,
    Refused,
};

// Where an access comes from.
enum class RegisterOrigin : uint8_t
{
    Bus,       // an ordinary bus access
    BusDebug,  // a debug access through the bus slave
    Debugger,  // the debugger's register view, with side effects
};

// One access to one register, as its hooks see it. A read hook may change `value`, the
// value answered; a write hook may change `value`, the value stored, or clear `store`.
// Either may set `refused`, which answers a bus access with an abort.
struct RegisterAccess
{
    const RegisterRow* row;   // null for an offset no row holds
    uint32_t offset;          // of the register (the access's word, for an unmapped one)
    uint32_t lane;            // the first byte of the register (of the word) the access covers
    uint32_t element;         // of an array row: the selector's value; 0 otherwise
    bool elementInRange;      // the element exists (always for a plain row)
    uint32_t masterId;        // of the access's attributes; 0 from the debugger
    bool nonSecure;           // the access's attributes say non-secure; never from the debugger
    RegisterOrigin origin;
    bool write;               // a write, else a read
    uint64_t current;         // the stored value before the access; 0 when there is none
    uint64_t written;         // write: the data, placed at the register's bit positions
    uint64_t writtenBits;     // write: the bits the access's byte lanes cover
    uint64_t value;           // see above
    bool store;               // write: `value` is stored
    bool refused;
};

// How a bus access finds its registers. ByteLanes: an access covers the byte lanes of every
// register it spans. The word decodes keep an access within the register of its word (its
// address with the two low bits cleared): a narrower access covers its lanes of that word
// (WordLanes) or, for reads, answers the word's low-order bits whatever its lane
// (WordLowBits); an 8-byte access at a 64-bit register covers all of it, and any other
// 8-byte access reads its word zero-extended and writes the word's register with its low
// bits. The words of a 64-bit register are its halves.
enum class RegisterDecode : uint8_t
{
    ByteLanes,
    WordLanes,
    WordLowBits,
};

// A hook: a function of the bank's owner, made by hook<&Owner::member>().
using RegisterHook = void (*)(void* owner, RegisterAccess& access);

namespace register_detail {

template <class Member>
struct HookOwner;

template <class Owner>
struct HookOwner<void (Owner::*)(RegisterAccess&)>
{
    using Type = Owner;
};

template <auto Member>
void callHook(void* owner, RegisterAccess& access)
{
    using Owner = typename HookOwner<decltype(Member)>::Type;
    (static_cast<Owner*>(owner)->*Member)(access);
}

}  // namespace register_detail

// The hook that calls `void Owner::member(RegisterAccess&)` on the bank's owner.
template <auto Member>
constexpr RegisterHook hook()
{
    return &register_detail::callHook<Member>;
}

constexpr uint64_t AllBits = ~uint64_t(0);

struct RegisterRow
{
    uint32_t offset;
    const char* name;
    RegisterRule rule = RegisterRule::ReadWrite;
    RegisterDebugWrite debugWrite = RegisterDebugWrite::AsBus;
    uint64_t resetValue = 0;
    uint64_t readMask = AllBits;   // bits that read back; the others read 0
    uint64_t writeMask = AllBits;  // bits a write may change
    uint8_t bits = 32;             // 8, 16, 32 or 64
    uint8_t shownBits = 0;         // the width a generated debug view shows; 0 for 32
    RegisterHook onRead = nullptr;
    RegisterHook onWrite = nullptr;
    // More than 1: an array of registers at one offset, the element being the value of
    // the register at `selector` AND `selectorMask`.
    uint32_t elements = 1;
    uint32_t selector = 0;
    uint64_t selectorMask = 0;
    const char* description = "";

    constexpr RegisterRow readHook(RegisterHook h) const
    {
        RegisterRow row = *this;
        row.onRead = h;
        return row;
    }
    constexpr RegisterRow writeHook(RegisterHook h) const
    {
        RegisterRow row = *this;
        row.onWrite = h;
        return row;
    }
    constexpr RegisterRow masks(uint64_t read, uint64_t write) const
    {
        RegisterRow row = *this;
        row.readMask = read;
        row.writeMask = write;
        return row;
    }
    constexpr RegisterRow width(uint8_t registerBits) const
    {
        RegisterRow row = *this;
        row.bits = registerBits;
        return row;
    }
    constexpr RegisterRow shownAs(uint8_t debugBits) const
    {
        RegisterRow row = *this;
        row.shownBits = debugBits;
        return row;
    }
    constexpr RegisterRow array(uint32_t count, uint32_t selectorOffset, uint64_t mask) const
    {
        RegisterRow row = *this;
        row.elements = count;
        row.selector = selectorOffset;
        row.selectorMask = mask;
        return row;
    }
    constexpr RegisterRow refusedToDebugger() const
    {
        RegisterRow row = *this;
        row.debugWrite = RegisterDebugWrite::Refused;
        return row;
    }
    constexpr RegisterRow describe(const char* text) const
    {
        RegisterRow row = *this;
        row.description = text;
        return row;
    }

    constexpr uint32_t bytes() const { return bits / 8u; }
    constexpr uint32_t debugWidth() const { return shownBits ? shownBits : 32u; }
    constexpr uint64_t widthMask() const { return bits >= 64 ? AllBits : (uint64_t(1) << bits) - 1; }
};

constexpr RegisterRow registerRow(uint32_t offset, const char* name, RegisterRule rule, uint64_t resetValue,
                                  uint64_t writeMask = AllBits)
{
    RegisterRow row{offset, name};
    row.rule = rule;
    row.resetValue = resetValue;
    row.writeMask = writeMask;
    return row;
}
constexpr RegisterRow readWrite(uint32_t offset, const char* name, uint64_t resetValue, uint64_t writeMask = AllBits)
{
    return registerRow(offset, name, RegisterRule::ReadWrite, resetValue, writeMask);
}
constexpr RegisterRow readOnly(uint32_t offset, const char* name, uint64_t resetValue)
{
    return registerRow(offset, name, RegisterRule::ReadOnly, resetValue, 0);
}
constexpr RegisterRow writeOnly(uint32_t offset, const char* name, uint64_t writeMask = AllBits)
{
    return registerRow(offset, name, RegisterRule::WriteOnly, 0, writeMask);
}
constexpr RegisterRow writeOneToClear(uint32_t offset, const char* name, uint64_t resetValue,
                                      uint64_t writeMask = AllBits)
{
    return registerRow(offset, name, RegisterRule::WriteOneToClear, resetValue, writeMask);
}
constexpr RegisterRow writeOneToSet(uint32_t offset, const char* name, uint64_t resetValue,
                                    uint64_t writeMask = AllBits)
{
    return registerRow(offset, name, RegisterRule::WriteOneToSet, resetValue, writeMask);
}

// The value of a plain register held outside the bank (see above). `store` is a plain
// store, as the debugger without side effects and a checkpoint restore make it.
class RegisterCell
{
public:
    virtual uint64_t load() const = 0;
    virtual void store(uint64_t value) = 0;
    virtual void reset() = 0;

protected:
    ~RegisterCell() = default;
};

class RegisterBank : public cp::Serializable
{
public:
    // The accepted access widths, as a mask of byte counts (bit n for 2^n bytes).
    static constexpr uint32_t widthsUpTo(uint32_t bytes)
    {
        uint32_t mask = 0;
        for (uint32_t n = 0; (1u << n) <= bytes; ++n)
            mask |= 1u << n;
        return mask;
    }
    // With the accepted widths: accesses need not be aligned to their width.
    static constexpr uint32_t AnyAlignment = 1u << 31;
    static constexpr uint32_t onlyWidth(uint32_t bytes)
    {
        uint32_t mask = 0;
        for (uint32_t n = 0; n < 8; ++n)
            if ((1u << n) == bytes)
                mask = 1u << n;
        return mask;
    }

    // Throws std::logic_error for a malformed table: rows that overlap, a width other than
    // 8, 16, 32 or 64 bits, an offset not aligned to it, or an array whose selector is no
    // plain row. `rows` must outlive the bank; hooks are called with `owner`.
    RegisterBank(Table<RegisterRow> rows, void* owner, uint32_t acceptedWidths,
                 RegisterDecode decode = RegisterDecode::ByteLanes);
    ~RegisterBank() override;
    RegisterBank(const RegisterBank&) = delete;
    RegisterBank& operator=(const RegisterBank&) = delete;

    // Per instance: the reset value of a register whose reset depends on parameters, and
    // how many elements of an array exist (at most its row's count).
    void setResetValue(uint32_t offset, uint64_t value);
    void setElementCount(uint32_t offset, uint32_t count);
    // Called for accesses at offsets no row holds; none by default.
    void setUnmappedHook(RegisterHook h) { unmapped = h; }
    // The register at `offset` (a plain row) keeps its value in `cell`, which must outlive
    // the bank; its row's reset value is then the cell's business.
    void setCell(uint32_t offset, RegisterCell* cell);
    // Holds the debugger to the access rules: it cannot read a write-only register (listed
    // as write-only) nor write a read-only one, and is answered with an error instead.
    // Off by default: the debugger sees and sets every stored value.
    void setDebuggerFollowsRules(bool follows) { debuggerFollowsRules = follows; }
    // With `whole` set, a bus write of any width up to 8 bytes, aligned or not, goes to the
    // register that starts at its address, with its data zero-extended or cut to the
    // register's width; at an address where no register starts it goes to the unmapped
    // hook. Reads keep the accepted widths.
    void setWritesWholeAtOffset(bool whole) { writesWholeAtOffset = whole; }
    // With `widths` (a mask as for the accepted widths) not 0, a bus write is taken only of
    // one of those widths and only at an offset that is a multiple of 4; it goes whole to
    // the register that starts there, as with setWritesWholeAtOffset. Any other write is
    // answered with an abort and has no effect. Reads keep the accepted widths.
    void setWritesWholeAtWordOffsets(uint32_t widths) { wordWriteWidths = widths; }
    // Bus writes accept these widths (a mask as the constructor's) instead of the reads';
    // any other write aborts without effect.
    void setWriteWidths(uint32_t widths) { writeWidths = widths; }

    // The bus entries: read, write, debugRead and debugWrite of the device port.
    pv::Tx_Result read(pv::ReadTransaction tx) { return busRead(tx, RegisterOrigin::Bus); }
    pv::Tx_Result write(pv::WriteTransaction tx) { return busWrite(tx, RegisterOrigin::Bus); }
    pv::Tx_Result debugRead(pv::ReadTransaction tx) { return busRead(tx, RegisterOrigin::BusDebug); }
    pv::Tx_Result debugWrite(pv::WriteTransaction tx) { return busWrite(tx, RegisterOrigin::BusDebug); }
    // Binds the four behaviours of a device port (the bus slave's "device" peer) to them.
    void bindDevice(pv::Device& port);
    // A width the bank accepts, aligned to it.
    bool acceptsShape(uint64_t address, uint32_t byteWidth) const { return fits(acceptedWidths, address, byteWidth); }

    // One register access of the register's own width, rules and hooks included, as a bus
    // access would make it; `refused` tells whether a hook refused it. A debugger's write
    // of a register refused to it changes nothing, calls no hook and is refused.
    uint64_t readRegister(uint32_t offset, uint32_t masterId, RegisterOrigin origin = RegisterOrigin::Bus,
                          bool* refused = nullptr);
    void writeRegister(uint32_t offset, uint64_t value, uint32_t masterId, RegisterOrigin origin = RegisterOrigin::Bus,
                       bool* refused = nullptr);

    // The stored value of a register (of an array's element), for the device's own use:
    // no rule, mask or hook applies. Offsets no row holds and missing elements read 0 and
    // ignore stores.
    uint64_t value(uint32_t offset, uint32_t element = 0) const;
    void setValue(uint32_t offset, uint64_t value, uint32_t element = 0);
    bool holds(uint32_t offset) const { return rowAt(offset) != nullptr; }
    // The row of the register at `offset`, or null.
    const RegisterRow* rowAt(uint32_t offset) const;

    // Every register, every element of every array, takes its reset value.
    void reset();
    // The register at `offset` (every element of an array) alone takes its reset value;
    // throws std::logic_error when no register is there.
    void resetRegister(uint32_t offset);

    // Declares a register group `group` on `target` with every register (an array as one
    // register per existing element, "NAME[k]"). The debugger's reads and writes without
    // side effects see the stored value; with side effects they are accesses of the
    // register's own width from master 0, hooks included. Array elements are always seen
    // as stored: the hooks know only the selected element. Registers refused to the
    // debugger are listed read-only and their writes are denied.
    void declareDebugRegisters(pl::VESKInterface& target, const std::string& group);

    // The stored values under object `name`: a field per register, an array per array
    // row. A restore refuses (with a SerializationException, leaving every value as it
    // was) missing registers, arrays of another length and values wider than their
    // register.
    void serializeState(const char* name, cp::SerializationInterface* s) override;

private:
    struct Slot
    {
        const RegisterRow* row;
        uint32_t first;      // index of the register's (first element's) value
        uint32_t selector;   // index of the selector's value, for an array
        uint32_t count;      // existing elements
        RegisterCell* cell;  // of a register held outside the bank, else null
    };

    static bool fits(uint32_t widths, uint64_t address, uint32_t byteWidth)
    {
        return (widths & byteWidth) != 0 && ((widths & AnyAlignment) != 0 || (address & (byteWidth - 1)) == 0);
    }
    pv::Tx_Result busRead(pv::ReadTransaction& tx, RegisterOrigin origin);
    pv::Tx_Result busWrite(pv::WriteTransaction& tx, RegisterOrigin origin);
    // The slot of the register that holds byte `offset`, or null.
    const Slot* slotAt(uint64_t offset) const
    {
        const uint64_t word = offset >> 2;
        return word < slotOfWord.size() && slotOfWord[word] ? &slots[slotOfWord[word] - 1u] : nullptr;
    }
    template <class Each>
    void forEachPart(uint64_t address, uint32_t width, Each each) const;
    uint64_t wordRead(uint64_t address, uint32_t width, uint32_t masterId, bool nonSecure, RegisterOrigin origin,
                      bool& refused);
    void wordWrite(uint64_t address, uint32_t width, uint64_t data, uint32_t masterId, bool nonSecure,
                   RegisterOrigin origin, bool& refused);
    Slot* slotOf(uint32_t offset);
    // Whether the element exists, and its stored value.
    bool exists(const Slot& slot, uint32_t element) const { return element < slot.count; }
    uint64_t load(const Slot& slot, uint32_t element) const
    {
        return slot.cell ? slot.cell->load() : values[slot.first + element];
    }
    void store(const Slot& slot, uint32_t element, uint64_t value);
    RegisterAccess accessOf(const Slot& slot, uint32_t masterId, RegisterOrigin origin, bool write,
                            bool nonSecure = false);
    RegisterAccess unmappedAccess(uint32_t offset, uint32_t masterId, RegisterOrigin origin, bool write,
                                  bool nonSecure = false) const;
    // The register's bytes [lane, lane + count) of one access; a read gives them at bit 0.
    uint64_t readLanes(const Slot* slot, uint32_t offset, uint32_t lane, uint32_t count, uint32_t masterId,
                       RegisterOrigin origin, bool& refused, bool nonSecure = false);
    void writeLanes(const Slot* slot, uint32_t offset, uint32_t lane, uint32_t count, uint64_t data,
                    uint32_t masterId, RegisterOrigin origin, bool& refused, bool nonSecure = false);
    void readThroughHooks(RegisterAccess& access);
    void writeThroughHooks(RegisterAccess& access, const Slot& slot);

    vadedi::VESKReturn_t debugReadEntry(unsigned int id, unsigned char* data, bool sideEffects);
    vadedi::VESKReturn_t debugWriteEntry(unsigned int id, const unsigned char* data, bool sideEffects);

    Table<RegisterRow> rows;
    void* owner;
    uint32_t acceptedWidths;
    uint32_t writeWidths;
    RegisterDecode decode;
    RegisterHook unmapped = nullptr;
    bool debuggerFollowsRules = false;
    bool writesWholeAtOffset = false;
    uint32_t wordWriteWidths = 0;
    std::vector<Slot> slots;
    // Per 4-byte word of the block up to its last register: 1 + the slot's index, 0 for
    // none.
    std::vector<uint16_t> slotOfWord;
    std::vector<uint64_t> values;
    std::vector<uint64_t> resetValues;
};

// The checkpoint object ("CheckpointInterface0") of a device whose state is its bank: the
// registers go into the object "registers" of JSON stream `stream`, followed by the fields
// `more` keeps beside them (state the registers alone cannot tell), when given.
class RegisterBankCheckpoint : public cp::BaseCheckpoint
{
public:
    using Fields = std::function<void(cp::SerializationInterface*)>;
    RegisterBankCheckpoint(vadedi::CAInterface* componentInterface, RegisterBank& bank, const char* stream = "root",
                           Fields more = nullptr)
        : cp::BaseCheckpoint(componentInterface), bank(bank), stream(stream), more(std::move(more))
    {
    }
    void state() override
    {
        cp::SerializationInterface* s = open_stream(stream);
        bank.serializeState("registers", s);
        if (more)
            more(s);
    }

private:
    RegisterBank& bank;
    const char* stream;
    Fields more;
};

}  // namespace IoT_Halvane_2400_NMS
