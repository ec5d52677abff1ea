#pragma once

// The members every generated component Component__<Name> carries, written once: the
// construction sequence, parameter access by id, the control-port and debug-port
// behaviours, the lifecycle passed on to the children in child order, the debug tables
// and the map of debug interfaces with the children's parameter proxies. Its factory is
// GeneratedComponentFactory.h.
//
// A component is a table plus its behaviour code (see WideOrGate.h/.cpp, Labeller.h/.cpp):
//
//   class Component__WideOrGate
//       : public GeneratedComponent<Component__WideOrGate, Component__WideOrGate_VESK>
//   {
//   public:
//       Component__WideOrGate(const char* name, fab::SimulationContext* context, const fab::Params& params)
//           : GeneratedComponent(name, context, params)
//       { /* bind the own ports' behaviours; parameters are not read yet */ }
//       // (a component without own ports: using GeneratedComponent::GeneratedComponent;)
//       static const GeneratedDescription& describe();   // the tables, below
//       void init() override;                   // own work, then GeneratedComponentBase::init()
//   protected:
//       void add_abstractports__() override;    // publish the own ports
//       void wire_connectionmap__() override;   // own ports to children's; mapRange for decoders
//   private:
//       uint32_t diagnostics = 0;
//   };
//   HALVANE_GENERATED_FACTORY(WideOrGate)          // WideOrGate_GetFactory and its class
//
//   const GeneratedDescription& Component__WideOrGate::describe()
//   {
//       static const PropertyTable properties = makePropertyTable({"WideOrGate", "Other", "...", "unreleased"});
//       static const GeneratedParameter parameters[] = {   // published order
//           parameter<&Component__WideOrGate::diagnostics>(
//               intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
//       };
//       static const GeneratedChild children[] = {   // child order
//           {"busslave", PVBusSlave_GetFactory, makeFilter<ParameterFilter_busslave_of_PVBusSlave_to_X>,
//            fixedBy<&Component__X::fixBusslave>()},
//       };
//       static const GeneratedRegister registers[] = {registerWord<&Component__X::CTRL>("CTRL", 0x0, 0)};
//       static const GeneratedDescription description{properties.data(), parameters, children, registers,
//                                                     TraceReset};
//       return description;
//   }
//
// Components are built only through their factory, whose instantiate runs the
// constructor and then completeConstruction(): the parameters are read into their
// members (clamped into their ranges), the children created with the values the
// component fixes and the defaults its filters give, the control and debug behaviours
// bound and the children's control ports connected, the register words reset, then
// add_abstractports__ and wire_connectionmap__ run. Children are reached with
// child(index), childAs<Type>(index) or childPort(index, "port").

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Components/Core/FabrionComponent.h"
#include "Framework/Components/Core/ParameterFilterProxy.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Platform/Generated/GeneratedComponentTables.h"
#include "Platform/Generated/Protocols/Builtin__AddressablePortProtocol_63.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"

namespace IoT_Halvane_2400_NMS {

// The levels of fab::Component::message as the generated components pass them.
constexpr int InfoSeverity = 1;
constexpr int WarningSeverity = 0;
constexpr int ErrorSeverity = -1;
constexpr int FatalSeverity = -2;

class GeneratedComponentBase : public fab::FabrionComponent
{
public:
    ~GeneratedComponentBase() override;

    // The second construction stage, run by the factory once the constructor is done.
    void completeConstruction();

    const GeneratedDescription& description() const { return describedBy; }
    // "Component__" and the component name, as the diagnostics name the class.
    std::string className() const;

    // Parameter access by id; results are VESKReturn_t values.
    uint32_t paramNameToParamAccessFuncID(const std::string& name) const;
    int parameter_read_func(unsigned id, int64_t* value);
    int parameter_write_func(unsigned id, const int64_t* value);
    int parameter_read_string_func(unsigned id, std::string& value);
    int parameter_write_string_func(unsigned id, const std::string& value);
    // Sets one parameter of a child through the proxy its parent keeps, which holds the value
    // to the parent's filter; false for a null proxy, an unknown name or a refused value.
    static bool ForwardParameterValueToSubcomponent(VESKParameterProxy* proxy, const char* name, int64_t value,
                                                    const char* text);

    // Control-port behaviours.
    void control_port__configure(const fab::Params& params);
    void control_port__init();
    void control_port__reset(int level);
    void control_port__serializeState(const char* name, cp::SerializationInterface* serializer);
    void control_port__terminate();
    void control_port__populateVESKMap(fab::VESKMap& map, const std::string& prefix);
    std::string control_port__getProperty(const std::string& key);
    std::string control_port__bypass(const std::string&) { return std::string(); }
    std::string control_port__callSimEngine(const std::string&) { return std::string(); }
    void control_port__run() {}
    void control_port__stop() {}
    void control_port__idle() {}
    void control_port__quit() {}
    void control_port__setSimulationEngine(fab::SimulationEngine*) {}
    void control_port__message(const std::string&, int) {}

