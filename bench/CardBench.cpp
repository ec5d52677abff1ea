// Block reads (CMD18) and writes (CMD25) of a 64 MiB card image through the card
// interface's FIFO, one 32-bit bus access per word from a bus master's generator,
// against as many 32-bit reads of a plain register behind a device-mode bus slave. Bytes
// per second are those of the card's blocks.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Platform/Generated/Storage/MMC.h"
#include "Platform/Generated/Storage/MORAQ_MCI.h"
#include "Platform/Generated/RegisterBank.h"

#include "Generated/ClockTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// Measures card transfers word by word through a register interface, with a plain register read as
// the baseline. Slot owns the image file, the card, the interface and a Master, and brings the
// card up in its constructor, so a benchmark can issue transfers at once. Each iteration sets the
// block count, prepares the data registers, sends the transfer command and then moves all its
// words through the FIFO. The baseline uses the same Master type and word count, so the byte rates
// compare directly.
constexpr uint64_t ImageBytes = 64ull << 20;
constexpr uint32_t Sector = 512;
// One command moves 128 * 512 = 65536 bytes.
constexpr uint32_t BlocksPerCommand = 128;

// A bus master wired to one target port, with the generator that issues its accesses. The target's
// owner has to outlive it.
struct Master
{
    explicit Master(fab::Port& target)
    {
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        master.reset(factory->instantiate("master", nullptr, fab::Params()));
        factory->dereference();
        master->findPort("pvbus_m") >> target;
        control >> master->findPort("control");
        generator.reset(control.createTransactionGenerator());
    }
    ~Master() { generator.reset(); }

    // Declared first and so destroyed last, after the generator created from it and the master it
    // is bound to.
    pv::TransactionMasterControl control;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

class Slot
{
public:
    Slot() : image(makeImage()), card(MMC_GetFactory, scheduler, "bench.board.msd_mmc", params(image)),
             mci(MORAQ_MCI_GetFactory, scheduler, "bench.board.msd_config")
    {
        mci->findPort("mmc_m") >> card->findPort("mmc");
        card.start();
        mci.start();
        // The commands below go out through this master, so it has to exist before the first
        // issue().
        bus.reset(new Master(mci->findPort("pvbus")));
        // The low six bits hold the command number: 0, 55, 41, 2, 3, 7, the order in which an SD
        // card is taken from reset to selected. 55 must come directly before 41, since it marks
        // the next command as an application command.
        for (uint32_t command : {0x400u, 0x440u | 55, 0x440u | 41, 0x4C0u | 2, 0x440u | 3, 0x440u | 7})
            issue(command, 0);
    }
    ~Slot()
    {
        // The master goes first, while the interface it is wired to still exists; the image file
        // is removed only after the card has been terminated.
        bus.reset();
        card.terminate();
        std::remove(image.c_str());
    }

    void issue(uint32_t command, uint32_t argument)
    {
        // The argument goes first so that it is in place when the command write arrives.
        write(MCIArgument, argument);
        write(MCICommand, command);
    }
    void write(uint32_t offset, uint32_t value) { bus->generator->write32(offset, &value); }
    uint32_t read(uint32_t offset)
    {
        // Starts at zero, so a read that stores nothing yields 0 and not an indeterminate value.
        uint32_t value = 0;
        bus->generator->read32(offset, &value);
        return value;
    }
    // The sector of the next transfer, cycling through the image.
    uint32_t nextSector()
    {
        const uint32_t sector = cursor;
        // The image has 131072 sectors, so the cursor runs 0, 128, ... 130944 and returns to 0
        // after 1024 commands. As 128 divides the sector count, no transfer runs past the end of
        // the image.
        cursor = (cursor + BlocksPerCommand) % uint32_t(ImageBytes / Sector);
        return sector;
    }

private:
    static std::string makeImage()
    {
        // A writable array, because mkstemp replaces the X characters in place and the result is
        // the path returned.
        char pattern[] = "/tmp/halvane-cardbench-XXXXXX";
        const int descriptor = ::mkstemp(pattern);
        if (descriptor >= 0) {
            // Extends the empty file to full size without writing data; its bytes read as zeros. A
            // failure is reported and setup goes on.
            if (::ftruncate(descriptor, off_t(ImageBytes)) != 0)
                std::perror("ftruncate");
            ::close(descriptor);
        }
        return pattern;
    }
    static fab::Params params(const std::string& image)
    {
        fab::Params values;
        fab::Params::ParamRef(values, "p_mmc_file") = image;
        return values;
    }

    // Declared ahead of card, whose initializer reads this path; members are initialized in
    // declaration order.
    std::string image;
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__MMC> card;
    halvane_test::BuiltComponent<Component__MORAQ_MCI> mci;
    std::unique_ptr<Master> bus;
    uint32_t cursor = 0;
};

// 65536 bytes in 4-byte words make 16384 FIFO accesses.
constexpr uint32_t WordsPerCommand = BlocksPerCommand * Sector / 4;

void BM_CardReadMultipleBlocks(benchmark::State& state)
{
    Slot slot;
    for (auto _ : state) {
        // CMD23 fixes the length of the next transfer at 128 blocks, which is why no stop command
        // follows the loop. It applies to one transfer, so it is sent again in each iteration.
        slot.issue(0x440 | 23, BlocksPerCommand);
        slot.write(MCIDataLength, 0xFFFF);
        // 3 here and 1 in the write benchmark: bit 1 tells the two directions apart.
        slot.write(MCIDataCtrl, 3);
        // The argument is a sector number, not a byte offset.
        slot.issue(0x440 | 18, slot.nextSector());
        for (uint32_t word = 0; word < WordsPerCommand; ++word)
            benchmark::DoNotOptimize(slot.read(MCIFIFO));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BlocksPerCommand * Sector);
}

void BM_CardWriteMultipleBlocks(benchmark::State& state)
{
    Slot slot;
    for (auto _ : state) {
        slot.issue(0x440 | 23, BlocksPerCommand);
        slot.write(MCIDataLength, 0xFFFF);
        slot.write(MCIDataCtrl, 1);
        slot.issue(0x440 | 25, slot.nextSector());
        // Supplies exactly the words the block count announced, so the next iteration starts with
        // a new transfer.
        for (uint32_t word = 0; word < WordsPerCommand; ++word)
            slot.write(MCIFIFO, word);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BlocksPerCommand * Sector);
}

// The same number of 32-bit accesses, to a plain register of a device-mode bus slave.
void BM_DeviceSlaveReads(benchmark::State& state)
{
    // The single row sits at offset 0, the address the loop reads.
    static const RegisterRow rows[] = {readWrite(0, "DATA", 0)};
    RegisterBank bank(rows, nullptr, RegisterBank::onlyWidth(4));
    std::unique_ptr<pv::BusSlave> slave(PVBusSlave_Create("slave", nullptr, 0x1000, pv::ACCESS_64_BITS));
    bank.bindDevice(slave->getDevice());
    {
        // The inner block ends the master's life before that of the slave it is wired to.
        Master bus(slave->getBusPort());
        uint32_t value = 0;
        for (auto _ : state)
            for (uint32_t word = 0; word < WordsPerCommand; ++word) {
                bus.generator->read32(0, &value);
                benchmark::DoNotOptimize(value);
            }
    }
    // Counts the bytes a card command would move, although no card is involved, to keep the rates
    // comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * BlocksPerCommand * Sector);
}

}  // namespace

BENCHMARK(BM_CardReadMultipleBlocks);
BENCHMARK(BM_CardWriteMultipleBlocks);
BENCHMARK(BM_DeviceSlaveReads);
