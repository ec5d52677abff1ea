#include "Framework/Base/Threads/ForkGate.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

// How a copy finds the gate. Copies share no symbol: the delivered libraries export only
// their entries. So each copy carries an ELF note, named "Halvane" and typed by the gate's
// layout, whose content is the distance from it to the copy's slot, which holds the gate the
// copy uses. A copy as it loads walks the loaded objects' notes (dl_iterate_phdr) and joins
// the first gate of its layout it finds in another copy's slot; where there is none, it maps
// one. The walk and the making run inside a walk of the loader's list, whose lock (recursive)
// keeps every other copy's walk out meanwhile: two copies never make two gates. The gate is
// never unmapped, so a copy unloaded leaves the others' gate valid; a copy loaded after
// every other was unloaded makes a gate anew.
extern "C" {
__attribute__((visibility("hidden"))) std::atomic<fab::fork_notes::Gate*> halvane_fork_gate_slot{nullptr};
__attribute__((visibility("hidden"))) extern const char halvane_fork_gate_note[];
}

#define HALVANE_STRINGIFY(x) #x
#define HALVANE_LAYOUT_TEXT(x) HALVANE_STRINGIFY(x)
#define HALVANE_GATE_LAYOUT 3

asm(".pushsection .note.halvane.forkgate,\"a\",@note\n"
    ".balign 4\n"
    ".hidden halvane_fork_gate_note\n"
    "halvane_fork_gate_note:\n"
    ".long 8\n"
    ".long 4\n"
    ".long " HALVANE_LAYOUT_TEXT(HALVANE_GATE_LAYOUT) "\n"
    ".asciz \"Halvane\"\n"
    ".long halvane_fork_gate_slot - .\n"
    ".popsection\n");

namespace fab {
namespace fork_notes {

static_assert(Gate::Layout == HALVANE_GATE_LAYOUT, "the note names the gate's layout");

GateFront* copyGate = nullptr;

namespace {

constexpr char NoteName[] = "Halvane";

// The gate's words up to `closed` as they are at `head`: its layout and sizes.
bool ofThisLayout(const unsigned char* head)
{
    uint64_t magic = 0;
    uint32_t words[4] = {};
    std::memcpy(&magic, head + offsetof(Gate, magic), sizeof(magic));
    std::memcpy(&words[0], head + offsetof(Gate, layout), sizeof(uint32_t));
    std::memcpy(&words[1], head + offsetof(Gate, size), sizeof(uint32_t));
    std::memcpy(&words[2], head + offsetof(Gate, recordSize), sizeof(uint32_t));
    std::memcpy(&words[3], head + offsetof(Gate, slotSize), sizeof(uint32_t));
    return magic == Gate::Magic && words[0] == Gate::Layout && words[1] == sizeof(Gate) &&
           words[2] == sizeof(ThreadRecord) && words[3] == sizeof(StorageSlot);
}

size_t alignedToFour(size_t size)
{
    return (size + 3) & ~size_t{3};
}

// The writable mappings of one loaded object: a note of a copy leads only into them.
struct ObjectBounds
{
    const dl_phdr_info& object;

