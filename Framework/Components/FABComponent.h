#pragma once

// The abstract component: a node of the component tree, allocated through the
// component allocation base, that publishes ports.

#include <string>

#include "Framework/Components/FABNode.h"

namespace fab {

class Port;

class ComponentBase : public MTDomainBase, public Node
{
public:
    virtual Port& findPort(const std::string& name) = 0;
    virtual Port& findPort(const std::string& name, int index) = 0;
    virtual Port* findPortOrNullptr(const std::string& name) = 0;
    virtual Port* findPortOrNullptr(const std::string& name, int index) = 0;
};

}  // namespace fab
