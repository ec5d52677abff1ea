// Reads and writes of 4 and 64 bytes from a bus master to a slave backed by host
// memory: through a direct-memory pointer, along the master's stored channel, and along
// a channel routed through a decoder and a mapper; to a slave that forwards every access
// to its device, a block of registers, directly and through the decoder and mapper, and
// to one whose device answers one beat per call;
// beside them, the same accesses through a plain TLM-2.0 initiator, router and target
// (one of memory, one of the same registers), and a bare memcpy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <systemc>
#include <tlm>
#include <tlm_utils/simple_initiator_socket.h>
#include <tlm_utils/simple_target_socket.h>

#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Connectors/FastDelegate.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace {

constexpr uint64_t MEMORY_SIZE = 0x10000;
constexpr uint64_t ADDRESS = 0x1040;

// Eight 64-bit registers decoded by a switch on their offset, as a peripheral decodes
// its block. A narrower read gets the byte lanes its address selects; a narrower write
// sets the register to its bytes.
class RegisterBlock
{
public:
    void readInto(uint64_t address, uint8_t* data, uint32_t bytes)
    {
        const uint32_t lane = uint32_t(address % 8);
        const uint64_t value = read(address) >> (8 * lane);
        const uint32_t count = std::min<uint32_t>(bytes, 8 - lane);
        if (count == 8) {
            std::memcpy(data, &value, 8);
        } else if (count == 4) {
            const uint32_t word = uint32_t(value);
            std::memcpy(data, &word, 4);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                data[i] = uint8_t(value >> (8 * i));
        }
    }
    void writeFrom(uint64_t address, const uint8_t* data, uint32_t bytes)
    {
        const uint32_t count = std::min<uint32_t>(bytes, 8);
        uint64_t value = 0;
        if (count == 8) {
            std::memcpy(&value, data, 8);
        } else if (count == 4) {
            uint32_t word;
            std::memcpy(&word, data, 4);
            value = word;
        } else {
            for (uint32_t i = 0; i < count; ++i)
                value |= uint64_t(data[i]) << (8 * i);
        }
        write(address, value);
    }

private:
    static constexpr uint64_t READY = 1;

    uint64_t read(uint64_t address)
    {
        switch (address & 0x38) {
        case 0x00:
            return control_;
        case 0x08:
            return status_ | READY;
        case 0x10:
            ++dataReads_;
            return data_;
        case 0x18:
            return dataReads_;
        case 0x20:
            return interruptMask_;
        case 0x28:
            return interruptStatus_ & interruptMask_;
        case 0x30:
            return scratch_[0];
        default:
            return scratch_[1];
        }
    }
    void write(uint64_t address, uint64_t value)
    {
        switch (address & 0x38) {
        case 0x00:
            control_ = value;
            break;
        case 0x08:
            status_ = value & ~READY;
            break;
        case 0x10:
            data_ = value;
            break;
        case 0x18:
            dataReads_ = 0;
            break;
        case 0x20:
            interruptMask_ = value;
            break;
        case 0x28:
            interruptStatus_ &= ~value;  // write one to clear
            break;
        case 0x30:
            scratch_[0] = value;
            break;
        default:
            scratch_[1] = value;
        }
    }

    uint64_t control_ = 0, status_ = 0, data_ = 0, dataReads_ = 0;
    uint64_t interruptMask_ = 0, interruptStatus_ = 0, scratch_[2] = {};
};

