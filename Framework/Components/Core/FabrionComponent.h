#pragma once

// The base of every generated platform component: its names, its parameters and static
// properties, the control port published as "$control" with a second one joined to the
// children's, the debug port to its debug target, component messages held back until
// init, typed parameter reading, the multithreading-domain configuration read from two
// properties, and the debug information of its debug target and debug-server instance.
// Everything here runs on the simulation thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Core/FABComponentWithPorts.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/MTComponentWrapper.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Debug/VESKBase.h"
#include "Framework/Debug/VESKProtocol.h"
#include "Framework/Debug/VESKRecords.h"

namespace pl {
class PlPrintfHelper;
}

namespace quenta {
namespace r0main {
class QuentaInstance;
}
}  // namespace quenta

namespace fab {

class EventSourceBase;
class SimulationContext;

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}

class FabrionComponent : public ComponentWithPorts, public cp::Serializable
{
public:
    // One entry of a static property table, which ends with a null key. A length of 0
    // takes the value up to its NUL; any other length takes exactly that many bytes.
    struct property_value_pair_t
    {
        const char* key;
        const char* value;
        uint64_t length;
    };

    // `name` is a plain name for the top component, else the parent's
    // subcompHierName(child name). `properties` may be null.
    FabrionComponent(const char* name, SimulationContext* context, const Params& params,
                     const property_value_pair_t* properties);
    // The debug target is freed by the generated terminate step, not here.
    ~FabrionComponent() override;

    std::string getHierarchicalName() const override { return hierarchicalName; }
    void connectControlPorts(ComponentBase* child) override;
    void disconnectControlPorts(ComponentBase* child) override;
    // Lets the children add their debug interfaces under the own name and ".".
    void populateChildControlPort(VESKMap& map, const std::string& prefix) override;
    // Components with state override this; the default reports that there is none.
    void serializeState(const char* name, cp::SerializationInterface* serializer) override;

    // The hierarchical name, ":" and `child`: the name to give a child.
    std::string subcompHierName(const std::string& child) const { return hierarchicalName + ":" + child; }
    // The hierarchical name without its first component.
    std::string getInstancePath() const;

    // The parameter read as an integer (the default when missing or empty), clamped into
    // [min, max] unless max < min.
    static long GetParameterValue(const Params& params, const std::string& name, long defaultValue, long min,
                                  long max);
    static bool GetParameterValue(const Params& params, const std::string& name, bool defaultValue);
    static std::string GetParameterValue(const Params& params, const std::string& name,
                                         const std::string& defaultValue);
    static std::string GetParameterValue(const Params& params, const std::string& name, const char* defaultValue);

    // Held back while buffering or while nobody listens on "$control"; a fatal message
    // (severity -2) that cannot be sent prints the held messages and ends the process.
    void message(const std::string& text, int severity);
    void message(int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Sends the held messages up, and prints them when `print` is set; does nothing while
    // buffering unless `print` is set.
    void drainBufferedMessages__(bool print);
    // Ends buffering for good and sends the held messages up.
    void dontBufferMessages__();

    // Reads the mtdomains and mtdomains_tool_config properties into `config`; problems
    // are reported as one error message and stop the simulation at the next reset.
    void fillOutMTWrapperConfig__(MTWrapperConfig& config);
    // Fills the debug target's tables and creates the debug-server instance with the
    // component's properties.
    void buildDebugInfo__(const VESKBase::RegInfo* regs, unsigned regCount,
                          const VESKBase::RegInfoInstanceSpecific* instanceRegs, unsigned instanceRegCount,
                          const VESKBase::ParamInfo* params, unsigned paramCount);
    void initScheduler();
    // The engine's global interface, or null.
    vadedi::CAInterface* getGlobalInterface();
    void addExtendedTargetFeature(const std::string& feature) { extendedTargetFeatures += feature; }

    // Debug operations offered to generated code.
    void simShutdown();
    void veskRefresh(unsigned reason);
    void addTraceSource(EventSourceBase* source);
    vadedi::VESK* getSVESK();
    void simBreakpointHit(unsigned id);

protected:
    SimulationContext* simulationContext;
    // Created by the generated configure step, freed by its terminate step.
    VESKBase* debugTarget = nullptr;
    VESKMap ownVESKMap;
    Params params;
    std::map<std::string, std::string> properties;
    VESKProtocol debugPort;
    // Application file name to command line.
    std::map<std::string, std::string> applications;
    std::unique_ptr<quenta::r0main::QuentaInstance> quentaInstance;
    // The short name and ".", in front of the sub-instances' debug-interface keys.
    std::string instancePrefix;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    // The descriptions of the component's own parameters, for its debug target.
    std::vector<vadedi::VESKParameterInfo_t> parameterDescriptions;
    std::string hierarchicalName;
    std::string extendedTargetFeatures;
    FABControlProtocol controlPort;
    // Unused by a generated component, which reaches its children through ports of its own.
    ChildControls childControls;
    std::vector<std::pair<std::string, int>> bufferedMessages;
    bool buffering = true;
    // Set when the multithreading-domain configuration failed; never cleared.
    bool priorErrors = false;
    std::unique_ptr<pl::PlPrintfHelper> formatBuffer;

private:
    bool messageBound() { return !controlPort.message.empty(); }
    // Sends every held message up, printing each when `print` is set or nobody listens.
    void forwardHeldMessages(bool print);
    void substituteToolConfig(MTWrapperConfig& config, std::string& errors);
    // Whether every domain name of the mtdomains property takes the parameters.
    bool checkDomainNames(const std::string& domains, std::string& errors);
    void copyPropertiesTo(quenta::r0main::QuentaInstance& instance) const;
};

}  // namespace fab
