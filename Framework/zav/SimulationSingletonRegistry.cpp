/*
 * Finds or creates the table of named singletons of a simulation and destroys it once nothing
 * holds it. Each public call looks the table up through the context's component registry and
 * forwards to it, so separate SimulationSingletonRegistry objects on one simulation share the
 * table. Inside, an operation locks, takes a hold, works and gives the hold back, and the release
 * that brings the count to 0 runs destroy(). That can be the simulation's end or a later decref,
 * so the table pointer must not be used after such a call.
 */
#include "Framework/zav/SimulationSingletonRegistry.h"

#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/CAInterfaceRegistry.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace fab {
namespace details {

namespace {

const char* const TableComponentName = "SingletonRegistry";
const char* const TableInterfaceName = "fab.SingletonRegistry";

}  // namespace

// The table of one simulation. It counts holds: one for the running simulation, one per
// entry with references, one per operation in progress; the last hold released destroys
// it.
class SimulationSingletonRegistry::Registry : public vadedi::CAInterface
{
public:
    explicit Registry(ComponentRegistry* componentRegistry);
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override;

    void* find(const std::string& name, bool addReference);
    void insert(const std::string& name, void* object, DestroySingletonCallback* destroyCallback);
    void decref(const std::string& name);
    void releaseSimulationHold();

private:
    struct Object
    {
        void* object = nullptr;
        int32_t refCount = 0;
        DestroySingletonCallback* destroyCallback = nullptr;
    };

    // Locks and takes the operation's hold.
    void lock();
    // Releases the operation's hold and unlocks; destroys the table after the last hold.
    void releaseAndUnlock();
    void destroy();

