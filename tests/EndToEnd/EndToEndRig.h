#pragma once

// A small platform run by the runtime on the SystemC kernel: an M-class script-driven core
// of the processor-model library, a labeller stamping its stream ID, a bus decoder with RAM
// at 0, and whatever devices a test adds. runProgram assembles a program, builds the top
// through the exported subsystem as the platform's top module does, loads the program with
// the runtime's application loading and runs the kernel until the simulation ends.
//
// The kernel exists once per process and never restarts: a case that runs a program runs
// it in a fresh process (IN_A_FRESH_PROCESS).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABParams.h"

namespace e2e {

constexpr uint64_t RamSize = 0x100000;
// Bits 31:16 of the master id of every access the core makes.
constexpr uint32_t CoreStreamId = 0x2A;
constexpr uint64_t Millisecond = 1000000000;  // ticks of 1 ps

class TestTop;
using Builder = std::function<void(TestTop&)>;

class TestTop : public fab::Component
{
public:
    TestTop(const std::string& name, fab::SimulationContext* context, const Builder& build,
            const std::string& programCore);

    // Builds a device through its factory as a child of the top.
    template <class Factory>
    fab::ComponentBase& device(const std::string& name, Factory* (*getFactory)(), const fab::Params& params = fab::Params())
    {
        return adopt(name, getFactory(), params);
    }
    // Maps `size` bytes at `base` of the core's address space to offset 0 of `slave`.
    void map(uint64_t base, uint64_t size, fab::Port& slave);
    // The core's external interrupt input n (vector 16 + n).
    fab::Port& interruptInput(unsigned n);
    // A RAM of `size` bytes, mapped nowhere: its bus slave port.
    fab::Port& memory(const std::string& name, uint64_t size);
    // A clock of `hz` divided from the top's master clock.
    fab::Port& clock(const std::string& name, uint64_t hz);

    std::vector<int32_t> exitCodes;

private:
    // Storage only: every access is served from memory, never by the device.
    struct Memory : pv::pvbusslave_t::device_if
    {
        pv::Tx_Result read(uint32_t, pv::ReadTransaction) override { return pv::Tx_Result::ABORT; }
        pv::Tx_Result write(uint32_t, pv::WriteTransaction) override { return pv::Tx_Result::ABORT; }
        pv::Tx_Result debugRead(uint32_t, pv::ReadTransaction) override { return pv::Tx_Result::ABORT; }
        pv::Tx_Result debugWrite(uint32_t, pv::WriteTransaction) override { return pv::Tx_Result::ABORT; }

        pv::pvbusslave_t slave;
    };

    fab::ComponentBase& adopt(const std::string& name, fab::ComponentFactory* factory, const fab::Params& params);
    void listTargets(fab::VESKMap& map, const std::string& prefix);
    void watchExitCode(const std::string& programCore);

    fab::ComponentBase* core = nullptr;
    fab::ComponentBase* masterClock = nullptr;
    pv::AddressMapControl addressMap;
    std::vector<std::unique_ptr<Memory>> memories;
};

struct RunResult
{
    // The codes the software exited with, in order (svc #0).
    std::vector<int32_t> exitCodes;
    // The simulation ended (rather than running into the time limit).
    bool ended = false;
    uint64_t endTime = 0;
};

// Called on the simulation thread between slices of simulated time, for tests whose peers
// (a client on a socket, say) act in real time.
using BetweenSlices = std::function<void()>;
constexpr uint64_t SliceTicks = Millisecond;

// The rig's own core, which runs the program unless a test names another.
constexpr const char* RigCore = "core";

// Assembles `source` (RAM at 0, entry and vectors at 0 by default), builds the top with
// `build`, and runs it until the simulation ends or `timeLimit` ticks pass; with
// `betweenSlices`, in slices of SliceTicks with that call after each. The program goes to
// the core `loadInto` (a path below the top), whose exit codes are collected.
RunResult runProgram(const std::string& source, const Builder& build, uint64_t timeLimit = 10 * Millisecond,
                     const BetweenSlices& betweenSlices = nullptr, const std::string& loadInto = RigCore);

}  // namespace e2e
