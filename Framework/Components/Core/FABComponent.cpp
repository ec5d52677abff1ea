#include "Framework/Components/Core/FABComponent.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/PlPrintfHelper.h"
#include "Framework/Base/Text/PlStringManip.h"
#include "Framework/Components/Core/NullPort.h"

namespace fab {

namespace {

// Short: every component has five streams and most never write; a longer text goes to
// the stream's second store, which it keeps for the next one.
constexpr size_t StreamBufferSize = 32;
constexpr int FatalLevel = -2;
constexpr int LowestLevel = -2;
// Port arrays are folded for indexes below this.
constexpr uint64_t FoldedIndexLimit = 4096;

}  // namespace

std::string constructPortElementString(const std::string& name, unsigned index)
{
    char element[16];
    std::snprintf(element, sizeof element, "[%u]", index);
    return name + element;
}

namespace component_detail {

std::string localNameOf(const std::string& givenName)
{
    const size_t colon = givenName.rfind(':');
    return colon == std::string::npos ? givenName : givenName.substr(colon + 1);
}

std::string pathOf(const std::string& givenName)
{
    std::string path = givenName;
    const size_t colon = path.rfind(':');
    if (colon != std::string::npos)
        path[colon] = '.';
    return path;
}

std::string classNameOf(const std::type_info& type)
{
    const char* name = type.name();
    return name[0] == '*' ? name + 1 : name;
}

const char* messagePrefix(int level)
{
    static const char* const prefixes[] = {"FATAL ERROR: ", "ERROR: ", "WARNING: ", "INFO: ", "DEBUG: "};
    const int index = level - LowestLevel;
    return index >= 0 && index < 5 ? prefixes[index] : "";
}

void printMessageLocally(const std::string& text, int level)
{
    writeMessage(STDOUT_FILENO, messagePrefix(level) + text + "\n");
}

bool publishPort(PortMap& ports, Node& owner, const std::string& name, Port& port)
{
    if (ports.count(name))
        MessageStream(STDOUT_FILENO) << "publishPeerPort(" << name << ", " << port.getHierarchicalName() << " @"
                                     << static_cast<const void*>(&port)
                                     << ") : a port with that name already exists!\n";
    ports.emplace(name, &port);
    port.setName(name);
    port.setParent(&owner);
    return true;
}

bool unpublishPort(PortMap& ports, Port& port)
{
    for (auto entry = ports.begin(); entry != ports.end(); ++entry)
        if (entry->second == &port) {
            ports.erase(entry);
            return true;
        }
    return false;
}

Port* unpublishPort(PortMap& ports, const std::string& name)
{
    auto entry = ports.find(name);
    if (entry == ports.end())
        return nullptr;
    Port* port = entry->second;
    ports.erase(entry);
    return port;
}

void unpublishPortArray(PortMap& ports, const std::string& name, unsigned count)
{
    for (unsigned index = 0; index < count; ++index)
        ports.erase(constructPortElementString(name, index));
}

Port& reportMissingPort(const ComponentBase& component, const std::string& name, const PortMap& ports)
{
    MessageStream out(STDOUT_FILENO);
    out << "findPort() failed for '" << name << "' in " << component.getHierarchicalName() << " ("
        << component.getClassName() << ")\nPublished ports are:\n";
    for (const auto& entry : ports)
        out << "\t" << entry.first << "\t" << entry.second->getClassName() << "\n";
    return nullPort();
}

std::string veskKey(const std::string& ownerName, const std::string& name)
{
    return name.empty() ? ownerName : ownerName + "." + name;
}

void copyVESKEntries(const VESKMap& own, VESKMap& into, const std::string& prefix)
{
    for (const auto& entry : own)
        into.emplace(prefix + entry.first, entry.second);
}

void removeChild(std::vector<ComponentBase*>& children, ComponentBase* child)
{
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

void destroyChildren(std::vector<ComponentBase*>& children)
{
    for (ComponentBase* child : children)
        delete child;
    children.clear();
}

}  // namespace component_detail

using namespace component_detail;

Component::stream_t::stream_t(Component* owner, int level) : plostream(StreamBufferSize), owner(owner), level(level)
{
}

Component::stream_t& Component::lazy_stream_t::stream()
{
    if (!made)
        made = std::make_unique<stream_t>(owner, level);
    return *made;
}

void Component::stream_t::really_sync(const char* text)
{
    if (!text || !*text)
        return;
    last = text;
    owner->message(last, level);
}

Component::internal_t::slave_port_t::slave_port_t()
{
    addConnector(PortMapBehaviour, &getPortMap);
}

Component::internal_t::internal_t(Component* owner) : owner(owner)
{
    slavePort.getPortMap.setLocalOnly(true);
    slavePort.getPortMap.addBinding(fastdelegate::MakeDelegate(this, &internal_t::dbgGetPortMap).GetMemento());
}

const PortMap* Component::internal_t::dbgGetPortMap()
{
    return is_env_present("KV_ENABLE_PORT_DISCOVERY") ? &owner->portMap : nullptr;
}

Component::Component(const std::string& name, SimulationContext* context)
    : NodeImplWithBase<ComponentBase>(localNameOf(name)),
      hierarchicalPath(pathOf(name)),
      simulationContext(context),
      fatalStream(this, -2),
      errorStream(this, -1),
      warningStream(this, 0),
      infoStream(this, 1),
      debugStream(this, 2)
{
    // Each component passes the collection on to its children itself.
    controlPort.populateVESKMap.setLocalOnly(true);
    publishSlavePort("$control", controlPort);
    internal.reset(new internal_t(this));
    publishSlavePort("$extra_control_port", internal->slavePort);
}

Component::~Component()
{
    destroyChildren(children);
    for (lazy_stream_t* stream : {&fatalStream, &errorStream, &warningStream, &infoStream, &debugStream})
        stream->close();
    internal.reset();
    veskMap.clear();
    portMap.clear();
}

std::string Component::getClassName() const
{
    return classNameOf(typeid(*this));
}

Port& Component::findPort(const std::string& name)
{
    if (Port* port = findPortOrNullptr(name))
        return *port;
    return reportMissingPort(*this, name, portMap);
}

Port& Component::findPort(const std::string& name, int index)
{
    return findPort(constructPortElementString(name, static_cast<unsigned>(index)));
}

Port* Component::findPortOrNullptr(const std::string& name)
{
    auto entry = portMap.find(name);
    return entry == portMap.end() ? nullptr : entry->second;
}

Port* Component::findPortOrNullptr(const std::string& name, int index)
{
    return findPortOrNullptr(constructPortElementString(name, static_cast<unsigned>(index)));
}

void Component::populateVESKMap(VESKMap& map, const std::string& prefix)
{
    copyVESKEntries(veskMap, map, prefix);
    childControls.collect(map, getName().empty() ? prefix : prefix + getName() + ".");
}

void Component::add(ComponentBase* child)
{
    children.push_back(child);
    child->setParent(this);
    childControls.join(controlPort, child->findPort("$control"));
}

void Component::remove(ComponentBase* child)
{
    removeChild(children, child);
    childControls.leave(controlPort, child->findPort("$control"));
}

bool Component::publishPeerPort(const std::string& name, Port& port)
{
    return publishPort(portMap, *this, name, port);
}

bool Component::publishPeerPortIndex(const std::string& name, Port& port, unsigned index)
{
    return publishPeerPort(constructPortElementString(name, index), port);
}

bool Component::unpublishPort(Port& port)
{
    return component_detail::unpublishPort(portMap, port);
}

Port* Component::unpublishPort(const std::string& name)
{
    return component_detail::unpublishPort(portMap, name);
}

void Component::unpublishPortArray(const std::string& name, unsigned count)
{
    component_detail::unpublishPortArray(portMap, name, count);
}

void Component::addVESK(const std::string& name, vadedi::CAInterface* iface)
{
    veskMap.emplace(veskKey(getName(), name), iface);
}

vadedi::CAInterface* Component::removeVESK(const std::string& name)
{
    auto entry = veskMap.find(veskKey(getName(), name));
    if (entry == veskMap.end())
        return nullptr;
    vadedi::CAInterface* iface = entry->second;
    veskMap.erase(entry);
    return iface;
}

void Component::message(const std::string& text, int level)
{
    if (!controlPort.message.empty()) {
        controlPort.message(text, level);
        return;
    }
    printMessageLocally(text, level);
    if (level == FatalLevel)
        std::abort();
}

void Component::message(int level, const char* format, ...)
{
    pl::PlPrintfHelper text;
    va_list arguments;
    va_start(arguments, format);
    text.vprintf(format, arguments);
    va_end(arguments);
    message(std::string(text.c_str()), level);
}

namespace {

// A temporary port that reaches a component's port-enumeration connector.
class master_port_t : public Port
{
public:
    master_port_t() { addConnector(Component::PortMapBehaviour, &getPortMap); }
    SlaveConnector<const PortMap*()> getPortMap;
};

// Element index of a port-array name ("irq[3]" gives 3), or false when the name is
// none: a '[' that is neither first nor last, a decimal number below the fold limit
// (none reads as 0, so "x[]" is element 0), then ']'.
bool arrayElementIndex(const std::string& name, size_t& bracket, uint64_t& index)
{
    bracket = name.find('[');
    if (bracket == std::string::npos || bracket == 0 || bracket + 1 >= name.size())
        return false;
    const char* digits = name.c_str() + bracket + 1;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(digits, &end, 10);
    if (*end != ']' || errno == ERANGE || value >= FoldedIndexLimit)
        return false;
    index = value;
    return true;
}

class PortListing
{
public:
    explicit PortListing(std::ostream& out) : out(out) {}

