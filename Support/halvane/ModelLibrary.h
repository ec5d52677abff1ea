#pragma once
// Opening a model library and obtaining its debug broker, as a debugger does: the
// library's one entry, CreateVESKBroker, is all a host uses of it.

#include <string>
#include <vector>

#include "Framework/Debug/VESKSimulation.h"

namespace halvane {

// The library's broker (null when CreateVESKBroker gives none), or null with the reason
// in `error` when the library cannot be opened or has no entry. The library stays loaded
// until the process ends.
vadedi::VESKBroker* openModelBroker(const std::string& library, std::string& error);
// The broker of the library loaded at `handle`, as openModelBroker gives it.
vadedi::VESKBroker* brokerOfModel(void* handle, std::string& error);

// The platform made by the broker's one simulation factory with its defaults; null where
// the broker offers no factory or the instantiation fails.
vadedi::VESKSimulation* instantiatePlatform(vadedi::VESKBroker* broker);

// Where the launcher looks for the model library, in order: lib/ beside its own bin/
// folder, its own folder, then the dynamic loader's own search by the library's name.
std::vector<std::string> modelLibraryCandidates();

}  // namespace halvane
