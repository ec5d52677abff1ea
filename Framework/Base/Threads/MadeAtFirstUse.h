#pragma once

// An object made by the first thread that needs it and never destroyed, without the guard
// of a function-local static: a fork child could find that guard held by a thread it
// lacks. Threads that come at once each make one, one is kept and the others go, so the
// type's making must have no effect beyond its own memory. Constant-initialised, so a
// static constructor of another file may use it first. Nothing is made in a library that
// never needs it, and nothing is left of one that is unloaded unused.

#include <atomic>

namespace fab {

template <class Object>
class MadeAtFirstUse
{
public:
    constexpr MadeAtFirstUse() noexcept = default;
    MadeAtFirstUse(const MadeAtFirstUse&) = delete;
    MadeAtFirstUse& operator=(const MadeAtFirstUse&) = delete;

    template <class... Arguments>
    Object& get(const Arguments&... arguments)
    {
        if (Object* const found = object_.load(std::memory_order_acquire))
            return *found;
        Object* const made = new Object(arguments...);
        Object* found = nullptr;
        if (object_.compare_exchange_strong(found, made, std::memory_order_acq_rel, std::memory_order_acquire))
            return *made;
        delete made;
        return *found;
    }

private:
    std::atomic<Object*> object_{nullptr};
};

}  // namespace fab