    bool holds(const void* start, size_t size, bool writable) const
    {
        const auto from = reinterpret_cast<uintptr_t>(start);
        for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
            const ElfW(Phdr)& header = object.dlpi_phdr[i];
            if (header.p_type != PT_LOAD || (writable && !(header.p_flags & PF_W)))
                continue;
            const uintptr_t begin = object.dlpi_addr + header.p_vaddr;
            if (from >= begin && size <= header.p_memsz && from - begin <= header.p_memsz - size)
                return true;
        }
        return false;
    }
};

// The gate a slot names, read where it may be unmapped: a slot of a library that is not a
// copy of ours may hold any word.
Gate* gateOfSlot(const std::atomic<Gate*>& slot)
{
    Gate* const gate = slot.load(std::memory_order_acquire);
    if (!gate)
        return nullptr;
    constexpr size_t Checked = offsetof(Gate, closed);
    unsigned char head[Checked];
    iovec local{head, Checked};
    iovec remote{gate, Checked};
    const ssize_t read = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (read >= 0 && static_cast<size_t>(read) != Checked)
        return nullptr;
    // Where the kernel lets no process read itself so, the word is taken as a copy's.
    if (read < 0 && errno == EFAULT)
        return nullptr;
    return ofThisLayout(read < 0 ? reinterpret_cast<const unsigned char*>(gate) : head) ? gate : nullptr;
}

// The gate in the slot of another copy's note in this segment, or null.
Gate* gateInNotes(const char* at, const char* end, const ObjectBounds& bounds)
{
    while (end - at >= 12) {
        uint32_t words[3];
        std::memcpy(words, at, sizeof(words));
        const size_t left = static_cast<size_t>(end - at) - 12;
        const size_t nameSize = alignedToFour(words[0]);
        const size_t descSize = alignedToFour(words[1]);
        if (nameSize > left || descSize > left - nameSize)
            return nullptr;
        const char* const name = at + 12;
        const char* const desc = name + nameSize;
        const char* const next = desc + descSize;
        if (words[0] == sizeof(NoteName) && words[1] == 4 && words[2] == Gate::Layout &&
            std::memcmp(name, NoteName, sizeof(NoteName)) == 0 && name != halvane_fork_gate_note + 12) {
            int32_t distance = 0;
            std::memcpy(&distance, desc, sizeof(distance));
            const auto slotAt = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(desc) + static_cast<uintptr_t>(static_cast<intptr_t>(distance)));
            const auto* const slot = reinterpret_cast<const std::atomic<Gate*>*>(slotAt);
            if (reinterpret_cast<uintptr_t>(slotAt) % alignof(std::atomic<Gate*>) == 0 &&
                bounds.holds(slotAt, sizeof(*slot), true))
                if (Gate* const gate = gateOfSlot(*slot))
                    return gate;
        }
        at = next;
    }
    return nullptr;
}

int findInObject(dl_phdr_info* info, size_t, void* data)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        const char* const at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
        const ObjectBounds bounds{*info};
        if (!bounds.holds(at, header.p_memsz, false))
            continue;
        if (Gate* const gate = gateInNotes(at, at + header.p_memsz, bounds)) {
            *static_cast<Gate**>(data) = gate;
            return 1;
        }
    }
    return 0;
}

long membarrier(int command)
{
    return ::syscall(SYS_membarrier, command, 0, 0);
}

constexpr size_t BarrierPageSize = 4096;

Gate* madeGate()
{
    void* const memory = mapForever(sizeof(Gate));
    if (!memory)
        return nullptr;
    Gate* const gate = new (memory) Gate;
    gate->magic = Gate::Magic;
    gate->layout = Gate::Layout;
    gate->size = sizeof(Gate);
    gate->recordSize = sizeof(ThreadRecord);
    gate->slotSize = sizeof(StorageSlot);
    gate->barrierPage = static_cast<std::atomic<uint32_t>*>(mapForever(BarrierPageSize));
    gate->keyMade = ::pthread_key_create(&gate->threadKey, nullptr) == 0;
    const bool barrier = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    gate->front.state.store(barrier ? 0 : GateFront::Fenced, std::memory_order_relaxed);
    return gate;
}

// Under the loader's lock of its list, for the first object: the other walk nests in it.
int findOrMakeUnderLoaderLock(dl_phdr_info*, size_t, void* data)
{
    Gate* gate = nullptr;
    ::dl_iterate_phdr(findInObject, &gate);
    if (!gate)
        gate = madeGate();
    halvane_fork_gate_slot.store(gate, std::memory_order_release);
    *static_cast<Gate**>(data) = gate;
    return 1;
}

void holdForFork();
void releaseInParent();
void renewInChild();

pthread_once_t joined = PTHREAD_ONCE_INIT;

