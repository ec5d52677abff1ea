#include "Framework/Base/Threads/ForkRenewal.h"

#include <sched.h>
#include <signal.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace fab {

struct ForkRenewals;

namespace {

// A note is the address of a mutex or condition, with two flags in its low bits.
constexpr uintptr_t IsCondition = 1;
constexpr uintptr_t IsReleasing = 2;
constexpr uintptr_t Flags = IsCondition | IsReleasing;

uintptr_t noteOf(const void* object)
{
    return reinterpret_cast<uintptr_t>(object);
}

uintptr_t addressOf(uintptr_t note)
{
    return note & ~Flags;
}

// Notes that do not fit a thread's own few. A full one is replaced by one twice its size and
// kept until the process ends, so that a thread reading another's notes never reads freed
// memory.
struct MoreNotes
{
    size_t capacity;
    MoreNotes* older;
    std::atomic<uintptr_t> notes[1];
};

// One thread's notes. Only its thread writes them, except a fork child's handler, which
// clears those of the threads it does not have. Others read them at any time.
struct ThreadNotes
{
    static constexpr size_t OwnCapacity = 8;

    std::atomic<bool> inUse{false};
    std::atomic<size_t> count{0};
    // How deep the thread is in kept-whole sections.
    std::atomic<unsigned> keptWhole{0};
    std::atomic<uintptr_t> own[OwnCapacity]{};
    // Null while the own notes suffice.
    std::atomic<MoreNotes*> more{nullptr};
    // The next record of the copy's; set once, as the record is made.
    std::atomic<ThreadNotes*> next{nullptr};

    std::atomic<uintptr_t>* notes(size_t& capacity) const
    {
        if (MoreNotes* const array = more.load(std::memory_order_acquire)) {
            capacity = array->capacity;
            return array->notes;
        }
        capacity = OwnCapacity;
        return const_cast<std::atomic<uintptr_t>*>(own);
    }
};

// Every signal the thread may block, blocked; the mask it had left in `before`.
void blockSignals(sigset_t& before)
{
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
}

class SignalsBlocked
{
public:
    SignalsBlocked() { blockSignals(before_); }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// Room for this many threads in the copy's own storage; more come from the heap, never
// freed, and are reused as threads end.
constexpr size_t KeptThreads = 64;

// This copy's notes and handlers. Constant data, made before any static constructor runs
// and never destroyed.
struct CopyState
{
    // The lock of the renewal list, and held by a fork from its prepare handler until its
    // parent or child handler. Error-checking: a fork from a signal handler on a thread
    // that holds it goes on without it.
    pthread_mutex_t lock = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
    RenewedInForkChild* firstRenewed = nullptr;
    pthread_once_t handlersMade = PTHREAD_ONCE_INIT;
    // Its destructor lets go of a thread's record as the thread ends.
    pthread_key_t threadEnd{};
    bool threadEndMade = false;
    std::atomic<ThreadNotes*> firstThread{nullptr};
    ThreadNotes kept[KeptThreads]{};
    std::atomic<size_t> keptUsed{0};
    // Set by the prepare handler until its parent or child handler: a kept-whole section
    // begun meanwhile waits.
    std::atomic<bool> forking{false};
    // Set as the copy is unloaded or the process exits.
    std::atomic<bool> gone{false};
    // Set and read on the forking thread only.
    bool lockTakenForFork = false;
    sigset_t maskBeforeFork{};
};

CopyState forkState;

}  // namespace

// This copy's renewal list, under the copy's lock.
struct ForkRenewals
{
    static void renewAll()
    {
        for (RenewedInForkChild* object = forkState.firstRenewed; object; object = object->next_)
            object->renewInForkChild();
    }

    static void link(RenewedInForkChild& object)
    {
        ::pthread_mutex_lock(&forkState.lock);
        object.previous_ = nullptr;
        object.next_ = forkState.firstRenewed;
        if (object.next_)
            object.next_->previous_ = &object;
        forkState.firstRenewed = &object;
        object.listed_.store(true, std::memory_order_relaxed);
        ::pthread_mutex_unlock(&forkState.lock);
    }

