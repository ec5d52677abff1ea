#pragma once

// The process's debug-server global instance (instance id 0), as far as the simulation
// engine uses it until the server core is built: the hook through which messages for
// proxied instances reach the engine, and the log-message event to the server's clients.
// Without a server there are no event streams, so a log message reaches nobody.

#include <cstdint>
#include <string>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/QuentaConnectionInterface.h"

namespace quenta {
namespace r0main {

class QuentaGlobalInstance : public QuentaInterface
{
public:
    QuentaGlobalInstance() : proxy_(&directDelivery_) {}
    QuentaGlobalInstance(const QuentaGlobalInstance&) = delete;
    QuentaGlobalInstance& operator=(const QuentaGlobalInstance&) = delete;

    // Null restores the default, which delivers on the calling thread.
    void setQuentaProxyInterface(QuentaProxyInterface* proxy) { proxy_ = proxy ? proxy : &directDelivery_; }
    QuentaProxyInterface* getQuentaProxyInterface() const { return proxy_; }
    void emitLogMessage(const std::string& /*text*/, const std::string& /*severity*/) {}
    // Without a registry no instance is reachable: a message is dropped.
    void quentaHandleMessage(const uint64_t*) override {}

private:
    class DirectDelivery : public QuentaProxyInterface
    {
    public:
        void quentaHandleMessageInProxy(QuentaInterface* target, uint64_t, const uint64_t* message) override
        {
            target->quentaHandleMessage(message);
        }
        QuentaErrorCode processAsyncMessagesInProxy(bool) override { return E_ok; }
    };

    DirectDelivery directDelivery_;
    QuentaProxyInterface* proxy_;
};

}  // namespace r0main
}  // namespace quenta
