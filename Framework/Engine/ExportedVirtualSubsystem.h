#pragma once

// The component between the simulation engine and the platform's top component.
//
// Before anything is built it collects every parameter the top factory publishes for the
// top component and its sub-targets, with their defaults, and resolves parameter names
// for the host: plain parameters, run-time parameters (forwarded to the owning debug
// target once the platform has been reset) and wildcard parameters, whose members exist
// only once other parameters are known and whose values are kept aside until then.
//
// It builds the top component through its factory, connects its own control port to the
// top component's "$control", and carries the top component through the lifecycle the
// engine drives. It keeps the map of the platform's debug interfaces by hierarchical
// instance name, through which targets are found by name and applications and data
// images are loaded (queued until the first reset), and answers the top component's
// upward calls (quit, message, idle).
//
// Names handed to the parameter and loading operations are relative to the top
// component; debug-map keys and target names in messages carry getVESKNamePrefix().
//
// Threads: the simulation thread, except parameter calls the host makes before the
// simulation starts while the simulation thread waits. Nothing here locks; callers never
// overlap.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABComponentWithPorts.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/VESKRecords.h"

namespace vadedi {
class VESK;
}

namespace zav {

class SimulationEngine;

class ExportedVirtualSubsystem : public fab::ComponentWithPorts
{
public:
    using VeskMap = std::map<std::string, vadedi::CAInterface*>;
    using ParameterInfos = std::vector<vadedi::VESKParameterInfo_t>;

    // Takes over the caller's reference on `factory`, collects the published parameters
    // and registers with the engine. A null factory is reported and refused: the
    // constructor throws std::runtime_error.
    ExportedVirtualSubsystem(const std::string& name, fab::ComponentFactory* factory);
    // Unregisters, ends a platform that was reset but not terminated, deletes it and lets
    // the engine go once no subsystem is left.
    ~ExportedVirtualSubsystem() override;

    // Lifecycle, in this order over a simulation's life. A failed instantiation (deferred
    // parameters that cannot be applied, or a factory that builds nothing) leaves the
    // subsystem without top component, is a start failure of the engine, and makes the
    // later steps do nothing.
    void instantiate();
    void configure();
    void init();
    void interconnect();
    void populateVeskMap();
    void reset();
    void interrupt();
    void disconnect();
    void terminate();
    void idle();

    // Target information of the factory.
    uint32_t getTargetCount() const;
    const fab::TargetInfo* getTargetInfo(uint32_t index) const;
    const fab::TargetInfo* getTargetInfo(const std::string& name) const;
    // Once, when the parameters are complete: tells the engine the debug descriptions
    // that the targets' generators changed for them.
    void updateTargetInstanceNameIfRequired();
    // The name followed by "."; never empty.
    std::string getVESKNamePrefix() const { return getName() + "."; }
    const VeskMap& getVeskMap() const { return m_veskMap; }
    fab::ComponentBase* getTop() const { return m_top; }

    // Parameters by name relative to the top component. Every failure is a warning and a
    // false result; a refused value leaves every stored value unchanged.
    bool setParameter(const std::string& name, const std::string& value, bool allowDeferred);
    bool getParameter(const std::string& name, std::string& value) const;
    bool setRunTimeParam(const std::string& name, const std::string& value);
    bool getRunTimeParam(const std::string& name, std::string& value) const;
    // Every parameter with its value, generated members of wildcard families included.
    std::map<std::string, std::string> getParameterList() const;
    // The names of the parameters whose values are secret (fab::isSecretParameter).
    const std::set<std::string>& getSecretParameterNames() const { return m_secretParams; }
    // Every visible description (those whose description text is not "null").
    ParameterInfos getParameterInfos();
    // The descriptions as they would be with `values`; problems go to `errors`. The
    // subsystem's own state does not change.
    ParameterInfos queryParameterInfos(std::ostream& errors, const std::map<std::string, std::string>& values);
    ParameterInfos generateDependentParamInfos(std::ostream& errors, const fab::Params& params,
                                               const fab::Params& deferred, const fab::TargetInfo* target) const;
    ParameterInfos generateDependentParamInfos(std::ostream& errors, const fab::Params& params,
                                               const fab::Params& deferred) const;
    ParameterInfos generateDependentParamInfos(std::ostream& errors) const;
    bool getDeferredParameter(const std::string& name, std::string& value) const;
    // Makes the generated parameters real and applies the values kept aside for them.
    bool setDeferredParameters();

    // Wildcard names hold one or more groups "$<...>"; a group stands for its text as a
    // glob ("*" any run, "?" one character, everything else itself).
    static bool isWildcardParameter(const std::string& name);
    static bool MatchesWildcard(const std::string& pattern, const std::string& text);
    static bool MatchesWildcardParameter(const std::string& wildcardName, const std::string& name);
    bool MatchesAnyWildcardParameter(const std::string& name) const;

    // Loading by instance name; "*" in the name makes it a glob over the processor cores.
    // Requests before the first reset are queued and applied by
    // loadPendingApplicationsAndData() after it. Every failure is a warning.
    void loadApplication(const std::string& instance, const std::string& file);
    void loadData(const std::string& instance, const std::string& file, const std::string& address);
    void loadPendingApplicationsAndData();
    // The relative paths of the debug targets `instance` names. A malformed glob throws
    // std::runtime_error.
    std::list<std::string> getSmpInstances(const std::string& instance) const;
    // The debug interface of the target that owns `name` (its last dotted component is
    // dropped; a name without "." is the top component's); null when there is none.
    vadedi::VESK* findVesk(const std::string& name) const;

private:
    using Parameters = fab::Params;
    struct PendingData
    {
        std::string instance, file, address;
    };

    void initParams();
    void recordParameter(const std::string& prefix, const fab::TargetInfo& target,
                         const vadedi::VESKParameterInfo_t& info);
    void checkThreadsImplementation();
    std::string fullName(const std::string& name) const { return getVESKNamePrefix() + name; }
    bool isShutdownRequested() const;
    vadedi::VESK* veskOf(const std::string& path) const;
    void loadApplicationInto(const std::string& instance, const std::string& file,
                             const std::list<std::string>& targets);
    void loadDataInto(const std::string& instance, const std::string& file, const std::string& address,
                      const std::string& path);

    void controlPortQuit();
    void controlPortMessage(const std::string& text, int type);
    void controlPortIdle();
    std::string controlPortCallSimEngine(const std::string& command);

    Parameters m_params;
    std::unordered_map<std::string, vadedi::VESKParameterValue_t> m_runTimeValues;
    // Point into the factory's published tables, which live as long as the factory this
    // subsystem holds, or into m_generatedParamInfos: a copy would cost some 3 kB each.
    std::unordered_map<std::string, const vadedi::VESKParameterInfo_t*> m_paramInfos;
    // The records of the parameters made from wildcard entries.
    std::deque<vadedi::VESKParameterInfo_t> m_generatedParamInfos;
    std::set<std::string> m_secretParams;
    SimulationEngine* m_engine;
    fab::ComponentFactory* m_factory;
    fab::ComponentBase* m_top = nullptr;
    fab::FABControlProtocol m_control;
    VeskMap m_veskMap;
    std::vector<std::pair<std::string, std::string>> m_pendingApplications;
    std::vector<PendingData> m_pendingData;
    bool m_resetDone = false;
    bool m_terminated = false;
    Parameters m_deferredParams;
    std::unordered_map<std::string, const fab::TargetInfo*> m_wildcardParams;
    bool m_targetNamesUpdated = false;
};

}  // namespace zav
