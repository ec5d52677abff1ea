/*
 * Thin layer over the system's page calls: memory is mapped private and zero-filled, then
 * protected, advised and unmapped by address and size. Failures come back as null or false with
 * the reason in errno, so error() has to be read before another call overwrites it.
 */
#include "Framework/Base/Host/HostMemoryMap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace fab {

namespace {

int protectionFlags(mmap::Prot prot)
{
    switch (prot) {
    case mmap::Read: return PROT_READ;
    case mmap::ReadWrite: return PROT_READ | PROT_WRITE;
    case mmap::Execute: return PROT_EXEC;
    case mmap::ReadExecute: return PROT_READ | PROT_EXEC;
    case mmap::ReadWriteExecute: return PROT_READ | PROT_WRITE | PROT_EXEC;
    // Any other value gives pages that cannot be accessed at all.
    default: return PROT_NONE;
    }
}

void* writable(const void* address)
{
    return const_cast<void*>(address);
}

} // namespace

void* mmap::map(size_t size, Prot prot)
{
    void* address = ::mmap(nullptr, size, protectionFlags(prot), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null, so it is translated for callers that test the pointer.
    return address == MAP_FAILED ? nullptr : address;
}

bool mmap::unmap(const void* address, size_t size)
{
    return ::munmap(writable(address), size) == 0;
}

bool mmap::protect(const void* address, size_t size, Prot prot)
{
    return ::mprotect(writable(address), size, protectionFlags(prot)) == 0;
}

bool mmap::advise(const void* address, size_t size, Advise advice)
{
    return ::madvise(writable(address), size, advice == HugePages ? MADV_HUGEPAGE : MADV_NORMAL) == 0;
}

void mmap::invalidateInstCache(const void* address, size_t size)
{
    char* begin = static_cast<char*>(writable(address));
    // Some processors may otherwise run stale instructions after code is written here.
    __builtin___clear_cache(begin, begin + size);
}

int mmap::error()
{
    return errno;
}

size_t mmap::getPageSize()
{
    return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

size_t mmap::getPhysicalMemorySize()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    // sysconf gives -1 on failure, which as a size_t would be enormous.
    return pages > 0 ? getPageSize() * static_cast<size_t>(pages) : 0;
}

} // namespace fab
