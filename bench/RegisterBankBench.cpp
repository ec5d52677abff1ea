// Bus accesses to a register bank behind a device-mode bus slave, from a bus master's
// generator: a plain register, one with a read and a write hook, and an element of an
// array seen through its selector. "allocs" is not counted here; the bank's access path
// holds no allocation (a table lookup by offset and the row's hooks).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Platform/Generated/RegisterBank.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

constexpr uint32_t Plain = 0x000;
constexpr uint32_t Hooked = 0x004;
constexpr uint32_t Selector = 0x008;
constexpr uint32_t Element = 0x00C;

struct Block
{
    void onRead(RegisterAccess& access) { access.value ^= 1; }
    void onWrite(RegisterAccess& access) { access.value &= ~uint64_t(2); }

    static Table<RegisterRow> table()
    {
        static const RegisterRow rows[] = {
            readWrite(Plain, "PLAIN", 0),
            readWrite(Hooked, "HOOKED", 0).readHook(hook<&Block::onRead>()).writeHook(hook<&Block::onWrite>()),
            readWrite(Selector, "SEL", 5, 0xFF),
            readWrite(Element, "ENTRY", 0).array(256, Selector, 0xFF),
            readOnly(0xFFC, "ID", 0xB1),
        };
        return rows;
    }

    Block() : bank(table(), this, RegisterBank::onlyWidth(4))
    {
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        master.reset(factory->instantiate("master", nullptr, fab::Params()));
        factory->dereference();
        slave.reset(PVBusSlave_Create("slave", nullptr, 0x1000, pv::ACCESS_64_BITS));
        master->findPort("pvbus_m") >> slave->getBusPort();
        bank.bindDevice(slave->getDevice());
        masterControl >> master->findPort("control");
        generator.reset(masterControl.createTransactionGenerator());
    }
    ~Block()
    {
        generator.reset();
        slave.reset();
        master.reset();
    }

    RegisterBank bank;
    pv::TransactionMasterControl masterControl;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::BusSlave> slave;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

void BM_RegisterBankRead(benchmark::State& state)
{
    Block block;
    const uint32_t offset = uint32_t(state.range(0));
    uint32_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(block.generator->read32(offset, &value));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RegisterBankWrite(benchmark::State& state)
{
    Block block;
    const uint32_t offset = uint32_t(state.range(0));
    const uint32_t value = 0x5A;
    for (auto _ : state)
        benchmark::DoNotOptimize(block.generator->write32(offset, &value));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_RegisterBankRead)->Arg(Plain)->Arg(Hooked)->Arg(Element);
BENCHMARK(BM_RegisterBankWrite)->Arg(Plain)->Arg(Hooked)->Arg(Element);
