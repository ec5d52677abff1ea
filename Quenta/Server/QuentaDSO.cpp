#include "Quenta/Server/QuentaDSO.h"

#include "Framework/Base/Host/DynLib.h"
#include "Quenta/Core/QuentaErrorException.h"

namespace quenta {
namespace r0main {

QuentaDSO::QuentaDSO(const std::string& path) : handle_(fab::DynOpen(path)) {}

QuentaDSO::~QuentaDSO()
{
    if (handle_)
        fab::DynClose(handle_);
}

void* QuentaDSO::lookupSymbol(const std::string& name) const
{
    if (!handle_)
        return nullptr;
    // A symbol may be null without an error: only the loader's error text tells.
    fab::DynError();
    void* symbol = fab::DynSym(handle_, name);
    const std::string error = fab::DynError();
    if (!error.empty())
        throw QuentaInternalError("Failed to find symbol \"" + name + "\": " + error);
    return symbol;
}

}  // namespace r0main
}  // namespace quenta
