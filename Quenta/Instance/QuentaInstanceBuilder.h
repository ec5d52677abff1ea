#pragma once

// What builds the facets of a debug-server instance, as far as the component framework
// uses it until the server's instances are built: the event facet, made on first use.

#include <memory>
#include <string>

#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta {
namespace r0main {

class QuentaInstanceBuilder
{
public:
    explicit QuentaInstanceBuilder(const std::string& instanceName = std::string()) : instanceName_(instanceName) {}

    QuentaInstanceEvent* initQuentaInstanceEvent()
    {
        if (!event_)
            event_.reset(new QuentaInstanceEvent(instanceName_));
        return event_.get();
    }
    QuentaInstanceEvent* getQuentaInstanceEvent() { return initQuentaInstanceEvent(); }

private:
    std::string instanceName_;
    std::unique_ptr<QuentaInstanceEvent> event_;
};

}  // namespace r0main
}  // namespace quenta
