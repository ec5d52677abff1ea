/*
 * Keeps a table of the registers and fields a device declares one call at a time, and routes each
 * debugger access to a delegate stored with the entry. startGroup sets the group, delegates and
 * pseudo flag that later declarations copy, so it comes before the registers it describes, and a
 * register comes before its fields. Entries wait in the table until declarePending hands them to
 * the generic target. Accesses then arrive with an entry pointer or with a table index, and both
 * ways end in the entry's own delegate, called with the component's register id.
 */
#include "Framework/Debug/VESKInterface.h"

#include <cstring>

#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Components/Core/TargetInfo.h"

namespace pl {

using vadedi::VESKReturn_t;

namespace {

// The read delegate is told no size, so a string register's delegate must write at most this many
// bytes.
constexpr size_t StringRegisterBuffer = 256;

}  // namespace

// The three members are references, so the strings sharedText returns must outlive the entry.
VESKInterface::RegResource::RegResource(const std::string& name, const std::string& group,
                                        const std::string& description)
    : group(sharedText(group)), name(sharedText(name)), description(sharedText(description))
{
}

// "Off, On" gives "Off" and " On"; "A,,B" gives three names, the middle one empty, and a trailing
// comma adds an empty last name. Position in the list is what numbers the names, so empty ones are
// kept.
void VESKInterface::RegResource::setSymbols(const std::string& list)
{
    symbolPointers.clear();
    // Without this return an empty list would yield one empty name, since the loop stores a name
    // before it looks for the end.
    if (list.empty())
        return;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string symbol = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The pointer is taken from the shared text; the local symbol is gone at the end of this
        // pass.
        symbolPointers.push_back(sharedText(symbol).c_str());
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

// A null context gives the base a null engine. readReg and writeReg are virtual, so a derived
// class's overrides serve the registers declared before startGroup brings in other delegates.
VESKInterface::VESKInterface(std::string name, fab::SimulationContext* context)
    : fab::VESKBase(name, context ? context->getSimulationEngine() : nullptr),
      currentRead(fastdelegate::MakeDelegate(this, &VESKInterface::readReg)),
      currentWrite(fastdelegate::MakeDelegate(this, &VESKInterface::writeReg))
{
}

VESKInterface::~VESKInterface() = default;

void VESKInterface::addParameters(const fab::TargetInfo* info, const fab::Params& params)
{
    if (info)
        setParameterInfoWhenOnlyNonRuntimeParameters(info->parameterCount, info->parameterInfo, params);
}

// Returns null for an index past the table, which the by-index accessors turn into an error
// status.
VESKInterface::RegResource* VESKInterface::entryAt(unsigned index) const
{
    return index < table.size() ? table[index].get() : nullptr;
}

std::string VESKInterface::getRegisterName(unsigned int index) const
{
    const RegResource* entry = entryAt(index);
    return entry ? entry->name : std::string();
}

// Read and write are judged separately: a group that passes only a read delegate keeps the write
// delegate of the group before it. Entries already declared hold their own copies and don't
// change.
void VESKInterface::startGroup(const std::string& name, ReadDelegate read, WriteDelegate write, bool isPseudoGroup)
{
    currentGroup = name;
    if (!read.empty())
        currentRead = read;
    if (!write.empty())
        currentWrite = write;
    currentPseudoGroup = isPseudoGroup;
}

VESKInterface::RegResource& VESKInterface::newEntry(const std::string& name, const std::string& description)
{
    // Equal counts mean nothing is pending, so the callback is requested for the first new entry
    // only. With 3 of 3 handed over, the fourth entry requests it and the fifth, seeing 3 against
    // 4, does not. The test must precede the insertion, which makes the counts differ.
    if (declaredToTarget == table.size())
        declareRegistersWhenNeeded(fastdelegate::MakeDelegate(this, &VESKInterface::declarePending));
    // Each entry is allocated on its own, so lastRegister, parent pointers and the pointer given
    // to the generic target stay valid when the vector grows.
    table.emplace_back(new RegResource(name, currentGroup, description));
    RegResource& entry = *table.back();
    // Fields take an index as well, so a register declared after two fields is numbered past both.
    entry.index = static_cast<uint32_t>(table.size() - 1);
    return entry;
}

// Common end of the register-adding calls. The current delegates and pseudo flag are copied into
// the entry, which is why a later startGroup leaves it alone. fpFormat is kept as a bare pointer
// and must outlive the entry.
unsigned VESKInterface::declare(const std::string& name, uint32_t id, uint32_t bitWidth,
                                const std::string& description, vadedi::VESKRegAccessAttribute_t attribute,
                                bool hasSideEffects, vadedi::VESKRegDisplay_t display, int32_t dwarfIndex,
                                const char* fpFormat, const std::string* valueNames, Path path)
{
    RegResource& entry = newEntry(name, description);
    entry.read = currentRead;
    entry.write = currentWrite;
    entry.registerId = id;
    if (valueNames)
        entry.setSymbols(*valueNames);
    entry.bitWidth = bitWidth;
    entry.display = display;
    entry.attribute = attribute;
    entry.hasSideEffects = hasSideEffects;
    entry.pseudoRegister = currentPseudoGroup;
    entry.stringPath = path == Path::Strings;
    entry.dwarfIndex = dwarfIndex;
    entry.fpFormat = fpFormat;
    // Fields declared from here on attach to this register until the next one is declared.
    lastRegister = &entry;
    return entry.index;
}

// Most targets are never asked for their registers: the generic target's tables are
// filled when first needed.
void VESKInterface::declarePending()
{
    // Resumes where the last call stopped: with 3 handed over and 5 in the table, entries 3 and 4
    // go out. Table order also puts a register ahead of its fields, which refer to it by index.
    for (; declaredToTarget < table.size(); ++declaredToTarget)
        declareToTarget(*table[declaredToTarget]);
}

void VESKInterface::declareToTarget(RegResource& entry)
{
    const uint32_t symbolCount = static_cast<uint32_t>(entry.symbolPointers.size());
    const char* const* symbols = entry.symbolPointers.empty() ? nullptr : entry.symbolPointers.data();
    // A field goes out with its parent's index and its bit offset, and without group or delegates.
    if (entry.parent) {
        AddRegisterField(entry.name.c_str(), entry.parent->index, entry.bitWidth, entry.display,
                         entry.description.c_str(), entry.lsbOffset, entry.hasSideEffects, nullptr, symbolCount,
                         symbols);
        return;
    }
    RegInfo info{};
    info.name = entry.name.c_str();
    info.groups = entry.group.c_str();
    // The generic target knows the register by its table index. The component's own id stays in
    // the entry and is used when a delegate is called, so two registers may share one id.
    info.regId = entry.index;
    info.bitsWide = entry.bitWidth;
    info.display = entry.display;
    info.description = entry.description.c_str();
    info.attribute = entry.attribute;
    info.hasSideEffects = entry.hasSideEffects;
    info.fpFormat = entry.fpFormat;
    info.numSymbols = symbolCount;
    info.symbols = symbols;
    info.pseudoRegister = entry.pseudoRegister;
    info.dwarfIndex = entry.dwarfIndex;
    info.parentRegId = -1;
    // String registers get no delegates here; RegisterReadString and RegisterWriteString find the
    // entry by index and call its delegates themselves.
    if (!entry.stringPath) {
        info.read = fastdelegate::MakeDelegate(this, &VESKInterface::doReadRegister);
        info.write = fastdelegate::MakeDelegate(this, &VESKInterface::doWriteRegister);
        // doReadRegister and doWriteRegister cast their first argument back to this entry type, so
        // the two must stay in step.
        info.variable = &entry;
    }
    AddRegister(info, RegInfoInstanceSpecific{});
}

unsigned VESKInterface::addReg(const std::string& name, uint32_t id, uint32_t bitWidth, const std::string& description,
                               vadedi::VESKRegAccessAttribute_t attribute, bool hasSideEffects,
                               vadedi::VESKRegDisplay_t display, int32_t dwarfIndex)
{
    return declare(name, id, bitWidth, description, attribute, hasSideEffects, display, dwarfIndex, nullptr, nullptr,
                   Path::Delegates);
}

// Same as addReg, but dwarfIndex comes before hasSideEffects and display here.
unsigned VESKInterface::addDwarfReg(const std::string& name, uint32_t id, uint32_t bitWidth,
                                    const std::string& description, vadedi::VESKRegAccessAttribute_t attribute,
                                    int32_t dwarfIndex, bool hasSideEffects, vadedi::VESKRegDisplay_t display)
{
    return addReg(name, id, bitWidth, description, attribute, hasSideEffects, display, dwarfIndex);
}

unsigned VESKInterface::addFloatReg(const std::string& name, uint32_t id, uint32_t bitWidth,
                                    const std::string& description, vadedi::VESKRegAccessAttribute_t attribute,
                                    bool hasSideEffects, unsigned)
{
    return declare(name, id, bitWidth, description, attribute, hasSideEffects, vadedi::VESK_REGTYPE_FLOAT, -1, "%g",
                   nullptr, Path::Delegates);
}

// The address of valueNames is used only during the call, because setSymbols stores shared copies
// of the names.
unsigned VESKInterface::addSymbolReg(const std::string& name, uint32_t id, uint32_t bitWidth,
                                     const std::string& description, const std::string& valueNames,
                                     vadedi::VESKRegAccessAttribute_t attribute, bool hasSideEffects,
                                     int32_t dwarfIndex)
{
    return declare(name, id, bitWidth, description, attribute, hasSideEffects, vadedi::VESK_REGTYPE_SYMBOL, dwarfIndex,
                   nullptr, &valueNames, Path::Delegates);
}

unsigned VESKInterface::addStringReg(const std::string& name, uint32_t id, uint32_t bitWidth,
                                     const std::string& description, vadedi::VESKRegAccessAttribute_t attribute,
                                     bool hasSideEffects, unsigned)
{
    return declare(name, id, bitWidth, description, attribute, hasSideEffects, vadedi::VESK_REGTYPE_STRING, -1,
                   nullptr, nullptr, Path::Strings);
}

unsigned VESKInterface::addDwarfStringReg(const std::string& name, uint32_t id, uint32_t bitWidth,
                                          const std::string& description, unsigned unused,
                                          vadedi::VESKRegAccessAttribute_t attribute, bool hasSideEffects)
{
    return addStringReg(name, id, bitWidth, description, attribute, hasSideEffects, unused);
}

// Read, write and id come from the owning register rather than the current group, so a startGroup
// in between doesn't redirect the field. lastRegister is left as it is, so consecutive fields
// share one parent.
int VESKInterface::declareField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth,
                                const std::string& description, bool hasSideEffects, vadedi::VESKRegDisplay_t display,
                                const std::string* valueNames)
{
    if (!lastRegister)
        return 0;  // a field needs a register to belong to
    // The entry is added before the fit test below, so it takes an index even when the result is
    // 0.
    RegResource& entry = newEntry(name, description);
    entry.read = lastRegister->read;
    entry.write = lastRegister->write;
    entry.registerId = lastRegister->registerId;
    if (valueNames)
        entry.setSymbols(*valueNames);
    entry.bitWidth = bitWidth;
    entry.display = display;
    entry.hasSideEffects = hasSideEffects;
    entry.parent = lastRegister;
    entry.lsbOffset = lsbOffset;
    // The generic target takes the field when its register and the field fit its buffer.
    return fitsValueBuffer(lastRegister->display, lastRegister->bitWidth, 0) &&
           fitsValueBuffer(display, bitWidth, lsbOffset);
}

int VESKInterface::addRegField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth,
                               const std::string& description, bool hasSideEffects, vadedi::VESKRegDisplay_t display)
{
    return declareField(name, lsbOffset, bitWidth, description, hasSideEffects, display, nullptr);
}