    void add(const std::string& name, const std::string& protocolID)
    {
        size_t bracket = 0;
        uint64_t index = 0;
        const bool element = arrayElementIndex(name, bracket, index);
        if (element && groupOpen && name.compare(0, groupPrefix.size(), groupPrefix) != 0)
            closeGroup();
        if (element) {
            if (!groupOpen) {
                groupOpen = true;
                groupPrefix = name.substr(0, bracket + 1);
                groupProtocol = protocolID;
                indexes.assign(FoldedIndexLimit, false);
                highest = 0;
            }
            if (protocolID == groupProtocol) {
                indexes[index] = true;
                highest = std::max(highest, index);
                return;
            }
        }
        closeGroup();
        line(name, protocolID);
    }

    void closeGroup()
    {
        if (!groupOpen)
            return;
        groupOpen = false;
        std::ostringstream ranges;
        pl::report_set_bits_as_ranges_t writer(ranges, static_cast<int32_t>(highest + 1));
        for (uint64_t bit = highest + 1; bit-- > 0;)
            writer.accumulate_bit(indexes[bit]);
        line(groupPrefix + ranges.str() + "]", groupProtocol);
    }

private:
    void line(const std::string& name, const std::string& protocolID)
    {
        out << "    " << std::setw(40) << name << " : " << protocolID << "\n";
    }

    std::ostream& out;
    bool groupOpen = false;
    std::string groupPrefix;
    std::string groupProtocol;
    std::vector<bool> indexes;
    uint64_t highest = 0;
};

}  // namespace

void dbgPrintPortsOn(ComponentBase* component, std::ostream& out)
{
    Port& extra = component->findPort("$extra_control_port");
    master_port_t probe;
    probe.connectTo(extra, EdgeLabelPtr());
    out << "Ports:-\n";
    if (probe.getPortMap.empty()) {
        out << "    <unable to fetch ports>\n";
        return;
    }
    const PortMap* ports = probe.getPortMap();
    if (!ports) {
        out << "    <no enumerable ports>\n";
        return;
    }
    PortListing listing(out);
    for (const auto& entry : *ports)
        listing.add(entry.first, entry.second->getProtocolID());
    listing.closeGroup();
}

}  // namespace fab
