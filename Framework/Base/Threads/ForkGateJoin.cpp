#include "Framework/Base/Threads/ForkGate.h"

#include <errno.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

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

namespace fab {
namespace fork_notes {

GateFront* copyGate = nullptr;

namespace {

// Never called: it only carries the note. A top-level asm takes no operands, and the note's
// type is the computed layout word; the function is emitted once, so its label is too.
__attribute__((used, noinline)) void carryGateNote()
{
    asm volatile(".pushsection .note.halvane.forkgate,\"a\",@note\n"
                 ".balign 4\n"
                 ".hidden halvane_fork_gate_note\n"
                 "halvane_fork_gate_note:\n"
                 ".long 8\n"
                 ".long 4\n"
                 ".long %c0\n"
                 ".asciz \"Halvane\"\n"
                 ".long halvane_fork_gate_slot - .\n"
                 ".popsection\n" ::"i"(Gate::Layout));
}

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
    gate->keyMade = ::pthread_key_create(&gate->threadKey, nullptr) == 0;
    setUpSectionsBarrier(*gate);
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
    joinForks();
}

// The copy joins as it loads, before its threads run, unless a constructor of the copy's
// took a lock of ours first.
[[maybe_unused]] const bool joinedAtLoad = (gate(), true);

}  // namespace

Gate& gateOfCopy()
{
    return *halvane_fork_gate_slot.load(std::memory_order_relaxed);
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

}  // namespace fork_notes
}  // namespace fab
