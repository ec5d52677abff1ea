#include "Framework/Base/Host/DynLib.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Framework/Base/Host/LibrarySearch.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

namespace fab {

namespace {

// 0 and the canonical directory of `path`, else realpath's errno.
int canonicalDirectoryOf(const char* path, std::string& directory)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
    if (!resolved)
        return errno;
    directory = folderOf(resolved.get());
    return 0;
}

// Why a thread's last DynOpen refused a path without asking the loader, kept for that
// thread's DynError. Not a thread-local: one with a destructor would keep this library
// loaded past its dlclose.
struct Refusal
{
    ForkSafeMutex mutex;
    std::thread::id thread;
    std::string text;
};

// Made in this library's storage and never destroyed: a thread may be in DynOpen while
// another exits the process, whose destruction of a static would free the text under it.
Refusal& refusal()
{
    alignas(Refusal) static unsigned char storage[sizeof(Refusal)];
    static Refusal* const kept = new (storage) Refusal();
    return *kept;
}

// The refusal of the calling thread's last DynOpen, taken; empty where there was none.
std::string takeRefusal()
{
    Refusal& kept = refusal();
    const std::lock_guard<ForkSafeMutex> guard(kept.mutex);
    std::string text;
    if (kept.thread == std::this_thread::get_id())
        text.swap(kept.text);
    return text;
}

// The loader opens what a path names and waits on a FIFO until a writer comes, for ever:
// a path that names anything but a regular file is refused first.
bool namesOtherThanFile(const std::string& path)
{
    struct stat status{};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return false;
    Refusal& kept = refusal();
    const std::lock_guard<ForkSafeMutex> guard(kept.mutex);
    kept.thread = std::this_thread::get_id();
    kept.text = path + ": not a regular file";
    return true;
}

// The attempt's handle, or null with the loader's error in `error`.
void* attempt(void* handle, std::string& error)
{
    if (handle == nullptr)
        error = DynError();
    return handle;
}

} // namespace

void* DynOpen(const std::string& path, bool baseNamespace)
{
    takeRefusal();
    if (path.empty())
        return nullptr;
    // A name without a '/' is looked for where the loader would look, and what it would
    // open first is checked as a path is; so even where a library of that name is loaded,
    // which the loader would give without a search.
    const bool searched = path.find('/') == std::string::npos;
    if (namesOtherThanFile(searched ? firstInLibrarySearch(path) : path))
        return nullptr;
    if (baseNamespace)
        return ::dlmopen(LM_ID_BASE, path.c_str(), RTLD_NOW);
    return ::dlopen(path.c_str(), RTLD_NOW);
}

void* DynOpenRelativeOrSearched(void* symbolAddress, const std::string& name, std::ostringstream& log,
                                bool baseNamespace)
{
    std::string errors[3];
    std::string directory;
    if (!baseNamespace && GetSymbolDir(symbolAddress, directory) == 0) {
        if (void* handle = attempt(DynOpen(directory + "/" + name, false), errors[0]))
            return handle;
    }
    if (GetExecutableDir(directory) == 0) {
        if (void* handle = attempt(DynOpen(directory + "/" + name, baseNamespace), errors[1]))
            return handle;
    }
    if (void* handle = attempt(DynOpen(name, baseNamespace), errors[2]))
        return handle;
    for (const std::string& error : errors)
        log << error << std::endl;
    return nullptr;
}

void* DynSym(void* handle, const std::string& name)
{
    return ::dlsym(handle, name.c_str());
}

void* DynSymDefault(const std::string& name)
{
    return ::dlsym(RTLD_DEFAULT, name.c_str());
}

bool DynClose(void* handle)
{
    return handle != nullptr && ::dlclose(handle) == 0;
}

std::string DynError()
{
    if (std::string refused = takeRefusal(); !refused.empty())
        return refused;
    const char* error = ::dlerror();
    return error ? error : "";
}

bool DynAddrDefault(const void* address, std::string& name, long* offset)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_sname == nullptr || info.dli_saddr == nullptr)
        return false;
    if (offset)
        *offset = static_cast<long>(static_cast<const char*>(address) - static_cast<const char*>(info.dli_saddr));
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
    name = (status == 0 && demangled) ? demangled.get() : info.dli_sname;
    return true;
}

int GetExecutableDir(std::string& directory)
{
    std::vector<char> link;
    ssize_t length = 0;
    do {
        link.resize(link.size() + 256);
        length = ::readlink("/proc/self/exe", link.data(), link.size());
        if (length < 0)
            return errno;
    } while (static_cast<size_t>(length) == link.size());
    link.resize(static_cast<size_t>(length));
    link.push_back('\0');
    return canonicalDirectoryOf(link.data(), directory);
}

int GetSymbolDir(void* address, std::string& directory)
{
    if (address == nullptr)
        return EINVAL;
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 ||
        info.dli_fname == nullptr)
        return EINVAL;
    // The loader names the main program by the argv[0] it was started with, which may
    // be relative to another working directory or found through PATH.
    if (object != nullptr && object->l_name != nullptr && object->l_name[0] == '\0')
        return GetExecutableDir(directory);
    return canonicalDirectoryOf(info.dli_fname, directory);
}

} // namespace fab
