// The NOR flash: 4- and 64-byte array reads from a bus master, beside the same reads of
// a bus slave whose range is plain memory (what a RAM device is); words programmed per
// second, polling the status after each, with and without the status logic; and image
// loads through the flash loader, plain and gzip, beside a bare gzread loop.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Platform/Generated/Storage/FlashLoader.h"
#include "Platform/Generated/Storage/IntelStrataFlashJ3.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"

namespace {

using IoT_Halvane_2400_NMS::Component__IntelStrataFlashJ3;

constexpr uint64_t FlashSize = 16u << 20;
constexpr uint64_t ReadAddress = 0x1040;

struct FactoryDeleter
{
    void operator()(fab::ComponentFactory* factory) const { factory->dereference(); }
};

// A flash of 16 MiB, initialised, or a plain memory slave of that size with the flash's
// fill pattern, with a bus master on its bus port.
struct Rig
{
    explicit Rig(bool flashDevice, bool statusLogic = false)
    {
        std::unique_ptr<pv::BusMasterFactory, FactoryDeleter> masters(PVBusMaster_GetFactory());
        master.reset(masters->instantiate("master", nullptr, fab::Params()));
        pv::Bus* target = nullptr;
        if (flashDevice) {
            fab::Params params;
            params.set("size = 0x1000000");
            params.set(std::string("enable_read_status_logic = ") + (statusLogic ? "true" : "false"));
            std::unique_ptr<fab::ComponentFactory, FactoryDeleter> flashes(
                IoT_Halvane_2400_NMS::IntelStrataFlashJ3_GetFactory());
            flash.reset(static_cast<Component__IntelStrataFlashJ3*>(flashes->instantiate("flash", nullptr, params)));
            control.connectTo(flash->findPort("$control"), fab::EdgeLabelPtr());
            control.configure(fab::Params());
            control.init();
            master->findPort("pvbus_m") >> flash->findPort("pvbus");
        } else {
            slave.reset(PVBusSlave_Create("ram", nullptr, FlashSize, pv::ACCESS_64_BITS));
            slaveControl >> slave->getSlaveControlPort();
            slaveControl.setFillPattern(0xE7FF0010, 0xE800E800);
            slaveControl.setAccess(0, FlashSize, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
            target = &slave->getBusPort();
            master->findPort("pvbus_m") >> *target;
        }
        masterControl >> master->findPort("control");
        generator.reset(masterControl.createTransactionGenerator());
    }
    ~Rig()
    {
        generator.reset();
        if (flash)
            control.terminate();
        flash.reset();
        slave.reset();
        master.reset();
    }

    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 control;
    pv::BusSlaveControl slaveControl;
    pv::TransactionMasterControl masterControl;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<Component__IntelStrataFlashJ3> flash;
    std::unique_ptr<pv::BusSlave> slave;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

void reads(benchmark::State& state, Rig& rig)
{
    const uint32_t bytes = uint32_t(state.range(0));
    uint64_t buffer[8] = {};
    for (auto _ : state) {
        const bool ok = bytes == 4 ? rig.generator->read32(ReadAddress, reinterpret_cast<uint32_t*>(buffer))
                                   : rig.generator->read_burst(ReadAddress, buffer, pv::ACCESS_64_BITS, bytes / 8,
                                                               false, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_ArrayReadFlash(benchmark::State& state)
{
    Rig rig(true);
    reads(state, rig);
}

void BM_ArrayReadMemorySlave(benchmark::State& state)
{
    Rig rig(false);
    reads(state, rig);
}

// Word program (0x40, data) and a status read of the block, as a driver polls it.
void BM_ProgramWord(benchmark::State& state)
{
    Rig rig(true, state.range(0) != 0);
    uint32_t address = 0;
    uint32_t status = 0;
    for (auto _ : state) {
        const uint32_t setup = 0x40;
        rig.generator->write32(address, &setup);
        rig.generator->write32(address, &address);
        rig.generator->read32(address, &status);
        benchmark::DoNotOptimize(status);
        address = (address + 4) % uint32_t(FlashSize);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// A 16 MiB image of mixed content, plain and gzip, made on first use and removed at exit.
class ImageFiles
{
public:
    ImageFiles() : plain("/tmp/norflashbench-" + std::to_string(::getpid()) + ".bin"), packed(plain + ".gz")
    {
        std::vector<unsigned char> bytes(FlashSize);
        uint32_t seed = 1;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes[i] = (i / 4096) % 2 ? uint8_t(i) : uint8_t(seed >> 16);
        }
        std::FILE* out = std::fopen(plain.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        if (std::system(("gzip -c " + plain + " > " + packed).c_str()) != 0)
            std::remove(packed.c_str());
    }
    ~ImageFiles()
    {
        std::remove(plain.c_str());
        std::remove(packed.c_str());
    }

    const std::string plain;
    const std::string packed;
};

const std::string& imageFile(bool compressed)
{
    static const ImageFiles files;
    return compressed ? files.packed : files.plain;
}

void BM_LoadImage(benchmark::State& state)
{
    const std::string& file = imageFile(state.range(0) != 0);
    Rig rig(true);
    fab::Params params;
    params.set("fname = " + file);
    FlashLoaderImpl loader("loader", nullptr, params);
    loader.findPort("flash_device0").connectTo(rig.flash->findPort("flashloader"), fab::EdgeLabelPtr());
    for (auto _ : state)
        benchmark::DoNotOptimize(loader.loadFlashes());
    state.SetBytesProcessed(int64_t(state.iterations() * FlashSize));
}

// The same file read with gzread into one buffer, in the flash's 4 KiB pieces.
void BM_BareGzread(benchmark::State& state)
{
    const std::string& file = imageFile(state.range(0) != 0);
    std::vector<unsigned char> buffer(FlashSize);
    for (auto _ : state) {
        gzFile in = gzopen(file.c_str(), "rb");
        for (uint64_t at = 0; at < FlashSize; at += 4096)
            gzread(in, buffer.data() + at, 4096);
        gzclose(in);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FlashSize));
}

}  // namespace

BENCHMARK(BM_ArrayReadFlash)->Arg(4)->Arg(64);
BENCHMARK(BM_ArrayReadMemorySlave)->Arg(4)->Arg(64);
BENCHMARK(BM_ProgramWord)->ArgName("status_logic")->Arg(0)->Arg(1);
BENCHMARK(BM_LoadImage)->ArgName("gzip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGzread)->ArgName("gzip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
