#pragma once

// A component that only groups: it adds nothing to fab::Component, and hand-written
// components that hold children or host services derive from it.

#include "Framework/Components/Core/FABComponent.h"

namespace fab {

class GroupComponent : public Component
{
public:
    using Component::Component;
};

}  // namespace fab
