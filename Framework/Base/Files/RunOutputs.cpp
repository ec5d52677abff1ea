#include "Framework/Base/Files/RunOutputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/Checksum.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/ReopenedDescriptor.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// The run's outputs, a list through their records, and whether a restore is coming.
// Shared by separately built libraries: plain members of fixed size only.
struct RunOutputList
{
    std::mutex mutex;
    RunOutput::Record* first;
    bool restoreComing;
};

// Set as the handle goes at the process's exit: an output that outlives it (a static one,
// made before the list was first used) has no list left to leave.
std::atomic<bool> runOutputsGone{false};

RunOutputList& runOutputs()
{
    static ProcessSingleton::Named<RunOutputList> handle("NamedRunOutputs", &runOutputsGone);
    return *handle;
}

// Calls `each` on every record, the list locked.
template <class Each>
void forEachRunOutput(Each each)
{
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    for (RunOutput::Record* record = list.first; record; record = record->next)
        each(*record);
}

std::string outputName(const RunOutput::Record& record)
{
    return std::string(record.file) + ", the output of " + record.owner;
}

// `extent` carried on over the bytes of the file of `descriptor` up to `length`, fewer only
// where the file ends before it. False, errno set, when it cannot be read. Read through a
// description of its own on the same file, as the output's is for writing only.
bool extendFrom(int descriptor, WrittenExtent& extent, uint64_t length)
{
    const int reading = reopenDescriptor(descriptor, O_RDONLY | O_CLOEXEC);
    if (reading < 0)
        return false;
    constexpr size_t BlockBytes = size_t(1) << 20;
    const std::unique_ptr<unsigned char[]> block(new unsigned char[BlockBytes]);
    bool read = true;
    while (extent.length < length) {
        const uint64_t left = length - extent.length;
        const ssize_t got = preadAll(reading, block.get(), left < BlockBytes ? size_t(left) : BlockBytes,
                                     off_t(extent.length));
        if (got <= 0) {
            read = got == 0;
            break;
        }
        extent.length += uint64_t(got);
        extent.crc = addToChecksum(extent.crc, block.get(), size_t(got));
    }
    const int error = errno;
    ::close(reading);
    errno = error;
    return read;
}

// Empty when the file of `descriptor` begins with the bytes of `saved`; else why not, the
// end of a sentence that begins with the file's name.
std::string differenceFrom(int descriptor, const WrittenExtent& saved)
{
    WrittenExtent found;
    if (!extendFrom(descriptor, found, saved.length))
        return " cannot be read to be checked: " + std::string(std::strerror(errno));
    if (found.length < saved.length)
        return " holds " + std::to_string(found.length) + " bytes, fewer than the " + std::to_string(saved.length) +
               " the checkpoint recorded";
    if (found.crc != saved.crc)
        return " no longer begins with the " + std::to_string(saved.length) + " bytes the checkpoint recorded";
    return std::string();
}

// `file` cut to `extent` and written on from there; false, errno set, when not.
bool cutTo(WrittenFile& file, const WrittenExtent& extent)
{
    if (::ftruncate(file.descriptor, off_t(extent.length)) != 0 ||
        ::lseek(file.descriptor, off_t(extent.length), SEEK_SET) < 0)
        return false;
    file.length = extent.length;
    file.checked = extent;
    return true;
}

// The record of `saved` that names the output of `record`; null when none does.
const SavedRunOutput* savedOf(const RunOutput::Record& record, const std::vector<SavedRunOutput>& saved)
{
    for (const SavedRunOutput& output : saved)
        if (output.owner == record.owner && output.file == record.file)
            return &output;
    return nullptr;
}

// Empty when `file` is written out, to the disk, and checked up to where it is written;
// else why not.
std::string writeOut(RunOutput::Record& record, WrittenFile& file)
{
    int error = record.flush(record.context, *record.stream);
    if (error == 0 && ::fdatasync(file.descriptor) != 0)
        error = errno;
    if (error == 0 && !extendFrom(file.descriptor, file.checked, file.length))
        error = errno;
    if (error != 0)
        return std::strerror(error);
    // Cut short by another program since.
    if (file.checked.length < file.length)
        return "it holds " + std::to_string(file.checked.length) + " bytes, fewer than the " +
               std::to_string(file.length) + " the run wrote";
    return std::string();
}

}  // namespace

RunOutput::RunOutput(const std::string& ownerName, CheckedFile& file, WrittenFile* written, Flush flush,
                     void* owner)
    : ownerName_(ownerName),
      fileName_(file.name()),
      record_{ownerName_.c_str(), fileName_.c_str(), written, &file, flush, owner, nullptr, nullptr}
{
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    record_.next = list.first;
    if (record_.next)
        record_.next->previous = &record_;
    list.first = &record_;
}

RunOutput::~RunOutput()
{
    if (runOutputsGone)
        return;
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    (record_.previous ? record_.previous->next : list.first) = record_.next;
    if (record_.next)
        record_.next->previous = record_.previous;
}

std::vector<std::string> flushRunOutputs()
{
    std::vector<std::string> failures;
    forEachRunOutput([&](RunOutput::Record& record) {
        if (!record.written)
            return;
        const std::string failure = writeOut(record, *record.written);
        if (!failure.empty())
            failures.push_back(outputName(record) + ": " + failure);
    });
    return failures;
}

std::vector<SavedRunOutput> writtenRunOutputs()
{
    std::vector<SavedRunOutput> outputs;
    forEachRunOutput([&](const RunOutput::Record& record) {
        if (record.written && !record.written->awaitingRestore)
            outputs.push_back(SavedRunOutput{record.owner, record.file, record.written->checked});
    });
    return outputs;
}

void awaitRunOutputsRestore()
{
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    list.restoreComing = true;
}

bool runOutputsAwaitRestore()
{
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    return list.restoreComing;
}

ResumedRunOutputs resumeRunOutputs(const std::vector<SavedRunOutput>& saved)
{
    ResumedRunOutputs resumed;
    forEachRunOutput([&](RunOutput::Record& record) {
        WrittenFile* file = record.written;
        if (!file || !file->awaitingRestore)
            return;
        file->awaitingRestore = false;
        const SavedRunOutput* recorded = savedOf(record, saved);
        const std::string difference = recorded ? differenceFrom(file->descriptor, recorded->written) : std::string();
        const WrittenExtent kept = recorded && difference.empty() ? recorded->written : WrittenExtent{};
        if (!difference.empty())
            resumed.restarted.push_back(outputName(record) + "," + difference);
        if (!cutTo(*file, kept)) {
            const int error = errno;
            resumed.failed.push_back(outputName(record) + ", cannot be cut to " + std::to_string(kept.length) +
                                     " bytes: " + std::strerror(error));
        }
    });
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    list.restoreComing = false;
    return resumed;
}

}  // namespace fab
