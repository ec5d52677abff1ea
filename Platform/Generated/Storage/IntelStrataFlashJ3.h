#pragma once

// Component__IntelStrataFlashJ3: the platform's NOR flash, a 32-bit array made of two
// 16-bit StrataFlash J3 parts side by side, answering their command set (read array,
// read status, clear status, identifier, query, word program, buffered write, block
// erase, block locking) and the query table.
//
// The array lives in the storage of the bus slave child "mbs". In read-array state reads
// are served by "mbs" from storage, direct access included; every write reaches the
// command interpreter. A command written to a block takes only that block's reads off
// the storage path until its first array read; with enable_read_status_logic the mapper
// child "map" also sends every read to "rmbs", and so to the interpreter, while a status,
// identifier, query or verify state lasts. Programming, erasing and locking complete at
// once; the status register always reports ready.

#include <array>
#include <cstdint>
#include <vector>

#include "Framework/Bus/Routing/RemapDecisionGroup.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/FlashLoaderPort_63.h"
#include "Platform/Generated/Protocols/PVBusMapperControl_63.h"
#include "Platform/Generated/Protocols/PVBusSlaveControl_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"

namespace IoT_Halvane_2400_NMS {

enum IntelStrataFlashJ3_BlockLockState : uint32_t
{
    Unlocked = 0,
    Locked = 1,
    LockedDown = 2
};

// "unlocked", "locked", "locked down", else "invalid".
const char* bl_to_str(uint32_t state);
// The name of the state a command value selects, by its low byte; "Unknown command
// 0x%08x" with the whole value for a byte that names no state.
std::string state_name(uint32_t value);

class Component__IntelStrataFlashJ3
    : public GeneratedComponent<Component__IntelStrataFlashJ3, Component__IntelStrataFlashJ3_VESK>
{
public:
    static constexpr unsigned BlockShift = 18;
    static constexpr uint64_t BlockSize = uint64_t(1) << BlockShift;
    static constexpr unsigned QueryEntries = 64;

    Component__IntelStrataFlashJ3(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;

    // Port behaviours.
    pv::Tx_Result abstract_port__mem_port__read(pv::ReadTransaction tx);
    pv::Tx_Result abstract_port__mem_port__write(pv::WriteTransaction tx);
    pv::Tx_Result abstract_port__mem_port__debugWrite(pv::WriteTransaction tx);
    unsigned abstract_port__read_status_control__remap(pv::RemapRequest& request);
    uint32_t abstract_port__flashloader__loadFlashFile(FlashLoader* stream);
    uint32_t abstract_port__flashloader__saveFlashFile(FlashLoader* stream);

    // The debugger's "ram_contents" space: the array, wrapping at `size`, past the
    // command interpreter and the locks.
    uint64_t get_ram_contents_length() const { return uint64_t(1) << 32; }
    // The register entries of the base stay visible beside the memory ones.
    using GeneratedComponentBase::debug_read;
    using GeneratedComponentBase::debug_write;
    int debug_read(uint32_t space, uint32_t block, uint64_t address, uint32_t count, uint64_t* values,
                   bool sideEffects, fab::MemoryAccessContext* context);
    int debug_write(uint32_t space, uint32_t block, uint64_t address, uint32_t count, const uint64_t* values,
                    bool sideEffects, fab::MemoryAccessContext* context);

    // What tests and the debugger look at.
    uint32_t editState() const { return edit_state; }
    uint32_t statusRegister() const { return status; }
    uint32_t lockState(uint32_t block) const { return block < lockStates.size() ? lockStates[block] : Unlocked; }
    const std::array<uint8_t, QueryEntries>& queryTable() const { return query; }

    PVBus_63 pvbus;
    PVDevice_63 mem_port;
    FlashLoaderPort_63 flashloader;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    enum class Message : unsigned;

    uint32_t do_read(uint64_t address, unsigned width);
    void do_write(uint64_t address, unsigned width, uint32_t value);
    uint32_t flash_read(uint64_t address, unsigned width);
    void flash_write(uint64_t address, unsigned width, uint32_t value);
    void erase(uint64_t start, uint64_t end);
    void handle_lock_cmd(uint32_t address, uint32_t block, uint8_t command);
    void update_edit_state(uint32_t value);
    void set_edit_block(uint32_t block);
    void set_read_special(uint64_t start, uint64_t end);
    void set_read_array(uint64_t start, uint64_t end);
    void clear_read_special();
    void common_init();

    // The steps of a write (do_write).
    void command(uint64_t address, uint32_t value, uint32_t block);
    void program(uint64_t address, unsigned width, uint32_t value, uint32_t block);
    void bufferedWrite(uint64_t address, unsigned width, uint32_t value, uint32_t block);
    // 0x20 erases the block at once; with modelled locks only an unlocked one.
    void eraseCommand(uint64_t address, uint32_t block);

    uint64_t blockStart(uint32_t block) const { return uint64_t(block) << BlockShift; }
    uint64_t blockEnd(uint32_t block) const;
    void report(Message message, ...);
    void fixSlaveSize(fab::Params& slave) const;

    // Parameters.
    uint64_t size = BlockSize;
    uint32_t diagnostics = 0;
    bool trapwrite = false;
    bool model_blocklock = false;
    bool unphysical_writes = true;
    bool enable_read_status_logic = false;

    // The command state.
    uint32_t edit_state = 0x00FF00FF;
    uint32_t editBlock = 0xFFFFFFFF;
    bool readSpecial = false;
    bool statusRoute = false;
    uint32_t status = 0x80;
    std::vector<uint32_t> lockStates;
    unsigned blockWritePhase = 0;
    uint32_t blockWriteStart = 0;
    int32_t blockWriteRemaining = 0;
    std::array<uint8_t, QueryEntries> query{};
    pv::RemapDecisionGroup decisions;

    PVBusSlaveControl_63 mbsControl;
    PVBusMapperControl_63 read_status_control;
};
HALVANE_GENERATED_FACTORY(IntelStrataFlashJ3)

}  // namespace IoT_Halvane_2400_NMS
