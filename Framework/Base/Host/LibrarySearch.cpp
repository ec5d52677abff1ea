#include "Framework/Base/Host/LibrarySearch.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fab {

namespace {

// A byte of this object, to find the object by.
const char anchor = 0;

// A handle of the object this code is part of: the loader searches its RPATH and RUNPATH for
// the libraries it asks for. Null where it cannot be had. `header` is the object's ELF
// header as it is mapped, whose class and machine the loader asks of every library.
void* askingObject(const ElfW(Ehdr) * &header)
{
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(&anchor, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr)
        return nullptr;
    header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    // The loader names the main program by an empty name; a null name gives its handle.
    const char* name = object->l_name[0] == '\0' ? nullptr : object->l_name;
    return ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
}

// The folders the loader searches for a library that `asking` asks for, in its order.
std::vector<std::string> foldersSearchedFor(void* asking)
{
    Dl_serinfo size{};
    if (::dlinfo(asking, RTLD_DI_SERINFOSIZE, &size) != 0)
        return {};
    const std::unique_ptr<void, decltype(&std::free)> storage(std::malloc(size.dls_size), &std::free);
    auto* info = static_cast<Dl_serinfo*>(storage.get());
    if (info == nullptr)
        return {};
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (::dlinfo(asking, RTLD_DI_SERINFO, info) != 0)
        return {};
    std::vector<std::string> folders;
    for (unsigned int index = 0; index < info->dls_cnt; ++index)
        folders.emplace_back(info->dls_serpath[index].dls_name);
    return folders;
}

// The levels of glibc-hwcaps of this processor family, the highest first.
std::vector<std::string> hwcapsLevels()
{
#if defined(__x86_64__)
    return {"x86-64-v4", "x86-64-v3", "x86-64-v2"};
#elif defined(__powerpc64__)
    return {"power10", "power9"};
#elif defined(__s390x__)
    return {"z16", "z15", "z14", "z13"};
#else
    return {};
#endif
}

// The subfolders the loader may try in each folder before the folder itself, in its order;
// those of processor levels this one lacks among them, which the loader skips, so that none
// it tries is missed. First glibc-hwcaps' levels, then the older scheme's: each path of the
// capabilities in this order, from all of them down to one, the first the most significant,
// the platform standing also as a capability of its own name. (A capability that only a mask
// of the user's adds, such as avx512_1, is not among them.)
std::vector<std::string> hardwareSubfolders()
{
    std::vector<std::string> subfolders;
    for (const std::string& level : hwcapsLevels())
        subfolders.push_back("glibc-hwcaps/" + level);
    std::vector<std::string> capabilities{"tls"};
    const char* platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
    if (platform != nullptr && platform[0] != '\0' && std::strchr(platform, '/') == nullptr) {
        capabilities.push_back(platform);
        capabilities.push_back(platform);
    }
    const unsigned count = static_cast<unsigned>(capabilities.size());
    for (unsigned chosen = (1u << count) - 1; chosen != 0; --chosen) {
        std::string path;
        for (unsigned index = 0; index < count; ++index)
            if (chosen & (1u << (count - 1 - index)))
                path += (path.empty() ? "" : "/") + capabilities[index];
        subfolders.push_back(path);
    }
    return subfolders;
}

// Whether the loader goes on past the regular file open at `descriptor`: an ELF file of
// another class or machine than the asking object's. It stops at any other file, loading
// it or failing on it.
bool passedOver(int descriptor, const ElfW(Ehdr) & asking)
{
    unsigned char ident[EI_NIDENT + 4] = {};
    if (::pread(descriptor, ident, sizeof ident, 0) != static_cast<ssize_t>(sizeof ident) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return false;
    if (ident[EI_CLASS] != asking.e_ident[EI_CLASS])
        return true;
    // e_machine follows e_type, at the same place in both classes.
    uint16_t machine = 0;
    std::memcpy(&machine, ident + EI_NIDENT + sizeof(uint16_t), sizeof machine);
    return ident[EI_DATA] == asking.e_ident[EI_DATA] && machine != asking.e_machine;
}

// What the loader does at `path`: go on (false), or stop there (true).
bool loaderStopsAt(const std::string& path, const ElfW(Ehdr) & asking)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status{};
    const bool stops =
        ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || !passedOver(descriptor, asking);
    ::close(descriptor);
    return stops;
}

} // namespace

std::string firstInLibrarySearch(const std::string& name)
{
    const ElfW(Ehdr)* header = nullptr;
    void* asking = askingObject(header);
    if (asking == nullptr)
        return {};
    const std::vector<std::string> folders = foldersSearchedFor(asking);
    ::dlclose(asking);
    const std::vector<std::string> subfolders = hardwareSubfolders();
    for (const std::string& folder : folders) {
        for (const std::string& subfolder : subfolders)
            if (const std::string file = folder + "/" + subfolder + "/" + name; loaderStopsAt(file, *header))
                return file;
        if (const std::string file = folder + "/" + name; loaderStopsAt(file, *header))
            return file;
    }
    return {};
}

} // namespace fab
