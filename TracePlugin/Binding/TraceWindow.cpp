// The tracing window, the time stamps and the emission of the pending records.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/HeldLines.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Threads/ProcessBarrier.h"
#include "Framework/Base/Threads/RenewedMutex.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/KorrinInstPart.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

BlockLeft::BlockLeft() : fd_(fab::aboveStandard(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {}

BlockLeft::~BlockLeft()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void BlockLeft::tell()
{
    const uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
}

bool BlockLeft::await()
{
    uint64_t words = 0;
    return fd_ >= 0 && fab::readableByEndOfRun(fd_) && ::read(fd_, &words, sizeof words) == sizeof words;
}

uint64_t KorrinTrace::currentTimeStamp()
{
    if (!state.useSimulationTime)
        return state.instructionCounter;
    if (state.timeStale) {
        state.baseTime = scheduler ? scheduler->getCurrentSimulatedTime(nullptr) : 0;
        state.localTime = 0;
        state.timeStale = false;
        return state.baseTime;
    }
    return state.baseTime + state.localTime;
}

// Inline, as the rest of the emission.
__attribute__((always_inline)) inline KorrinInstPart* PerComponent::soleInstructionPart() const
{
    KorrinPart* instructions = parts[InstructionSlot].get();
    return fedParts.size() == 1 && fedParts.front() == instructions ? static_cast<KorrinInstPart*>(instructions)
                                                                     : nullptr;
}

inline void PerComponent::printEmission(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit,
                                        KorrinInstPart* sole)
{
    if (sole)
        sole->printPending(buffer, timeStamp, unit);
    else
        printPendingRecords(buffer, timeStamp, unit);
}

// Inline: the emission has one frame for them both.
__attribute__((always_inline)) inline void PerComponent::writePendingRecords(uint64_t timeStamp, const std::string& unit,
                                                                          KorrinInstPart* sole)
{
    // Lines for a standard stream keep their place among what others print there, and
    // unbuffered ones are flushed at once; those for other files go straight into the
    // block.
    if (output && !output->isStandardStream() && !settings->settings.unbuffered) {
        const KorrinTrace::BlockUse use(*settings);
        if (!use)
            return;
        FormattedBuffer* block = settings->blockFor(output);
        if (!block)
            return;
        const uint64_t start = block->length;
        printEmission(*block, timeStamp, unit, sole);
        if (block->failed) {
            block->length = start;
            settings->tracingFailed(nullptr);
        }
        return;
    }
    lineBuffer.length = 0;
    printEmission(lineBuffer, timeStamp, unit, sole);
    if (lineBuffer.failed) {
        settings->tracingFailed(nullptr);
        return;
    }
    if (output && lineBuffer.length && !output->write(lineBuffer.data, lineBuffer.length))
        settings->outputFailed(*output);
}

// Inline: the pass over the cores and the core's emission are one frame, which tests
// whether the core has records pending once.
__attribute__((always_inline)) inline void PerComponent::emitPendingRecords(uint64_t timeStamp, const std::string& unit)
{
    if (!recordsPending)
        return;
    KorrinInstPart* sole = soleInstructionPart();
    writePendingRecords(timeStamp, unit, sole);
    if (sole)
        sole->clearPending();
    else
        clearPendingRecords();
    recordsPending = false;
    --settings->state.pendingComponents;
}

void KorrinTrace::emitPendingCores()
{
    if (components.empty())
        return;
    // Taken once: the stamp is the same for every core, and taking it ends a stale time.
    const uint64_t timeStamp = currentTimeStamp();
    if (state.pendingComponents == 0)
        return;
    // Most often one core has records pending: the search ends with the last of them.
    for (const std::unique_ptr<PerComponent>& component : components) {
        if (!component->recordsPending)
            continue;
        component->emitPendingRecords(timeStamp, state.timeUnitText);
        if (state.pendingComponents == 0)
            return;
    }
}

void KorrinTrace::emitAllCoresOnce()
{
    if (state.emittedOnce)
        return;
    emitAllCoresIfInWindow();
    state.emittedOnce = true;
}

void KorrinTrace::emitCoreNow(PerComponent& component)
{
    const Output stream = component.output;
    component.emitPendingRecords(currentTimeStamp(), state.timeUnitText);
    if (stream && !stream->flush())
        outputFailed(*stream);
}

void KorrinTrace::emitAllCoresAndCount()
{
    state.emittingAll = true;
    emitAllCoresIfInWindow();
    state.emittingAll = false;
    ++state.instructionCounter;
}

void KorrinTrace::reportFailure(const std::string& text)
{
    if (failed_)
        return;
    failed_ = true;
    reportError(text);
}

void KorrinTrace::tracingFailed(const char* text)
{
    if (text)
        reportFailure(text);
    failed_ = true;
    disableAllComponents();
}

void KorrinTrace::outputFailed(const fab::CheckedFile& file)
{
    tracingFailed(writeFailure(file).c_str());
}

FormattedBuffer* KorrinTrace::changeBlock(const Output& file)
{
    if (file != blockFile_) {
        releaseBlock();
        blockFile_ = file;
    }
    if (block_.length + EmissionRoom > BlockSize && !emptyBlock())
        return nullptr;
    return &block_;
}

bool KorrinTrace::emptyBlock()
{
    const uint64_t length = block_.length;
    block_.length = 0;
    if (!blockFile_ || !length || blockFile_->write(block_.data, length))
        return true;
    outputFailed(*blockFile_);
    return false;
}

template <class Each>
void KorrinTrace::forEachOutput(Each each) const
{
    each(output);
    for (const std::unique_ptr<PerComponent>& component : components)
        each(component->output);
}

void KorrinTrace::releaseBlock()
{
    emptyBlock();
    blockFile_.reset();
}

void KorrinTrace::writeBlock()
{
    const BlockUse use(*this);
    if (use)
        releaseBlock();
}

void KorrinTrace::writeBlockAtEnd()
{
    if (blockTaken_.exchange(true))
        return;
    // Without the barrier the simulation thread's use could go unseen: the block stays its.
    if (!fab::processBarrier()) {
        blockTaken_ = false;
        return;
    }
    // An emission under way ends within its records, a block's write when its file took
    // it; one that waits on a reader that takes nothing ends by the end's deadline, or the
    // block is given up so that the end's other streams are still flushed in time.
    while (blockInUse_.load(std::memory_order_acquire)) {
        if (!blockLeft_.await() && blockInUse_.load(std::memory_order_acquire)) {
            fab::writeMessage(STDERR_FILENO,
                              "Error: the trace lines held in memory were not written: the simulation "
                              "was still writing its trace\n");
            return;
        }
    }
    const uint64_t length = block_.length;
    block_.length = 0;
    if (blockFile_ && length && !blockFile_->write(block_.data, length))
        fab::printMessage(STDERR_FILENO, "Error: %s\n", writeFailure(*blockFile_).c_str());
}

namespace {

// The instances alive in the process: a list through them, never destroyed (an instance
// released after the writers below have run still leaves it), changed and walked under
// the lock. The walk writes their blocks, which may wait for a reader. The lock is made as
// the library loads: not at a first use, whose guard a fork child could find held by a
// thread it lacks, nor inside a section a fork waits for.
fab::RenewedMutex liveInstancesLock;

fab::RenewedMutex& liveInstancesMutex()
{
    return liveInstancesLock;
}
KorrinTrace* liveInstances = nullptr;

// The end by a signal: each live instance's block into its file, which the end then flushes.
void writeLiveBlocks()
{
    const std::lock_guard<fab::RenewedMutex> lock(liveInstancesMutex());
    for (KorrinTrace* instance = liveInstances; instance; instance = instance->nextLive())
        if (instance->madeInThisProcess())
            instance->writeBlockAtEnd();
}

// writeLiveBlocks registered while the library is loaded, from its first instance on.
struct LiveBlocksWriter
{
    LiveBlocksWriter() { fab::addHeldLinesWriter(writeLiveBlocks); }
    ~LiveBlocksWriter() { fab::removeHeldLinesWriter(writeLiveBlocks); }
    LiveBlocksWriter(const LiveBlocksWriter&) = delete;
    LiveBlocksWriter& operator=(const LiveBlocksWriter&) = delete;
};

}  // namespace

// Run as the library is unloaded or the process exits: the blocks of the instances alive
// then go into their files, and the files' streams are flushed, so that after an unload
// stdio has nothing left to write through this library's functions. A failure is told on
// standard error, the simulation's reports being gone by then. A fork child writes only
// the instances it made itself: the blocks of its parent's are the parent's to write, and
// the child's exit has already destroyed the writers' records this library made for them.
struct BlocksAtExit
{
    ~BlocksAtExit()
    {
        const std::lock_guard<fab::RenewedMutex> lock(liveInstancesMutex());
        for (KorrinTrace* instance = liveInstances; instance; instance = instance->nextLive()) {
            if (!instance->madeInThisProcess())
                continue;
            instance->writeBlockAtEnd();
            instance->forEachOutput([](const Output& file) {
                if (file && file->isOpen() && !file->failed() && !file->flush())
                    fab::printMessage(STDERR_FILENO, "Error: %s\n", writeFailure(*file).c_str());
            });
        }
    }
};

namespace {

BlocksAtExit blocksAtExit;

}  // namespace

void KorrinTrace::joinLiveInstances()
{
    static const LiveBlocksWriter writer;
    const std::lock_guard<fab::RenewedMutex> lock(liveInstancesMutex());
    nextLive_ = liveInstances;
    liveInstances = this;
}

void KorrinTrace::leaveLiveInstances()
{
    const std::lock_guard<fab::RenewedMutex> lock(liveInstancesMutex());
    for (KorrinTrace** link = &liveInstances; *link; link = &(*link)->nextLive_)
        if (*link == this) {
            *link = nextLive_;
            return;
        }
}

void KorrinTrace::closeOutputs()
{
    runOutputs_.clear();
    // Once the end took the block, the process ends with its streams flushed.
    const BlockUse use(*this);
    if (!use)
        return;
    writeBlock();
    forEachOutput([this](const Output& file) {
        if (file && file->isOpen() && !file->close())
            reportFailure(writeFailure(*file));
    });
}

int KorrinTrace::flushOutput(fab::CheckedFile& file)
{
    // Once the end took the block, the end writes it and flushes the streams.
    const BlockUse use(*this);
    if (!use)
        return file.error();
    if (blockFile_.get() == &file)
        writeBlock();
    if (!file.failed() && !file.flush())
        outputFailed(file);
    return file.error();
}

void PerComponent::onPeriodic(const uint8_t* record)
{
    if (!wanted)
        return;
    KorrinTrace& trace = *settings;
    const uint64_t count = valueAt<uint64_t>(record, instCountOffset);
    lastInstructionCount = count;
    uint64_t reached = count;
    if (!trace.settings.instructionCountIsPerTarget) {
        if (count > trace.state.maxInstructionCount)
            trace.state.maxInstructionCount = count;
        reached = trace.state.maxInstructionCount;
    }
    const uint64_t start = trace.settings.startInstructionCount;
    const uint64_t end = trace.settings.endInstructionCount;
    const bool on = start <= reached + quantumSize && (end <= start || reached < end);
    if (on && !registered)
        enableTracing();
    else if (!on && registered)
        disableTracing();
}

}  // namespace korrin
