#include "Platform/Generated/RegisterBank.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr uint32_t WordBytes = 4;
// Debug register ids: the slot in the upper half, the element in the lower.
constexpr uint32_t ElementBits = 16;

uint64_t laneMask(uint32_t count)
{
    return count >= 8 ? AllBits : (uint64_t(1) << (8 * count)) - 1;
}

std::string hexText(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

void checkRow(const RegisterRow& row)
{
    const std::string name = row.name ? row.name : "";
    if (row.bits != 8 && row.bits != 16 && row.bits != 32 && row.bits != 64)
        throw std::logic_error("register " + name + ": width " + std::to_string(row.bits) + " bits");
    if (row.offset % std::min(row.bytes(), WordBytes) != 0 || (row.bits < 32 && row.offset % WordBytes != 0))
        throw std::logic_error("register " + name + ": offset " + hexText(row.offset) + " is not aligned");
    if (row.elements == 0 || row.elements >= (1u << ElementBits))
        throw std::logic_error("register " + name + ": " + std::to_string(row.elements) + " elements");
}

}  // namespace

RegisterBank::RegisterBank(Table<RegisterRow> rows, void* owner, uint32_t acceptedWidths, RegisterDecode decode)
    : rows(rows), owner(owner), acceptedWidths(acceptedWidths), writeWidths(acceptedWidths), decode(decode)
{
    if (rows.size() >= std::numeric_limits<uint16_t>::max())
        throw std::logic_error("a register bank of " + std::to_string(rows.size()) + " rows");
    uint32_t words = 0;
    std::size_t elements = 0;
    for (const RegisterRow& row : rows) {
        checkRow(row);
        words = std::max(words, (row.offset + std::max(row.bytes(), WordBytes)) / WordBytes);
        elements += row.elements;
    }
    slotOfWord.assign(words, 0);
    // Sized once: every bank of the platform lives for the whole run.
    slots.reserve(rows.size());
    values.reserve(elements);
    resetValues.reserve(rows.size());
    for (const RegisterRow& row : rows) {
        slots.push_back(Slot{&row, uint32_t(values.size()), 0, row.elements, nullptr});
        for (uint32_t word = row.offset / WordBytes; word < (row.offset + row.bytes() + 3) / WordBytes; ++word) {
            if (slotOfWord[word])
                throw std::logic_error(std::string("register ") + row.name + " overlaps register " +
                                       slots[slotOfWord[word] - 1u].row->name);
            slotOfWord[word] = uint16_t(slots.size());
        }
        values.insert(values.end(), row.elements, row.resetValue & row.widthMask());
        resetValues.push_back(row.resetValue & row.widthMask());
    }
    for (Slot& slot : slots) {
        if (slot.row->elements == 1)
            continue;
        const Slot* selector = slotOf(slot.row->selector);
        if (!selector || selector->row->elements != 1 || selector->row->offset != slot.row->selector)
            throw std::logic_error(std::string("register ") + slot.row->name + ": its selector " +
                                   hexText(slot.row->selector) + " is no plain register");
        slot.selector = selector->first;
    }
}

RegisterBank::~RegisterBank() = default;

const RegisterRow* RegisterBank::rowAt(uint32_t offset) const
{
    const Slot* slot = slotAt(offset);
    return slot && slot->row->offset == offset ? slot->row : nullptr;
}

RegisterBank::Slot* RegisterBank::slotOf(uint32_t offset)
{
    const Slot* slot = slotAt(offset);
    return slot && slot->row->offset == offset ? const_cast<Slot*>(slot) : nullptr;
}

void RegisterBank::setResetValue(uint32_t offset, uint64_t value)
{
    Slot* slot = slotOf(offset);
    if (!slot)
        throw std::logic_error("no register at " + hexText(offset));
    resetValues[std::size_t(slot - slots.data())] = value & slot->row->widthMask();
}

void RegisterBank::setElementCount(uint32_t offset, uint32_t count)
{
    Slot* slot = slotOf(offset);
    if (!slot)
        throw std::logic_error("no register at " + hexText(offset));
    slot->count = std::min(count, slot->row->elements);
}

void RegisterBank::setCell(uint32_t offset, RegisterCell* cell)
{
    Slot* slot = slotOf(offset);
    if (!slot || slot->row->elements != 1)
        throw std::logic_error("no plain register at " + hexText(offset));
    slot->cell = cell;
}

