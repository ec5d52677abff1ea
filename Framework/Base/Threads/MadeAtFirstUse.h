#pragma once

// An object made by the first thread that needs it, without the guard of a function-local
// static: a fork child could find that guard held by a thread it lacks. Threads that come
// at once each make one, one is kept and the others go, so the type's making must have no
// effect beyond its own memory. Constant-initialised, so a static constructor of another
// file may use it first. Nothing is made in a library that never needs it.
//
// What this copy of the code made is freed as its library unloads (a plug-in the model
// closes), after every other static of the copy is gone, so that nothing of it is left; a
// use after that makes the object anew. At the process's exit it is never destroyed: a
// thread may still use it while the exit destroys the statics.

#include <atomic>

namespace fab {

// The objects this copy of the code made at first use, each listed once as it is kept.
class MadeAtFirstUseList
{
public:
    constexpr explicit MadeAtFirstUseList(void (*free)(MadeAtFirstUseList&)) noexcept : free_(free) {}
    MadeAtFirstUseList(const MadeAtFirstUseList&) = delete;
    MadeAtFirstUseList& operator=(const MadeAtFirstUseList&) = delete;

    // Frees every object listed, latest first. Run by this copy's last static to go, as the
    // library unloads.
    static void freeAll();

protected:
    // Lists this holder, whose object was just kept, by the thread that kept it: once for
    // each object, the list being let go before its objects are freed.
    void list();

private:
    void (*const free_)(MadeAtFirstUseList&);
    MadeAtFirstUseList* next_ = nullptr;
};

template <class Object>
class MadeAtFirstUse : private MadeAtFirstUseList
{
public:
    constexpr MadeAtFirstUse() noexcept : MadeAtFirstUseList(&freeObject) {}
    MadeAtFirstUse(const MadeAtFirstUse&) = delete;
    MadeAtFirstUse& operator=(const MadeAtFirstUse&) = delete;

    template <class... Arguments>
    Object& get(const Arguments&... arguments)
    {
        if (Object* const found = object_.load(std::memory_order_acquire))
            return *found;
        Object* const made = new Object(arguments...);
        Object* found = nullptr;
        if (object_.compare_exchange_strong(found, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
            list();
            return *made;
        }
        delete made;
        return *found;
    }

private:
    static void freeObject(MadeAtFirstUseList& holder)
    {
        delete static_cast<MadeAtFirstUse&>(holder).object_.exchange(nullptr, std::memory_order_acq_rel);
    }

    std::atomic<Object*> object_{nullptr};
};

}  // namespace fab
