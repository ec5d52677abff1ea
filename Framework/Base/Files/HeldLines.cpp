#include "Framework/Base/Files/HeldLines.h"

#include <atomic>

#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// A slot for each library that holds lines. Shared by separately built libraries: plain
// members of fixed size only, and no lock, so that the end never waits for a thread that
// registers.
struct HeldLinesWriters
{
    static constexpr int Slots = 8;
    std::atomic<HeldLinesWriter> writers[Slots];
};

struct HeldLinesWritersHandle : ProcessSingleton::Pointer<HeldLinesWriters>
{
    HeldLinesWritersHandle() { reference("HeldLinesWriters", sizeof(HeldLinesWriters)); }
};

HeldLinesWriters& heldLinesWriters()
{
    // Never destroyed: a library unloaded at the exit still leaves it.
    static HeldLinesWritersHandle* handle = new HeldLinesWritersHandle;
    return **handle;
}

}  // namespace

bool addHeldLinesWriter(HeldLinesWriter writer)
{
    for (std::atomic<HeldLinesWriter>& slot : heldLinesWriters().writers) {
        HeldLinesWriter empty = nullptr;
        if (slot.compare_exchange_strong(empty, writer))
            return true;
    }
    return false;
}

void removeHeldLinesWriter(HeldLinesWriter writer)
{
    for (std::atomic<HeldLinesWriter>& slot : heldLinesWriters().writers) {
        HeldLinesWriter registered = writer;
        slot.compare_exchange_strong(registered, nullptr);
    }
}

void writeHeldLines()
{
    for (std::atomic<HeldLinesWriter>& slot : heldLinesWriters().writers)
        if (const HeldLinesWriter writer = slot.load())
            writer();
}

}  // namespace fab
