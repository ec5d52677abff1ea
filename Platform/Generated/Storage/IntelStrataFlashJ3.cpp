/*
 * Models a NOR flash that is driven by command writes. A bus write ends in do_write(), which takes
 * it as a command or as data of the command before, depending on edit_state; do_read() answers by
 * the same state with array data, status or query entries. The bytes live in the mbs slave and are
 * reached through mbsControl. That slave answers array reads itself, except in the block last
 * commanded, which is switched to the read handler until an array read switches it back. Debug
 * writes and image transfers bypass the commands.
 */
#include "Platform/Generated/Storage/IntelStrataFlashJ3.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Storage/FlashLoader.h"
#include "Platform/Generated/Storage/StorageContents.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Positions in the child table of describe(). wire_connectionmap__() finds the children by them,
// so both must keep the same order.
enum FlashChild : std::size_t
{
    FlashMap = 0,
    FlashMbs = 1,
    FlashRmbs = 2
};

// Fill pattern of storage never written: a flash without an image does not read as
// erased.
constexpr uint32_t Fill1 = 0xE7FF0010;
constexpr uint32_t Fill2 = 0xE800E800;

// States that the code enters by itself. The low byte alone selects the behaviour, here 0xFF; the
// repeats above it show up in messages.
constexpr uint32_t ReadArray = 0x00FF00FF;
constexpr uint32_t ProgramVerify = 0x00D000D0;
constexpr uint32_t ReadStatusAfterLock = 0x70707070;
constexpr uint32_t StatusReady = 0x80;
// Error bits gather beside StatusReady until a 0x50 command or common_init() sets the status back:
// a refused program leaves 0x80 | 0x02 = 0x82.
constexpr uint32_t StatusBlockLocked = 0x02;
constexpr uint32_t StatusLockChangeError = 0x10;
// do_read() cuts this to the width of the access, so a byte read yields 0xAD.
constexpr uint32_t ReadWithoutData = 0xDEADDEAD;
// The window of a buffered write: 2^5 bytes of each of the two parts.
constexpr uint32_t BufferedWindow = 128;

struct FlashStateName
{
    uint8_t command;
    const char* name;
};

// Serves both state_name() and isKnownCommand(). A new row names a code and stops the
// unknown-state warning; what the code does is decided in do_read(), do_write(), command() and
// update_edit_state().
constexpr FlashStateName StateNames[] = {
    {0x10, "NOR_FLASH_PROGRAM_COMMAND"},   {0x20, "NOR_FLASH_BLOCK_ERASE"},
    {0x40, "NOR_FLASH_BYTE_WORD_PROGRAM"}, {0x50, "NOR_FLASH_CLEAR_STATUS"},
    {0x60, "NOR_FLASH_BLOCK_LOCK"},        {0x70, "NOR_FLASH_READ_STATUS"},
    {0x90, "NOR_FLASH_ID_MODE"},           {0x98, "NOR_FLASH_CFI_QUERY_COMMAND"},
    {0xD0, "NOR_FLASH_PROGRAM_VERIFY"},    {0xE8, "NOR_FLASH_BLOCK_WRITE_MODE"},
    {0xFF, "NOR_FLASH_READ_ARRAY"},
};

// Identifier codes and the query table, patched at every init and reset with the
// geometry (entries 0x02, 0x27, 0x2D to 0x30).
constexpr uint8_t QueryTemplate[Component__IntelStrataFlashJ3::QueryEntries] = {
    0x89, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x00
    0x51, 0x52, 0x59, 0x01, 0x00, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x36, 0x00, 0x00, 0x07,  // 0x10
    0x07, 0x0A, 0x00, 0x04, 0x04, 0x04, 0x00, 0x18, 0x02, 0x00, 0x05, 0x00, 0x01, 0x7F, 0x00, 0x00,  // 0x20
    0x02, 0x50, 0x52, 0x49, 0x31, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x50, 0x00,  // 0x30
};
// Indexes into the query table. do_read() shows one entry per 32-bit word, so entry 0x27 is found
// at byte offset 0x9C of a block.
constexpr unsigned QueryLockState = 0x02;
constexpr unsigned QueryDeviceSize = 0x27;
constexpr unsigned QueryBlockCount = 0x2D;
constexpr unsigned QueryBlockSize = 0x2F;

bool isKnownCommand(uint8_t command)
{
    for (const FlashStateName& state : StateNames)
        if (state.command == command)
            return true;
    return false;
}

