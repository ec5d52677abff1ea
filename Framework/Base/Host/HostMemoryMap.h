#pragma once

// Private anonymous page mappings, used for sparse host memory and for objects that
// must stay at a fixed address. Failures come back as null or false; error() tells why.

#include <cstddef>

namespace fab {

class mmap
{
public:
    // Access rights. Any value outside this list maps without access.
    enum Prot : int
    {
        NoAccess = 0,
        Read = 1,
        ReadWrite = 2,
        Execute = 3,
        ReadExecute = 4,
        ReadWriteExecute = 5,
    };

    enum Advise : int
    {
        HugePages = 0,
        // Every value other than HugePages asks for normal paging.
        NormalPages = 1,
    };

    // A new mapping whose pages read as zero, or null.
    static void* map(size_t size, Prot prot);
    static bool unmap(const void* address, size_t size);
    static bool protect(const void* address, size_t size, Prot prot);
    static bool advise(const void* address, size_t size, Advise advice);
    // Makes instruction fetches see code written to the range at run time.
    static void invalidateInstCache(const void* address, size_t size);

    // The errno of the last failed call on this thread.
    static int error();
    static size_t getPageSize();
    static size_t getPhysicalMemorySize();
};

} // namespace fab
