// Reads and writes of 4 and 64 bytes from a bus master to a slave backed by host
// memory: through a direct-memory pointer, along the master's stored channel, and to a
// slave that forwards every access to its device, and along a channel routed through a
// decoder and a mapper; beside them, the same accesses
// through a plain TLM-2.0 initiator, router and target, and a bare memcpy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <systemc>
#include <tlm>
#include <tlm_utils/simple_initiator_socket.h>
#include <tlm_utils/simple_target_socket.h>

#include "Framework/Bus/DMIRequestGenerator.h"
#include "Framework/Bus/PVBusDecoder.h"
#include "Framework/Bus/PVBusMapper.h"
#include "Framework/Bus/PVBusMaster.h"
#include "Framework/Bus/PVBusSlave.h"
#include "Framework/Bus/TransactionGenerator.h"
#include "Framework/Components/FABParams.h"
#include "Framework/Connectors/FastDelegate.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace {

constexpr uint64_t MEMORY_SIZE = 0x10000;
constexpr uint64_t ADDRESS = 0x1040;

// A device that answers every beat from a buffer of its own.
struct BufferDevice
{
    BufferDevice() : memory(MEMORY_SIZE)
    {
        port.read.addBinding(fastdelegate::MakeDelegate(this, &BufferDevice::read).GetMemento());
        port.write.addBinding(fastdelegate::MakeDelegate(this, &BufferDevice::write).GetMemento());
    }
    pv::Tx_Result read(pv::ReadTransaction tx)
    {
        std::memcpy(tx.payload->data, &memory[tx.address % MEMORY_SIZE], tx.getAccessByteWidth());
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result write(pv::WriteTransaction tx)
    {
        std::memcpy(&memory[tx.address % MEMORY_SIZE], tx.payload->data, tx.getAccessByteWidth());
        return pv::Tx_Result::OK;
    }
    pv::Device port;
    std::vector<uint8_t> memory;
};

// A bus master wired to a slave of 64 KiB, served from memory or by its device.
struct Platform
{
    explicit Platform(bool memory)
    {
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        master.reset(factory->instantiate("master", nullptr, fab::Params()));
        factory->dereference();
        slave.reset(PVBusSlave_Create("slave", nullptr, MEMORY_SIZE, pv::ACCESS_64_BITS));
        master->findPort("pvbus_m") >> slave->getBusPort();
        slave->getDevice() >> device.port;
        control >> slave->getSlaveControlPort();
        masterControl >> master->findPort("control");
        if (memory)
            control.setAccess(0, MEMORY_SIZE, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        generator.reset(masterControl.createTransactionGenerator());
    }
    ~Platform()
    {
        generator.reset();
        slave.reset();
        master.reset();
    }

    pv::BusSlaveControl control;
    pv::TransactionMasterControl masterControl;
    BufferDevice device;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::BusSlave> slave;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

template <bool Read>
void access(benchmark::State& state, pv::TransactionGenerator& generator, uint32_t bytes)
{
    uint64_t buffer[8] = {};
    const uint32_t beats = bytes / 8;
    for (auto _ : state) {
        bool ok;
        if (bytes == 4)
            ok = Read ? generator.read32(ADDRESS, reinterpret_cast<uint32_t*>(buffer))
                      : generator.write32(ADDRESS, reinterpret_cast<const uint32_t*>(buffer));
        else if (Read)
            ok = generator.read_burst(ADDRESS, buffer, pv::ACCESS_64_BITS, beats, false, nullptr);
        else
            ok = generator.write_burst(ADDRESS, buffer, pv::ACCESS_64_BITS, beats, false, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

template <bool Read>
void BM_StoredChannel(benchmark::State& state)
{
    Platform platform(true);
    access<Read>(state, *platform.generator, uint32_t(state.range(0)));
}

template <bool Read>
void BM_DeviceSlave(benchmark::State& state)
{
    Platform platform(false);
    access<Read>(state, *platform.generator, uint32_t(state.range(0)));
}

// The same memory slave behind a decoder and a mapper whose controller sends every
// page to its one output: after the first access of the page the channel ends at the
// slave's page, so neither the route nor a remap decision is looked up again.
struct RoutedPlatform : Platform
{
    RoutedPlatform() : Platform(true)
    {
        master->findPort("pvbus_m").disconnectFrom(slave->getBusPort());
        pv::BusDecoderFactory* decoders = PVBusDecoder_GetFactory();
        decoder.reset(static_cast<pv::BusDecoder*>(decoders->instantiate("decoder", nullptr, fab::Params())));
        decoders->dereference();
        pv::PVBusModifierFactory* mappers = PVBusModifier_GetFactory();
        mapper.reset(static_cast<pv::PVBusMapperBase*>(mappers->instantiate("mapper", nullptr, fab::Params())));
        mappers->dereference();
        master->findPort("pvbus_m") >> decoder->findPort("pvbus_s");
        addressMap >> decoder->findPort("pvbus_m_range");
        *addressMap.mapRange(0, MEMORY_SIZE - 1, 0, 0) >> mapper->getInputPort(0);
        mapper->getOutputPort(0) >> slave->getBusPort();
        mapper->findPort("control") >> controller;
        controller.remap.addBinding(fastdelegate::MakeDelegate(this, &RoutedPlatform::remap).GetMemento());
    }
    ~RoutedPlatform()
    {
        generator.reset();
        slave.reset();
    }
    unsigned remap(pv::RemapRequest&)
    {
        ++remaps;
        return 0;
    }

    pv::AddressMapControl addressMap;
    pv::PVBusMapperControl controller;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<pv::PVBusMapperBase> mapper;
    unsigned remaps = 0;
};

template <bool Read>
void BM_DecoderAndMapper(benchmark::State& state)
{
    RoutedPlatform platform;
    access<Read>(state, *platform.generator, uint32_t(state.range(0)));
    state.counters["remaps"] = platform.remaps;
}

// The master asks for the page once, then reads and writes host memory through the
// pointer it was granted, checking the window on every access as a processor does.
template <bool Read>
void BM_DirectPointer(benchmark::State& state)
{
    Platform platform(true);
    pv::DirectMemPtrData grant;
    ACE::Payload ace;
    ace.operation = ACE::Default;
    const pv::TransactionAttributes attributes;
    if (!platform.generator->getDirectMemPtr(Read, &attributes, &ace, ADDRESS, &grant) || !grant.pointer) {
        state.SkipWithError("no direct pointer granted");
        return;
    }
    uint8_t* base = grant.pointer;
    const uint64_t bytes = uint64_t(state.range(0));
    uint8_t buffer[64] = {};
    for (auto _ : state) {
        if (ADDRESS >= grant.start && ADDRESS + bytes - 1 <= grant.end) {
            uint8_t* host = base + (ADDRESS - grant.start);
            if (Read)
                std::memcpy(buffer, host, bytes);
            else
                std::memcpy(host, buffer, bytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- TLM-2.0 reference ----

struct Target : sc_core::sc_module
{
    tlm_utils::simple_target_socket<Target> socket;
    std::vector<uint8_t> memory;

    explicit Target(sc_core::sc_module_name name) : sc_core::sc_module(name), socket("socket"), memory(MEMORY_SIZE)
    {
        socket.register_b_transport(this, &Target::b_transport);
    }
    void b_transport(tlm::tlm_generic_payload& payload, sc_core::sc_time&)
    {
        const uint64_t address = payload.get_address();
        if (address + payload.get_data_length() > memory.size()) {
            payload.set_response_status(tlm::TLM_ADDRESS_ERROR_RESPONSE);
            return;
        }
        if (payload.is_read())
            std::memcpy(payload.get_data_ptr(), &memory[address], payload.get_data_length());
        else
            std::memcpy(&memory[address], payload.get_data_ptr(), payload.get_data_length());
        payload.set_response_status(tlm::TLM_OK_RESPONSE);
    }
};

// Two targets of 64 KiB each, chosen by address bit 16.
struct Router : sc_core::sc_module
{
    tlm_utils::simple_target_socket<Router> input;
    tlm_utils::simple_initiator_socket<Router> outputs[2];

    explicit Router(sc_core::sc_module_name name) : sc_core::sc_module(name), input("input")
    {
        input.register_b_transport(this, &Router::b_transport);
    }
    void b_transport(tlm::tlm_generic_payload& payload, sc_core::sc_time& delay)
    {
        const uint64_t address = payload.get_address();
        const unsigned port = unsigned(address >> 16) & 1u;
        payload.set_address(address & (MEMORY_SIZE - 1));
        outputs[port]->b_transport(payload, delay);
        payload.set_address(address);
    }
};

struct Initiator : sc_core::sc_module
{
    tlm_utils::simple_initiator_socket<Initiator> socket;
    explicit Initiator(sc_core::sc_module_name name) : sc_core::sc_module(name), socket("socket") {}
};

struct TLMPlatform
{
    Initiator initiator{"initiator"};
    Router router{"router"};
    Target low{"low"};
    Target high{"high"};
    TLMPlatform()
    {
        initiator.socket.bind(router.input);
        router.outputs[0].bind(low.socket);
        router.outputs[1].bind(high.socket);
    }
};

TLMPlatform& tlmPlatform()
{
    static TLMPlatform* platform = new TLMPlatform;
    return *platform;
}

template <bool Read>
void BM_TLM2(benchmark::State& state)
{
    TLMPlatform& platform = tlmPlatform();
    uint8_t buffer[64] = {};
    tlm::tlm_generic_payload payload;
    sc_core::sc_time delay = sc_core::SC_ZERO_TIME;
    for (auto _ : state) {
        payload.set_command(Read ? tlm::TLM_READ_COMMAND : tlm::TLM_WRITE_COMMAND);
        payload.set_address(ADDRESS);
        payload.set_data_ptr(buffer);
        payload.set_data_length(unsigned(state.range(0)));
        payload.set_streaming_width(unsigned(state.range(0)));
        payload.set_byte_enable_ptr(nullptr);
        payload.set_dmi_allowed(false);
        payload.set_response_status(tlm::TLM_INCOMPLETE_RESPONSE);
        platform.initiator.socket->b_transport(payload, delay);
        benchmark::DoNotOptimize(payload.get_response_status());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

template <bool Read>
void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> memory(MEMORY_SIZE);
    uint8_t buffer[64] = {};
    const size_t bytes = size_t(state.range(0));
    for (auto _ : state) {
        if (Read)
            std::memcpy(buffer, &memory[ADDRESS], bytes);
        else
            std::memcpy(&memory[ADDRESS], buffer, bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_TEMPLATE(BM_DirectPointer, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_DirectPointer, false)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_StoredChannel, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_StoredChannel, false)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_DecoderAndMapper, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_DecoderAndMapper, false)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_DeviceSlave, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_DeviceSlave, false)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_TLM2, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_TLM2, false)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_Memcpy, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_Memcpy, false)->Arg(4)->Arg(64);

// The simulation library asks for an entry; the benchmarks never start a simulation.
__attribute__((visibility("default"))) int sc_main(int, char*[])
{
    return 0;
}
