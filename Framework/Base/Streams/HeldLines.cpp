#include "Framework/Base/Streams/HeldLines.h"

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

// Set as the handle goes at the library's unload or the process's exit: the table is
// no longer this library's to use.
std::atomic<bool> heldLinesWritersGone{false};

HeldLinesWriters& heldLinesWriters()
{
    static ProcessSingleton::Named<HeldLinesWriters> handle("HeldLinesWriters", &heldLinesWritersGone);
    return *handle;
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
    if (heldLinesWritersGone)
        return;
    for (std::atomic<HeldLinesWriter>& slot : heldLinesWriters().writers) {
        HeldLinesWriter registered = writer;
        slot.compare_exchange_strong(registered, nullptr);
    }
}

void writeHeldLines()
{
    if (heldLinesWritersGone)
        return;
    for (std::atomic<HeldLinesWriter>& slot : heldLinesWriters().writers)
        if (const HeldLinesWriter writer = slot.load())
            writer();
}

}  // namespace fab
