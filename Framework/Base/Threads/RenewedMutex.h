#pragma once

// A plain mutex that each fork child makes anew, free, whoever held it in the parent, and
// that nothing tears down (ForkRenewal.h): for a lock of a library that may be unloaded,
// held across a write that may wait for its reader, and still taken as the process ends,
// after the library's statics have gone. It allocates nothing, so an unloaded library
// leaves nothing behind. The child finds what it guards as the holder left it, so that
// data is changed by single stores only.

#include <mutex>
#include <new>

#include "Framework/Base/Threads/ForkRenewal.h"

namespace fab {

class RenewedMutex
{
public:
    RenewedMutex() : renewal_(storage_) {}

    void lock() { mutex().lock(); }
    void unlock() { mutex().unlock(); }

private:
    // The listing apart from the mutex, so that taking it is no call on a polymorphic
    // object (a sanitized build checks those, and its first check needs a descriptor).
    class Renewal final : public RenewedInForkChild
    {
    public:
        explicit Renewal(unsigned char* storage) : storage_(storage)
        {
            new (storage_) std::mutex;
            listForForkChild();
        }
        // Only taken off the fork's list: a line written after the statics' destructors
        // still takes the mutex, which stays where it was made.
        ~Renewal() { unlistForForkChild(); }

        void renewInForkChild() override { new (storage_) std::mutex; }

    private:
        unsigned char* storage_;
    };

    std::mutex& mutex() { return *std::launder(reinterpret_cast<std::mutex*>(storage_)); }

    alignas(std::mutex) unsigned char storage_[sizeof(std::mutex)]{};
    Renewal renewal_;
};

}  // namespace fab