    // Debug-port behaviours.
    vadedi::VESKReturn_t veskPort__GetProperty(const std::string& key, std::string& value);
    void veskPort__LoadApplicationFile(const std::string& file);
    void veskPort__GetApplicationsAndCommandLineParams(std::map<std::string, std::string>& out);

    // The lifecycle: each passes the call on to the connected children in child order.
    // A component with work of its own overrides them, doing its part first.
    virtual void init();
    virtual void interconnect();
    virtual void reset(int level);
    void reset(int level, int, char**) { reset(level); }
    virtual void loadApplicationFile(const std::string& file);
    virtual void disconnect();
    virtual void step();
    virtual void terminate();

    // Debug map and resources.
    vadedi::VESK* obtainVESK__(const std::string& name, fab::VESKMap& map);
    void insertVESKMap__(const std::string& prefix, const fab::VESKMap& map);
    void freeVESKResources__();
    void buildDebugInfoWithMetaData__();
    int GetExtendedTargetFeatures__(unsigned id, std::string& text, bool sideEffects);
    // Register access for the debug register table; the defaults show the storage word.
    virtual int debug_read(unsigned id, uint64_t* value, bool sideEffects);
    virtual int debug_write(unsigned id, const uint64_t* value, bool sideEffects);
    int write_no_effect(unsigned id, const uint64_t* value, bool sideEffects);
    // Loads every register word with its reset value (or zero, with the option).
    void reset_resources__();

    // Simulation control through the debug target.
    void simHalt();
    void simRun();
    bool simIsRunning();
    void simReset(int level);

    fab::VESKBase* getDebugTarget() const { return debugTarget; }
    VESKParameterProxy* parameterProxy(std::size_t child) const { return proxies[child].get(); }

protected:
    GeneratedComponentBase(const char* name, fab::SimulationContext* context, const fab::Params& params,
                           const GeneratedDescription& description);

    // Publish the component's own ports.
    virtual void add_abstractports__() {}
    // Make the component's own connections, with its children built.
    virtual void wire_connectionmap__() {}
    // The component's debug target, over this component.
    virtual fab::VESKBase* makeDebugTarget(fab::ComponentBase* simulationEngine) = 0;

    fab::ComponentBase* child(std::size_t index) const { return children[index]; }
    template <class Component>
    Component* childAs(std::size_t index) const
    {
        return static_cast<Component*>(children[index]);
    }
    fab::Port& childPort(std::size_t index, const std::string& port) const { return children[index]->findPort(port); }
    fab::Port& childPort(std::size_t index, const std::string& port, int element) const
    {
        return children[index]->findPort(port, element);
    }
    // Opens the window [start, end] of the decoder child `decoder` onto
    // [targetStart, targetEnd] and connects it to `target`.
    void mapRange(std::size_t decoder, uint64_t start, uint64_t end, uint64_t targetStart, uint64_t targetEnd,
                  fab::Port& target);
    // The diagnostics level, or 0 for a component without that parameter.
    int64_t diagnosticsLevel() const;
    // Writes the instance path and `text` and a line break to the standard output.
    void trace(const std::string& text) const;

private:
    void readParameters();
    void createChildren();
    void bindControlBehaviours();
    void bindDebugBehaviours();
    void connect_controlports__();
    // Calls `call(control port, child index)` for each child in child order.
    template <class Call>
    void forEachChildControl(Call call);
    // Calls `behaviour` of each connected child in child order.
    template <class Connector, class... Arguments>
    void forwardToChildren(Connector Builtin__ControlProtocol_63::*behaviour, const Arguments&... arguments);
    void printUndefinedId(const char* function, unsigned id) const;

    const GeneratedDescription& describedBy;
    std::vector<fab::ComponentBase*> children;
    std::vector<std::unique_ptr<Builtin__ControlProtocol_63>> childControls;
    std::vector<const GeneratedParameterFilter*> filters;
    std::vector<std::unique_ptr<VESKParameterProxy>> proxies;
    std::unique_ptr<Builtin__AddressablePortProtocol_63> addressMapControl;
};

// The typed layer: the description and the debug-target class of `Component`.
template <class Component, class DebugTarget>
class GeneratedComponent : public GeneratedComponentBase
{
public:
    // A component without ports of its own may take this constructor over with
    // `using GeneratedComponent::GeneratedComponent;`.
    GeneratedComponent(const char* name, fab::SimulationContext* context, const fab::Params& params)
        : GeneratedComponentBase(name, context, params, Component::describe())
    {
    }

protected:
    fab::VESKBase* makeDebugTarget(fab::ComponentBase* simulationEngine) override
    {
        return new DebugTarget(static_cast<Component*>(this), simulationEngine);
    }
};

}  // namespace IoT_Halvane_2400_NMS
