#pragma once

// What the model library and the processor-model library "libvantorctmodel.so" agree
// on: the two C entries the library exports and the factory object it hands out for a
// model. The factory's virtual operations are in binary slot order; never reorder them.

#include <cstdint>
#include <string>

namespace fab {

class ComponentBase;
class Params;
class SimulationContext;
struct TargetInfo;

// The library's own factory of one model.
class CTCoreFactory
{
public:
    // Takes one more hold on the factory; the loader never calls it.
    virtual void reference() = 0;
    // Drops one hold; the last one destroys the factory.
    virtual void release() = 0;
    virtual uint32_t getTargetCount() = 0;
    // Null when `index` is out of range.
    virtual const TargetInfo* getTargetInfo(uint32_t index) = 0;
    // 0 and the new component (owned by the caller) in `*component`, else a status and a
    // text in `*error`.
    virtual uint32_t instantiate(ComponentBase** component, const std::string& name, SimulationContext* context,
                                 const Params& params, std::string* error) = 0;

protected:
    ~CTCoreFactory() = default;
};

}  // namespace fab

// The library's exports, looked up by these names.
extern "C" {
// Fills major, minor and patch of the release the library was built for.
typedef void (*getCTModelVersion_t)(uint32_t* major, uint32_t* minor, uint32_t* patch);
// 0 with a factory in `*factory`, or a non-zero status with a text in `*error`.
typedef uint32_t (*makeCpuFactory_t)(const char* modelName, fab::CTCoreFactory** factory, std::string* error);
}

namespace fab {

constexpr const char* CTModelLibraryName = "libvantorctmodel.so";
constexpr const char* CTModelVersionSymbol = "getCTModelVersion";
constexpr const char* CTModelFactorySymbol = "makeCpuFactory";

// The release this build is, fixed when the system is built.
struct CTModelRelease
{
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
};
constexpr CTModelRelease BuiltRelease{HALVANE_RELEASE_MAJOR, HALVANE_RELEASE_MINOR, HALVANE_RELEASE_PATCH};

}  // namespace fab
