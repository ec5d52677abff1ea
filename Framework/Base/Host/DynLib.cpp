#include "Framework/Base/Host/DynLib.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Framework/Base/Host/LibraryBuild.h"
#include "Framework/Base/Host/LibrarySearch.h"
#include "Framework/Base/Host/OwnDescriptors.h"
#include "Framework/Base/Host/ResourceLimits.h"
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

// Keeps `subject` and `what` as the calling thread's refusal, for its DynError. The text is
// made under the lock: a fork child then finds it in the kept record whole, or not yet made.
void keepRefusal(const std::string& subject, const char* what = "")
{
    Refusal& kept = refusal();
    const std::lock_guard<ForkSafeMutex> guard(kept.mutex);
    kept.thread = std::this_thread::get_id();
    kept.text = subject;
    kept.text += what;
}

// The loader opens what a path names and waits on a FIFO until a writer comes, for ever:
// a path that names anything but a regular file is refused first.
bool namesOtherThanFile(const std::string& path)
{
    struct stat status{};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return false;
    keepRefusal(path, ": not a regular file");
    return true;
}

constexpr char NoStaticRoom[] = "cannot allocate memory in static TLS block";

// The loader's error, with the ways out where a library found no static thread-local room.
std::string withWaysOut(std::string error)
{
    if (error.find(NoStaticRoom) != std::string::npos)
        error += " (the libraries loaded before it took the process's static thread-local room: load the model "
                 "library before them, or give the loader more room with "
                 "GLIBC_TUNABLES=glibc.rtld.optional_static_tls=<bytes>)";
    return error;
}

// The attempt's handle, or null with the loader's error in `error`.
void* attempt(void* handle, std::string& error)
{
    if (handle == nullptr)
        error = DynError();
    return handle;
}

void* loaderOpen(const std::string& name, bool baseNamespace, int flags = RTLD_NOW)
{
    if (baseNamespace)
        return ::dlmopen(LM_ID_BASE, name.c_str(), flags);
    return ::dlopen(name.c_str(), flags);
}

// The files loaded through a descriptor, each with its descriptor: the loader knows the
// object by the descriptor's name in /proc/self/fd, and keeps each name it was asked for as
// one of the object's. So a descriptor is held open while its object is loaded: the name goes
// on naming that file (never another library's, which a later load would take for the object)
// and the realpath of an address's object finds the file. A file loaded again is asked for by
// the name it has. Made in this library's storage and never destroyed, as the refusal is.
struct LoadedFile
{
    void* handle;
    dev_t device;
    ino_t inode;
    int descriptor;
    unsigned opens;  // DynOpens not yet closed; 0 where another opener keeps the object
};

struct LoadedFiles
{
    ForkSafeMutex mutex;
    std::vector<LoadedFile> held;
};

LoadedFiles& loadedFiles()
{
    alignas(LoadedFiles) static unsigned char storage[sizeof(LoadedFiles)];
    static LoadedFiles* const kept = new (storage) LoadedFiles();
    return *kept;
}

