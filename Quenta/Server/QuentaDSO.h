#pragma once

// One shared library opened for the process's lifetime of its owner, closed with it.

#include <string>

namespace quenta {
namespace r0main {

class QuentaDSO
{
public:
    // Opens `path` with immediate binding; a name without a slash goes through the
    // loader's own search.
    explicit QuentaDSO(const std::string& path);
    QuentaDSO(const QuentaDSO&) = delete;
    QuentaDSO& operator=(const QuentaDSO&) = delete;
    ~QuentaDSO();

    bool isOpen() const { return handle_ != nullptr; }
    // The symbol's address, null when the library is not open or the symbol is null;
    // QuentaInternalError naming the symbol when the loader reports an error.
    void* lookupSymbol(const std::string& name) const;

private:
    void* handle_;
};

}  // namespace r0main
}  // namespace quenta
