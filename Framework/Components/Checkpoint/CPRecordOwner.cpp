/*
 * Picks the prefixed instance name only when it alone is stored; with both or neither, the plain
 * name stands.
 */
#include "Framework/Components/Checkpoint/CPRecordOwner.h"

#include "Quenta/Core/QuentaRecords.h"

namespace zav {

std::string stored_record_owner(const std::set<std::string>& stored, const std::string& component)
{
    const std::string instance = quenta::r0main::QUENTA_COMPONENT_INSTANCE_PREFIX + component;
    return stored.count(component) == 0 && stored.count(instance) != 0 ? instance : component;
}

}  // namespace zav
