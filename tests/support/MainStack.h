#pragma once

// The SystemC kernel tells the address sanitizer of every switch between the stacks of its
// processes, but gives no bounds for the main one: once the kernel has run, the sanitizer
// knows no bounds of the main thread's stack. Its leak check then no longer scans that
// stack, and a call that does not return (an exit, a throw) warns on standard error, where
// a death test reads. restoreMainStackBounds() gives the bounds back.

#if defined(__SANITIZE_ADDRESS__)
#define HALVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVANE_TEST_ASAN 1
#endif
#endif

#ifdef HALVANE_TEST_ASAN
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include <cstddef>

namespace halvane_test {

// Called on the main thread, outside the kernel.
inline void restoreMainStackBounds()
{
#ifdef HALVANE_TEST_ASAN
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* bottom = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &bottom, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!known)
        return;
    // A switch to the stack it is on, this time with its bounds.
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, bottom, size);
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
}

}  // namespace halvane_test
