#pragma once

// The distributed-virtual-memory vocabulary that bus ports name: messages, their
// combined result and the visitors of discovery walks. Declared here for the port
// protocols; the DVM message graph completes them.

#include <cstdint>

namespace DVM {

class Message;
class DownstreamVisitor;
class UpstreamVisitor;

// The combined result of delivering a message: 0 ok, 2 error; its empty value is 0.
enum error_response_t : uint32_t;

}  // namespace DVM

namespace pv {

// One DVM neighbour as a bus mapper found it.
struct DVMNodeRecord;

}  // namespace pv