void RegisterBank::bindDevice(pv::Device& port)
{
    port.read.addBinding(fab::memberBinding(this, &RegisterBank::read));
    port.write.addBinding(fab::memberBinding(this, &RegisterBank::write));
    port.debugRead.addBinding(fab::memberBinding(this, &RegisterBank::debugRead));
    port.debugWrite.addBinding(fab::memberBinding(this, &RegisterBank::debugWrite));
}

// ---------------------------------------------------------------------------------------
// Accesses

void RegisterBank::store(const Slot& slot, uint32_t element, uint64_t value)
{
    if (slot.cell)
        slot.cell->store(value);
    else
        values[slot.first + element] = value;
}

RegisterAccess RegisterBank::accessOf(const Slot& slot, uint32_t masterId, RegisterOrigin origin, bool write,
                                      bool nonSecure)
{
    const RegisterRow& row = *slot.row;
    const uint32_t element = row.elements > 1 ? uint32_t(values[slot.selector] & row.selectorMask) : 0;
    const bool inRange = exists(slot, element);
    return RegisterAccess{&row,   row.offset, 0,     element, inRange, masterId, nonSecure, origin,
                          write,  inRange ? load(slot, element) : 0, 0, 0, 0, false, false};
}

RegisterAccess RegisterBank::unmappedAccess(uint32_t offset, uint32_t masterId, RegisterOrigin origin, bool write,
                                            bool nonSecure) const
{
    return RegisterAccess{nullptr, offset, 0, 0, false, masterId, nonSecure, origin, write, 0, 0, 0, 0, false, false};
}

void RegisterBank::readThroughHooks(RegisterAccess& access)
{
    const RegisterRow& row = *access.row;
    access.value = row.rule == RegisterRule::WriteOnly ? 0 : access.current & row.readMask;
    if (row.onRead)
        row.onRead(owner, access);
    access.value &= row.widthMask();
}

void RegisterBank::writeThroughHooks(RegisterAccess& access, const Slot& slot)
{
    const bool storage = access.elementInRange;
    const RegisterRow& row = *access.row;
    const uint64_t changeable = row.writeMask & access.writtenBits & row.widthMask();
    const uint64_t current = access.current;
    switch (row.rule) {
    case RegisterRule::ReadOnly:
        access.value = current;
        break;
    case RegisterRule::WriteOneToClear:
        access.value = current & ~(access.written & changeable);
        break;
    case RegisterRule::WriteOneToSet:
        access.value = current | (access.written & changeable);
        break;
    default:
        access.value = (current & ~changeable) | (access.written & changeable);
        break;
    }
    access.store = storage && row.rule != RegisterRule::ReadOnly;
    if (row.onWrite)
        row.onWrite(owner, access);
    if (access.store && storage)
        store(slot, access.element, access.value & row.widthMask());
}

uint64_t RegisterBank::readLanes(const Slot* slot, uint32_t offset, uint32_t lane, uint32_t count,
                                 uint32_t masterId, RegisterOrigin origin, bool& refused, bool nonSecure)
{
    if (!slot) {
        RegisterAccess access = unmappedAccess(offset, masterId, origin, false, nonSecure);
        access.lane = lane;
        if (unmapped)
            unmapped(owner, access);
        refused |= access.refused;
        return 0;
    }
    RegisterAccess access = accessOf(*slot, masterId, origin, false, nonSecure);
    access.lane = lane;
    readThroughHooks(access);
    refused |= access.refused;
    return (access.value >> (8 * lane)) & laneMask(count);
}

void RegisterBank::writeLanes(const Slot* slot, uint32_t offset, uint32_t lane, uint32_t count, uint64_t data,
                              uint32_t masterId, RegisterOrigin origin, bool& refused, bool nonSecure)
{
    if (!slot) {
        RegisterAccess access = unmappedAccess(offset, masterId, origin, true, nonSecure);
        access.lane = lane;
        access.written = data & laneMask(count);
        access.writtenBits = laneMask(count);
        if (unmapped)
            unmapped(owner, access);
        refused |= access.refused;
        return;
    }
    RegisterAccess access = accessOf(*slot, masterId, origin, true, nonSecure);
    access.lane = lane;
    access.written = (data & laneMask(count)) << (8 * lane);
    access.writtenBits = laneMask(count) << (8 * lane);
    writeThroughHooks(access, *slot);
    refused |= access.refused;
}

