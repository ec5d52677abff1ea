// The crypto accelerator driven as firmware drives it: AES-128-CBC and SHA-256 of a
// buffer in memory (SHA-256 also from an odd address), through register writes, against
// mbed TLS called directly; and status polls of the register window with and without a
// consumer of its events.

#include <benchmark/benchmark.h>

#include <mbedtls/aes.h>
#include <mbedtls/sha256.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Components/Vaultrix520/gen_Vaultrix520.h"
#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Masters/PVBusMasterHelper.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"

namespace {

// Each benchmark works on its own buffers or its own Rig, sets up before the timed loop and
// repeats one operation inside it. Register accesses leave the rig's bus master for the
// accelerator's "pvbus_s" window, while the data it works on travels from "pvbus_m" to a RAM slave
// backed by a host vector. The accelerator functions program their mode registers once and then
// start work with writes alone. The mbed TLS functions run the same lengths over the same fill
// byte, 0x5A, so the byte rates can be set side by side.
constexpr uint64_t RamBytes = 0x40000;
constexpr uint64_t InputAt = 0x1000;
// The largest run is 0x10000 bytes, so input from 0x1001 ends at 0x11001, below OutputAt, and
// output ends at 0x30000, inside RamBytes. A longer length needs these three constants moved
// together.
constexpr uint64_t OutputAt = 0x20000;

// The accelerator with a RAM on its memory master and a bus master on its window.
struct Rig
{
    Rig() : ram(RamBytes, 0x5A)
    {
        fab::ComponentFactory* factory = Vaultrix520_GetFactory();
        accelerator.reset(static_cast<Vaultrix520*>(factory->instantiate("bench.vaultrix", nullptr, fab::Params())));
        // The factory serves one instantiation, so its reference is dropped as soon as the
        // component exists.
        factory->dereference();
        control.connectTo(accelerator->findPort("$control"), fab::EdgeLabelPtr());
        memory.reset(PVBusSlave_Create("bench.ram", nullptr, RamBytes, pv::ACCESS_64_BITS));
        memory->setAccess(0, RamBytes, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        memory->provideReadWriteStorage(0, RamBytes, ram.data());
        accelerator->findPort("pvbus_m") >> memory->getBusPort();
        master.init(0, "firmware", nullptr, nullptr);
        master >> accelerator->findPort("pvbus_s");
        attributes.setFlag(pv::ATTR_PRIVILEGED, true);
        // Init and reset come after all ports are wired and the RAM has its storage, so the
        // component starts with its bus connections in place.
        control.init();
        control.reset(0);
    }
    void write(uint64_t offset, uint32_t value)
    {
        uint64_t data = value;
        access(false, offset, data);
    }
    uint32_t read(uint64_t offset)
    {
        // Starts at zero so the bytes that a 32-bit beat doesn't fill are defined.
        uint64_t data = 0;
        access(true, offset, data);
        return uint32_t(data);
    }
    // Issues a single 32-bit beat. The record points into the caller's 64-bit variable, and on a
    // little-endian host the beat covers its low half, which is the half that read() returns.
    void access(bool isRead, uint64_t offset, uint64_t& data)
    {
        pv::RandomContextTransactionGenerator::buffer_t record;
        record.widthCode = pv::ACCESS_32_BITS;
        record.beatCount = 1;
        record.data = reinterpret_cast<uint8_t*>(&data);
        ACE::Payload ace;
        if (isRead)
            master.read(&attributes, &ace, offset, &record);
        else
            master.write(&attributes, &ace, offset, &record);
    }
    // Programs the destination before the source, so the output pair is already set when the input
    // length goes in last. With output false the 0xD28 and 0xD2C registers are left alone, as the
    // hash run needs no destination in RAM.
    void transfer(uint32_t length, bool output, uint64_t from = InputAt)
    {
        if (output) {
            write(0xD28, uint32_t(OutputAt));
            write(0xD2C, length);
        }
        write(0xC28, uint32_t(from));
        write(0xC2C, length);
    }

    // Declared first so that it is destroyed last: the RAM slave works directly on this storage.
    // Resizing it after construction would leave the slave with an old pointer.
    std::vector<uint8_t> ram;
    std::unique_ptr<Vaultrix520> accelerator;
    std::unique_ptr<pv::BusSlave> memory;
    fab::FABControlProtocol control;
    pv::pvbusmaster_t master;
    pv::TransactionAttributes attributes;
};

void AcceleratorAes128Cbc(benchmark::State& state)
{
    Rig rig;
    const uint32_t length = uint32_t(state.range(0));
    rig.write(0x810, 1);
    rig.write(0x900, 1);
    rig.write(0x4C0, 1u << 2);
    // Writes 0x03020100, 0x07060504, 0x0B0A0908 and 0x0F0E0D0C, which are the bytes 00 to 0F in
    // little-endian order.
    for (uint32_t i = 0; i < 4; ++i)
        rig.write(0x400 + 4 * i, 0x03020100 + 0x04040404 * i);
    for (auto _ : state)
        rig.transfer(length, true);
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

void MbedtlsAes128Cbc(benchmark::State& state)
{
    const size_t length = size_t(state.range(0));
    std::vector<uint8_t> in(length, 0x5A), out(length);
    uint8_t key[16] = {}, iv[16] = {};
    mbedtls_aes_context context;
    mbedtls_aes_init(&context);
    for (auto _ : state) {
        // Key expansion is timed with every buffer; it weighs most at 64 bytes, which is just four
        // AES blocks.
        mbedtls_aes_setkey_enc(&context, key, 128);
        // CBC needs a length that is a multiple of 16, which all registered sizes are. The call
        // also updates iv in place, so each pass chains on from the last.
        mbedtls_aes_crypt_cbc(&context, MBEDTLS_AES_ENCRYPT, length, iv, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    mbedtls_aes_free(&context);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

void AcceleratorSha256(benchmark::State& state)
{
    Rig rig;
    const uint32_t length = uint32_t(state.range(0));
    // The standard SHA-256 starting state.
    const uint32_t initial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    rig.write(0x818, 1);
    rig.write(0x900, 7);
    rig.write(0x7C0, 2);
    rig.write(0x684, 1);
    for (auto _ : state) {
        // The result is read back from 0x640, where this state goes in, so it must be reloaded on
        // each pass or the next hash would continue from the previous digest. A pass costs twelve
        // register writes and one read whatever the length, which shows most at 64 bytes.
        for (uint32_t i = 0; i < 8; ++i)
            rig.write(0x640 + 4 * i, initial[i]);
        rig.write(0x7CC, 0);
        rig.write(0x7D0, 0);
        rig.transfer(length, false, InputAt + uint64_t(state.range(1)));
        benchmark::DoNotOptimize(rig.read(0x640));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

void MbedtlsSha256(benchmark::State& state)
{
    const size_t length = size_t(state.range(0));
    std::vector<uint8_t> in(length, 0x5A);
    uint8_t digest[32];
    for (auto _ : state) {
        // The final 0 selects SHA-256 rather than SHA-224.
        mbedtls_sha256_ret(in.data(), length, digest, 0);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

// Left empty so that the traced run measures producing and delivering the event, not handling it.
void consume(void*, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*) {}

void StatusPoll(benchmark::State& state)
{
    Rig rig;
    ZIVO::v1::EventClass* events = nullptr;
    if (state.range(0)) {
        auto* trace = dynamic_cast<ZIVO::v1::ComponentTraceInterface*>(
            rig.accelerator->debugTarget().ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
        ZIVO::v1::TraceSource* source = trace->GetTraceSource("RegisterRead");
        // Sets one mask bit per field to ask for them all: three fields give (1 << 3) - 1 = 7.
        events = source->CreateEventClass((1u << source->GetNumFields()) - 1);
        events->RegisterCallback(&consume, nullptr);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.read(0xC20));
    // Removes the callback with the same function and context it was registered with, while the
    // rig that owns the trace source still exists.
    if (events)
        events->UnregisterCallback(&consume, nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(AcceleratorAes128Cbc)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(MbedtlsAes128Cbc)->Arg(64)->Arg(4096)->Arg(65536);
// An input from an odd address against an aligned one.
BENCHMARK(AcceleratorSha256)->ArgNames({"bytes", "offset"})->ArgsProduct({{64, 4096, 65536}, {0, 1}});
BENCHMARK(MbedtlsSha256)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(StatusPoll)->ArgName("traced")->Arg(0)->Arg(1);
