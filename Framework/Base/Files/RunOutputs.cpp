#include "Framework/Base/Files/RunOutputs.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "Framework/Base/Files/ReaderWrites.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// The run's outputs, a list through them. Shared by separately built libraries: plain
// members of fixed size only.
struct RunOutputList
{
    std::mutex mutex;
    RunOutput* first;
};

// Set as the handle goes at the process's exit: an output that outlives it (a static one,
// made before the list was first used) has no list left to leave.
std::atomic<bool> runOutputsGone{false};

struct RunOutputListHandle : ProcessSingleton::Pointer<RunOutputList>
{
    RunOutputListHandle() { reference("NamedRunOutputs", sizeof(RunOutputList)); }
    ~RunOutputListHandle() { runOutputsGone = true; }
};

RunOutputList& runOutputs()
{
    static RunOutputListHandle handle;
    return *handle.get();
}

}  // namespace

RunOutput::RunOutput(Flush flush, void* owner) : flush_(flush), owner_(owner)
{
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    next_ = list.first;
    if (next_)
        next_->previous_ = this;
    list.first = this;
}

RunOutput::~RunOutput()
{
    if (runOutputsGone)
        return;
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    (previous_ ? previous_->next_ : list.first) = next_;
    if (next_)
        next_->previous_ = previous_;
}

void flushRunOutputs()
{
    const SaveFlush noReaderWaitedFor;
    {
        RunOutputList& list = runOutputs();
        const std::lock_guard<std::mutex> lock(list.mutex);
        for (RunOutput* output = list.first; output; output = output->next_)
            output->flush_(output->owner_);
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace fab
