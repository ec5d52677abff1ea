#pragma once

// What builds the facets of an instance, each on first use: so far the event facet.

#include <memory>

#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

class QuentaInstanceBuilder
{
public:
    explicit QuentaInstanceBuilder(QuentaInstance* instance) : instance_(instance) {}

    // The facet, attached to the instance.
    QuentaInstanceEvent* initQuentaInstanceEvent()
    {
        if (!event_)
            event_.reset(new QuentaInstanceEvent(instance_));
        return event_.get();
    }
    QuentaInstanceEvent* getQuentaInstanceEvent() { return initQuentaInstanceEvent(); }

private:
    QuentaInstance* instance_;
    std::unique_ptr<QuentaInstanceEvent> event_;
};

}  // namespace r0main
}  // namespace quenta
