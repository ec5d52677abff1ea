#pragma once

// Components: nodes of the component tree that own child components, publish ports by
// name and collect the debug interfaces of their subtree.
//
// Every component's "$control" port is connected to an internal control port, and the
// internal port to the "$control" port of each child added; the internal port is made
// with the first child, as most components have none. A slave behaviour of the
// control protocol called on "$control" therefore reaches the component's own binding
// and then each child's subtree in the order the children were added; a master
// behaviour such as `message` travels up to whatever is connected to the top's
// "$control".

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "Framework/Base/Text/PlStreamBuf.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABNode.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

namespace vadedi {
class CAInterface;
}

namespace fab {

class SimulationContext;

using PortMap = std::map<std::string, Port*>;
using VESKMap = std::map<std::string, vadedi::CAInterface*>;

class ComponentBase : public MTDomainBase, public Node
{
public:
    virtual Port& findPort(const std::string& name) = 0;
    virtual Port& findPort(const std::string& name, int index) = 0;
    virtual Port* findPortOrNullptr(const std::string& name) = 0;
    virtual Port* findPortOrNullptr(const std::string& name, int index) = 0;

    // The process's one null port, which findPort returns for a missing port.
    static Port& NoPort;
};

// name + "[" + index + "]": the name of every port-array element.
std::string constructPortElementString(const std::string& name, unsigned index);

// Writes the ports of `component` to `out`, port arrays folded into index ranges. Needs
// KV_ENABLE_PORT_DISCOVERY in the environment; meant for use from a debugger.
void dbgPrintPortsOn(ComponentBase* component, std::ostream& out);

// What the component classes share, kept in one place.
namespace component_detail {

// The text after the last ':' of a name given to a component's constructor.
std::string localNameOf(const std::string& givenName);
// The given name with its last ':' turned into '.'.
std::string pathOf(const std::string& givenName);
// The run-time type name without a leading '*', not demangled.
std::string classNameOf(const std::type_info& type);
// The prefix a message of `level` is printed with where nobody listens; empty for a
// level outside -2 to 2.
const char* messagePrefix(int level);
// Prefix, text and a newline on the standard output, flushed.
void printMessageLocally(const std::string& text, int level);

// Enters `port` under `name` (the first port published under a name keeps the entry,
// a second one is reported) and makes `owner` its parent under that name.
bool publishPort(PortMap& ports, Node& owner, const std::string& name, Port& port);
bool unpublishPort(PortMap& ports, Port& port);
Port* unpublishPort(PortMap& ports, const std::string& name);
void unpublishPortArray(PortMap& ports, const std::string& name, unsigned count);
// Prints the failed lookup with the published ports and returns the null port.
Port& reportMissingPort(const ComponentBase& component, const std::string& name, const PortMap& ports);

// The key of a debug interface: the owner's name, then "." and `name` unless empty.
std::string veskKey(const std::string& ownerName, const std::string& name);
// Adds prefix + key for every entry of `own` that `into` does not hold yet.
void copyVESKEntries(const VESKMap& own, VESKMap& into, const std::string& prefix);

void removeChild(std::vector<ComponentBase*>& children, ComponentBase* child);
// Deletes the children in the order they were added.
void destroyChildren(std::vector<ComponentBase*>& children);

}  // namespace component_detail

// The component base of the hand-written device models and of the framework's own
// clock, timer and scheduler components.
class Component : public NodeImplWithBase<ComponentBase>
{
public:
    // A message stream: every flush sends the text written since the last one as one
    // message of the stream's level.
    class stream_t : public plostream
    {
    public:
        stream_t(Component* owner, int level);
        const std::string& lastText() const { return last; }

    protected:
        void really_sync(const char* text) override;

    private:
        Component* owner;
        int level;
        std::string last;
    };

    // A message stream made on first use: a platform has hundreds of components, five
    // streams each, and most never write a message. It stands wherever the stream does.
    class lazy_stream_t
    {
    public:
        lazy_stream_t(Component* owner, int level) : owner(owner), level(level) {}

