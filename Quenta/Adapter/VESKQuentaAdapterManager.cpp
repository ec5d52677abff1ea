#include "Quenta/Adapter/VESKQuentaAdapterManager.h"

#include <set>
#include <typeinfo>

#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/VESKSimulation.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Plugins/ZIVOPlugin.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

using namespace quenta::r0main;

namespace {

std::string firstComponent(const std::string& name)
{
    return name.substr(0, name.find('.'));
}

template <typename T>
T* obtainService(vadedi::CAInterface* global, const char* component, uint32_t revision)
{
    return global ? static_cast<T*>(obtainComponentInterface(global, component, T::IFNAME(), revision, nullptr,
                                                             nullptr))
                  : nullptr;
}

// What the walk keeps of a target: its record is 7 KB of mostly empty text fields, and
// hundreds of targets are read before the first instance is made.
struct Target
{
    explicit Target(const vadedi::VESKTargetInfo_t& info)
        : id(info.id),
          executesSoftware(info.executesSoftware),
          instanceName(veskText(info.instanceName)),
          targetName(veskText(info.targetName)),
          version(veskText(info.version)),
          description(veskText(info.description)),
          componentType(veskText(info.componentType))
    {
    }

    // A record with what an adapter describes of the target; a text that filled its
    // whole field fills it again.
    vadedi::VESKTargetInfo_t record() const
    {
        vadedi::VESKTargetInfo_t info;
        info.id = id;
        info.executesSoftware = executesSoftware;
        instanceName.copy(info.instanceName, sizeof info.instanceName);
        targetName.copy(info.targetName, sizeof info.targetName);
        version.copy(info.version, sizeof info.version);
        description.copy(info.description, sizeof info.description);
        componentType.copy(info.componentType, sizeof info.componentType);
        return info;
    }

    uint32_t id;
    bool executesSoftware;
    std::string instanceName;
    std::string targetName;
    std::string version;
    std::string description;
    std::string componentType;
};

// The working sets of one construction, which end with it; the temporary instance is
// the client of the registry queries.
class Walk
{
public:
    Walk(SimulationContext* context, std::vector<VESKQuentaAdapterManager::Entry>& entries,
         std::vector<VESKQuentaAdapterManager::QuentaAdapter>& attached)
        : global_(context ? context->getGlobalInterface() : nullptr),
          scheduler_(obtainService<v1_scheduler::SchedulerInterfaceForComponents>(global_, "scheduler", 1)),
          simulation_(obtainService<vadedi::VESKSimulation>(global_, "veskSimulation", 0)),
          traces_(obtainService<ZIVO::v1::SystemTraceInterface>(global_, "zivoRegistry", 0)),
          connection_(global_ ? getQuentaConnectionInterface(global_) : nullptr),
          entries_(entries),
          attached_(attached)
    {
    }

    void run()
    {
        if (!connection_)
            return;
        QuentaInstance client(connection_, "framework.VESKQuentaAdapterManager", QuentaInstance::DEFAULT_FLAGS);
        client_ = &client;
        readExistingNames();
        readTargets();
        const std::string top = topName();
        for (const Target& target : targets_)
            addTarget(target, instanceNameOf(target, top));
        addTraceOnlyComponents();
        client_ = nullptr;
    }

private:
    void readExistingNames()
    {
        std::vector<InstanceInfo> instances;
        client_->getNonThrowingAdapter().instanceRegistry_getList(instances, "component", false);
        for (const InstanceInfo& instance : instances)
            existing_.insert(instance.instName);
    }

    void readTargets()
    {
        if (!simulation_)
            return;
        visitVeskList<vadedi::VESKTargetInfo_t>(
            [this](uint32_t start, uint32_t desired, uint32_t* actual, vadedi::VESKTargetInfo_t* records) {
                return simulation_->GetTargetInfos(start, desired, records, actual);
            },
            [this](const vadedi::VESKTargetInfo_t& info) { targets_.emplace_back(info); });
    }

    int traceCount() const { return traces_ ? traces_->GetNumOfTraceComponents() : 0; }

    std::string tracePath(int i) const
    {
        const char* path = traces_->GetComponentTracePath(i);
        return path ? path : "";
    }

    // With the component traces under one top, the targets are named under it too; empty
    // when target names are used as they are.
    std::string topName() const
    {
        std::set<std::string> traceTops, targetTops;
        for (int i = 0; i < traceCount(); ++i)
            traceTops.insert(firstComponent(tracePath(i)));
        for (const Target& target : targets_)
            targetTops.insert(firstComponent(target.instanceName));
        if (traceTops.size() != 1 || targets_.empty())
            return std::string();
        return targetTops.size() == 1 ? *targetTops.begin() : targets_.front().instanceName;
    }

