#pragma once

// The script-driven cluster of the processor-model library on RAM with direct memory,
// every core running a loop of loads, stores, adds and branches on a counter word of its
// own, or held in reset. Shared by the benchmarks that run the cores.

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Scheduling/Signal.h"
#include "Support/vantorctmodel/Program.h"
#include "support/SchedulerRig.h"

namespace bench_cluster {

constexpr uint64_t RamSize = 0x100000;
constexpr uint64_t Millisecond = 1000000000;  // ticks of 1 ps
constexpr int LoopInstructions = 6;

// Each core counts in its own word: r1 is set per core through the debug target.
const char* const Loop = R"(
        .org 0
loop:   ld8 r3, [r1]
        add r3, r3, #1
        st8 r3, [r1]
        add r2, r2, #1
        cmp r2, r9
        bne loop
)";

// A branch-heavy ALU loop: an add, a compare and a taken branch, so that a prefetch
// handler sees a waypoint every third instruction.
const char* const BranchLoop = R"(
        .org 0
loop:   add r2, r2, #1
        cmp r2, r9
        bne loop
)";

struct NoDevice : pv::pvbusslave_t::device_if
{
    pv::Tx_Result read(uint32_t, pv::ReadTransaction) override { return pv::Tx_Result::ABORT; }
    pv::Tx_Result write(uint32_t, pv::WriteTransaction) override { return pv::Tx_Result::ABORT; }
    pv::Tx_Result debugRead(uint32_t, pv::ReadTransaction) override { return pv::Tx_Result::ABORT; }
    pv::Tx_Result debugWrite(uint32_t, pv::WriteTransaction) override { return pv::Tx_Result::ABORT; }
};

// The cluster on RAM, every core running the loop on a counter word of its own, or held
// in reset.
struct ClusterOnRam
{
    // How a cluster is made beside others on one rig: its number, its program, the context
    // it is instantiated in (the rig's for null) and what registers plug-ins with that
    // context; with it the cluster is reset after init, as a simulation does, so that its
    // cores take their handlers.
    struct Setup
    {
        unsigned number = 0;
        const char* program = Loop;
        fab::SimulationContext* context = nullptr;
        std::function<void()> registerPlugins;
    };

    explicit ClusterOnRam(halvane_test::SchedulerKind kind) : ClusterOnRam(halvane_test::makeSchedulerRig(kind), Setup())
    {
    }
    ClusterOnRam(std::shared_ptr<halvane_test::SchedulerRig> shared, const Setup& setup) : rig(std::move(shared))
    {
        const std::string name = "cluster" + std::to_string(setup.number);
        fab::ComponentFactory* factory = VANTORPellixA48x4CT_GetFactory();
        cluster.reset(factory->instantiate(("bench:" + name).c_str(), setup.context ? setup.context : rig->context(),
                                           fab::Params()));
        factory->dereference();
        ram.init(nullptr, 0, "ram", RamSize, &device, nullptr, false);
        ram.getSlaveControl().setAccess(0, RamSize, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        cluster->findPort("pvbus_m0") >> ram;
        control >> cluster->findPort("$control");
        control.populateVESKMap(map, "");
        for (unsigned core = 0; core < 4; ++core) {
            reset[core] >> cluster->findPort("reset", int(core));
            targets[core] = static_cast<vadedi::VESK*>(
                map.at(name + ".cpu" + std::to_string(core))->ObtainInterface("vadedi.VESK2", 0, nullptr));
        }
        vantorct::ProgramImage image;
        std::string error;
        vantorct::assemble(setup.program, image, error);
        file = "/tmp/core_bench_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".hctp";
        vantorct::writeProgramFile(file, image, error);
        if (setup.registerPlugins)
            setup.registerPlugins();
        control.init();
        if (setup.registerPlugins)
            control.reset(0);
    }

    // Cores below `cores` run the loop from its start, the others are held in reset.
    void run(unsigned cores)
    {
        const std::string command = "LoadApp:" + file;
        char response[64];
        for (unsigned core = 0; core < 4; ++core) {
            reset[core].setValue(fab::Signal::Set);
            if (core >= cores)
                continue;
            reset[core].setValue(fab::Signal::Clear);
            targets[core]->VESKXfaceBypass(uint32_t(command.size() + 1), command.c_str(), sizeof response, response);
            setRegister(core, 1, 0x1000 + 0x100 * core);  // the counter word
            setRegister(core, 9, ~uint64_t(0));           // never ends
        }
    }
    ~ClusterOnRam()
    {
        control.terminate();
        std::remove(file.c_str());
    }

    void setRegister(unsigned core, uint32_t number, uint64_t value)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = number;
        for (int i = 0; i < 8; ++i)
            reg.bytes[i] = uint8_t(value >> (8 * i));
        uint32_t written = 0;
        targets[core]->VESKRegWrite(1, &reg, &written, 0);
    }

    uint64_t instructions()
    {
        uint64_t total = 0;
        for (vadedi::VESK* target : targets) {
            uint64_t count = 0;
            target->VESKGetInstructionCount(count);
            total += count;
        }
        return total;
    }

    std::shared_ptr<halvane_test::SchedulerRig> rig;
    std::unique_ptr<fab::ComponentBase> cluster;
    NoDevice device;
    pv::pvbusslave_t ram;
    fab::FABControlProtocol control;
    fab::Signal reset[4];
    // The cores' debug targets by path ("cluster0.cpu0" to "cluster0.cpu3" for number 0).
    fab::VESKMap map;
    vadedi::VESK* targets[4] = {};
    std::string file;
};

}  // namespace bench_cluster