// Calls each(slot, register offset, lane, byte count, bytes done) for every register
// part the bytes [address, address + width) cover: a register's lanes, or a word no
// register holds (slot null). Bytes of a word beyond a narrow register are skipped.
template <class Each>
void RegisterBank::forEachPart(uint64_t address, uint32_t width, Each each) const
{
    for (uint32_t done = 0; done < width;) {
        const uint64_t at = address + done;
        const Slot* slot = slotAt(at);
        if (slot && at < slot->row->offset + slot->row->bytes()) {
            const uint32_t lane = uint32_t(at - slot->row->offset);
            const uint32_t count = std::min(width - done, slot->row->bytes() - lane);
            each(slot, slot->row->offset, lane, count, done);
            done += count;
        } else {
            const uint32_t count = std::min(width - done, WordBytes - uint32_t(at % WordBytes));
            if (!slot)
                each(nullptr, uint32_t(at & ~uint64_t(WordBytes - 1)), uint32_t(at % WordBytes), count, done);
            done += count;
        }
    }
}

pv::Tx_Result RegisterBank::busRead(pv::ReadTransaction& tx, RegisterOrigin origin)
{
    const uint32_t width = tx.getAccessByteWidth();
    if (!acceptsShape(tx.address, width) || width > 8)
        return pv::Tx_Result::ABORT;
    const uint32_t masterId = tx.attributes ? tx.attributes->masterID : 0;
    const bool nonSecure = tx.attributes && tx.isNonSecure();
    uint64_t result = 0;
    bool refused = false;
    if (decode != RegisterDecode::ByteLanes)
        result = wordRead(tx.address, width, masterId, nonSecure, origin, refused);
    else
        forEachPart(tx.address, width,
                    [&](const Slot* slot, uint32_t offset, uint32_t lane, uint32_t count, uint32_t done) {
                        result |= readLanes(slot, offset, lane, count, masterId, origin, refused, nonSecure)
                                  << (8 * done);
                    });
    if (refused)
        return pv::Tx_Result::ABORT;
    if (tx.payload->data)
        std::memcpy(tx.payload->data, &result, width);
    return pv::Tx_Result::OK;
}

