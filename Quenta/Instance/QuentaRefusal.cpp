#include "Quenta/Instance/QuentaRefusal.h"

#include "Quenta/Core/QuentaRequest.h"

namespace quenta {
namespace r0main {

void answerRefusedRequest(const uint64_t* message, QuentaInterface* router)
{
    if (!message || !router || (message[0] & u64json::c_msb8mask) != u64json::c_request)
        return;
    try {
        QuentaReceivedRequest request(message);
        router->quentaHandleMessage(request.generateErrorResponse(
            E_not_connected, "The request was refused: the simulation has ended.", ""));
    } catch (const QuentaErrorException&) {
        // A request that cannot be read names no caller to answer.
    }
}

}  // namespace r0main
}  // namespace quenta
