#pragma once

// The answer to a request that will never be served, so that its caller does not wait
// for ever.

#include <cstdint>

#include "Quenta/QuentaConnectionInterface.h"

namespace quenta {
namespace r0main {

// Hands an E_not_connected error response for `message` to `router`, which takes it to the
// caller; notifications, responses and messages that are no request get none.
void answerRefusedRequest(const uint64_t* message, QuentaInterface* router);

}  // namespace r0main
}  // namespace quenta
