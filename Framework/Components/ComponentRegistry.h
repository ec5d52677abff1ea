#pragma once

// Components and process services by name, reached as "fab.ComponentRegistry"
// revision 0 through the simulation's global interface. The engine registers the
// scheduler here under the name "scheduler".

#include "Framework/Debug/CAInterface.h"

namespace fab {

class ComponentRegistry : public vadedi::CAInterface
{
public:
    // Null for an unknown or null name; hidden components are found too.
    virtual vadedi::CAInterface* lookupComponent(const char* name) const = 0;
};

}  // namespace fab
