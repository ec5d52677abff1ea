#pragma once

// The checkpoint object ("CheckpointInterface0") of a model of this library, registered on
// its debug target: one JSON stream "root" holding the record that the model's own
// function writes and reads. The stream's header names the model, so a record of another
// model (or of another release) is refused before anything is read; a model refuses a
// record that does not fit it as a whole, before it changes.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cp {
class BaseCheckpoint;
class SerializationInterface;
}  // namespace cp

namespace fab {
class VESKBase;
}

namespace vantorct {

using RecordFunction = std::function<void(cp::SerializationInterface*)>;

// The object, registered on `target` until it is destroyed; null when the target keeps no
// interface registry. `outputs`, when given, drives the model's outputs after a restore.
std::unique_ptr<cp::BaseCheckpoint> registerModelCheckpoint(fab::VESKBase& target, std::string model,
                                                           RecordFunction record,
                                                           std::function<void()> outputs = nullptr);

// An array of flags, in order; a restore must find exactly `expected` of them.
void serializeFlags(cp::SerializationInterface* s, const char* name, std::vector<bool>& flags, size_t expected);

}  // namespace vantorct
