#pragma once

// The connection through which debug-server instances register with the process-wide
// global instance, as far as the component framework uses it until the server core is
// built.

#include <string>

#include "Quenta/Core/QuentaErrorCode.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

class QuentaConnectionInterface
{
public:
    virtual ~QuentaConnectionInterface() {}
    // Registers `instance` under `name`; E_ok or the reason it was refused.
    virtual QuentaErrorCode registerInstance(QuentaInstance* instance, const std::string& name) = 0;
};

}  // namespace r0main
}  // namespace quenta
