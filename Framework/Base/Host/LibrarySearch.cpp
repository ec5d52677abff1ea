#include "Framework/Base/Host/LibrarySearch.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace fab {

namespace {

// A byte of this object, to find the object by.
const char anchor = 0;

// A handle of the object this code is part of: the loader searches its RPATH and RUNPATH for
// the libraries it asks for. Null where it cannot be had.
void* askingObject()
{
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(&anchor, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr)
        return nullptr;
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

} // namespace

std::string firstInLibrarySearch(const std::string& name)
{
    void* asking = askingObject();
    if (asking == nullptr)
        return {};
    const std::vector<std::string> folders = foldersSearchedFor(asking);
    ::dlclose(asking);
    for (const std::string& folder : folders) {
        const std::string file = folder + "/" + name;
        struct stat status{};
        if (::stat(file.c_str(), &status) == 0)
            return file;
    }
    return {};
}

} // namespace fab