int VESKInterface::addRegSymbolField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth,
                                     const std::string& description, const std::string& valueNames,
                                     bool hasSideEffects)
{
    return declareField(name, lsbOffset, bitWidth, description, hasSideEffects, vadedi::VESK_REGTYPE_SYMBOL,
                        &valueNames);
}

VESKReturn_t VESKInterface::doReadRegister(void* entry, unsigned char* data, bool doSideEffects)
{
    RegResource* reg = static_cast<RegResource*>(entry);
    return reg->read(reg->registerId, data, doSideEffects);
}

VESKReturn_t VESKInterface::doWriteRegister(void* entry, const unsigned char* data, bool doSideEffects)
{
    RegResource* reg = static_cast<RegResource*>(entry);
    return reg->write(reg->registerId, data, doSideEffects);
}

// A failing delegate or an unknown index is reported, not passed off as a success.
int VESKInterface::RegisterRead(unsigned index, uint64_t* value, bool doSideEffects)
{
    const RegResource* entry = entryAt(index);
    if (!entry)
        return vadedi::VESK_STATUS_ArgNotSupported;
    // The delegate writes raw bytes into the 64-bit value. If it writes four, a little-endian host
    // sees only the low half change, and the upper half keeps what the caller put there.
    return entry->read(entry->registerId, reinterpret_cast<unsigned char*>(value), doSideEffects);
}

