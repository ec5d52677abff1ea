// Checkpoint restores. The input's first byte picks the checkpoint (even: the memory of a
// bus slave, odd: an exclusive monitor); the rest up to the next zero byte is the stream
// "root", what follows it the raw stream "data". The restore goes into an object that
// already holds state. A failed restore must leave that state as it was: saving it
// gives the same streams as before. A successful one must save streams that restore and
// save again to themselves.

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Framework/Bus/Coherency/GlobalExclusiveMonitorImpl.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"
#include "CheckpointStore.h"

namespace halvane_fuzz {

namespace {

struct Slave
{
    Slave() : slave(new pv::BusSlave("slave", nullptr, 0, pv::ACCESS_64_BITS))
    {
        control >> slave->getSlaveControlPort();
        control.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    }
    ~Slave() { delete slave; }
    void fill(uint64_t address, uint8_t byte, size_t length)
    {
        unsigned long limit = 0;
        std::memset(control.getWriteStorage(address, &limit), byte, length);
    }

    pv::BusSlaveControl control;
    pv::BusSlave* slave;
    NoInterfaces component;
    PVBusSlaveMemoryCP checkpoint{&component, &control, 0, slave};
};

struct BusySlave : Slave
{
    BusySlave()
    {
        fill(0x1000, 0x11, 64);
        fill(0x7FF0, 0x22, 16);
    }
};

void checkSlaveMemory(const Streams& input)
{
    BusySlave busy;
    BusySlave twin;
    checkRestore(busy.checkpoint, twin.checkpoint, input);
}

struct Monitor
{
    pv::ExclusiveMonitor::Impl engine{nullptr, pv::ExclusiveMonitor::Config()};
    NoInterfaces component;
    pv::ExclusiveMonitorCheckpointInterface checkpoint{&component, &engine};
};

struct BusyMonitor : Monitor
{
    BusyMonitor()
    {
        engine.loadExclusive(3, pv::PAS_NON_SECURE, 0x1040, pv::ACCESS_32_BITS, 0, 0);
        engine.loadExclusive(4, pv::PAS_REALM, 0x80000, pv::ACCESS_64_BITS, 0, 0);
    }
};

void checkExclusiveMonitor(const Streams& input)
{
    BusyMonitor busy;
    BusyMonitor twin;
    checkRestore(busy.checkpoint, twin.checkpoint, input);
}

}  // namespace

void checkCheckpointRestore(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const Streams input = checkpointStreams(data + 1, size - 1);
    if (data[0] % 2 == 0)
        checkSlaveMemory(input);
    else
        checkExclusiveMonitor(input);
}

}  // namespace halvane_fuzz