    static void unlink(RenewedInForkChild& object)
    {
        ::pthread_mutex_lock(&forkState.lock);
        // Unless the copy let go of its list meanwhile.
        if (object.listed_.load(std::memory_order_relaxed)) {
            (object.previous_ ? object.previous_->next_ : forkState.firstRenewed) = object.next_;
            if (object.next_)
                object.next_->previous_ = object.previous_;
            object.listed_.store(false, std::memory_order_relaxed);
        }
        ::pthread_mutex_unlock(&forkState.lock);
    }

    // As the copy is unloaded or the process exits. A thread that ends after it lets go of
    // nothing, since the key's destructor may be unloaded with the copy.
    static void letGoOfAll()
    {
        const SignalsBlocked blocked;
        ::pthread_mutex_lock(&forkState.lock);
        for (RenewedInForkChild* object = forkState.firstRenewed; object; object = object->next_)
            object->listed_.store(false, std::memory_order_relaxed);
        forkState.firstRenewed = nullptr;
        forkState.gone.store(true, std::memory_order_relaxed);
        if (forkState.threadEndMade)
            ::pthread_key_delete(forkState.threadEnd);
        forkState.threadEndMade = false;
        ::pthread_mutex_unlock(&forkState.lock);
    }
};

namespace {

// The calling thread's record in this copy; null until it needs one.
thread_local ThreadNotes* ownNotes = nullptr;

template <class Each>
void forEachThreadNotes(Each each)
{
    for (ThreadNotes* notes = forkState.firstThread.load(std::memory_order_acquire); notes;
         notes = notes->next.load(std::memory_order_acquire))
        each(*notes);
}

template <class Each>
void forEachNoteOf(const ThreadNotes& thread, Each each)
{
    // The count first: a count past the own notes was stored after the larger array.
    const size_t count = thread.count.load(std::memory_order_acquire);
    size_t capacity = 0;
    const std::atomic<uintptr_t>* const notes = thread.notes(capacity);
    for (size_t i = 0; i < count && i < capacity; ++i)
        each(notes[i].load(std::memory_order_relaxed));
}

bool notedBy(const ThreadNotes* thread, uintptr_t address)
{
    bool noted = false;
    if (thread)
        forEachNoteOf(*thread, [&](uintptr_t note) { noted = noted || addressOf(note) == address; });
    return noted;
}

void letGoAtThreadEnd(void* record)
{
    auto* const notes = static_cast<ThreadNotes*>(record);
    notes->count.store(0, std::memory_order_relaxed);
    notes->keptWhole.store(0, std::memory_order_relaxed);
    notes->inUse.store(false, std::memory_order_release);
    ownNotes = nullptr;
}

// A record of this copy's no thread uses, taken; a new one where there is none.
ThreadNotes* takeRecord()
{
    ThreadNotes* found = nullptr;
    forEachThreadNotes([&](ThreadNotes& notes) {
        bool free = false;
        if (!found && notes.inUse.compare_exchange_strong(free, true, std::memory_order_acquire))
            found = &notes;
    });
    if (found)
        return found;
    const size_t kept = forkState.keptUsed.fetch_add(1, std::memory_order_relaxed);
    ThreadNotes* const made = kept < KeptThreads ? &forkState.kept[kept] : new (std::nothrow) ThreadNotes;
    if (!made)
        return nullptr;
    made->inUse.store(true, std::memory_order_relaxed);
    ThreadNotes* first = forkState.firstThread.load(std::memory_order_relaxed);
    do
        made->next.store(first, std::memory_order_relaxed);
    while (!forkState.firstThread.compare_exchange_weak(first, made, std::memory_order_release, std::memory_order_relaxed));
    return made;
}

void holdForFork();
void releaseInParent();
void renewInChild();

void makeHandlers()
{
    forkState.threadEndMade = ::pthread_key_create(&forkState.threadEnd, letGoAtThreadEnd) == 0;
    ::pthread_atfork(holdForFork, releaseInParent, renewInChild);
}

// The calling thread's record; null once the copy is gone or where none can be had.
ThreadNotes* notesOfThisThread()
{
    if (ThreadNotes* const notes = ownNotes)
        return notes;
    if (forkState.gone.load(std::memory_order_relaxed))
        return nullptr;
    ::pthread_once(&forkState.handlersMade, makeHandlers);
    if (!forkState.threadEndMade)
        return nullptr;
    ThreadNotes* const notes = takeRecord();
    if (notes) {
        ::pthread_setspecific(forkState.threadEnd, notes);
        ownNotes = notes;
    }
    return notes;
}

// Room for one more note; false where there is none to be had.
bool roomForOneMore(ThreadNotes& thread, size_t count)
{
    size_t capacity = 0;
    std::atomic<uintptr_t>* const notes = thread.notes(capacity);
    if (count < capacity)
        return true;
    const size_t larger = capacity * 2;
    void* const memory = ::operator new(offsetof(MoreNotes, notes) + larger * sizeof(notes[0]), std::nothrow);
    if (!memory)
        return false;
    auto* const array = static_cast<MoreNotes*>(memory);
    array->capacity = larger;
    array->older = thread.more.load(std::memory_order_relaxed);
    for (size_t i = 0; i < larger; ++i)
        new (&array->notes[i]) std::atomic<uintptr_t>(i < count ? notes[i].load(std::memory_order_relaxed) : 0);
    thread.more.store(array, std::memory_order_release);
    return true;
}

void addNote(uintptr_t note)
{
    ThreadNotes* const thread = notesOfThisThread();
    if (!thread)
        return;
    const size_t count = thread->count.load(std::memory_order_relaxed);
    if (!roomForOneMore(*thread, count))
        return;
    size_t capacity = 0;
    thread->notes(capacity)[count].store(note, std::memory_order_relaxed);
    thread->count.store(count + 1, std::memory_order_release);
}

// The calling thread's latest note of `address`, or null.
std::atomic<uintptr_t>* latestNote(ThreadNotes& thread, uintptr_t address)
{
    size_t capacity = 0;
    std::atomic<uintptr_t>* const notes = thread.notes(capacity);
    for (size_t i = thread.count.load(std::memory_order_relaxed); i-- > 0;)
        if (addressOf(notes[i].load(std::memory_order_relaxed)) == address)
            return &notes[i];
    return nullptr;
}

// The last note takes the place of the one removed: a reader meanwhile may see it twice,
// never not at all.
void removeNote(uintptr_t address)
{
    ThreadNotes* const thread = ownNotes;
    if (!thread)
        return;
    std::atomic<uintptr_t>* const note = latestNote(*thread, address);
    if (!note)
        return;
    const size_t last = thread->count.load(std::memory_order_relaxed) - 1;
    size_t capacity = 0;
    note->store(thread->notes(capacity)[last].load(std::memory_order_relaxed), std::memory_order_relaxed);
    thread->count.store(last, std::memory_order_release);
}

// On the forking thread, with its signals blocked: the notes of the threads the child lacks.
void renewNote(uintptr_t note)
{
    void* const object = reinterpret_cast<void*>(addressOf(note));
    if (note & IsCondition)
        ::pthread_cond_init(static_cast<pthread_cond_t*>(object), nullptr);
    else
        ::pthread_mutex_init(static_cast<pthread_mutex_t*>(object), nullptr);
}

// A section is short: a few turns of the CPU given up, then sleeps of a fifth of a
// millisecond.
void awaitOutOfKeptWhole(const ThreadNotes& thread)
{
    constexpr unsigned Yields = 64;
    for (unsigned turn = 0; thread.keptWhole.load(std::memory_order_acquire) != 0; ++turn) {
        if (turn < Yields) {
            ::sched_yield();
        } else {
            const timespec pause{0, 200000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

// Before the fork: every other thread out of its kept-whole sections, and none let in. A
// fork from inside a section of its own (a signal handler's) waits for no other thread,
// which may wait for the lock the forking thread holds.
void holdForFork()
{
    sigset_t before;
    blockSignals(before);
    forkState.lockTakenForFork = ::pthread_mutex_lock(&forkState.lock) == 0;
    forkState.maskBeforeFork = before;
    forkState.forking.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (ownNotes && ownNotes->keptWhole.load(std::memory_order_relaxed) != 0)
        return;
    forEachThreadNotes([](ThreadNotes& thread) {
        if (&thread != ownNotes)
            awaitOutOfKeptWhole(thread);
    });
}

void restoreMask()
{
    ::pthread_sigmask(SIG_SETMASK, &forkState.maskBeforeFork, nullptr);
}

void releaseInParent()
{
    forkState.forking.store(false, std::memory_order_release);
    if (forkState.lockTakenForFork)
        ::pthread_mutex_unlock(&forkState.lock);
    restoreMask();
}

// The child's thread has an id of its own, so the lock it took as the parent's is made
// anew rather than unlocked.
void freeLockInChild()
{
    const pthread_mutex_t fresh = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
    forkState.lock = fresh;
    forkState.forking.store(false, std::memory_order_relaxed);
}

// What the other threads noted is made anew; their records are left free for the child's
// threads. Nothing else of the parent's is written to.
void renewInChild()
{
    ThreadNotes* const self = ownNotes;
    forEachThreadNotes([self](ThreadNotes& thread) {
        if (&thread == self)
            return;
        forEachNoteOf(thread, [self](uintptr_t note) {
            if (!notedBy(self, addressOf(note)))
                renewNote(note);
        });
        if (thread.count.load(std::memory_order_relaxed) != 0)
            thread.count.store(0, std::memory_order_relaxed);
        if (thread.inUse.load(std::memory_order_relaxed))
            thread.inUse.store(false, std::memory_order_relaxed);
    });
    ForkRenewals::renewAll();
    freeLockInChild();
    restoreMask();
}

struct LetGoAtUnload
{
    ~LetGoAtUnload() { ForkRenewals::letGoOfAll(); }
} letGoAtUnload;

}  // namespace

namespace fork_notes {

void holding(pthread_mutex_t& mutex)
{
    addNote(noteOf(&mutex));
}

void releasing(pthread_mutex_t& mutex)
{
    if (ThreadNotes* const thread = ownNotes)
        if (std::atomic<uintptr_t>* const note = latestNote(*thread, noteOf(&mutex)))
            note->store(note->load(std::memory_order_relaxed) | IsReleasing, std::memory_order_relaxed);
}

void forget(pthread_mutex_t& mutex)
{
    removeNote(noteOf(&mutex));
}

void waiting(pthread_cond_t& condition)
{
    addNote(noteOf(&condition) | IsCondition);
}

void forget(pthread_cond_t& condition)
{
    removeNote(noteOf(&condition));
}

// A condition is waited for whatever its note says: its destruction would wait for its
// waiters anyway. A mutex only while its holder lets go of it.
void awaitLetGo(const void* object)
{
    const uintptr_t address = noteOf(object);
    for (bool noted = true; noted;) {
        noted = false;
        forEachThreadNotes([&](ThreadNotes& thread) {
            if (&thread == ownNotes)
                return;
            forEachNoteOf(thread, [&](uintptr_t note) {
                noted = noted || (addressOf(note) == address && (note & Flags) != 0);
            });
        });
        if (noted)
            ::sched_yield();
    }
}

void enterKeptWhole()
{
    ThreadNotes* const thread = notesOfThisThread();
    if (!thread)
        return;
    for (;;) {
        const unsigned depth = thread->keptWhole.load(std::memory_order_relaxed);
        thread->keptWhole.store(depth + 1, std::memory_order_relaxed);
        // Against the prepare handler's store of `forking` and its read of the depths.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (depth > 0 || !forkState.forking.load(std::memory_order_relaxed))
            return;
        thread->keptWhole.store(0, std::memory_order_release);
        // The fork holds the lock until it is made. Signals blocked: a fork from a handler
        // here would find the lock held by its own thread.
        const SignalsBlocked blocked;
        while (forkState.forking.load(std::memory_order_acquire)) {
            if (::pthread_mutex_lock(&forkState.lock) == 0)
                ::pthread_mutex_unlock(&forkState.lock);
            ::sched_yield();
        }
    }
}

void leaveKeptWhole()
{
    if (ThreadNotes* const thread = ownNotes) {
        const unsigned depth = thread->keptWhole.load(std::memory_order_relaxed);
        if (depth > 0)
            thread->keptWhole.store(depth - 1, std::memory_order_release);
    }
}

}  // namespace fork_notes

void RenewedInForkChild::listForForkChild()
{
    const SignalsBlocked blocked;
    ::pthread_once(&forkState.handlersMade, makeHandlers);
    ForkRenewals::link(*this);
}

void RenewedInForkChild::unlistForForkChild()
{
    const SignalsBlocked blocked;
    if (listed_.load(std::memory_order_relaxed))
        ForkRenewals::unlink(*this);
}

}  // namespace fab