int VESKInterface::RegisterWrite(unsigned index, const uint64_t* value, bool doSideEffects)
{
    const RegResource* entry = entryAt(index);
    if (!entry)
        return vadedi::VESK_STATUS_ArgNotSupported;
    return entry->write(entry->registerId, reinterpret_cast<const unsigned char*>(value), doSideEffects);
}

int VESKInterface::RegisterReadString(unsigned index, std::string& text, bool doSideEffects)
{
    const RegResource* entry = entryAt(index);
    if (!entry)
        return vadedi::VESK_STATUS_ArgNotSupported;
    // The zero fill ends the text even when the delegate writes no terminator.
    unsigned char buffer[StringRegisterBuffer] = {};
    const VESKReturn_t status = entry->read(entry->registerId, buffer, doSideEffects);
    // "IDLE" gives length 4; a buffer filled to the last byte gives 256 without reading beyond it.
    // The text is replaced even when the status reports a failure.
    text.assign(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), sizeof buffer));
    return status;
}

int VESKInterface::RegisterWriteString(unsigned index, const std::string& text, bool doSideEffects)
{
    const RegResource* entry = entryAt(index);
    if (!entry)
        return vadedi::VESK_STATUS_ArgNotSupported;
    // No length goes along, so the delegate has only the terminating zero to find the end.
    return entry->write(entry->registerId, reinterpret_cast<const unsigned char*>(text.c_str()), doSideEffects);
}

// Reports success and leaves data untouched, so RegisterReadString yields an empty text from its
// zeroed buffer.
VESKReturn_t VESKInterface::readReg(unsigned int, unsigned char*, bool)
{
    return vadedi::VESK_STATUS_OK;
}

// Accepts the write and discards the value.
VESKReturn_t VESKInterface::writeReg(unsigned int, const unsigned char*, bool)
{
    return vadedi::VESK_STATUS_OK;
}

}  // namespace pl