std::string descriptorName(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether `name` names the file whose status is `opened`.
bool namesOpenedFile(const std::string& name, const struct stat& opened)
{
    struct stat status{};
    return ::stat(name.c_str(), &status) == 0 && sameFile(status, opened);
}

// The loader's error with the descriptor's name put back to the file's. The loader opens
// the descriptor's name anew, so a process one descriptor short of its limit fails there,
// and has one to spare once the check's is closed: the limit is named here, as nothing
// after tells it. (Where the check's own open fails, the caller's next open fails too.)
std::string loaderErrorFor(const std::string& file, const std::string& loaded)
{
    const char* error = ::dlerror();
    std::string text = error ? error : "";
    for (size_t at; (at = text.find(loaded)) != std::string::npos;)
        text.replace(at, loaded.size(), file);
    for (const int limit : {ENFILE, EMFILE})
        if (const std::string plain = std::strerror(limit); hasSuffix(text.c_str(), (": " + plain).c_str())) {
            text.replace(text.size() - plain.size(), plain.size(), errorText(limit));
            break;
        }
    return withWaysOut(text);
}

// The descriptor the file `opened` is held by, one more open counted; -1 where it is none's.
int heldDescriptorOf(const struct stat& opened)
{
    LoadedFiles& files = loadedFiles();
    const std::lock_guard<ForkSafeMutex> guard(files.mutex);
    for (LoadedFile& file : files.held)
        if (file.device == opened.st_dev && file.inode == opened.st_ino) {
            ++file.opens;
            return file.descriptor;
        }
    return -1;
}

void hold(const LoadedFile& file)
{
    LoadedFiles& files = loadedFiles();
    const std::lock_guard<ForkSafeMutex> guard(files.mutex);
    files.held.push_back(file);
}

// The open of the held descriptor's file settled: not counted where it failed, else its
// object's handle (a new one where another opener had let the object go meanwhile).
void settle(int descriptor, void* handle)
{
    LoadedFiles& files = loadedFiles();
    const std::lock_guard<ForkSafeMutex> guard(files.mutex);
    for (LoadedFile& file : files.held)
        if (file.descriptor == descriptor) {
            if (handle == nullptr)
                --file.opens;
            else
                file.handle = handle;
            return;
        }
}

// The file at `file` (a path, or the place a search found) opened once: checked, then the
// loader handed that same file through /proc/self/fd, so that no other file that takes the
// path meanwhile is loaded unchecked. The path itself is handed over, if it still names the
// file checked, where /proc does not show this process's descriptors (a mount hides them) and
// for a library that names $ORIGIN (none of ours does), which the loader takes from the name
// it is handed: a file put in the place of such a library between that look and the loader's
// open runs unchecked.
void* openChecked(const std::string& file, bool baseNamespace, LibraryCheck check)
{
    // Held while the library is loaded: never a standard number a host closed.
    const int descriptor = aboveStandard(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (descriptor < 0) {
        keepRefusal(file + ": cannot open shared object file: ", std::strerror(errno));
        return nullptr;
    }
    struct stat opened{};
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(descriptor);
        keepRefusal(file, ": not a regular file");
        return nullptr;
    }
    check(file, descriptor);
    if (const int held = heldDescriptorOf(opened); held >= 0) {
        ::close(descriptor);
        const std::string loaded = descriptorName(held);
        void* const handle = loaderOpen(loaded, baseNamespace);
        if (handle == nullptr)
            keepRefusal(loaderErrorFor(file, loaded));
        settle(held, handle);
        return handle;
    }
    const std::string byDescriptor = descriptorName(descriptor);
    const bool byPath = asksForOrigin(descriptor) || !namesOpenedFile(byDescriptor, opened);
    const std::string loaded = byPath ? file : byDescriptor;
    if (!namesOpenedFile(loaded, opened)) {
        ::close(descriptor);
        keepRefusal(file, ": replaced as it was loaded");
        return nullptr;
    }
    void* const handle = loaderOpen(loaded, baseNamespace);
    if (handle == nullptr)
        keepRefusal(loaderErrorFor(file, loaded));
    if (handle == nullptr || loaded == file)
        ::close(descriptor);
    else
        hold({handle, opened.st_dev, opened.st_ino, descriptor, 1});
    return handle;
}

// After a close of `handle`: its open no longer counted, and where that was the last, and
// the object is gone, its descriptors closed. The loader's lock is not taken under the
// list's lock, which a fork waits for.
void releaseDescriptorsOf(void* handle)
{
    LoadedFiles& files = loadedFiles();
    int named = -1;
    {
        const std::lock_guard<ForkSafeMutex> guard(files.mutex);
        bool counted = false;
        bool open = false;
        for (LoadedFile& file : files.held) {
            if (file.handle != handle)
                continue;
            if (!counted && file.opens > 0) {
                --file.opens;
                counted = true;
            }
            open = open || file.opens > 0;
            named = file.descriptor;
        }
        if (open)
            return;
    }
    if (named < 0)
        return;
    if (void* const still = ::dlopen(descriptorName(named).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(still);
        return;
    }
    ::dlerror();
    std::vector<int> gone;
    {
        const std::lock_guard<ForkSafeMutex> guard(files.mutex);
        for (auto file = files.held.begin(); file != files.held.end();) {
            if (file->handle == handle && file->opens == 0) {
                gone.push_back(file->descriptor);
                file = files.held.erase(file);
            } else {
                ++file;
            }
        }
        if (files.held.empty())
            std::vector<LoadedFile>().swap(files.held);
    }
    for (int descriptor : gone)
        ::close(descriptor);
}

} // namespace

void* DynOpen(const std::string& path, bool baseNamespace, LibraryCheck check)
{
    takeRefusal();
    if (path.empty())
        return nullptr;
    // A name without a '/' is looked for where the loader would look, and what it would
    // open first is checked as a path is; so even where a library of that name is loaded,
    // which the loader would give without a search.
    const bool searched = path.find('/') == std::string::npos;
    const std::string file = searched ? firstInLibrarySearch(path) : path;
    if (namesOtherThanFile(file))
        return nullptr;
    if (check == nullptr)
        return loaderOpen(path, baseNamespace);
    // A library of that name loaded already is what the loader gives: none of its code runs
    // anew.
    if (searched) {
        if (void* const handle = loaderOpen(path, baseNamespace, RTLD_NOW | RTLD_NOLOAD))
            return handle;
        ::dlerror();
    }
    if (file.empty()) {
        keepRefusal(path, ": cannot open shared object file: No such file or directory");
        return nullptr;
    }
    return openChecked(file, baseNamespace, check);
}

void* DynOpenRelativeOrSearched(void* symbolAddress, const std::string& name, std::ostringstream& log,
                                bool baseNamespace, LibraryCheck check)
{
    std::string errors[3];
    std::string directory;
    if (!baseNamespace && GetSymbolDir(symbolAddress, directory) == 0) {
        if (void* handle = attempt(DynOpen(directory + "/" + name, false, check), errors[0]))
            return handle;
    }
    if (GetExecutableDir(directory) == 0) {
        if (void* handle = attempt(DynOpen(directory + "/" + name, baseNamespace, check), errors[1]))
            return handle;
    }
    if (void* handle = attempt(DynOpen(name, baseNamespace, check), errors[2]))
        return handle;
    // Where the library was found but found no room, the places it was not are no cause.
    for (const std::string& error : errors)
        if (error.find(NoStaticRoom) != std::string::npos) {
            log << error << std::endl;
            return nullptr;
        }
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
    if (handle == nullptr || ::dlclose(handle) != 0)
        return false;
    releaseDescriptorsOf(handle);
    return true;
}

std::string DynError()
{
    if (std::string refused = takeRefusal(); !refused.empty())
        return refused;
    const char* error = ::dlerror();
    return withWaysOut(error ? error : "");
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

std::string DynFileName(const char* loaderName)
{
    constexpr char Descriptors[] = "/proc/self/fd/";
    if (loaderName == nullptr || std::strncmp(loaderName, Descriptors, sizeof Descriptors - 1) != 0)
        return loaderName ? loaderName : "";
    char link[PATH_MAX];
    const ssize_t length = ::readlink(loaderName, link, sizeof link);
    if (length <= 0 || size_t(length) == sizeof link)
        return loaderName;
    std::string file(link, size_t(length));
    constexpr char Removed[] = " (deleted)";
    if (hasSuffix(file.c_str(), Removed))
        file.resize(file.size() - (sizeof Removed - 1));
    return file;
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
    if (const std::string file = DynFileName(info.dli_fname); file != info.dli_fname) {
        directory = folderOf(file);
        return 0;
    }
    return canonicalDirectoryOf(info.dli_fname, directory);
}

} // namespace fab
