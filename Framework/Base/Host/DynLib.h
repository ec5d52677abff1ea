#pragma once

// Loading shared libraries and locating loaded objects. Failures come back as values
// (null, false, an errno code); nothing here throws on an operating-system failure.

#include <sstream>
#include <string>

namespace fab {

// A check of a library file, open at `descriptor` (read it with pread), made before the
// loader is handed the file; it may end the process. `file` is the path it was opened by.
using LibraryCheck = void (*)(const std::string& file, int descriptor);

// Opens the library with immediate binding. With `baseNamespace` set the
// namespace-aware loader entry is used to load into the process's base namespace.
// An empty path gives null without asking the loader, and so does a path that names
// something other than a regular file (a FIFO, which the loader would wait on), its error
// "<path>: not a regular file". For a name without a slash that is the first place of that
// name in the loader's search that the loader would not pass over (LibrarySearch.h).
// Without a check the loader is then handed the name as given, with the same flags. With
// one, a library of that name loaded already is given as the loader gives it; else the file
// is opened once, checked, and that same file loaded, whatever takes its path meanwhile (a
// library that names $ORIGIN by its path, if that still names the file checked): the loader's
// errors name the file as the path does.
void* DynOpen(const std::string& path, bool baseNamespace = false, LibraryCheck check = nullptr);

// Tries, in order: `name` next to the object holding `symbolAddress` (skipped when
// the address is null or `baseNamespace` is set), `name` next to the executable, and
// `name` through the loader's own search. Returns the first handle obtained. When all
// fail, `log` receives three lines, one loader error per attempt (empty when skipped); but
// where an attempt failed for want of static thread-local room, that one line only. Each
// attempt is a DynOpen with `check`.
void* DynOpenRelativeOrSearched(void* symbolAddress, const std::string& name, std::ostringstream& log,
                                bool baseNamespace = false, LibraryCheck check = nullptr);

void* DynSym(void* handle, const std::string& name);
// The first definition of `name` in the global search order.
void* DynSymDefault(const std::string& name);
// false for a null handle or when the loader refuses to close it.
bool DynClose(void* handle);
// The calling thread's last loader error (or DynOpen's refusal), empty when there is none;
// reading clears it. A library that found no static thread-local room is told with the ways
// out: the model library loaded earlier, or GLIBC_TUNABLES=glibc.rtld.optional_static_tls.
std::string DynError();

// Finds the symbol covering `address`: its demangled name (raw when it cannot be
// demangled) and the distance of the address from the symbol's start.
bool DynAddrDefault(const void* address, std::string& name, long* offset);

// The file a loader's name of an object names: for a library loaded through a descriptor
// (DynOpen with a check) the file the descriptor is open on, as it was named when opened
// though it has been renamed over or removed since; any other name as it is.
std::string DynFileName(const char* loaderName);

// 0 and the canonical directory of the running executable, else an errno code with
// `directory` unchanged.
int GetExecutableDir(std::string& directory);
// 0 and the canonical directory of the loaded object holding `address`; EINVAL for a
// null address or one outside every loaded object; else the errno code of the failed
// path resolution.
int GetSymbolDir(void* address, std::string& directory);

} // namespace fab
