#pragma once

// What a processor model and the CPI-per-class plug-in exchange: the object it obtains
// through "CPIPluginInterface", and one handler per core that answers the cycles per
// instruction of each opcode. Only the standard library is needed, so the processor-model
// library builds against this header as it is. Virtual operations are in binary slot
// order: never reorder them.

#include <cstdint>

#include "Plugins/CodeType.h"

namespace fab {

class CpiPluginHandlerInterface
{
public:
    virtual ~CpiPluginHandlerInterface() {}
    // 0.0 after a message for a code type without an instruction set.
    virtual double ComputeCpi(uint32_t opcode, CodeType codeType) const = 0;
};

class CPIPluginInterface
{
public:
    static constexpr const char* IFNAME() { return "CPIPluginInterface"; }

    virtual ~CPIPluginInterface() {}
    // Reads a further CPI file into the same profiles; true when it was read and built.
    virtual bool LoadCPIFile(const char* path) = 0;
    // A handler on the profile of the core `instance` of the CPU type `cpuType`; the caller
    // hands it back through ReleaseHandlerInterface. Null for a null name.
    virtual CpiPluginHandlerInterface* CreateHandlerInterface(const char* instance, const char* cpuType) const = 0;
    // Null is ignored.
    virtual void ReleaseHandlerInterface(CpiPluginHandlerInterface* handler) = 0;
};

}  // namespace fab
