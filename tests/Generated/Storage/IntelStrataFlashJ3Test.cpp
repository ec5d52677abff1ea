// The NOR flash through a bus master of the framework: reads of the array and of the
// command interpreter, the program, buffered-write, erase and lock sequences, the read
// routing with and without the status logic, the messages by diagnostics level, and
// the debugger's view of the array.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Generated/StorageTestSupport.h"

namespace {

using storage_test::Flash;

// Each block is 256 KiB on the bus, which is twice the 128 KiB block of one part, because two
// 16-bit parts sit side by side. The constant is 64 bits wide, so products such as 3 * Block are
// computed at the width of an address.
constexpr uint64_t Block = 0x40000;
// 0x100000 / 0x40000 gives four blocks, numbered 0 to 3. The last word of the array is therefore
// at 0xFFFFC, and 3 * Block is the highest block a sequence may address.
constexpr const char* FourBlocks = "size = 0x100000";

TEST(IntelStrataFlashJ3, UnwrittenArrayShowsTheFillPatternAndTheInterpreterAnswersByState)
{
    // The fill pattern repeats every eight bytes: addresses divisible by 8 hold 0xE7FF0010 and the
    // words between them 0xE800E800. 0x3FFFFFC is the last word of 64 MiB and leaves 4 modulo 8,
    // so it shows the second value.
    Flash f({"size = 0x4000000"});  // 64 MiB
    EXPECT_EQ(f.read(0), 0xE7FF0010u);
    EXPECT_EQ(f.read(4), 0xE800E800u);
    EXPECT_EQ(f.read(3 * Block + 8), 0xE7FF0010u);
    EXPECT_EQ(f.read(0x3FFFFFC), 0xE800E800u);

    // Identifier reads repeat one 16-bit code in both halves of the word, one per part, so a
    // two-byte read returns it once. Offset 8 holds the lock state of the block.
    f.write(Block, 0x90);
    EXPECT_EQ(f.read(Block + 0), 0x00890089u);
    EXPECT_EQ(f.read(Block + 4), 0x00180018u);
    EXPECT_EQ(f.read(Block + 8), 0u);  // unlocked
    EXPECT_EQ(f.read(Block + 0x100), 0u);
    EXPECT_EQ(f.read(Block + 4, 2), 0x0018u);

    // The query table is spread over the bus at four bytes per entry: offset 0x40 is entry 0x10,
    // 0x9C is entry 0x27, 0xB4 is entry 0x2D and 0xC0 is entry 0x30.
    f.write(Block, 0x98);
    EXPECT_EQ(f.read(Block + 0x40), 0x00510051u);  // 'Q'
    EXPECT_EQ(f.read(Block + 0xB4), 0x00FF00FFu);  // 256 blocks, minus one
    EXPECT_EQ(f.read(Block + 0x9C), 0x00190019u);  // 2^26 bytes: one part 2^25
    EXPECT_EQ(f.read(Block + 0xC0), 0x00020002u);  // 128 KiB blocks of one part

    // 0x80 is the ready bit with no error bits set. The status fills every 16-bit lane of the
    // access, so the expected value grows with the access width.
    f.write(Block, 0x70);
    EXPECT_EQ(f.read(Block), 0x00800080u);
    EXPECT_EQ(f.read(Block, 2), 0x0080u);
    EXPECT_EQ(f.read(Block, 8), 0x0080008000800080u);  // status in all four lanes

    // Clearing the status leaves the block in a state that has no read data, hence the marker
    // value. Narrow reads cut the marker down to its low bytes whatever the address: the byte at
    // offset 1 is 0xAD, not the 0xDE that little-endian lane selection would give.
    f.write(Block, 0x50);
    EXPECT_EQ(f.read(Block), 0xDEADDEADu);
    EXPECT_EQ(f.read(Block, 2), 0xDEADu);
    EXPECT_EQ(f.read(Block + 1, 1), 0xADu);
}

// One bus access of a sequence: a write, or a read with the value it must give.
struct Step
{
    char kind;  // 'w' write, 'r' read, 'f' buffered-write data: `value` words 0, 1, ... from `address`
    uint64_t address;
    // The meaning depends on `kind`: the data to write, the value a read must return, or the
    // number of words in a fill.
    uint64_t value;
    // Only 'w' and 'r' steps use this width. The default lets the tables leave it out for ordinary
    // 32-bit accesses.
    uint32_t bytes = 4;
};

// One row of the sequence table. The name goes into the failure trace, the settings configure a
// device of its own, and the steps run on it in order.
struct Sequence
{
    const char* name;
    std::vector<std::string> settings;
    std::vector<Step> steps;
};

// Erases block 1 and returns it to read-array state.
std::vector<Step> erasedBlock1(std::vector<Step> then)
{
    // A new array holds the fill pattern, not ones, so tests that look at single bits or at
    // untouched words need this erase first. The final read checks the erase and is also the first
    // array read after 0xFF, which puts the block back on the storage path. These four steps come
    // first in the trace, so "step 4" is the first step of `then`.
    std::vector<Step> steps = {{'w', Block, 0x20}, {'w', Block, 0xD0}, {'w', Block, 0xFF}, {'r', Block, 0xFFFFFFFF}};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// Plays the steps against one device, so each step depends on the state left by those before it.
// Failed expectations don't stop the loop, so one wrong state can cause further failures later;
// the lowest step number is the one to look at first.
void run(Flash& f, const std::vector<Step>& steps)
{
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        // The trace lasts until the end of the iteration, so it also covers failures raised inside
        // the write and read helpers.
        SCOPED_TRACE("step " + std::to_string(index));
        if (step.kind == 'w') {
            f.write(step.address, step.value, step.bytes);
        } else if (step.kind == 'r') {
            EXPECT_EQ(f.read(step.address, step.bytes), step.value) << std::hex << "at 0x" << step.address;
        } else {
            // A kind other than 'w' or 'r' ends up here as a fill. For example, {'f', Block +
            // 0x10, 32} writes 0 to 31 and puts 31 at Block + 0x10 + 124. Because each word stores
            // its own index, a misplaced word shows up in the read back.
            for (uint64_t word = 0; word < step.value; ++word)
                f.write(step.address + 4 * word, word);
        }
    }
}

// Program results follow from the erased word: 0x00FF and then 0x0F0F leaves 0x0F0F by default,
// but 0x00FF & 0x0F0F = 0x000F when bits can only be cleared. With block locking on, blocks start
// locked, and offset 8 of the identifier reads 1 for locked, 2 for locked down and 0 for unlocked.
// A refused program or erase gives 0x80 | 0x02 = 0x82, a refused unlock 0x80 | 0x10 = 0x90. These
// bits stay set until 0x50, which is why it comes before the next status check.
TEST(IntelStrataFlashJ3, ProgramBufferedWriteEraseAndLockSequences)
{
    // The word at each address divisible by 8 in an untouched array. Reading it back proves that a
    // refused or misdirected command stored nothing.
    const uint32_t Fill = 0xE7FF0010;
    // The count of a buffered write is the number of words minus one: 31 announces 32 words, or
    // 0x80 bytes from the first data address. In the first such case the window starts at Block +
    // 0x10, so its last word is at + 124 and the word at + 128 must stay erased. A count of 32
    // announces 33 words, one more than the window holds; the last is dropped and the block
    // returns to status reads.
    const Sequence sequences[] = {
        {"a program replaces the word by default",
         {FourBlocks},
         erasedBlock1({{'w', Block, 0x40}, {'w', Block, 0x00FF}, {'w', Block, 0x40}, {'w', Block, 0x0F0F},
                       {'r', Block, 0x00800080}, {'w', Block, 0xFF}, {'r', Block, 0x0F0F}})},
        {"without unphysical writes a program only clears bits",
         {FourBlocks, "unphysical_writes = false"},
         erasedBlock1({{'w', Block, 0x40}, {'w', Block, 0x00FF}, {'w', Block, 0x10}, {'w', Block, 0x0F0F},
                       {'w', Block, 0xFF}, {'r', Block, 0x000F}})},
        {"a program of a byte and a half-word",
         {FourBlocks},
         erasedBlock1({{'w', Block, 0x40}, {'w', Block + 1, 0x12, 1}, {'w', Block + 2, 0x40, 2},
                       {'w', Block + 2, 0x3456, 2}, {'w', Block, 0xFF}, {'r', Block, 0x345612FF}})},
        {"program setup on block 1 then data to block 2 takes the data as a command",
         {FourBlocks},
         {{'w', Block, 0x40}, {'w', 2 * Block, 0x70}, {'r', 2 * Block, 0x00800080}, {'r', Block, Fill}}},
        {"a buffered write of 31 words ends on the window's last word",
         {FourBlocks},
         erasedBlock1({{'w', Block, 0xE8}, {'r', Block, 0x00800080}, {'w', Block, 31}, {'f', Block + 0x10, 32},
                       {'w', Block + 0x200, 0xFF}, {'r', Block + 0x10 + 124, 31}, {'r', Block + 0x10 + 128, 0xFFFFFFFF},
                       {'r', Block + 0x10, 0}})},
        {"a count of 32 overruns: the word after the window is not stored",
         {FourBlocks},
         erasedBlock1({{'w', Block, 0xE8}, {'w', Block, 32}, {'f', Block, 33}, {'r', Block, 0x00800080},
                       {'w', Block, 0xFF}, {'r', Block + 124, 31}, {'r', Block + 128, 0xFFFFFFFF}})},
        {"a buffered write's count to another block is a command",
         {FourBlocks},
         {{'w', Block, 0xE8}, {'w', 3 * Block, 0x90}, {'r', 3 * Block, 0x00890089}}},
        {"0x20 erases at once at block offsets 0 to 3, not at 4",
         {FourBlocks},
         {{'w', Block + 3, 0x20, 1}, {'r', Block, 0xDEADDEAD}, {'w', Block, 0xFF}, {'r', Block, 0xFFFFFFFF},
          {'r', 2 * Block - 4, 0xFFFFFFFF}, {'r', 2 * Block, Fill}, {'r', Block - 4, 0xE800E800},
          {'w', 2 * Block + 4, 0x20}, {'w', 2 * Block, 0xFF}, {'r', 2 * Block, Fill}}},
        {"without block locking a lock command changes nothing",
         {FourBlocks},
         {{'w', Block, 0x60}, {'w', 3 * Block, 0x01}, {'r', Block, 0x00800080}, {'w', Block, 0x90},
          {'r', Block + 8, 0}, {'w', Block, 0x40}, {'w', Block, 0x1234}, {'r', Block, 0x00800080}}},
        {"with block locking a locked block refuses programs until unlocked",
         {FourBlocks, "model_blocklock = true"},
         {{'w', Block, 0x90}, {'r', Block + 8, 0x00010001}, {'w', 3 * Block, 0x90}, {'r', 3 * Block + 8, 0x00010001},
          {'w', Block, 0x40}, {'w', Block, 0x1234}, {'r', Block, 0x00820082}, {'w', Block, 0xFF}, {'r', Block, Fill},
          {'w', Block, 0x50}, {'w', Block, 0x70}, {'r', Block, 0x00800080},
          {'w', Block, 0x60}, {'w', Block, 0xD0}, {'r', Block, 0x00800080},
          {'w', Block, 0x90}, {'r', Block + 8, 0}, {'w', 2 * Block, 0x90}, {'r', 2 * Block + 8, 0x00010001},
          {'w', Block, 0x40}, {'w', Block, 0x1234}, {'r', Block, 0x00800080}, {'w', Block, 0xFF}, {'r', Block, 0x1234}}},
        {"a buffered write to a locked block drops its data without a status bit",
         {FourBlocks, "model_blocklock = true"},
         {{'w', Block, 0xE8}, {'w', Block, 0}, {'w', Block, 0x5555}, {'r', Block, 0x00800080}, {'w', Block, 0xFF},
          {'r', Block, Fill}}},
        {"a locked-down block stays locked and the attempt sets status bit 4",
         {FourBlocks, "model_blocklock = true"},
         {{'w', Block, 0x60}, {'w', Block, 0x2F}, {'w', Block, 0x90}, {'r', Block + 8, 0x00020002},
          {'w', Block, 0x60}, {'w', Block, 0xD0}, {'r', Block, 0x00900090}, {'w', Block, 0x90},
          {'r', Block + 8, 0x00020002}, {'w', Block, 0x50}, {'w', Block, 0x70}, {'r', Block, 0x00800080}}},
        {"with block locking 0x20 on a locked block erases nothing and sets status bit 1",
         {FourBlocks, "model_blocklock = true"},
         {{'w', Block, 0x20}, {'w', Block, 0x70}, {'r', Block, 0x00820082}, {'w', Block, 0xFF}, {'r', Block, Fill},
          {'w', Block, 0x60}, {'w', Block, 0xD0}, {'w', Block, 0x20}, {'w', Block, 0xFF},
          {'r', Block, 0xFFFFFFFF}}},
        {"after 0x70 to block 0 block 3 still reads the array",
         {FourBlocks},
         {{'w', 0, 0x70}, {'r', 3 * Block, Fill}, {'r', 0, 0x00800080}}},
        {"with the status logic every block reads the status",
         {FourBlocks, "enable_read_status_logic = true"},
         {{'r', 3 * Block, Fill}, {'w', 0, 0x70}, {'r', 3 * Block, 0x00800080}, {'r', 0, 0x00800080},
          {'w', 0, 0xFF}, {'r', 3 * Block, Fill}, {'w', 2 * Block, 0x98}, {'r', 3 * Block + 0x40, 0x00510051},
          {'w', 0, 0x40}, {'r', 3 * Block, Fill}, {'w', 0, 0x1234}, {'r', 3 * Block, 0x00800080}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // A new device for each row keeps array contents, lock states and status bits from leaking
        // into the next one, so rows can be added or reordered freely.
        Flash f(sequence.settings);
        run(f, sequence.steps);
    }
}

TEST(IntelStrataFlashJ3, ABlockLeavesTheStoragePathOnlyUntilItsFirstArrayRead)
{
    // Level 4 reports each access that reaches the interpreter. An empty message list after a read
    // therefore shows that storage answered it directly.
    Flash f({FourBlocks, "diagnostics = 4"});
    f.write(Block, 0x70);
    // Drops the messages from construction and from the 0x70 command, so that only the next read
    // is judged.
    f.parent->messages.clear();
    EXPECT_EQ(f.read(2 * Block), 0xE7FF0010u);  // another block: from storage
    EXPECT_TRUE(f.parent->messages.empty());
    EXPECT_EQ(f.read(Block), 0x00800080u);
    // 0xFF alone does not restore the fast path. The first array read still passes through the
    // interpreter, giving the single message, and that read hands the block back to storage.
    f.write(Block, 0xFF);
    f.parent->messages.clear();
    EXPECT_EQ(f.read(Block), 0xE7FF0010u);  // the interpreter's array read
    EXPECT_EQ(f.parent->messages.size(), 1u);
    f.parent->messages.clear();
    EXPECT_EQ(f.read(Block + 4), 0xE800E800u);  // back on the storage path
    EXPECT_TRUE(f.parent->messages.empty());
}

TEST(IntelStrataFlashJ3, BusErrorsTrappedWritesAndDebugWrites)
{
    {
        // Misaligned accesses are refused where they reach the interpreter: writes always,
        // reads of a block a command took off the storage path.
        Flash plain({FourBlocks, "diagnostics = 1"});
        uint64_t value = 0;
        // Block + 2 is not a multiple of the four-byte width. The write is refused even though
        // reads of this block still come from storage at this point.
        EXPECT_EQ(plain.bus->write(Block + 2, 0x70, 4), pv::Tx_Result::ABORT);
        // Without this command the misaligned read below would be served by storage and never
        // reach the alignment check.
        plain.write(Block, 0x70);
        EXPECT_EQ(plain.bus->read(Block + 2, value, 4), pv::Tx_Result::ABORT);
        // The same address is aligned for two bytes, so the access passes and returns one status
        // lane.
        EXPECT_EQ(plain.bus->read(Block + 2, value, 2), pv::Tx_Result::OK);
        EXPECT_EQ(value, 0x0080u);
        const std::string path = plain.path();
        EXPECT_EQ(plain.parent->texts(), (std::vector<std::string>{path + ": unaligned write - aborting\n",
                                                                    path + ": unaligned read - aborting\n"}));
    }
    Flash f({FourBlocks, "trapwrite = true", "diagnostics = 1"});
    EXPECT_EQ(f.bus->write(Block, 0x90, 4), pv::Tx_Result::ABORT);
    EXPECT_EQ(f.read(Block), 0xE7FF0010u);  // the command never arrived
    // A debug access gets past the trap and stores its value straight into the array instead of
    // being taken as a command. Debug mode is switched off again so that the read below is an
    // ordinary one.
    f.bus->setDebug(true);
    EXPECT_EQ(f.bus->write(Block, 0x11223344, 4), pv::Tx_Result::OK);
    f.bus->setDebug(false);
    EXPECT_EQ(f.read(Block), 0x11223344u);
    const std::string path = f.path();
    // Exactly one message is expected: the trapped write reports itself and the debug write adds
    // nothing.
    EXPECT_EQ(f.parent->texts(), (std::vector<std::string>{path + ": write to flash-memory-used-as-ROM trapped\n"}));
}

TEST(IntelStrataFlashJ3, AccessesWiderThan64BitsAreAcceptedAndIgnored)
{
    // The bus slave cuts such accesses down; a device port may still be handed one.
    Flash f({FourBlocks, "diagnostics = 2"});
    uint8_t data[16] = {};
    pv::Payload payload;
    // One beat of 16 bytes matches the size of `data`; the two must change together.
    payload.setAccessByteWidth(16);
    payload.beatCount = 1;
    payload.data = data;
    pv::TransactionAttributes attributes;
    // With the block in status state, a read that was carried out would put 0x80 bytes into
    // `data`. The zeros checked below thus prove that the buffer was left alone.
    f.write(Block, 0x70);
    EXPECT_EQ(f.flash->abstract_port__mem_port__read(pv::ReadTransaction(Block, &payload, &attributes)),
              pv::Tx_Result::OK);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 16), std::vector<uint8_t>(16, 0));
    // 0x90 would be a valid command if its low bytes were obeyed. The state staying at 0x70 shows
    // that the whole write was dropped.
    data[0] = 0x90;
    EXPECT_EQ(f.flash->abstract_port__mem_port__write(pv::WriteTransaction(Block, &payload, &attributes)),
              pv::Tx_Result::OK);
    EXPECT_EQ(f.flash->editState(), 0x70u);
    const std::string path = f.path();
    EXPECT_EQ(f.parent->texts(), (std::vector<std::string>{path + ": ignoring read of >64 bits\n",
                                                            path + ": ignoring write of >64 bits\n"}));
}

struct MessageCase
{
    const char* name;
    std::vector<std::string> settings;
    std::vector<Step> steps;
    // Text and level of each message, in the order they must appear. The instance path is left out
    // because it is known only once the device exists.
    std::vector<std::pair<std::string, int>> expected;  // after the instance path
};

TEST(IntelStrataFlashJ3, MessagesByDiagnosticsLevelAreExact)
{
    // The level numbers recorded with each message. The fatal size message of a later test carries
    // -2 instead.
    const int W = 0, I = 1;
    // Texts are compared whole, spacing and newline included. An unknown command keeps all 32
    // bits, so 0x12345633 appears again in decimal as 305419827. The "already clear" message comes
    // from 0x1234 against 0xe7ff0010: only bit 4 is set in both, so 0x1224 would have to go from 0
    // to 1. In the overrun case a count of 1 allows two words from Block, which puts Block + 0x80
    // outside the window.
    const MessageCase cases[] = {
        {"level 0 keeps quiet", {FourBlocks}, {{'w', Block, 0x33}, {'r', Block, 0xDEADDEAD}}, {}},
        {"level 1: unknown command and read mode",
         {FourBlocks, "diagnostics = 1"},
         {{'w', Block, 0x12345633}, {'r', Block, 0xDEADDEAD}},
         {{": write has set state machine to an unknown state 12345633\n", W},
          {": in unknown read mode 305419827(0x12345633): returning 0xdeaddead\n", W}}},
        {"level 3: command, program and the bits it would set",
         {FourBlocks, "diagnostics = 3"},
         {{'w', Block, 0x40}, {'w', Block, 0x1234}},
         {{": generic write: setting edit_state to 0x40 (NOR_FLASH_BYTE_WORD_PROGRAM)\n", I},
          {": flash write tries to set bits which are already clear: 'overwriting' 0xe7ff0010 with 0x1234\n", I},
          {": single width-4 write of 1234 to 40000done; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n", I}}},
        {"level 3: erase, and a command naming no state",
         {FourBlocks, "diagnostics = 3"},
         {{'w', 2 * Block, 0x20}, {'w', 2 * Block, 0xAB}},
         {{": ERASE\n", I},
          {": generic write: setting edit_state to 0x20 (NOR_FLASH_BLOCK_ERASE)\n", I},
          {": generic write: setting edit_state to 0xab (Unknown command 0x000000ab)\n", I},
          {": write has set state machine to an unknown state ab\n", W}}},
        {"level 3: lock second cycles",
         {FourBlocks, "diagnostics = 3", "model_blocklock = true"},
         {{'w', Block, 0x60}, {'w', Block, 0x2F}, {'w', Block, 0x60}, {'w', Block + 4, 0x01}, {'w', Block, 0x60},
          {'w', Block, 0x77}},
         {{": generic write: setting edit_state to 0x60 (NOR_FLASH_BLOCK_LOCK)\n", I},
          {": second cycle of lock command; instruction is lockdown (0x2f)\n", I},
          {": changing state of block at 0x40000 to locked down\n", I},
          {": generic write: setting edit_state to 0x60 (NOR_FLASH_BLOCK_LOCK)\n", I},
          {": second cycle of lock command; instruction is lock (0x1)\n", I},
          {": attempt to change state of locked-down block at 0x40004\n", W},
          {": generic write: setting edit_state to 0x60 (NOR_FLASH_BLOCK_LOCK)\n", I},
          {": second cycle of lock command; instruction is unknown (0x77)\n", I},
          {": attempt to set unknown state 0x77\n", W}}},
        {"level 1: locked blocks and the buffered write's end",
         {FourBlocks, "diagnostics = 1", "model_blocklock = true"},
         {{'w', Block, 0x40}, {'w', Block + 8, 1}, {'w', Block, 0xE8}, {'w', Block, 0}, {'w', Block + 4, 7},
          {'w', Block, 0xE8}, {'w', Block, 1}, {'w', Block, 7}, {'w', Block + 0x80, 7}},
         {{": attempt to write to locked block at 40008\n", W},
          {": attempt to write to locked block at 40004\n", W},
          {": attempt to write to locked block at 40000\n", W},
          {": block write overrun; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n", I}}},
        {"level 2: the buffered write's completion",
         {FourBlocks, "diagnostics = 2"},
         {{'w', Block, 0xE8}, {'w', Block, 0}, {'w', Block, 7}},
         {{": block write done; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n", I}}},
        {"level 4: every interpreter access",
         {FourBlocks, "diagnostics = 4"},
         {{'w', Block, 0x70}, {'r', Block, 0x00800080}},
         {{": WRITE: (0x70) to address = 0x40000 with edit_state= NOR_FLASH_READ_ARRAY (0xff00ff)\n", I},
          {": generic write: setting edit_state to 0x70 (NOR_FLASH_READ_STATUS)\n", I},
          {": READ: address 0x40000 with edit_state=NOR_FLASH_READ_STATUS (0x70)\n", I},
          {": data = 0x800080\n", I}}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Flash f(c.settings);
        // Construction already reports at the higher levels (": init" at level 3), and those
        // messages are not part of the table.
        f.parent->messages.clear();
        run(f, c.steps);
        std::vector<std::pair<std::string, int>> expected;
        for (const auto& message : c.expected)
            expected.emplace_back(f.path() + message.first, message.second);
        // Comparing the full lists makes an extra, missing or reordered message fail, not just a
        // wrong text.
        EXPECT_EQ(f.parent->messages, expected);
    }
}

TEST(IntelStrataFlashJ3, InitAndResetMessagesAndASizeOfNoWholeBlocksIsFatal)
{
    // 0x50000 is one block of 0x40000 plus 0x10000 bytes. Level 3 is needed to see the init and
    // reset messages next to the fatal one.
    Flash f({"size = 0x50000", "diagnostics = 3"});
    const std::string path = f.path();
    EXPECT_EQ(f.parent->messages,
              (std::vector<std::pair<std::string, int>>{
                  {path + ": init\n", 1},
                  {path + ": size of flash device (0x50000 bytes) must be a whole number of 0x40000-byte blocks\n",
                   -2}}));
    f.parent->messages.clear();
    // Reset runs the initialisation again, so the size is checked and reported a second time.
    f.parent->port.reset(0);
    EXPECT_EQ(f.parent->texts(),
              (std::vector<std::string>{
                  path + ": reset\n", path + ": init\n",
                  path + ": size of flash device (0x50000 bytes) must be a whole number of 0x40000-byte blocks\n"}));
    // The bytes beyond the last whole block still work as array.
    EXPECT_EQ(f.read(0x4FFFC), 0xE800E800u);
    // This address lies in the partial second block, which still takes commands and answers with
    // its own state.
    f.write(0x48000, 0x70);
    EXPECT_EQ(f.read(0x48000), 0x00800080u);
}

TEST(IntelStrataFlashJ3, QueryTableFollowsTheSize)
{
    struct SizeCase
    {
        const char* size;
        // The exponent n of the size 2^n of one part, which is half of the device: 0x1000000 is
        // 2^24, so the entry is 23 = 0x17.
        uint8_t deviceSize;  // entry 0x27
        // Counts whole blocks without rounding the size: 0xC0000 gives 3 blocks and so 2, while
        // the size entry is rounded up to 2^20 and gives 19 = 0x13.
        uint16_t blocksMinusOne;
    };
    const SizeCase cases[] = {
        {"size = 0x40000", 0x11, 0},
        {"size = 0x1000000", 0x17, 0x3F},
        {"size = 0x4000000", 0x19, 0xFF},
        {"size = 0x100000000", 0x1F, 0x3FFF},
        {"size = 0xC0000", 0x13, 2},  // no power of two: rounded up
        {"size = 0x10", 0x11, 0},     // clamped to the smallest
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        Flash f({c.size});
        const auto& table = f.flash->queryTable();
        EXPECT_EQ(table[0x27], c.deviceSize);
        // The low byte is in entry 0x2D and the high byte in 0x2E. The shift binds tighter than
        // the OR, so 0xFF | 0x3F << 8 is 0x3FFF.
        EXPECT_EQ(table[0x2D] | table[0x2E] << 8, c.blocksMinusOne);
        // Entries 0x2F and 0x30 form 0x0200, counted in units of 256 bytes: 512 * 256 = 128 KiB
        // per block of one part, whatever the device size.
        EXPECT_EQ(table[0x2F], 0x00);
        EXPECT_EQ(table[0x30], 0x02);
    }
}

TEST(IntelStrataFlashJ3, ResetReturnsTheStateButKeepsTheArray)
{
    Flash f({FourBlocks, "model_blocklock = true"});
    // Blocks start locked in this configuration, so the unlock must come first or the program of
    // 0x1234 would be refused.
    f.write(Block, 0x60);
    f.write(Block, 0xD0);
    f.write(Block, 0x40);
    f.write(Block, 0x1234);
    // Locks the block down, a state that an unlock command cannot leave, so that the reset has
    // something stronger than a plain lock to undo.
    f.write(Block, 0x60);
    f.write(Block, 0x2F);
    f.parent->port.reset(0);
    // The state after reset is 0xFF in both lanes, the same value a new device starts with, and
    // not the plain 0xFF that a command write would store.
    EXPECT_EQ(f.flash->editState(), 0x00FF00FFu);
    EXPECT_EQ(f.flash->statusRegister(), 0x80u);
    EXPECT_EQ(f.flash->lockState(1), 1u);  // locked again, down no more
    EXPECT_EQ(f.read(Block), 0x1234u);
}

TEST(IntelStrataFlashJ3, DebuggerSeesTheArrayWrappingAtTheSize)
{
    Flash f({FourBlocks});
    // Debug writes put plain data into the array. They fill its last word and its first, the two
    // sides of the wrap tested below.
    f.bus->setDebug(true);
    f.write(0xFFFFC, 0x44332211);
    f.write(0, 0x88776655);
    f.bus->setDebug(false);
    fab::VESKBase* target = f.flash->getDebugTarget();
    ASSERT_NE(target, nullptr);
    vadedi::VESKMemSpaceInfo_t space{};
    uint32_t count = 0;
    ASSERT_EQ(target->VESKMemGetSpaces(0, 1, &count, &space), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(space.memSpaceName, "ram_contents");
    // The space spans all 32-bit addresses although the array has only 1 MiB, so a debugger may
    // pass addresses beyond the size.
    EXPECT_EQ(space.maxAddress, 0xFFFFFFFFu);

    vadedi::VESKAddrComplete_t at{};
    at.location.spaceId = space.memSpaceId;
    // 0x1FFFFC modulo 0x100000 is 0xFFFFC. The eight bytes then run over the end of the array:
    // four from the last word and four from address 0, each word in little-endian order.
    at.location.addr = 0x1FFFFC;  // beyond the size: taken modulo it
    uint8_t data[8] = {};
    ASSERT_EQ(target->VESKMemRead(at, 1, 8, data, &count, 0), vadedi::VESK_STATUS_OK);
    const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8), std::vector<uint8_t>(expected, expected + 8));

    // Writes bypass the interpreter and the locks, and change no state.
    const uint8_t written[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    at.location.addr = Block;
    ASSERT_EQ(target->VESKMemWrite(at, 1, 4, written, &count, 1), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(f.read(Block), 0xDDCCBBAAu);
    EXPECT_EQ(f.flash->editState(), 0x00FF00FFu);
    // The marker 0x5A must survive: a debug read asked for nothing returns 0 and leaves the buffer
    // untouched.
    uint64_t none[1] = {0x5A};
    EXPECT_EQ(f.flash->debug_read(0, 0, 0, 0, none, false, nullptr), 0);
    EXPECT_EQ(none[0], 0x5Au);
}

TEST(IntelStrataFlashJ3, FactoryPublishesItsParametersAndHidesTheSlavesSizes)
{
    storage_test::FactoryPtr factory(IoT_Halvane_2400_NMS::IntelStrataFlashJ3_GetFactory());
    const fab::TargetInfo* own = factory->getTargetInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "IntelStrataFlashJ3");
    EXPECT_STREQ(own->targetInfo->description, "Intel Strata Flash J3 Morvic+ model.");
    EXPECT_STREQ(own->targetInfo->componentType, "Peripheral");
    // An assertion and not an expectation, because the loop below indexes six entries. An
    // additional published parameter would also fail here.
    ASSERT_EQ(own->parameterCount, 6u);
    const char* names[] = {"size", "diagnostics", "trapwrite", "model_blocklock", "unphysical_writes",
                           "enable_read_status_logic"};
    // Paired with `names` by position, so both lists must keep the order in which the factory
    // publishes its parameters.
    const uint32_t ids[] = {0x1000000F, 0x10000000, 0x10000015, 0x10000016, 0x10000017, 0x1000000E};
    for (unsigned index = 0; index < 6; ++index) {
        EXPECT_STREQ(own->parameterInfo[index].name, names[index]);
        EXPECT_EQ(own->parameterInfo[index].id, ids[index]);
    }
    // The largest size is 4 GiB, one more than 32 bits can hold, so this limit needs a wider type.
    EXPECT_EQ(own->parameterInfo[0].maxValue, 0x100000000);
    // Index 4 is unphysical_writes. It is on by default, which is why a program replaces the word
    // in the sequences that don't set it.
    EXPECT_EQ(own->parameterInfo[4].defaultValue, 1);
}

}  // namespace