    static std::string instanceNameOf(const Target& target, const std::string& top)
    {
        const std::string& name = target.instanceName;
        const bool underTop = top.empty() || name == top || name.compare(0, top.size() + 1, top + ".") == 0;
        return QUENTA_COMPONENT_INSTANCE_PREFIX + (underTop ? name : top + "." + name);
    }

    void addTarget(const Target& target, const std::string& name)
    {
        vadedi::VESK* debugTarget = simulation_->GetTarget(target.id);
        if (existing_.insert(name).second) {
            const vadedi::VESKTargetInfo_t info = target.record();
            entries_.emplace_back(connection_, scheduler_, name, debugTarget, &info);
            return;
        }
        // A processor brings a complete instance of its own.
        if (target.executesSoftware || !handled_.insert(name).second)
            return;
        QuentaInstance* owned = findInstance(name);
        if (!owned || owned->hasAdapterMark())
            return;
        const vadedi::VESKTargetInfo_t info = target.record();
        attached_.push_back(
            {name, std::unique_ptr<VESKQuentaAdapter>(new VESKQuentaAdapter(owned, debugTarget, scheduler_, &info))});
    }

    // The instance of that name when it lives in this process; null otherwise.
    QuentaInstance* findInstance(const std::string& name)
    {
        QuentaRequest lookup;
        lookup.initRequest(std::string("instanceRegistry_getInstanceInfoByName"), 0);
        lookup.getOpenRequest()->member("instName", name);
        InstanceInfo info;
        if (client_->getNonThrowingAdapter().call(lookup) != E_ok)
            return nullptr;
        PersistPSH<QuentaU64JsonReader, InstanceInfo>::persist(lookup.getResult(), info);
        QuentaRequest cppInterface;
        cppInterface.initRequest(std::string("instance_getCppInterfaceQuentaInstance"), info.instId);
        CppInterfacePointer pointer;
        if (client_->getNonThrowingAdapter().call(cppInterface) != E_ok)
            return nullptr;
        PersistPSH<QuentaU64JsonReader, CppInterfacePointer>::persist(cppInterface.getResult(), pointer);
        const std::type_info& type = typeid(QuentaInstance);
        if (pointer.typeidName != type.name() || pointer.typeidHashCode != type.hash_code() ||
            pointer.size != sizeof(QuentaInstance) || pointer.pid != getPid())
            return nullptr;
        return reinterpret_cast<QuentaInstance*>(pointer.pointer);
    }

    void addTraceOnlyComponents()
    {
        for (int i = 0; i < traceCount(); ++i) {
            const std::string name = QUENTA_COMPONENT_INSTANCE_PREFIX + tracePath(i);
            if (existing_.count(name) != 0)
                continue;
            ZIVO::v1::ComponentTraceInterface* trace = traces_->GetComponentTrace(i);
            auto* traceInterface = trace ? static_cast<ZIVO::v1::ComponentTraceInterface*>(trace->ObtainInterface(
                                               ZIVO::v1::ComponentTraceInterface::IFNAME(), 2, nullptr))
                                         : nullptr;
            if (!traceInterface)
                continue;
            entries_.emplace_back(connection_, scheduler_, name, traceInterface, nullptr);
            entries_.back().adapter->buildTraceProperties();
        }
    }

    vadedi::CAInterface* global_;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
    vadedi::VESKSimulation* simulation_;
    ZIVO::v1::SystemTraceInterface* traces_;
    QuentaConnectionInterface* connection_;
    std::vector<VESKQuentaAdapterManager::Entry>& entries_;
    std::vector<VESKQuentaAdapterManager::QuentaAdapter>& attached_;
    QuentaInstance* client_ = nullptr;
    std::vector<Target> targets_;
    std::set<std::string> existing_;
    std::set<std::string> handled_;
};

}  // namespace

VESKQuentaAdapterManager::Entry::Entry(QuentaConnectionInterface* connection,
                                       v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                                       const std::string& instName, vadedi::CAInterface* target,
                                       const vadedi::VESKTargetInfo_t* targetInfo)
    : instance(new QuentaInstance(connection, instName, QuentaInstance::DEFAULT_FLAGS)),
      adapter(new VESKQuentaAdapter(instance.get(), target, scheduler, targetInfo))
{
}

VESKQuentaAdapterManager::VESKQuentaAdapterManager(SimulationContext* context)
{
    Walk(context, entries_, attached_).run();
}

VESKQuentaAdapterManager::~VESKQuentaAdapterManager()
{
    for (Entry& entry : entries_) {
        entry.instance.reset();
        entry.adapter.reset();
    }
    attached_.clear();
}

}  // namespace fab