        stream_t& stream();
        operator std::ostream&() { return stream(); }
        template <class T>
        std::ostream& operator<<(const T& value)
        {
            return stream() << value;
        }
        std::ostream& operator<<(std::ostream& (*manipulator)(std::ostream&)) { return stream() << manipulator; }
        std::ostream& flush() { return stream().flush(); }
        // Destroys the stream, when made, handing over what it still holds.
        void close() { made.reset(); }

    private:
        Component* owner;
        int level;
        std::unique_ptr<stream_t> made;
    };

    // The port through which tools enumerate the component's ports.
    class internal_t
    {
    public:
        class slave_port_t : public Port
        {
        public:
            slave_port_t();
            SlaveConnector<const PortMap*()> getPortMap;
        };

        explicit internal_t(Component* owner);
        // The owner's port map while KV_ENABLE_PORT_DISCOVERY is present, else null.
        const PortMap* dbgGetPortMap();

        slave_port_t slavePort;

    private:
        Component* owner;
    };

    // The behaviour name of the port-enumeration connector.
    static constexpr const char* PortMapBehaviour = "getPortMap";

    // A child's name is its parent's subcompHierName(child name).
    Component(const std::string& name, SimulationContext* context);
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    std::string getClassName() const override;
    std::string getHierarchicalName() const override { return hierarchicalPath; }
    Port& findPort(const std::string& name) override;
    Port& findPort(const std::string& name, int index) override;
    Port* findPortOrNullptr(const std::string& name) override;
    Port* findPortOrNullptr(const std::string& name, int index) override;
    // Adds every own debug interface under prefix + key, then lets the children add
    // theirs under prefix + name + ".".
    virtual void populateVESKMap(VESKMap& map, const std::string& prefix);

    std::string subcompHierName(const std::string& child) const { return hierarchicalPath + ":" + child; }
    // The component owns the children it adds.
    void add(ComponentBase* child);
    // Neither deletes the child nor clears its parent.
    void remove(ComponentBase* child);

    bool publishPeerPort(const std::string& name, Port& port);
    bool publishMasterPort(const std::string& name, Port& port) { return publishPeerPort(name, port); }
    bool publishSlavePort(const std::string& name, Port& port) { return publishPeerPort(name, port); }
    bool publishPeerPortIndex(const std::string& name, Port& port, unsigned index);
    bool publishMasterPortIndex(const std::string& name, Port& port, unsigned index)
    {
        return publishPeerPortIndex(name, port, index);
    }
    bool publishSlavePortIndex(const std::string& name, Port& port, unsigned index)
    {
        return publishPeerPortIndex(name, port, index);
    }
    bool unpublishPort(Port& port);
    Port* unpublishPort(const std::string& name);
    void unpublishPortArray(const std::string& name, unsigned count);

    void addVESK(const std::string& name, vadedi::CAInterface* iface);
    vadedi::CAInterface* removeVESK(const std::string& name);

    // Sent up through "$control"; printed here, and for level -2 the process aborted,
    // when nobody listens.
    void message(const std::string& text, int level);
    void message(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    std::string hierarchicalPath;

protected:
    SimulationContext* simulationContext;
    // The published "$control" port, on which subclasses bind their control handlers.
    FABControlProtocol& getControlPort() { return controlPort; }

private:
    std::vector<ComponentBase*> children;
    FABControlProtocol controlPort;
    ChildControls childControls;

public:
    lazy_stream_t fatalStream;    // level -2
    lazy_stream_t errorStream;    // level -1
    lazy_stream_t warningStream;  // level 0
    lazy_stream_t infoStream;     // level 1
    lazy_stream_t debugStream;    // level 2

private:
    PortMap portMap;
    VESKMap veskMap;
    std::unique_ptr<internal_t> internal;
};

}  // namespace fab
