/*
 * Collects the neighbours that a discovery walk reports, filing each under the port on top of
 * port_stack, and can empty or print that list.
 */
#include "Framework/Bus/Coherency/DVMMapperNodes.h"

#include <iomanip>

namespace pv {

void DVMNodeCollection::registerDVMNode(DVMNode* node, DVM::id_t id)
{
    if (port_stack.empty() || !node)
        return;
    const uint32_t port = port_stack.back();
    for (const DVMNodeRecord& record : records) {
        // The port is part of the key: a node found through ports 0 and 2 gets two records, while
        // a repeat through port 0 adds none.
        if (record.port == port && record.id == id && sameDVMNode(record.node, node))
            return;
    }
    records.push_back(DVMNodeRecord{owner, node, id, port, upstream});
}

void DVMNodeCollection::restart()
{
    records.clear();
    initialised = true;
}

void DVMNodeCollection::print(std::ostream& out, const std::string& indent) const
{
    if (!initialised)
        out << indent << "uninitialised\n";
    for (const DVMNodeRecord& record : records) {
        out << indent << "port:" << std::dec << std::setw(3) << record.port << " " << record.id
            << " arc:" << std::setw(12) << static_cast<const void*>(record.node->comparableNode())
            << " name:" << record.node->getInstanceName() << "\n";
    }
}

}  // namespace pv