// The device behind a slave in device mode. A register block answers every beat of a
// burst in the call that brings its first beat, as the TLM-2.0 target below answers every
// word of its payload, and completes the burst, so the slave makes no further calls.
// Answering one beat per call instead, it gets one call per beat.
struct RegisterDevice
{
    explicit RegisterDevice(bool wholeBursts) : wholeBursts(wholeBursts)
    {
        port.read.addBinding(fastdelegate::MakeDelegate(this, &RegisterDevice::read).GetMemento());
        port.write.addBinding(fastdelegate::MakeDelegate(this, &RegisterDevice::write).GetMemento());
    }
    pv::Tx_Result read(pv::ReadTransaction tx)
    {
        return eachBeat(tx, [this](uint64_t address, uint8_t* data, uint32_t bytes) {
            registers.readInto(address, data, bytes);
        });
    }
    pv::Tx_Result write(pv::WriteTransaction tx)
    {
        return eachBeat(tx, [this](uint64_t address, uint8_t* data, uint32_t bytes) {
            registers.writeFrom(address, data, bytes);
        });
    }
    template <typename Access>
    pv::Tx_Result eachBeat(const pv::Transaction& tx, Access access)
    {
        pv::Payload& payload = *tx.payload;
        const uint32_t bytes = tx.getAccessByteWidth();
        if (!wholeBursts || payload.beatCount <= 1) {
            access(tx.address, payload.data, bytes);
            return pv::Tx_Result::OK;
        }
        const uint32_t beats = payload.beatCount - payload.currentBeat;
        uint8_t* data = payload.data;
        const uint64_t length = uint64_t(beats) * bytes;
        for (uint64_t done = 0; done < length; done += bytes)
            access(tx.address + done, data + done, bytes);
        if (payload.beatResults)
            std::memset(payload.beatResults + payload.currentBeat, pv::Tx_Result(pv::Tx_Result::OK).getCode(), beats);
        payload.rollForward(payload.beatCount);
        return pv::Tx_Result::OK;
    }

    const bool wholeBursts;
    pv::Device port;
    RegisterBlock registers;
};

