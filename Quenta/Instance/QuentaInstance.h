#pragma once

// The debug-server instance of a component, as far as the component framework uses it
// until the server's instances are built: its name, its builder and the adapter through
// which it calls other instances.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Quenta/Instance/QuentaInstanceBuilder.h"
#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/QuentaCppAdapter.h"
#include "Quenta/Core/QuentaValue.h"

namespace quenta {
namespace r0main {

class QuentaInstance
{
public:
    // With this flag a refused registration throws instead of leaving the instance
    // unregistered.
    static constexpr uint64_t ThrowOnRegistrationFailure = 2;

    explicit QuentaInstance(const std::string& name = std::string()) : name_(name) {}
    // Registers under `name` through `connection` when there is one and the name is not
    // empty; without a connection the instance stays unregistered.
    QuentaInstance(QuentaConnectionInterface* connection, const std::string& name, uint64_t flags) : name_(name)
    {
        if (!connection || name.empty())
            return;
        const QuentaErrorCode refused = connection->registerInstance(this, name);
        registered_ = refused == E_ok;
        if (!registered_ && (flags & ThrowOnRegistrationFailure))
            throw QuentaErrorExceptionString(refused, "Failed to register instance '" + name + "'.", "");
    }

    const std::string& getName() const { return name_; }
    QuentaInstanceBuilder* getBuilder()
    {
        if (!builder_)
            builder_.reset(new QuentaInstanceBuilder(name_));
        return builder_.get();
    }
    QuentaCppAdapter& getAdapter() { return adapter_ ? *adapter_ : defaultAdapter_; }
    // The adapter is not owned.
    void setAdapter(QuentaCppAdapter* adapter) { adapter_ = adapter; }
    bool isRegistered() const { return registered_; }

    // Static properties by name, each an unsigned number or a text.
    std::map<std::string, QuentaValue>& properties() { return properties_; }

private:
    std::string name_;
    bool registered_ = false;
    std::map<std::string, QuentaValue> properties_;
    std::unique_ptr<QuentaInstanceBuilder> builder_;
    QuentaCppAdapter defaultAdapter_;
    QuentaCppAdapter* adapter_ = nullptr;
};

}  // namespace r0main
}  // namespace quenta