void joinGate()
{
    Gate* gate = nullptr;
    ::dl_iterate_phdr(findOrMakeUnderLoaderLock, &gate);
    if (!gate) {
        static const char line[] = "No memory for the fork gate: the process cannot go on safely.\n";
        sayOnStandardError(line, sizeof(line) - 1);
        std::abort();
    }
    copyGate = &gate->front;
    ::pthread_atfork(holdForFork, releaseInParent, renewInChild);
}

// The copy joins as it loads, before its threads run, unless a constructor of the copy's
// took a lock of ours first.
[[maybe_unused]] const bool joinedAtLoad = (gate(), true);

Gate& gateOfCopy()
{
    return *halvane_fork_gate_slot.load(std::memory_order_relaxed);
}

void futexWait(std::atomic<uint32_t>& word, uint32_t value, long nanoseconds)
{
    const timespec pause{0, nanoseconds};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, &pause, nullptr, 0);
}

void futexWakeOne(std::atomic<uint32_t>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

uint64_t monotonicNanoseconds()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool forkedByAnother(const Gate& gate, const ThreadRecord& self)
{
    ThreadRecord* const forker = forkerOf(gate.front);
    return forker != nullptr && forker != &self;
}

// A fork that has found every other section ended, and whose thread sleeps in a futex
// since longer than the fork's own steps take: a host's fork handler waits for a lock,
// maybe one the waiting thread holds. Where the kernel does not say what the thread does,
// only a wait of a second counts.
constexpr uint64_t StuckAfter = 20 * 1000 * 1000;
constexpr uint64_t StuckUnseenAfter = 1000 * 1000 * 1000;

bool forkStuck(const Gate& gate)
{
    const uint64_t ended = gate.sectionsEndedAt.load(std::memory_order_acquire);
    if (ended == 0)
        return false;
    const uint64_t waited = monotonicNanoseconds() - ended;
    if (waited < StuckAfter)
        return false;
    const long call = sleepingIn(gate.forkerId.load(std::memory_order_relaxed));
    return call == -2 ? waited >= StuckUnseenAfter : call == SYS_futex;
}

// This copy's part in the forks, for its unload to wait on: glibc calls a copy's handler
// after letting go of its own lock, so a copy that unloads waits until no fork is inside
// its handlers, and its prepare and parent handlers called after that do nothing. A fork
// that passed the copy's prepare step is not waited for: it may wait for the unloading
// thread (a host's handler, a making under way), and the copy's list goes with the copy.
struct CopyInForks
{
    std::atomic<unsigned> inHandlers{0};
    // Counts the entries into the handlers.
    std::atomic<uint64_t> entries{0};
    // This copy's prepare step ran for the fork being made.
    std::atomic<bool> prepared{false};
    std::atomic<bool> left{false};
};

CopyInForks thisCopy;

enum class Waited { Open, GoneIn, Left };

// Until no other thread makes a fork: a few turns of the CPU given up, for the fork that is
// done within them, then asleep on the gate's word. A woken sleeper wakes the next one, so
// that the forking thread goes on before the others do, one at a time; one that finds the
// gate closed again by the next fork sleeps on without waking any, and that fork's opening
// goes on with the chain. A section's thread, or another fork, stops waiting where the fork
// is stuck: that fork may wait for it (a host's lock, a making under way). A fork waiting in
// the handler of a copy that unloads leaves the copy's code, the next copy's handler closing
// the gate for it.
Waited awaitOpen(Gate& gate, const ThreadRecord& self, bool forking)
{
    constexpr unsigned Yields = 16;
    for (unsigned turn = 0; turn < Yields; ++turn) {
        if (!forkedByAnother(gate, self))
            return Waited::Open;
        ::sched_yield();
    }
    for (;;) {
        const uint32_t word = gate.closed.load(std::memory_order_acquire);
        if (!forkedByAnother(gate, self))
            break;
        if (forkStuck(gate))
            return Waited::GoneIn;
        if (forking && thisCopy.left.load(std::memory_order_seq_cst))
            return Waited::Left;
        futexWait(gate.closed, word, 5 * 1000 * 1000);
    }
    futexWakeOne(gate.closed);
    return Waited::Open;
}

// Every store of another thread's before its read of the gate is seen once this returns.
// Where membarrier fails, on every fork, not only the first to see it fail (a thread may
// have begun its section before it saw the gate fenced): the page's protection taken down
// and back makes the kernel interrupt each CPU that runs a thread of the process, as
// membarrier would.
void makeSectionsSeen(Gate& gate)
{
    if (!(gate.front.state.load(std::memory_order_relaxed) & GateFront::Fenced)) {
        if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
            return;
        if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
            return;
        gate.front.state.fetch_or(GateFront::Fenced, std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (std::atomic<uint32_t>* const page = gate.barrierPage) {
        page->fetch_add(1, std::memory_order_relaxed);
        ::mprotect(page, BarrierPageSize, PROT_READ);
        ::mprotect(page, BarrierPageSize, PROT_READ | PROT_WRITE);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool stillRuns(const ThreadRecord& thread)
{
    const pid_t tid = ownerOfRecord(thread);
    return tid != 0 && !threadEnded(tid);
}

double secondsSince(const timespec& start)
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// A section is short: a few turns of the CPU given up, then sleeps of a fifth of a
// millisecond. A thread that ended inside one is not waited for.
void awaitOthersOutOfSections(Gate& gate, const ThreadRecord& self)
{
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool told = false;
    forEachRecord(gate, [&](const ThreadRecord& thread) {
        if (&thread == &self)
            return;
        constexpr unsigned Yields = 64;
        if (thread.keptWhole.load(std::memory_order_acquire) != 0)
            gate.sectionWaits.fetch_add(1, std::memory_order_relaxed);
        for (unsigned turn = 0; thread.keptWhole.load(std::memory_order_acquire) != 0; ++turn) {
            if (turn < Yields) {
                ::sched_yield();
                continue;
            }
            const timespec pause{0, 200000};
            ::nanosleep(&pause, nullptr);
            if (turn % 256 != 0)
                continue;
            if (!stillRuns(thread))
                return;
            if (!told && secondsSince(start) >= 2) {
                tellWait(thread);
                told = true;
            }
        }
    });
}

// The gate closed by this thread; another thread's fork is waited for, asleep. Signals are
// blocked only around the closing, so that a handler on this thread never finds it half
// done; a wait here or for the sections ends by a signal as any wait does.
bool closeGate(Gate& gate, ThreadRecord& self)
{
    for (;;) {
        {
            const SignalsBlocked blocked;
            uintptr_t open = gate.front.state.load(std::memory_order_relaxed) & GateFront::Fenced;
            if (gate.front.state.compare_exchange_strong(open, open | reinterpret_cast<uintptr_t>(&self), std::memory_order_acq_rel)) {
                gate.forkerId.store(threadId(), std::memory_order_relaxed);
                gate.closed.fetch_add(1, std::memory_order_release);
                break;
            }
        }
        const Waited waited = awaitOpen(gate, self, true);
        if (waited == Waited::Left)
            return false;
        // Made beside the stuck fork, whose closed gate keeps every other section out.
        if (waited == Waited::GoneIn)
            return true;
    }
    makeSectionsSeen(gate);
    // A fork from inside a section of its own (a signal handler's) waits for no other thread,
    // which may wait for the lock the forking thread holds: the child makes anew what the
    // others noted.
    if (self.keptWhole.load(std::memory_order_relaxed) == 0)
        awaitOthersOutOfSections(gate, self);
    gate.sectionsEndedAt.store(monotonicNanoseconds(), std::memory_order_release);
    return true;
}

void openGate(Gate& gate)
{
    {
        const SignalsBlocked blocked;
        gate.sectionsEndedAt.store(0, std::memory_order_relaxed);
        gate.forkerId.store(0, std::memory_order_relaxed);
        gate.front.state.fetch_and(GateFront::Fenced, std::memory_order_release);
        gate.closed.fetch_add(1, std::memory_order_release);
    }
    futexWakeOne(gate.closed);
}

// A fork thread inside one of this copy's handlers: the count goes last, as the handler
// returns, so that an unload waiting for it finds nothing of the handler left to run but
// its return.
class InHandler
{
public:
    InHandler()
    {
        thisCopy.entries.fetch_add(1, std::memory_order_relaxed);
        thisCopy.inHandlers.fetch_add(1, std::memory_order_seq_cst);
    }
    ~InHandler() { thisCopy.inHandlers.fetch_sub(1, std::memory_order_release); }
    InHandler(const InHandler&) = delete;
    InHandler& operator=(const InHandler&) = delete;
};

// Each copy's prepare handler; the first to run on the forking thread closes the gate, the
// others find it closed by this thread. Glibc runs them last-registered first, and a host's
// handlers in between pass the gate as this thread's.
void holdForFork()
{
    const InHandler inside;
    if (thisCopy.left.load(std::memory_order_seq_cst))
        return;
    Gate& shared = gateOfCopy();
    ThreadRecord& self = ownRecord();
    if (forkerOf(shared.front) != &self && !closeGate(shared, self))
        return;
    holdListForFork(self);
    thisCopy.prepared.store(true, std::memory_order_relaxed);
}

// The first parent handler to run opens the gate; a copy that left leaves it to the
// others'.
void releaseInParent()
{
    const InHandler inside;
    if (thisCopy.left.load(std::memory_order_seq_cst) || !thisCopy.prepared.load(std::memory_order_relaxed))
        return;
    Gate& shared = gateOfCopy();
    ThreadRecord& self = ownRecord();
    releaseListInParent(self);
    if (forkerOf(shared.front) == &self)
        openGate(shared);
    thisCopy.prepared.store(false, std::memory_order_release);
}

// As the copy unloads (and at the very end of an exit), before its code goes: it waits for
// the forks in its handlers to leave them. A fork still there after some 5 s waits for a
// section that does not end (a thread stopped inside it): the exit or unload goes on, so
// that an exit, which unmaps nothing, never hangs on it.
__attribute__((destructor)) void leaveForks()
{
    thisCopy.left.store(true, std::memory_order_seq_cst);
    // Out of them once none is inside for a pause with no entry meanwhile: a fork that has
    // just counted itself out still runs the handler's last instructions.
    constexpr unsigned Pauses = 100000;
    uint64_t entriesSeen = ~uint64_t{0};
    for (unsigned pause = 0; pause < Pauses; ++pause) {
        const uint64_t entries = thisCopy.entries.load(std::memory_order_seq_cst);
        if (thisCopy.inHandlers.load(std::memory_order_seq_cst) == 0 && entries == entriesSeen)
            return;
        entriesSeen = thisCopy.inHandlers.load(std::memory_order_seq_cst) == 0 ? entries : ~uint64_t{0};
        const timespec length{0, 50000};
        ::nanosleep(&length, nullptr);
    }
}

// The child's one thread is the one that forked, which a fork made beside a stuck one is
// too, though the gate names the other.
void renewInChild()
{
    const InHandler inside;
    if (!thisCopy.prepared.load(std::memory_order_relaxed))
        return;
    thisCopy.prepared.store(false, std::memory_order_relaxed);
    Gate& shared = gateOfCopy();
    if (forkerOf(shared.front))
        renewNotes(shared, ownRecord());
    renewListInChild();
}

}  // namespace

bool threadEnded(pid_t tid)
{
    return ::syscall(SYS_tgkill, ::getpid(), tid, 0) != 0 && errno == ESRCH;
}

pid_t ownerOfRecord(const ThreadRecord& thread)
{
    return static_cast<pid_t>(thread.owner.load(std::memory_order_relaxed) & 0xffffffffu);
}

Gate& gate()
{
    ::pthread_once(&joined, joinGate);
    return gateOfCopy();
}

void* mapForever(size_t size)
{
    void* const memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

pid_t threadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}


bool awaitForkOrGoIn(ThreadRecord& thread)
{
    if (awaitOpen(gateOfCopy(), thread, false) == Waited::Open)
        return false;
    thread.keptWhole.store(1, std::memory_order_relaxed);
    return true;
}

}  // namespace fork_notes
}  // namespace fab