pv::Tx_Result RegisterBank::busWrite(pv::WriteTransaction& tx, RegisterOrigin origin)
{
    const uint32_t width = tx.getAccessByteWidth();
    const uint32_t masterId = tx.attributes ? tx.attributes->masterID : 0;
    const bool nonSecure = tx.attributes && tx.isNonSecure();
    const uint64_t data = tx.getData<uint64_t>();
    bool refused = false;
    if (writesWholeAtOffset || wordWriteWidths) {
        const bool taken = wordWriteWidths ? (wordWriteWidths & width) != 0 && tx.address % WordBytes == 0
                                           : width != 0 && width <= 8;
        if (!taken)
            return pv::Tx_Result::ABORT;
        const uint32_t offset = tx.address <= std::numeric_limits<uint32_t>::max() ? uint32_t(tx.address) : ~0u;
        const Slot* slot = slotOf(offset);
        writeLanes(slot, offset, 0, slot ? slot->row->bytes() : WordBytes, data, masterId, origin, refused,
                   nonSecure);
        return refused ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
    }
    if (!fits(writeWidths, tx.address, width) || width > 8)
        return pv::Tx_Result::ABORT;
    if (decode != RegisterDecode::ByteLanes)
        wordWrite(tx.address, width, data, masterId, nonSecure, origin, refused);
    else
        forEachPart(tx.address, width,
                    [&](const Slot* slot, uint32_t offset, uint32_t lane, uint32_t count, uint32_t done) {
                        writeLanes(slot, offset, lane, count, data >> (8 * done), masterId, origin, refused,
                                   nonSecure);
                    });
    return refused ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

uint64_t RegisterBank::wordRead(uint64_t address, uint32_t width, uint32_t masterId, bool nonSecure,
                                RegisterOrigin origin, bool& refused)
{
    const uint64_t word = address & ~uint64_t(WordBytes - 1);
    const Slot* slot = slotAt(word);
    if (!slot)
        return readLanes(nullptr, uint32_t(address), 0, width, masterId, origin, refused, nonSecure);
    const RegisterRow& row = *slot->row;
    const uint32_t half = uint32_t(word - row.offset) / WordBytes;
    if (width == 8 && row.bits == 64 && half == 0)
        return readLanes(slot, row.offset, 0, 8, masterId, origin, refused, nonSecure);
    const uint64_t value =
        readLanes(slot, row.offset, half * WordBytes, WordBytes, masterId, origin, refused, nonSecure);
    if (width == 8)
        return value;
    const uint32_t lane = decode == RegisterDecode::WordLanes ? uint32_t(address % WordBytes) : 0;
    return (value >> (8 * lane)) & laneMask(width);
}

void RegisterBank::wordWrite(uint64_t address, uint32_t width, uint64_t data, uint32_t masterId, bool nonSecure,
                             RegisterOrigin origin, bool& refused)
{
    const uint64_t word = address & ~uint64_t(WordBytes - 1);
    const Slot* slot = slotAt(word);
    if (!slot) {
        writeLanes(nullptr, uint32_t(address), 0, width, data, masterId, origin, refused, nonSecure);
        return;
    }
    const RegisterRow& row = *slot->row;
    const uint32_t half = uint32_t(word - row.offset) / WordBytes;
    if (width == 8 && row.bits == 64 && half == 0) {
        writeLanes(slot, row.offset, 0, 8, data, masterId, origin, refused, nonSecure);
        return;
    }
    const uint32_t lane = width == 8 ? 0 : uint32_t(address % WordBytes);
    const uint32_t count = std::min(width, WordBytes - lane);
    writeLanes(slot, row.offset, half * WordBytes + lane, std::min(count, row.bytes()), data, masterId, origin,
               refused, nonSecure);
}

uint64_t RegisterBank::readRegister(uint32_t offset, uint32_t masterId, RegisterOrigin origin, bool* refused)
{
    bool refusal = false;
    const Slot* slot = slotOf(offset);
    const uint64_t result =
        readLanes(slot, offset, 0, slot ? slot->row->bytes() : WordBytes, masterId, origin, refusal);
    if (refused)
        *refused = refusal;
    return result;
}

void RegisterBank::writeRegister(uint32_t offset, uint64_t value, uint32_t masterId, RegisterOrigin origin,
                                 bool* refused)
{
    bool refusal = false;
    const Slot* slot = slotOf(offset);
    if (origin == RegisterOrigin::Debugger && slot && slot->row->debugWrite == RegisterDebugWrite::Refused)
        refusal = true;
    else
        writeLanes(slot, offset, 0, slot ? slot->row->bytes() : WordBytes, value, masterId, origin, refusal);
    if (refused)
        *refused = refusal;
}

// ---------------------------------------------------------------------------------------
// Storage and reset

uint64_t RegisterBank::value(uint32_t offset, uint32_t element) const
{
    const Slot* slot = slotAt(offset);
    if (!slot || slot->row->offset != offset || element >= slot->row->elements)
        return 0;
    return load(*slot, element);
}

void RegisterBank::setValue(uint32_t offset, uint64_t value, uint32_t element)
{
    const Slot* slot = slotOf(offset);
    if (slot && element < slot->row->elements)
        store(*slot, element, value & slot->row->widthMask());
}

void RegisterBank::reset()
{
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const Slot& slot = slots[index];
        if (slot.cell)
            slot.cell->reset();
        else
            std::fill_n(values.begin() + slot.first, slot.row->elements, resetValues[index]);
    }
}

void RegisterBank::resetRegister(uint32_t offset)
{
    const Slot* slot = slotOf(offset);
    if (!slot)
        throw std::logic_error("no register at " + hexText(offset));
    std::fill_n(values.begin() + slot->first, slot->row->elements, resetValues[std::size_t(slot - slots.data())]);
}

// ---------------------------------------------------------------------------------------
// Debugger

void RegisterBank::declareDebugRegisters(pl::VESKInterface& target, const std::string& group)
{
    target.startGroup(group, fastdelegate::MakeDelegate(this, &RegisterBank::debugReadEntry),
                      fastdelegate::MakeDelegate(this, &RegisterBank::debugWriteEntry), false);
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const Slot& slot = slots[index];
        const RegisterRow& row = *slot.row;
        const auto attribute = row.rule == RegisterRule::ReadOnly || row.debugWrite == RegisterDebugWrite::Refused
                                   ? vadedi::VESK_REG_READ_ONLY
                               : row.rule == RegisterRule::WriteOnly && debuggerFollowsRules
                                   ? vadedi::VESK_REG_WRITE_ONLY
                                   : vadedi::VESK_REG_READ_WRITE;
        const bool sideEffects = row.onRead || row.onWrite;
        const uint32_t id = uint32_t(index) << ElementBits;
        if (row.elements == 1) {
            target.addReg(row.name, id, row.bits, row.description, attribute, sideEffects, vadedi::VESK_REGTYPE_HEX,
                          -1);
            continue;
        }
        for (uint32_t element = 0; element < slot.count; ++element)
            target.addReg(std::string(row.name) + "[" + std::to_string(element) + "]", id | element, row.bits,
                          row.description, attribute, sideEffects, vadedi::VESK_REGTYPE_HEX, -1);
    }
}

