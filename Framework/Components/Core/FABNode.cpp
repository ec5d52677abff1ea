#include "Framework/Components/Core/FABNode.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <new>

#include "Framework/Base/Threads/ForkSafeMutex.h"

namespace fab {

std::string Node::getHierarchicalName() const
{
    const Node* parent = getParent();
    return parent ? parent->getHierarchicalName() + "." + getName() : getName();
}

MTDomainManager* getMTDomainManager()
{
    void* symbol = dlsym(RTLD_DEFAULT, "pointer_to_MTDomainManager");
    return symbol ? *static_cast<MTDomainManager**>(symbol) : nullptr;
}

namespace {

std::atomic<bool> managerLookedUp{false};
fab::ForkSafeMutex managerLookupMutex;
std::atomic<MTDomainManager*> manager{nullptr};

// Threads that race through the first lookup each repeat it; they store the same result.
MTDomainManager* cachedManager()
{
    if (!managerLookedUp.load(std::memory_order_acquire)) {
        const std::lock_guard<fab::ForkSafeMutex> lock(managerLookupMutex);
        manager.store(getMTDomainManager(), std::memory_order_relaxed);
        managerLookedUp.store(true, std::memory_order_release);
    }
    return manager.load(std::memory_order_relaxed);
}

void* allocateComponent(std::size_t size)
{
    if (MTDomainManager* m = cachedManager())
        m->componentAllocated();
    return ::operator new(size);
}

void releaseComponent(void* memory)
{
    MTDomainManager* m = cachedManager();
    ::operator delete(memory);
    if (m)
        m->componentReleased();
}

}  // namespace

void* MTDomainBase::operator new(std::size_t size)
{
    return allocateComponent(size);
}

void* MTDomainBase::operator new[](std::size_t size)
{
    return allocateComponent(size);
}

void MTDomainBase::operator delete(void* memory) noexcept
{
    releaseComponent(memory);
}

void MTDomainBase::operator delete[](void* memory) noexcept
{
    releaseComponent(memory);
}

}  // namespace fab
