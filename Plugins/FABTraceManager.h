#pragma once

// The system trace manager: the trace interfaces of all components of the simulation,
// by index in path order and by path, built once over the engine's debug targets. It
// registers itself in every top-level component's interface registry, and the first of
// those answers its ObtainInterface, so a plug-in reaches every interface of that
// component through it.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Plugins/ZIVOPlugin.h"

class FABTraceManager : public ZIVO::v1::SystemTraceInterface
{
public:
    // `targets`: hierarchical instance name to debug target.
    explicit FABTraceManager(const std::map<std::string, vadedi::CAInterface*>& targets);
    ~FABTraceManager() override;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minimumRevision, uint32_t* actualRevision) override;
    int GetNumOfTraceComponents() const override { return static_cast<int>(components_.size()); }
    const char* GetComponentTracePath(int index) const override;
    ZIVO::v1::ComponentTraceInterface* GetComponentTrace(int index) const override;
    ZIVO::v1::ComponentTraceInterface* GetComponentTrace(const char* path) const override;
    // Ends every trace source of every component.
    void EndTraces();

private:
    using Component = std::pair<std::string, ZIVO::v1::ComponentTraceInterface*>;

    void add(const std::string& path, ZIVO::v1::ComponentTraceInterface* trace);
    bool inRange(int index) const { return index >= 0 && index < GetNumOfTraceComponents(); }

    std::vector<Component> components_;
    std::map<std::string, ZIVO::v1::ComponentTraceInterface*> byPath_;
    vadedi::CAInterfaceRegistryIF* delegate_ = nullptr;
};
