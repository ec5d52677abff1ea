#include "Framework/Components/Core/GlobalData.h"

#include "Framework/Base/Process/ProcessSingleton.h"

static_assert(sizeof(fab::GlobalData) == 56, "GlobalData is shared by separately built libraries");

namespace zav {

namespace {

struct GlobalDataHandle : ProcessSingleton::Pointer<fab::GlobalData>
{
    GlobalDataHandle() { reference("GlobalData", sizeof(fab::GlobalData)); }
};

}  // namespace

fab::GlobalData* getGlobalData()
{
    static GlobalDataHandle handle;
    return handle.get();
}

}  // namespace zav
