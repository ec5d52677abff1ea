#pragma once

// The checkpoint object ("CheckpointInterface0") of a core, registered on its debug
// target: one JSON stream "root" with the core's whole state (Core::serializeState). The
// stream's header names the core's model, so a record of another model is refused before
// anything is read; a record that does not fit the core is refused as a whole.

#include <memory>

namespace cp {
class BaseCheckpoint;
}

namespace vantorct {

class Core;
class CoreDebugTarget;

// The object, registered on `target`; it serves until it is destroyed, which withdraws it.
std::unique_ptr<cp::BaseCheckpoint> registerCoreCheckpoint(CoreDebugTarget& target, Core& core);

}  // namespace vantorct