    ComponentRegistry* componentRegistry_;
    vadedi::CAInterfaceRegistry interfaces_;
    std::unordered_map<std::string, Object> objects_;
    // Callbacks of singletons replaced by a later insert under the same name; their
    // objects may still be in use until the table goes.
    std::vector<DestroySingletonCallback*> replaced_;
    TxMutex mutex_;
    int32_t useCount_ = 1;
    bool simulationHoldReleased_ = false;
};

SimulationSingletonRegistry::Registry::Registry(ComponentRegistry* componentRegistry)
    : componentRegistry_(componentRegistry), interfaces_(TableComponentName, true)
{
    // table() asks the registered component for this interface to get back to the Registry, so
    // name and revision must be the same in both places.
    interfaces_.RegisterInterface(TableInterfaceName, 0, this);
}

vadedi::CAInterface* SimulationSingletonRegistry::Registry::ObtainInterface(const char* name, uint32_t revision,
                                                                            uint32_t* actualRevision)
{
    return interfaces_.ObtainInterface(name, revision, actualRevision);
}

void SimulationSingletonRegistry::Registry::lock()
{
    mutex_.lock();
    ++useCount_;
}

// An example of the count: a new table has 1. An insert makes it 2 in lock(), 3 for the first
// reference, and 2 again here. simulationTerminated() leaves 1. The final decref makes it 2, then
// 1 for the lost reference, then 0 here, which destroys the table.
void SimulationSingletonRegistry::Registry::releaseAndUnlock()
{
    const bool last = --useCount_ == 0;
    // Unlocked first because destroy() locks the mutex again and then deletes it with the table.
    // The decision was taken under the lock, so useCount_ is not read again here.
    mutex_.unlock();
    if (last)
        destroy();
}

void* SimulationSingletonRegistry::Registry::find(const std::string& name, bool addReference)
{
    lock();
    void* result = nullptr;
    auto found = objects_.find(name);
    if (found != objects_.end()) {
        result = found->second.object;
        // Only the step from 0 to 1 takes a hold, so an entry with five references counts once. An
        // entry that had fallen to 0 stays in the map and can be taken up again this way.
        if (addReference && found->second.refCount++ == 0)
            ++useCount_;
    }
    releaseAndUnlock();
    return result;
}

void SimulationSingletonRegistry::Registry::insert(const std::string& name, void* object,
                                                   DestroySingletonCallback* destroyCallback)
{
    lock();
    Object& entry = objects_[name];
    // Inserting under a name in use adds to the references already there: after two inserts
    // refCount is 2, and two decrefs are needed.
    if (entry.refCount++ == 0)
        ++useCount_;
    if (entry.destroyCallback)
        replaced_.push_back(entry.destroyCallback);
    entry.object = object;
    entry.destroyCallback = destroyCallback;
    releaseAndUnlock();
}

void SimulationSingletonRegistry::Registry::decref(const std::string& name)
{
    lock();
    auto found = objects_.find(name);
    // An unbalanced decref is ignored: the count never goes below 0.
    if (found != objects_.end() && found->second.refCount > 0 && --found->second.refCount == 0)
        --useCount_;
    releaseAndUnlock();
}

void SimulationSingletonRegistry::Registry::releaseSimulationHold()
{
    // Locks the mutex directly, not through lock(): an operation's hold taken here would use up
    // the single release below and leave the simulation's hold in place.
    mutex_.lock();
    if (simulationHoldReleased_) {
        mutex_.unlock();
        return;
    }
    simulationHoldReleased_ = true;
    releaseAndUnlock();
}

void SimulationSingletonRegistry::Registry::destroy()
{
    mutex_.lock();
    for (auto& item : objects_) {
        Object& entry = item.second;
        if (entry.refCount == 0 && entry.destroyCallback) {
            // The callback destroys the object before it is deleted itself. An object inserted
            // with a null callback is left alone and only its entry goes.
            entry.destroyCallback->destroy();
            entry.object = nullptr;
            delete entry.destroyCallback;
            entry.destroyCallback = nullptr;
        }
    }
    for (DestroySingletonCallback* callback : replaced_) {
        callback->destroy();
        delete callback;
    }
    objects_.clear();
    replaced_.clear();
    // From here on a lookup no longer finds this table, and a later operation on the same
    // simulation creates a new one.
    componentRegistry_->unregisterComponent(TableComponentName);
    mutex_.unlock();
    delete this;
}

SimulationSingletonRegistry::SimulationSingletonRegistry(SimulationContext* context) : context_(context) {}

SimulationSingletonRegistry::Registry* SimulationSingletonRegistry::table() const
{
    vadedi::CAInterface* global = context_ ? context_->getGlobalInterface() : nullptr;
    auto* components = global ? static_cast<ComponentRegistry*>(global->ObtainInterface(
                                    ComponentRegistry::IFNAME(), ComponentRegistry::IFREVISION(), nullptr))
                              : nullptr;
    if (!components)
        return nullptr;
    if (vadedi::CAInterface* found = components->lookupComponent(TableComponentName))
        return static_cast<Registry*>(found->ObtainInterface(TableInterfaceName, 0, nullptr));
    auto* created = new Registry(components);
    if (components->registerComponent(TableComponentName, created))
        return created;
    // Nothing has been inserted yet, so a plain delete is enough; destroy() would also unregister
    // the component name.
    delete created;
    return nullptr;
}

void* SimulationSingletonRegistry::find(const char* name, bool addReference)
{
    Registry* registry = name ? table() : nullptr;
    return registry ? registry->find(name, addReference) : nullptr;
}

void SimulationSingletonRegistry::insert(const char* name, void* object, DestroySingletonCallback* destroyCallback)
{
    Registry* registry = name ? table() : nullptr;
    if (registry)
        registry->insert(name, object, destroyCallback);
    else
        delete destroyCallback;
}

void SimulationSingletonRegistry::decref(const char* name)
{
    if (Registry* registry = name ? table() : nullptr)
        registry->decref(name);
}

void SimulationSingletonRegistry::simulationTerminated(SimulationContext* context)
{
    if (Registry* registry = SimulationSingletonRegistry(context).table())
        registry->releaseSimulationHold();
}

}  // namespace details
}  // namespace fab
