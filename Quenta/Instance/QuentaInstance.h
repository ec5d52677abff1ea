#pragma once

// The debug-server instance of a component, as far as the component framework uses it
// until the server's instances are built: its name, its builder and the adapter through
// which it calls other instances.

#include <memory>
#include <string>

#include "Quenta/Instance/QuentaInstanceBuilder.h"
#include "Quenta/QuentaCppAdapter.h"

namespace quenta {
namespace r0main {

class QuentaInstance
{
public:
    explicit QuentaInstance(const std::string& name = std::string()) : name_(name) {}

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

private:
    std::string name_;
    std::unique_ptr<QuentaInstanceBuilder> builder_;
    QuentaCppAdapter defaultAdapter_;
    QuentaCppAdapter* adapter_ = nullptr;
};

}  // namespace r0main
}  // namespace quenta
