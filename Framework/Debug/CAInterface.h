#pragma once

// The root interface of every object that crosses a boundary in the system: a caller
// asks it, by dotted interface name and minimum revision, for another interface of the
// same object. Slots: the destructor pair, then ObtainInterface.

#include <cstdint>

namespace vadedi {

class CAInterface
{
public:
    static constexpr const char* IFNAME() { return "vadedi.CAInterface"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual ~CAInterface() {}
    // The interface `ifName` with a revision of at least `minRev`, or null; the revision
    // returned is written to `actualRev` when it is not null.
    virtual CAInterface* ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev) = 0;
};

}  // namespace vadedi
