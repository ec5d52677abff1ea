#pragma once

// Named objects that exist once per process, shared by every library of the process.
// Each object lives in page-mapped memory and is counted in the process's object
// registry, which either the optional outside library "vantor_singleton_registry"
// holds, or the process creates itself and announces to its other libraries through a
// per-user table in shared memory.

#include <atomic>
#include <cstddef>
#include <new>
#include <string>

#include "Framework/Base/Process/ProcessSingletonFiles.h"
#include "Framework/Base/Process/ProcessSingletonRecords.h"
#include "Framework/Base/Threads/OwningProcess.h"

namespace ProcessSingleton {

class SingletonRegistryClient;

// For a program that uses process singletons before it loads a library that uses them too
// (the launcher before the model library): this copy of the code says nothing of an outside
// registry library it cannot use, which the library's copy says.
void leaveRegistryFailuresUnsaid();

// Whether this thread holds the registry's locks (in an object's construct() or
// destruct()), under which no object may be found or made.
bool registryHeldHere();

class PointerBase
{
public:
    // Uses the outside library unless PLINTOR_USE_SINGLETON_REGISTRY reads false or the
    // library cannot be loaded.
    PointerBase();
    virtual ~PointerBase();
    PointerBase(const PointerBase&) = delete;
    PointerBase& operator=(const PointerBase&) = delete;

    // Build the object in the fresh, zeroed memory at object(), and destroy it. Both
    // run with the registry's locks held, so neither may end the process itself: a
    // construct() that finds the process must end says so through exitAfterReference().
    virtual void construct() = 0;
    virtual void destruct() = 0;

    // Finds the object `name` (at most 23 characters) or creates it with `typeSize`
    // bytes; once per handle. A name registered with another size ends the process, and
    // so does a construct() that asked for it; either only after the locks are released.
    void reference(const char* name, size_t typeSize);
    // Drops this handle's reference; the last one destroys and unmaps the object. The
    // entry is found by this handle's object, not by `name`. Nothing in a fork child of
    // the process that made the handle: the parent's objects are the parent's to tear down.
    void dereference(const char* name, size_t typeSize);

    void* object() const { return object_; }

protected:
    // Called from construct(): once reference() has released the registry's locks, the
    // process exits with `status`. The end-of-program handlers take those locks to let
    // go of their objects, so an exit inside construct() would wait for them for ever.
    // The object stays registered as built; the handlers release it like any other.
    static void exitAfterReference(int status);

private:
    // The text of a fatal registry error, reported once the locks are released; null
    // when the object was found or made.
    const char* referenceIn(ProcessObjectRegistry& registry, const char* name, size_t typeSize);
    // true when the registry became empty.
    bool dereferenceIn(ProcessObjectRegistry& registry, size_t typeSize);

    void* object_ = nullptr;
    SingletonRegistryClient* client_ = nullptr;
    fab::OwningProcess madeBy_;
};

template <class T>
class Pointer : public PointerBase
{
public:
    ~Pointer() override
    {
        if (object())
            dereference("", sizeof(T));
    }

    void construct() override { new (object()) T(); }
    void destruct() override { get()->~T(); }

    T* get() const { return static_cast<T*>(object()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
};

// The object `name` of T, referenced as the handle is made. With `gone`, that flag is set
// as the handle goes (at its library's unload or the process's exit), so that what outlives
// the handle (an object made before it) knows the object is no longer this library's.
// Held only by statics, which go at the exit or the unload only: the exit's release runs
// first (OwningProcess.h), since the simulation thread may use the object to the run's end.
template <class T>
class Named : public Pointer<T>
{
public:
    explicit Named(const char* name, std::atomic<bool>* gone = nullptr) : gone_(gone)
    {
        this->reference(name, sizeof(T));
    }
    ~Named() override
    {
        fab::runExitRelease();
        if (gone_)
            *gone_ = true;
    }

private:
    std::atomic<bool>* gone_;
};

// The object `name` of T for the rest of the process: referenced as the handle is made and
// never let go, so that it stays mapped after the handle goes (at its library's unload or
// the process's exit) for a thread still using it. Keep get()'s pointer, not the handle.
template <class T>
class Lasting : public PointerBase
{
public:
    explicit Lasting(const char* name) { reference(name, sizeof(T)); }

    void construct() override { new (object()) T(); }
    void destruct() override { get()->~T(); }

    T* get() const { return static_cast<T*>(object()); }
};

// The per-user table in shared memory that maps process ids to their Pointee. Every
// operation between connect() and release() of one GlobalPointer holds the table's lock.
template <class Pointee>
class GlobalPointer
{
public:
    explicit GlobalPointer(std::string name = "KV_GLB_ObjectRegistry");

    // Locks and maps the table, initialising it when it holds no table yet. Null, nothing
    // held, where `shortage` gives up for want of a descriptor (ProcessSingletonFiles.h).
    GlobalTable* connect(DescriptorShortage shortage = DescriptorShortage::Refuse);
    // Unlocks and unmaps the table; its name is removed when no process is left in it.
    void release(GlobalTable* table);
    // Drops the entries of processes that ended, in whatever PID namespace they ran: those
    // whose byte of the table's file no process locks (ProcessSingletonHost.h).
    void purge(GlobalTable* table);

    Pointee* findOwn(GlobalTable* table) const;
    // false when the table has no room for another process. The entry's byte is locked for
    // as long as this process is listed.
    bool addOwn(GlobalTable* table, Pointee* pointee);
    void removeOwn(GlobalTable* table);

    // Withdraws this process from the table; runs at the end of the program. Where no
    // descriptor is to be had for the table's files, the entry is left to the next run's
    // purge: the kernel lets go of its byte as the process ends.
    void clear();

    // Between connect() and release(): ends the process with the refusal of the table's
    // file for the reason `why` (ProcessSingletonFiles.h).
    [[noreturn]] void refuse(const std::string& why);

private:
    std::string name_;
    void* lock_ = nullptr;  // the table's lock, from connect() to release()
};

using ProcessTable = GlobalPointer<ProcessObjectRegistry>;

} // namespace ProcessSingleton
