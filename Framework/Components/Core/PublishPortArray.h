#pragma once

// Publishing a port array on a component: each element under the array's name and its
// index, in index order. Both component classes publish master, slave and peer ports
// alike, so one form serves every kind.

#include <cstddef>
#include <string>

namespace fab {

template <class Owner, class PortType, std::size_t Count>
void publishPortArray(Owner& owner, const std::string& name, PortType (&ports)[Count])
{
    for (unsigned index = 0; index < Count; ++index)
        owner.publishPeerPortIndex(name, ports[index], index);
}

}  // namespace fab