// ⌈log2(size)⌉ − 1: exact for the power-of-two sizes the query table describes.
uint8_t deviceSizeEntry(uint64_t size)
{
    // The shift is done in 64 bits because size may be 0x100000000, where bits reaches 32 and the
    // entry is 31. A size of 0x40000 gives 18 bits and the entry 17.
    unsigned bits = 0;
    while ((uint64_t(1) << bits) < size)
        ++bits;
    return uint8_t(bits - 1);
}

uint32_t loadLittleEndian(const unsigned char* bytes, unsigned width)
{
    // Built byte by byte, so the host's byte order does not matter: 0x34, 0x12 with width 2 gives
    // 0x1234. The width must not exceed 4.
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

void storeLittleEndian(unsigned char* bytes, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

uint32_t widthMask(unsigned width)
{
    // Width 4 is kept apart because shifting a 32-bit value by 32 is undefined. Width 2 gives
    // 0xFFFF.
    return width >= 4 ? 0xFFFFFFFFu : (uint32_t(1) << (8 * width)) - 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Messages: each text follows the instance path; shown from its diagnostics level on.

enum class Component__IntelStrataFlashJ3::Message : unsigned
{
    // report() uses the value as a row number in FlashMessages, so a new message goes to the same
    // place in both lists.
    UnalignedRead,
    WideRead,
    UnalignedWrite,
    TrappedWrite,
    WideWrite,
    UnknownReadMode,
    UnknownCommand,
    LockedBlock,
    LockedDownBlock,
    UnknownLockCommand,
    BlockWriteOverrun,
    BlockWriteDone,
    Reset,
    Init,
    Erase,
    GenericWrite,
    ProgramDone,
    LockSecondCycle,
    LockStateChanged,
    SetsClearedBits,
    Read,
    ReadData,
    Write,
    SizeNotWholeBlocks,
};

namespace {

constexpr int FlashWarning = 0;
constexpr int FlashInfo = 1;
constexpr int FlashFatal = -2;

// fromLevel is the lowest diagnostics setting that shows the message, so rows with 0 appear even
// at the default. report() ignores it for FlashFatal.
struct FlashMessageRow
{
    int severity;
    uint32_t fromLevel;
    const char* format;
};

// In the order of Component__IntelStrataFlashJ3::Message.
constexpr FlashMessageRow FlashMessages[] = {
    {FlashWarning, 1, ": unaligned read - aborting\n"},
    {FlashWarning, 2, ": ignoring read of >64 bits\n"},
    {FlashWarning, 1, ": unaligned write - aborting\n"},
    {FlashWarning, 0, ": write to flash-memory-used-as-ROM trapped\n"},
    {FlashWarning, 2, ": ignoring write of >64 bits\n"},
    {FlashWarning, 1, ": in unknown read mode %u(0x%x): returning 0xdeaddead\n"},
    {FlashWarning, 1, ": write has set state machine to an unknown state %x\n"},
    {FlashWarning, 1, ": attempt to write to locked block at %lx\n"},
    {FlashWarning, 1, ": attempt to change state of locked-down block at 0x%x\n"},
    {FlashWarning, 1, ": attempt to set unknown state 0x%x\n"},
    {FlashInfo, 1, ": block write overrun; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n"},
    {FlashInfo, 2, ": block write done; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n"},
    {FlashInfo, 1, ": reset\n"},
    {FlashInfo, 3, ": init\n"},
    {FlashInfo, 3, ": ERASE\n"},
    {FlashInfo, 3, ": generic write: setting edit_state to 0x%x (%s)\n"},
    {FlashInfo, 3, ": single width-%u write of %x to %lxdone; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n"},
    {FlashInfo, 3, ": second cycle of lock command; instruction is %s (0x%x)\n"},
    {FlashInfo, 3, ": changing state of block at 0x%x to %s\n"},
    {FlashInfo, 3, ": flash write tries to set bits which are already clear: 'overwriting' 0x%x with 0x%x\n"},
    {FlashInfo, 4, ": READ: address 0x%lx with edit_state=%s (0x%x)\n"},
    {FlashInfo, 4, ": data = 0x%x\n"},
    {FlashInfo, 4, ": WRITE: (0x%x) to address = 0x%lx with edit_state= %s (0x%x)\n"},
    {FlashFatal, 0, ": size of flash device (0x%lx bytes) must be a whole number of 0x%lx-byte blocks\n"},
};
// This catches a missing row but not two swapped ones, which would pair a format with the
// arguments of another message.
static_assert(sizeof FlashMessages / sizeof FlashMessages[0] == 24, "one row per message");

// Used for the log text alone. handle_lock_cmd() decides with its own switch, so a new instruction
// belongs in both.
const char* lockCommandName(uint8_t command)
{
    switch (command) {
    case 0x01:
        return "lock";
    case 0x2F:
        return "lockdown";
    case 0xD0:
        return "unlock";
    default:
        return "unknown";
    }
}

}  // namespace

const char* bl_to_str(uint32_t state)
{
    switch (state) {
    case Unlocked:
        return "unlocked";
    case Locked:
        return "locked";
    case LockedDown:
        return "locked down";
    default:
        return "invalid";
    }
}

// Matches by the low byte, so 0x00FF00FF is named like 0xFF. A code without a row is shown with
// its full value: 1 becomes "Unknown command 0x00000001".
std::string state_name(uint32_t value)
{
    for (const FlashStateName& state : StateNames)
        if (state.command == (value & 0xFF))
            return state.name;
    char text[32];
    std::snprintf(text, sizeof text, "Unknown command 0x%08x", value);
    return text;
}

// The arguments pass through an ellipsis, so their types must fit the row's format exactly;
// callers cast addresses to unsigned long for that reason. Text beyond 255 characters is cut off.
void Component__IntelStrataFlashJ3::report(Message message, ...)
{
    const FlashMessageRow& row = FlashMessages[unsigned(message)];
    if (row.severity != FlashFatal && diagnostics < row.fromLevel)
        return;
    char text[256];
    va_list arguments;
    va_start(arguments, message);
    std::vsnprintf(text, sizeof text, row.format, arguments);
    va_end(arguments);
    fab::FabrionComponent::message(getInstancePath() + text, row.severity);
}

// ---------------------------------------------------------------------------------------
// Tables and construction

namespace {

// The flash fixes the size of both bus slaves to its own.
constexpr ParameterRecord SlaveSizeFilter[] = {
    setByParent(intParameter(0x1000000F, "size", "Memory Size", 0, FullRangeMax, 0, "0")),
};

// The mapper routes to the array (0) or the status registers (1).
fab::ComponentFactory* flashMapperFactory()
{
    return PVBusModifierx2_GetFactory();
}

fab::ComponentFactory* flashSlaveFactory()
{
    return PVBusSlave_GetFactory();
}

}  // namespace

using ParameterFilter_mbs_of_PVBusSlave_to_IntelStrataFlashJ3 = TableParameterFilter<SlaveSizeFilter>;
using ParameterFilter_rmbs_of_PVBusSlave_to_IntelStrataFlashJ3 = TableParameterFilter<SlaveSizeFilter>;

const GeneratedDescription& Component__IntelStrataFlashJ3::describe()
{
    using C = Component__IntelStrataFlashJ3;
    static const PropertyTable properties = makePropertyTable(
        {"IntelStrataFlashJ3", "Peripheral", "Intel Strata Flash J3 Morvic+ model.", "unreleased"});
    // Each entry ties a parameter to the member that receives it. The integer ones give lowest,
    // highest and default value, so size runs from 0x40000 to 0x100000000 and needs more than 32
    // bits.
    static const GeneratedParameter parameters[] = {
        parameter<&C::size>(intParameter(0x1000000F, "size", "Memory Size", 0x40000, 0x100000000, 0x40000, "0x40000")),
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostic level", 0, 4, 0, "0")),
        parameter<&C::trapwrite>(boolParameter(0x10000015, "trapwrite", "Generate abort on write", false, "false")),
        parameter<&C::model_blocklock>(boolParameter(
            0x10000016, "model_blocklock",
            "Model per-block locking and set all the blocks to locked state on reset", false, "false")),
        parameter<&C::unphysical_writes>(boolParameter(0x10000017, "unphysical_writes",
                                                       "Writes to flash are overwrite not AND", true, "true")),
        parameter<&C::enable_read_status_logic>(boolParameter(
            0x1000000E, "enable_read_status_logic",
            "Enables logic to handle the status register reads as per the '3 Volt Intel StrataFlash Memory' "
            "specification",
            false, "false")),
    };
    // Keep the order of FlashChild.
    static const GeneratedChild children[] = {
        {"map", flashMapperFactory},
        {"mbs", flashSlaveFactory, makeFilter<ParameterFilter_mbs_of_PVBusSlave_to_IntelStrataFlashJ3>,
         fixedBy<&C::fixSlaveSize>()},
        {"rmbs", flashSlaveFactory, makeFilter<ParameterFilter_rmbs_of_PVBusSlave_to_IntelStrataFlashJ3>,
         fixedBy<&C::fixSlaveSize>()},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

Component__IntelStrataFlashJ3::Component__IntelStrataFlashJ3(const char* name, fab::SimulationContext* context,
                                                             const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    using C = Component__IntelStrataFlashJ3;
    mem_port.read.addBinding(fab::memberBinding(this, &C::abstract_port__mem_port__read));
    // A debug read has the side effects of a read.
    mem_port.debugRead.addBinding(fab::memberBinding(this, &C::abstract_port__mem_port__read));
    mem_port.write.addBinding(fab::memberBinding(this, &C::abstract_port__mem_port__write));
    // Unlike the debug read, a debug write leaves the command state alone and changes the stored
    // bytes directly.
    mem_port.debugWrite.addBinding(fab::memberBinding(this, &C::abstract_port__mem_port__debugWrite));
    read_status_control.remap.addBinding(fab::memberBinding(this, &C::abstract_port__read_status_control__remap));
    flashloader.loadFlashFile.addBinding(fab::memberBinding(this, &C::abstract_port__flashloader__loadFlashFile));
    flashloader.saveFlashFile.addBinding(fab::memberBinding(this, &C::abstract_port__flashloader__saveFlashFile));
}

// Both slaves get the flash's own size, so an offset into the flash is also the address in the
// slave, and the storage loops below can run up to `size`.
void Component__IntelStrataFlashJ3::fixSlaveSize(fab::Params& slave) const
{
    fab::Params::ParamRef(slave, "size") = static_cast<unsigned long>(size);
}

void Component__IntelStrataFlashJ3::add_abstractports__()
{
    publishSlavePort("pvbus", pvbus);
    publishSlavePort("mem_port", mem_port);
    publishSlavePort("flashloader", flashloader);
}

// Accesses enter the mapper, which picks mbs or rmbs by the answer of
// abstract_port__read_status_control__remap(). Both slaves hand device accesses to the same
// mem_port handlers. mbsControl reaches mbs alone, so storage, fill pattern and access modes set
// through it concern the array slave and not rmbs.
void Component__IntelStrataFlashJ3::wire_connectionmap__()
{
    pvbus.connectTo(childPort(FlashMap, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(FlashMap, "pvbus_m", 0).connectTo(childPort(FlashMbs, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(FlashMap, "pvbus_m", 1).connectTo(childPort(FlashRmbs, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(FlashMap, "control").connectTo(read_status_control, fab::EdgeLabelPtr());
    childPort(FlashMbs, "device").connectTo(mem_port, fab::EdgeLabelPtr());
    childPort(FlashRmbs, "device").connectTo(mem_port, fab::EdgeLabelPtr());
    mbsControl.connectTo(childPort(FlashMbs, "control"), fab::EdgeLabelPtr());
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__IntelStrataFlashJ3::init()
{
    GeneratedComponentBase::init();
    common_init();
}

void Component__IntelStrataFlashJ3::reset(int level)
{
    GeneratedComponentBase::reset(level);
    report(Message::Reset);
    common_init();
}

void Component__IntelStrataFlashJ3::common_init()
{
    report(Message::Init);
    // A remainder would belong to no block: the shift below rounds the count down, and lock states
    // are kept per block.
    if (size % BlockSize != 0)
        report(Message::SizeNotWholeBlocks, static_cast<unsigned long>(size), static_cast<unsigned long>(BlockSize));
    const uint32_t blockCount = uint32_t(size >> BlockShift);
    // With locking modelled, each block has to be unlocked before it can be erased or programmed.
    // Without it the entries stay Unlocked, as handle_lock_cmd() then changes none of them.
    lockStates.assign(blockCount, model_blocklock ? Locked : Unlocked);
    // Stands for no block, so the first command counts as a move to a new one.
    editBlock = 0xFFFFFFFF;
    edit_state = ReadArray;
    readSpecial = false;
    statusRoute = false;
    mbsControl.setFillPattern(Fill1, Fill2);
    // Writes go to the write handler, since each may be a command. Reads are answered from storage
    // until set_edit_block() redirects a block.
    mbsControl.setAccess(0, size, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_DEVICE);
    mbsControl.setAccess(0, size, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    std::memcpy(query.data(), QueryTemplate, sizeof QueryTemplate);
    query[QueryLockState] = model_blocklock ? Locked : Unlocked;
    // The block count less one, low byte first: 512 blocks give 511 = 0x01FF, stored as 0xFF,
    // 0x01.
    query[QueryBlockCount] = uint8_t(blockCount - 1);
    query[QueryBlockCount + 1] = uint8_t((blockCount - 1) >> 8);
    // The table describes one of the two parts, hence half a block. It is stored in units of 256
    // bytes, low byte first: a half block of 0x20000 bytes would give 0x0200, stored as 0x00,
    // 0x02.
    const uint64_t halfBlock = BlockSize / 2;
    query[QueryBlockSize] = uint8_t(halfBlock >> 8);
    query[QueryBlockSize + 1] = uint8_t(halfBlock >> 16);
    query[QueryDeviceSize] = deviceSizeEntry(size);
    status = StatusReady;
}

// ---------------------------------------------------------------------------------------
// Port behaviours

pv::Tx_Result Component__IntelStrataFlashJ3::abstract_port__mem_port__read(pv::ReadTransaction tx)
{
    if (!tx.isAligned()) {
        report(Message::UnalignedRead);
        return pv::Tx_Result::ABORT;
    }
    switch (tx.getAccessByteWidth()) {
    case 1:
        tx.setReturnData<uint8_t>(uint8_t(do_read(tx.address, 1)));
        break;
    case 2:
        tx.setReturnData<uint16_t>(uint16_t(do_read(tx.address, 2)));
        break;
    case 4:
        tx.setReturnData<uint32_t>(do_read(tx.address, 4));
        break;
    // Two 4-byte reads, the lower address in the low half. Each goes through do_read() with its
    // side effects.
    case 8: {
        const uint64_t low = do_read(tx.address, 4);
        const uint64_t high = do_read(tx.address + 4, 4);
        tx.setReturnData<uint64_t>(low | high << 32);
        break;
    }
    default:
        // A wider read is only reported: no data is set here and the access still ends with OK.
        report(Message::WideRead);
        break;
    }
    return pv::Tx_Result::OK;
}

pv::Tx_Result Component__IntelStrataFlashJ3::abstract_port__mem_port__write(pv::WriteTransaction tx)
{
    if (!tx.isAligned()) {
        report(Message::UnalignedWrite);
        return pv::Tx_Result::ABORT;
    }
    // No bus write reaches the interpreter in this mode, so the flash stays in the read-array
    // state and acts as a ROM.
    if (trapwrite) {
        report(Message::TrappedWrite);
        return pv::Tx_Result::ABORT;
    }
    const unsigned width = tx.getAccessByteWidth();
    // Counts as two cycles for the interpreter, low half first.
    if (width == 8) {
        const uint64_t value = tx.getData<uint64_t>();
        do_write(tx.address, 4, uint32_t(value));
        do_write(tx.address + 4, 4, uint32_t(value >> 32));
    } else if (width == 1 || width == 2 || width == 4) {
        // The data is fetched as 32 bits whatever the width; flash_write() masks off the surplus,
        // and commands go by the low byte.
        do_write(tx.address, width, tx.getData<uint32_t>());
    } else {
        report(Message::WideWrite);
    }
    return pv::Tx_Result::OK;
}

// Stores the bytes as given, past trapwrite, the lock states and the rule that programming only
// clears bits.
pv::Tx_Result Component__IntelStrataFlashJ3::abstract_port__mem_port__debugWrite(pv::WriteTransaction tx)
{
    const unsigned width = tx.getAccessByteWidth();
    if (width != 1 && width != 2 && width != 4 && width != 8)
        return pv::Tx_Result::ABORT;
    // getWriteStorage() moves `limit` to the end of the storage usable from the returned pointer.
    // Starting it at the address makes an unchanged limit fail the test below.
    unsigned long limit = tx.address;
    unsigned char* storage = mbsControl.getWriteStorage(tx.address, &limit);
    if (!storage || limit < tx.address + width || !tx.payload->data)
        return pv::Tx_Result::ABORT;
    std::memcpy(storage, tx.payload->data, width);
    return pv::Tx_Result::OK;
}

// Tells the mapper which output takes an access: 1, the rmbs slave, for reads while statusRoute is
// set, otherwise 0, the array slave. statusRoute holds for the whole device, not for one block.
unsigned Component__IntelStrataFlashJ3::abstract_port__read_status_control__remap(pv::RemapRequest& request)
{
    // Every channel built on this answer is withdrawn when the routing changes.
    request.pendingDecisions.push_back({&decisions, decisions.registerDecisionPending()});
    if (!enable_read_status_logic)
        return 0;
    return request.isRead && statusRoute ? 1 : 0;
}

// Fills the array from the image in pieces as long as the storage is contiguous. A short read
// means that the image has ended or failed, and the bytes behind it keep their former contents.
// The loop also stops when no room is offered, as it could not advance.
uint32_t Component__IntelStrataFlashJ3::abstract_port__flashloader__loadFlashFile(FlashLoader* stream)
{
    uint64_t offset = 0;
    while (offset < size) {
        unsigned long limit = offset;
        unsigned char* chunk = mbsControl.getWriteStorage(offset, &limit);
        const uint64_t wanted = std::min<uint64_t>(limit, size) - offset;
        if (!chunk || wanted == 0)
            break;
        const uint64_t got = stream->readData(chunk, wanted);
        offset += got;
        if (got < wanted)
            break;
    }
    return uint32_t(offset);
}

// The mirror of loading. It covers the whole size, image or not, so the next device's bytes follow
// directly. It ends early when the stream takes fewer bytes than offered.
uint32_t Component__IntelStrataFlashJ3::abstract_port__flashloader__saveFlashFile(FlashLoader* stream)
{
    uint64_t offset = 0;
    while (offset < size) {
        unsigned long limit = offset;
        const unsigned char* chunk = mbsControl.getReadStorage(offset, &limit);
        const uint64_t wanted = std::min<uint64_t>(limit, size) - offset;
        if (!chunk || wanted == 0)
            break;
        const uint64_t given = stream->writeData(chunk, wanted);
        offset += given;
        if (given < wanted)
            break;
    }
    return uint32_t(offset);
}

// Reads the stored bytes in any command state and leaves that state unchanged, unlike a debug read
// through mem_port.
int Component__IntelStrataFlashJ3::debug_read(uint32_t, uint32_t, uint64_t address, uint32_t count, uint64_t* values,
                                              bool, fab::MemoryAccessContext* context)
{
    return readStorageContents(mbsControl.getReadStorage, size, address, contentsByteCount(count, context), values);
}

// Changes the stored bytes without a command or a lock check.
int Component__IntelStrataFlashJ3::debug_write(uint32_t, uint32_t, uint64_t address, uint32_t count,
                                               const uint64_t* values, bool, fab::MemoryAccessContext* context)
{
    return writeStorageContents(mbsControl.getWriteStorage, size, address, contentsByteCount(count, context),
                                values);
}

// ---------------------------------------------------------------------------------------
// The command interpreter

uint32_t Component__IntelStrataFlashJ3::do_read(uint64_t address, unsigned width)
{
    report(Message::Read, static_cast<unsigned long>(address), state_name(edit_state).c_str(), edit_state);
    uint32_t value = 0;
    // The state applies to the whole device. States without a case, such as 0x20 before its
    // confirming cycle, yield ReadWithoutData.
    switch (edit_state & 0xFF) {
    case 0xFF:
        value = flash_read(address, width);
        // The block's first array read puts it back on the storage path.
        if ((edit_state & 0xFF) == 0xFF && readSpecial)
            clear_read_special();
        // No mask is needed, as flash_read() assembles just `width` bytes.
        return value;
    case 0x70:
    case 0xD0:
    case 0xE8:
        // Both 16-bit halves carry the status: 0x80 reads as 0x00800080.
        value = status | status << 16;
        break;
    case 0x90:
        // Refreshed at each read, because this entry shows the lock state of the block being
        // addressed.
        query[QueryLockState] = uint8_t(lockState(uint32_t(address >> BlockShift)));
        // fall through
    case 0x98: {
        // Counts 32-bit words from the start of the block: offset 0x9C gives index 0x27. The entry
        // stands in both halves, so a 16-bit read at 0x9E finds it too. Words past the table read
        // as 0.
        const uint64_t index = (address % BlockSize) >> 2;
        const uint32_t entry = index < QueryEntries ? query[index] : 0;
        value = entry | entry << 16;
        break;
    }
    default:
        value = ReadWithoutData;
        report(Message::UnknownReadMode, edit_state, edit_state);
        break;
    }
    value &= widthMask(width);
    report(Message::ReadData, value);
    return value;
}

// Second cycles are sorted out first, because their data can look like a command: 0x40 followed by
// 0x00FF in the same block programs 0x00FF and does not enter read-array. After 0x60 a write to
// any block is the lock instruction, while after 0x40 or 0x10 a write to another block starts a
// new command.
void Component__IntelStrataFlashJ3::do_write(uint64_t address, unsigned width, uint32_t value)
{
    report(Message::Write, value, static_cast<unsigned long>(address), state_name(edit_state).c_str(), edit_state);
    const uint32_t block = uint32_t(address >> BlockShift);
    const uint8_t state = uint8_t(edit_state);
    if (state == 0x60)
        handle_lock_cmd(uint32_t(address), block, uint8_t(value));
    else if (block == editBlock && (state == 0x40 || state == 0x10))
        program(address, width, value, block);
    else if (state == 0xE8)
        bufferedWrite(address, width, value, block);
    else
        command(address, value, block);
}

// Runs the first cycle of a command and makes its value the new state. An unknown code draws a
// warning but becomes the state as well. 0x20 erases here at once if the address lies in the first
// four bytes of a block; the 0xD0 that follows is then a command of its own, which leads to status
// reads.
void Component__IntelStrataFlashJ3::command(uint64_t address, uint32_t value, uint32_t block)
{
    const uint8_t code = uint8_t(value);
    if (code == 0x50)
        status = StatusReady;
    else if (code == 0xE8)
        blockWritePhase = 0;
    else if (code == 0x20 && address % BlockSize <= 3)
        eraseCommand(address, block);
    report(Message::GenericWrite, value, state_name(value).c_str());
    if (!isKnownCommand(code))
        report(Message::UnknownCommand, value);
    // The block is redirected for each command, 0xFF included; the first array read then undoes it
    // in do_read().
    set_edit_block(block);
    update_edit_state(value);
}

// A locked block is left as it is, and the refusal stays in the status until that is cleared.
void Component__IntelStrataFlashJ3::eraseCommand(uint64_t address, uint32_t block)
{
    if (model_blocklock && lockState(block) != Unlocked) {
        status |= StatusBlockLocked;
        report(Message::LockedBlock, static_cast<unsigned long>(address));
        return;
    }
    erase(blockStart(block), blockEnd(block));
}

// Handles the single data cycle after 0x40 or 0x10. Done or refused, the state moves to
// ProgramVerify, so do_read() gives the status and the next write is a command again.
void Component__IntelStrataFlashJ3::program(uint64_t address, unsigned width, uint32_t value, uint32_t block)
{
    if (lockState(block) != Unlocked) {
        status |= StatusBlockLocked;
        report(Message::LockedBlock, static_cast<unsigned long>(address));
    } else {
        flash_write(address, width, value);
    }
    report(Message::ProgramDone, width, value, static_cast<unsigned long>(address));
    update_edit_state(ProgramVerify);
}

// Follows a 0xE8 command through its phases: 0 waits for the count, 1 for the first data write,
// and 2 takes the rest. command() puts the phase back to 0 for a new sequence.
void Component__IntelStrataFlashJ3::bufferedWrite(uint64_t address, unsigned width, uint32_t value, uint32_t block)
{
    if (blockWritePhase == 0) {
        // A write to another block is not the count but a new command.
        if (block != editBlock) {
            command(address, value, block);
            return;
        }
        // The count comes less one and in units of 4 bytes: 0x1F means 32 units, or 128 bytes, a
        // full window.
        blockWriteRemaining = (int32_t(value & 0xFF) + 1) * 4;
        blockWritePhase = 1;
        return;
    }
    // The first data address fixes the start of the window; this same write then goes on as data.
    if (blockWritePhase == 1) {
        blockWritePhase = 2;
        blockWriteStart = uint32_t(address);
    }
    // The whole access must lie in the window. From a start of 0x1000, a 4-byte write may go up to
    // 0x107C; one at 0x1080 is dropped and ends the sequence. The sum is 64-bit so that it cannot
    // wrap near 4 GiB.
    if (address < blockWriteStart || address > uint64_t(blockWriteStart) + BufferedWindow - width) {
        report(Message::BlockWriteOverrun);
        update_edit_state(ProgramVerify);
        return;
    }
    if (lockState(block) == Unlocked)
        flash_write(address, width, value);
    else
        report(Message::LockedBlock, static_cast<unsigned long>(address));
    // Bytes refused by a lock are counted as well, so the sequence ends after the announced amount
    // either way. A count of 1 announces 8 bytes, which two 4-byte writes bring to 0; the
    // confirming 0xD0 is then an ordinary command.
    blockWriteRemaining -= int32_t(width);
    if (blockWriteRemaining == 0) {
        report(Message::BlockWriteDone);
        update_edit_state(ProgramVerify);
    }
}

// Handles the cycle after 0x60. Whatever the outcome, the state becomes ReadStatusAfterLock, so
// the result can be read. A locked-down block refuses each known instruction, unlocking included,
// until common_init() runs. With model_blocklock off, known instructions are accepted and change
// nothing.
void Component__IntelStrataFlashJ3::handle_lock_cmd(uint32_t address, uint32_t block, uint8_t command)
{
    report(Message::LockSecondCycle, lockCommandName(command), unsigned(command));
    uint32_t wanted = Unlocked;
    bool known = true;
    switch (command) {
    case 0x01:
        wanted = Locked;
        break;
    case 0x2F:
        wanted = LockedDown;
        break;
    case 0xD0:
        wanted = Unlocked;
        break;
    default:
        known = false;
        break;
    }
    if (!known) {
        report(Message::UnknownLockCommand, unsigned(command));
    } else if (lockState(block) == LockedDown) {
        status |= StatusLockChangeError;
        report(Message::LockedDownBlock, address);
    } else if (model_blocklock && block < lockStates.size()) {
        lockStates[block] = wanted;
        report(Message::LockStateChanged, address, bl_to_str(wanted));
    }
    update_edit_state(ReadStatusAfterLock);
}

// With enable_read_status_logic, the new state also picks the slave for reads: 0x70, 0x90, 0x98
// and 0xD0 send them to rmbs, the other known codes to the array slave.
void Component__IntelStrataFlashJ3::update_edit_state(uint32_t value)
{
    edit_state = value;
    if (!enable_read_status_logic)
        return;
    switch (value & 0xFF) {
    case 0x70:
    case 0x90:
    case 0x98:
    case 0xD0:
        statusRoute = true;
        break;
    case 0x10:
    case 0x20:
    case 0x40:
    case 0x50:
    case 0x60:
    case 0xE8:
    case 0xFF:
        statusRoute = false;
        break;
    default:
        // An unknown code leaves the routing, and the answers the mapper already holds, as they
        // are.
        return;
    }
    // The mapper asks again on the next access.
    decisions.revokeAll();
}

// ---------------------------------------------------------------------------------------
// Routing of reads

uint64_t Component__IntelStrataFlashJ3::blockEnd(uint32_t block) const
{
    // The end is exclusive and held within the device.
    return std::min(blockStart(block + 1), size);
}

// Sends reads of the commanded block to the read handler, one block at a time: a command to block
// 5 after one to block 3 first puts block 3 back on storage. A further command to the same block
// has nothing to do, unless an array read has cleared readSpecial in between; then the block is
// redirected anew.
void Component__IntelStrataFlashJ3::set_edit_block(uint32_t block)
{
    if (block != editBlock) {
        if (readSpecial)
            set_read_array(blockStart(editBlock), blockEnd(editBlock));
        editBlock = block;
    } else if (readSpecial) {
        return;
    }
    set_read_special(blockStart(block), blockEnd(block));
    readSpecial = true;
}

// Device mode brings reads of the range to abstract_port__mem_port__read(), where the command
// state counts.
void Component__IntelStrataFlashJ3::set_read_special(uint64_t start, uint64_t end)
{
    mbsControl.setAccess(start, end, pv::ACCESSTYPE_READ, pv::ACCESSMODE_DEVICE);
}

// Memory mode lets mbs answer from storage, so do_read() is not asked.
void Component__IntelStrataFlashJ3::set_read_array(uint64_t start, uint64_t end)
{
    mbsControl.setAccess(start, end, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
}

// editBlock is kept: the next command to that block finds readSpecial false and redirects it
// again.
void Component__IntelStrataFlashJ3::clear_read_special()
{
    if (!readSpecial)
        return;
    set_read_array(blockStart(editBlock), blockEnd(editBlock));
    readSpecial = false;
}

// ---------------------------------------------------------------------------------------
// The array

uint32_t Component__IntelStrataFlashJ3::flash_read(uint64_t address, unsigned width)
{
    unsigned long limit = address;
    const unsigned char* storage = mbsControl.getReadStorage(address, &limit);
    // An access that finds no storage, or runs past the contiguous piece, reads as 0.
    if (!storage || limit < address + width)
        return 0;
    return loadLittleEndian(storage, width);
}

// Programming a NOR cell can only clear bits: an old 0xF0 and a value of 0x3C give 0x30. With
// unphysical_writes the 0x3C is stored whole. The message appears in both modes, here for the bits
// 0x0C.
void Component__IntelStrataFlashJ3::flash_write(uint64_t address, unsigned width, uint32_t value)
{
    unsigned long limit = address;
    unsigned char* storage = mbsControl.getWriteStorage(address, &limit);
    if (!storage || limit < address + width)
        return;
    const uint32_t old = loadLittleEndian(storage, width);
    value &= widthMask(width);
    if (value & ~old)
        report(Message::SetsClearedBits, old, value);
    storeLittleEndian(storage, width, unphysical_writes ? value : old & value);
}

// Sets the range to 0xFF, so that later programming can clear any bit again. The storage may come
// in several pieces, so each pass fills up to `limit`; a pass that could not advance ends the loop
// and leaves the rest as it was.
void Component__IntelStrataFlashJ3::erase(uint64_t start, uint64_t end)
{
    report(Message::Erase);
    while (start < end) {
        unsigned long limit = start;
        unsigned char* chunk = mbsControl.getWriteStorage(start, &limit);
        const uint64_t stop = std::min<uint64_t>(limit, end);
        if (!chunk || stop <= start)
            return;
        std::memset(chunk, 0xFF, stop - start);
        start = stop;
    }
}

}  // namespace IoT_Halvane_2400_NMS