// A bus master wired to a slave of 64 KiB, served from memory or by its device.
struct Platform
{
    explicit Platform(bool memory, bool wholeBursts = true) : device(wholeBursts)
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
    RegisterDevice device;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::BusSlave> slave;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

// Nanoseconds per access of the loop over the benchmark's iterations.
template <typename Loop>
double timed(benchmark::State& state, Loop loop)
{
    const auto start = std::chrono::steady_clock::now();
    loop();
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return state.iterations() ? spent.count() / double(state.iterations()) : 0.0;
}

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
double tlmNanoseconds(uint64_t address, uint32_t bytes, uint64_t accesses);
constexpr uint64_t REGISTER_TARGET = MEMORY_SIZE;  // the TLM-2.0 router's second target

// The access beside its TLM-2.0 baseline, the same number of accesses right after it, as
// the counter "vs_tlm": the ratio of the two times per access.
template <bool Read>
void accessBesideBaseline(benchmark::State& state, pv::TransactionGenerator& generator, uint64_t baseline)
{
    const uint32_t bytes = uint32_t(state.range(0));
    const double own = timed(state, [&] { access<Read>(state, generator, bytes); });
    const double reference = tlmNanoseconds<Read>(baseline + ADDRESS, bytes, state.iterations());
    state.counters["vs_tlm"] = reference > 0 ? own / reference : 0.0;
}

template <bool Read>
void BM_StoredChannel(benchmark::State& state)
{
    Platform platform(true);
    accessBesideBaseline<Read>(state, *platform.generator, 0);
}

template <bool Read>
void BM_DeviceSlave(benchmark::State& state)
{
    Platform platform(false);
    accessBesideBaseline<Read>(state, *platform.generator, REGISTER_TARGET);
}

template <bool Read>
void BM_DeviceSlaveBeatByBeat(benchmark::State& state)
{
    Platform platform(false, false);
    access<Read>(state, *platform.generator, uint32_t(state.range(0)));
}

// The same slave behind a decoder and a mapper whose controller sends every page to its
// one output: after the first access of the page the channel ends at the slave's page,
// so neither the route nor a remap decision is looked up again.
struct RoutedPlatform : Platform
{
    explicit RoutedPlatform(bool memory) : Platform(memory)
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
void routedAccess(benchmark::State& state, bool memory)
{
    RoutedPlatform platform(memory);
    access<Read>(state, *platform.generator, uint32_t(state.range(0)));
    state.counters["remaps"] = platform.remaps;
}

template <bool Read>
void BM_DecoderAndMapper(benchmark::State& state)
{
    routedAccess<Read>(state, true);
}

template <bool Read>
void BM_DecoderAndMapperToDevice(benchmark::State& state)
{
    routedAccess<Read>(state, false);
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

// The registers of the device above: every word of the payload in one call, as the
// device answers every beat of a burst.
struct RegisterTarget : sc_core::sc_module
{
    tlm_utils::simple_target_socket<RegisterTarget> socket;
    RegisterBlock registers;

    explicit RegisterTarget(sc_core::sc_module_name name) : sc_core::sc_module(name), socket("socket")
    {
        socket.register_b_transport(this, &RegisterTarget::b_transport);
    }
    void b_transport(tlm::tlm_generic_payload& payload, sc_core::sc_time&)
    {
        const uint64_t address = payload.get_address();
        const uint32_t length = payload.get_data_length();
        if (address + length > MEMORY_SIZE) {
            payload.set_response_status(tlm::TLM_ADDRESS_ERROR_RESPONSE);
            return;
        }
        uint8_t* data = payload.get_data_ptr();
        for (uint32_t done = 0; done < length; done += 8) {
            const uint32_t bytes = std::min(length - done, 8u);
            if (payload.is_read())
                registers.readInto(address + done, data + done, bytes);
            else
                registers.writeFrom(address + done, data + done, bytes);
        }
        payload.set_response_status(tlm::TLM_OK_RESPONSE);
    }
};

// A memory target and a register target of 64 KiB each, chosen by address bit 16.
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
    Target memory{"memory"};
    RegisterTarget registers{"registers"};
    TLMPlatform()
    {
        initiator.socket.bind(router.input);
        router.outputs[0].bind(memory.socket);
        router.outputs[1].bind(registers.socket);
    }
};

TLMPlatform& tlmPlatform()
{
    static TLMPlatform* platform = new TLMPlatform;
    return *platform;
}

// An initiator's accesses of `bytes` at the address, `accesses` of them, or one per
// iteration of the benchmark when it is given.
template <bool Read>
void tlmAccesses(uint64_t address, uint32_t bytes, uint64_t accesses, benchmark::State* state)
{
    TLMPlatform& platform = tlmPlatform();
    uint8_t buffer[64] = {};
    tlm::tlm_generic_payload payload;
    sc_core::sc_time delay = sc_core::SC_ZERO_TIME;
    auto transport = [&] {
        payload.set_command(Read ? tlm::TLM_READ_COMMAND : tlm::TLM_WRITE_COMMAND);
        payload.set_address(address);
        payload.set_data_ptr(buffer);
        payload.set_data_length(bytes);
        payload.set_streaming_width(bytes);
        payload.set_byte_enable_ptr(nullptr);
        payload.set_dmi_allowed(false);
        payload.set_response_status(tlm::TLM_INCOMPLETE_RESPONSE);
        platform.initiator.socket->b_transport(payload, delay);
        benchmark::DoNotOptimize(payload.get_response_status());
        benchmark::ClobberMemory();
    };
    if (state) {
        for (auto _ : *state)
            transport();
        state->SetItemsProcessed(state->iterations());
        return;
    }
    for (uint64_t i = 0; i < accesses; ++i)
        transport();
}

template <bool Read>
void tlmAccess(benchmark::State& state, uint64_t address)
{
    tlmAccesses<Read>(address, uint32_t(state.range(0)), 0, &state);
}

template <bool Read>
double tlmNanoseconds(uint64_t address, uint32_t bytes, uint64_t accesses)
{
    const auto start = std::chrono::steady_clock::now();
    tlmAccesses<Read>(address, bytes, accesses, nullptr);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return accesses ? spent.count() / double(accesses) : 0.0;
}

template <bool Read>
void BM_TLM2(benchmark::State& state)
{
    tlmAccess<Read>(state, ADDRESS);
}

template <bool Read>
void BM_TLM2RegisterTarget(benchmark::State& state)
{
    tlmAccess<Read>(state, REGISTER_TARGET + ADDRESS);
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
BENCHMARK_TEMPLATE(BM_DeviceSlaveBeatByBeat, true)->Arg(64);
BENCHMARK_TEMPLATE(BM_DeviceSlaveBeatByBeat, false)->Arg(64);
BENCHMARK_TEMPLATE(BM_DecoderAndMapperToDevice, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_DecoderAndMapperToDevice, false)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_TLM2, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_TLM2, false)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_TLM2RegisterTarget, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_TLM2RegisterTarget, false)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_Memcpy, true)->Arg(4)->Arg(64);
BENCHMARK_TEMPLATE(BM_Memcpy, false)->Arg(4)->Arg(64);

// The simulation library asks for an entry; the benchmarks never start a simulation.
__attribute__((visibility("default"))) int sc_main(int, char*[])
{
    return 0;
}
