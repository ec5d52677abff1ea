#pragma once

// Which name a component's checkpoint record is read under. -s writes it under the
// component's hierarchical name; a debugger's save over the debug server under the
// component's instance there ("component." and that name). Every restore reads either.

#include <set>
#include <string>

namespace zav {

// The owner (file prefix) to read the record of `component` (its hierarchical name) from,
// in a folder whose files have the owners `stored`: the component's own name, unless only
// its debug-server instance's is there.
std::string stored_record_owner(const std::set<std::string>& stored, const std::string& component);

}  // namespace zav
