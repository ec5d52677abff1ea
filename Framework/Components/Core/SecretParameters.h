#pragma once

// Parameters whose values are secrets (keys, for instance). Wherever a value is printed,
// such a parameter shows HiddenValue instead: the log and the listings tell that it
// exists or was set, never what it holds.
//
// A secret is named by the kind of the target that declares it (its target name) and the
// parameter's own name in that target, so it is recognised under every path a parent
// publishes it at ("KRTL_VAL", "vaultrix.KRTL_VAL", "se.vaultrix.KRTL_VAL").

#include <set>
#include <string>

namespace fab {

class ComponentFactory;
struct TargetInfo;

extern const char* const HiddenValue;

// From now on, the parameter `name` of every target of kind `targetKind` is secret.
void declareSecretParameter(const std::string& targetKind, const std::string& name);
// Whether `name`, a parameter of `target` under its own name, is secret.
bool isSecretParameter(const TargetInfo& target, const std::string& name);
// The secret parameters among all targets `factory` publishes, under their names
// relative to the factory's component (the target's path, a dot, the parameter's name).
std::set<std::string> secretParameterNames(ComponentFactory& factory);

}  // namespace fab
