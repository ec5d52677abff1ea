#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Quenta/Transport/QuentaWebSockets.h"

namespace quenta {
namespace impl {

namespace {

using SHA1Function = unsigned char* (*)(const unsigned char* data, size_t length, unsigned char* digest);

std::atomic<SHA1Function> sha1Func{nullptr};
fab::ForkSafeMutex sha1Load;

// Without the development package only the versioned name is installed.
SHA1Function loadSHA1()
{
    SHA1Function function = sha1Func.load(std::memory_order_acquire);
    if (function)
        return function;
    const std::lock_guard<fab::ForkSafeMutex> lock(sha1Load);
    function = sha1Func.load(std::memory_order_acquire);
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
