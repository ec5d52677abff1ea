#pragma once

// The memory spaces of an instance as its clients see them. So far only what other
// instances read of them: the id, name and canonical number of each space.

#include <cstdint>
#include <string>

#include "Quenta/Core/QuentaRecords.h"

namespace quenta {
namespace r0main {

struct MemorySpaceInfo
{
    uint64_t spaceId = 0;  // position in its instance's list
    std::string name;
    uint64_t canonicalMsn = QUENTA_UINT64_MAX;  // under the instance's "memory.canonicalMsnScheme"
};

template <>
struct QuentaRecordMembers<MemorySpaceInfo>
{
    static const auto& list()
    {
        using R = MemorySpaceInfo;
        static const auto members =
            std::make_tuple(quentaMandatory("spaceId", &R::spaceId), quentaMandatory("name", &R::name),
                            quentaOptional("canonicalMsn", &R::canonicalMsn, QUENTA_UINT64_MAX));
        return members;
    }
};

}  // namespace r0main
}  // namespace quenta
