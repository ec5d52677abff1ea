#pragma once

// The description texts of the functions that instances answer, one table by function
// name shared by every class that registers functions.

#include <string>

namespace quenta {
namespace r0main {

// The text of `name`; QuentaInternalError when the table has none.
const std::string& quentaFunctionDescription(const std::string& name);

// The text of an event callback answered by an instance: `description` and the common
// arguments of every callback.
std::string quentaEventCallbackDescription(const std::string& description);

// The text of "instance_getCppInterface<name>": the publisher's `description` followed
// by what every such function promises.
std::string quentaCppInterfaceDescription(const std::string& description);

}  // namespace r0main
}  // namespace quenta
