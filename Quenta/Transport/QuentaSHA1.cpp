#include <dlfcn.h>

#include <atomic>

#include "Quenta/Transport/QuentaWebSockets.h"

namespace quenta {
namespace impl {

namespace {

using SHA1Function = unsigned char* (*)(const unsigned char* data, size_t length, unsigned char* digest);

std::atomic<SHA1Function> sha1Func{nullptr};

// Without the development package only the versioned name is installed. Loaded under no
// lock of ours (the loader runs the library's constructors, which a fork must not wait
// for): threads that load it at once each find the same function.
SHA1Function loadSHA1()
{
    SHA1Function function = sha1Func.load(std::memory_order_acquire);
    if (function)
        return function;
    for (const char* name : {"libssl.so", "libssl.so.3"}) {
        // Stays loaded for the life of the process.
        void* library = dlopen(name, RTLD_LAZY);
        if (!library)
            continue;
        function = reinterpret_cast<SHA1Function>(dlsym(library, "SHA1"));
        if (function)
            break;
    }
    sha1Func.store(function, std::memory_order_release);
    return function;
}

}  // namespace

bool hasSHA1Function()
{
    return loadSHA1() != nullptr;
}

std::string SHA1(const std::string& bytes)
{
    const SHA1Function function = loadSHA1();
    if (!function)
        return "";
    unsigned char digest[20];
    function(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace impl
}  // namespace quenta
