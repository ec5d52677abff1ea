#pragma once

// The three interfaces through which every message of the debug server travels: an
// endpoint that takes a message, the router that instances register their endpoints
// with, and the hook that may defer a delivery to the thread that owns the receiver.

#include <cstdint>

#include "Quenta/Core/QuentaErrorCode.h"

namespace quenta {
namespace r0main {

// Whatever receives encoded messages: an instance, a connection, the router itself.
class QuentaInterface
{
public:
    virtual ~QuentaInterface() {}
    // One encoded message: its first word carries the tag 0xE in its top four bits and
    // the message length in 64-bit words in its low 48 bits.
    virtual void quentaHandleMessage(const uint64_t* message) = 0;
};

// Where a router hands every message, so that it can be delivered on the thread that
// owns the receiver.
class QuentaProxyInterface
{
public:
    virtual ~QuentaProxyInterface() {}
    // `instId` is the destination (word 2), `target` the endpoint of its channel.
    virtual void quentaHandleMessageInProxy(QuentaInterface* target, uint64_t instId, const uint64_t* message) = 0;
    // Serves queued messages on the calling thread; E_current_thread_does_not_have_a_message_queue
    // when the thread has none.
    virtual QuentaErrorCode processAsyncMessagesInProxy(bool waitForMessage) = 0;
};

// The router that carries an instance's messages.
class QuentaConnectionInterface
{
public:
    virtual ~QuentaConnectionInterface() {}
    // The channel id under which `endpoint` receives the messages of the instances that
    // register on it.
    virtual uint64_t registerQuentaInterfaceChannel(QuentaInterface* endpoint) = 0;
    virtual void unregisterQuentaInterfaceChannel(uint64_t channelId) = 0;
    virtual QuentaErrorCode processAsyncMessages(bool waitForMessage) = 0;
    // Where messages are sent.
    virtual QuentaInterface* getQuentaInterface() = 0;
    // Null restores direct delivery.
    virtual void setQuentaProxyInterface(QuentaProxyInterface* proxy) = 0;
};

}  // namespace r0main
}  // namespace quenta