vadedi::VESKReturn_t RegisterBank::debugReadEntry(unsigned int id, unsigned char* data, bool sideEffects)
{
    const std::size_t index = id >> ElementBits;
    const uint32_t element = id & ((1u << ElementBits) - 1);
    if (index >= slots.size() || !data)
        return vadedi::VESK_STATUS_GeneralError;
    Slot& slot = slots[index];
    if (!exists(slot, element) || (debuggerFollowsRules && slot.row->rule == RegisterRule::WriteOnly))
        return vadedi::VESK_STATUS_GeneralError;
    uint64_t result = 0;
    if (!sideEffects || slot.row->elements > 1) {
        result = load(slot, element);
    } else {
        RegisterAccess access = accessOf(slot, 0, RegisterOrigin::Debugger, false);
        readThroughHooks(access);
        result = access.value;
    }
    std::memcpy(data, &result, slot.row->bytes());
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t RegisterBank::debugWriteEntry(unsigned int id, const unsigned char* data, bool sideEffects)
{
    const std::size_t index = id >> ElementBits;
    const uint32_t element = id & ((1u << ElementBits) - 1);
    if (index >= slots.size() || !data)
        return vadedi::VESK_STATUS_GeneralError;
    Slot& slot = slots[index];
    if (slot.row->debugWrite == RegisterDebugWrite::Refused)
        return vadedi::VESK_STATUS_PermissionDenied;
    uint64_t written = 0;
    std::memcpy(&written, data, slot.row->bytes());
    if (!exists(slot, element) || (debuggerFollowsRules && slot.row->rule == RegisterRule::ReadOnly))
        return vadedi::VESK_STATUS_GeneralError;
    if (!sideEffects || slot.row->elements > 1) {
        store(slot, element, written & slot.row->widthMask());
        return vadedi::VESK_STATUS_OK;
    }
    RegisterAccess access = accessOf(slot, 0, RegisterOrigin::Debugger, true);
    access.written = written;
    access.writtenBits = slot.row->widthMask();
    writeThroughHooks(access, slot);
    return vadedi::VESK_STATUS_OK;
}

// ---------------------------------------------------------------------------------------
// Checkpoint

void RegisterBank::serializeState(const char* name, cp::SerializationInterface* s)
{
    using Refusal = fab::JSONValue::SerializationException;
    const bool saving = s->serializing();
    // A restore fills a copy, taken over only once every value was read and checked.
    std::vector<uint64_t> state = values;
    for (const Slot& slot : slots)
        if (slot.cell)
            state[slot.first] = slot.cell->load();
    s->start_object(name);
    for (const Slot& slot : slots) {
        const RegisterRow& row = *slot.row;
        auto check = [&row](uint64_t value) {
            if (value & ~row.widthMask())
                throw Refusal(std::string("register ") + row.name + ": " + hexText(value) + " is wider than " +
                              std::to_string(row.bits) + " bits");
        };
        if (row.elements == 1) {
            s->field(row.name, state[slot.first]);
            check(state[slot.first]);
            continue;
        }
        uint64_t count = row.elements;
        s->start_array(row.name, &count);
        if (!saving && count != row.elements)
            throw Refusal(std::string("register ") + row.name + ": " + std::to_string(count) + " elements, not " +
                          std::to_string(row.elements));
        for (uint32_t element = 0; element < row.elements; ++element) {
            s->field(nullptr, state[slot.first + element]);
            check(state[slot.first + element]);
        }
        s->end_array(row.name);
    }
    s->end_object(name);
    if (saving)
        return;
    values.swap(state);
    for (const Slot& slot : slots)
        if (slot.cell)
            slot.cell->store(values[slot.first]);
}

}  // namespace IoT_Halvane_2400_NMS
