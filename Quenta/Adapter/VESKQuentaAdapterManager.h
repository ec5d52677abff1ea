#pragma once

// Gives every component debug target and every traced component of the simulation a
// debug-server instance, "component." + its hierarchical name, served by an adapter.
// A target whose instance a component registered itself gets an adapter on that
// instance instead, unless it executes software or the instance has an adapter already.
// Built once by the engine at the end of elaboration, after tracing started; destroyed
// when the engine ends debugging. Simulation thread only.

#include <memory>
#include <string>
#include <vector>

#include "Quenta/Adapter/VESKQuentaAdapter.h"

namespace quenta {
namespace r0main {
class QuentaConnectionInterface;
}  // namespace r0main
}  // namespace quenta

namespace fab {

class SimulationContext;

class VESKQuentaAdapterManager
{
public:
    // An instance the manager made and owns, with its adapter.
    struct Entry
    {
        Entry(quenta::r0main::QuentaConnectionInterface* connection,
              v1_scheduler::SchedulerInterfaceForComponents* scheduler, const std::string& instName,
              vadedi::CAInterface* target, const vadedi::VESKTargetInfo_t* targetInfo);

        std::unique_ptr<quenta::r0main::QuentaInstance> instance;
        std::unique_ptr<VESKQuentaAdapter> adapter;
    };

    // An adapter on an instance that belongs to its component.
    struct QuentaAdapter
    {
        std::string instName;
        std::unique_ptr<VESKQuentaAdapter> adapter;
    };

    explicit VESKQuentaAdapterManager(SimulationContext* context);
    // Each owned instance goes before its adapter; attached adapters go last.
    ~VESKQuentaAdapterManager();
    VESKQuentaAdapterManager(const VESKQuentaAdapterManager&) = delete;
    VESKQuentaAdapterManager& operator=(const VESKQuentaAdapterManager&) = delete;

    const std::vector<Entry>& getEntries() const { return entries_; }
    const std::vector<QuentaAdapter>& getAttachedAdapters() const { return attached_; }

private:
    std::vector<Entry> entries_;
    std::vector<QuentaAdapter> attached_;
};

}  // namespace fab
