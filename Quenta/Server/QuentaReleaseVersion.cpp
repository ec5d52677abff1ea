#include "Quenta/Server/QuentaReleaseVersion.h"

#ifndef QUENTA_RELEASE_VERSION
#error "the build names the release version"
#endif

namespace quenta {
namespace r0main {

std::string quentaReleaseVersion()
{
    return QUENTA_RELEASE_VERSION;
}

}  // namespace r0main
}  // namespace quenta
