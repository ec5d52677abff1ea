#include "Framework/Base/Files/RunOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/Checksum.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/ReopenedDescriptor.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Reporting.h"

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

// `file` cut to `extent`, written on at its end; false, errno set, when not.
bool cutTo(WrittenFile& file, const WrittenExtent& extent)
{
    if (::ftruncate(file.descriptor, off_t(extent.length)) != 0)
        return false;
    file.length = extent.length;
    file.checked = extent;
    return true;
}

// The full path of the file open as `descriptor`, every link followed; empty when the
// system cannot name it.
std::string pathOf(int descriptor)
{
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), path, PATH_MAX);
    return length > 0 && path[0] == '/' ? std::string(path, size_t(length)) : std::string();
}

// Whether `output` recorded the file open as `descriptor` (with `status`): its device and
// inode, or its full path.
bool sameFile(const SavedRunOutput& output, const struct stat& status, const std::string& path)
{
    return (output.inode != 0 && output.device == uint64_t(status.st_dev) && output.inode == uint64_t(status.st_ino)) ||
           (!output.path.empty() && output.path == path);
}

// The record of `saved` that names the output of `record`: by its owner and its file, or
// else its owner and its name as given; null when none does.
const SavedRunOutput* savedOf(const RunOutput::Record& record, const std::vector<SavedRunOutput>& saved)
{
    struct stat status{};
    const bool known = ::fstat(record.written->descriptor, &status) == 0;
    const std::string path = pathOf(record.written->descriptor);
    for (const SavedRunOutput& output : saved)
        if (output.owner == record.owner && known && sameFile(output, status, path))
            return &output;
    for (const SavedRunOutput& output : saved)
        if (output.owner == record.owner && output.file == record.file)
            return &output;
    return nullptr;
}

// The file of `record` found holding `found` bytes, fewer than the run wrote, as another
// program cut it: told, and taken as it stands.
void takeAsCut(const RunOutput::Record& record, uint64_t found)
{
    WrittenFile& file = *record.written;
    const std::string told = outputName(record) + ", holds " + std::to_string(found) + " bytes of the " +
                             std::to_string(file.length) + " the run wrote; the save records it as it stands";
    report(ReportSeverity::Warning, "Run output cut by another program", "%s", told.c_str());
    file.length = found;
    uint64_t least = file.keptByCut;
    while (found < least && !file.keptByCut.compare_exchange_weak(least, found)) {
    }
}

// The file of `record` taken as it stands where another program cut it since it was last
// written.
void takeAsCutSinceWritten(const RunOutput::Record& record)
{
    struct stat status{};
    if (::fstat(record.written->descriptor, &status) == 0 && uint64_t(status.st_size) < record.written->length)
        takeAsCut(record, uint64_t(status.st_size));
}

// The owner's flush of the output that writes `written`, set, or taken off with nulls;
// nothing for a file that is not regular (null).
void setOwnersFlush(WrittenFile* written, CheckedFile* file, RunOutput::Flush flush, void* owner)
{
    forEachRunOutput([&](RunOutput::Record& record) {
        if (written && record.written == written) {
            record.stream = file;
            record.flush = flush;
            record.context = owner;
        }
    });
}

// Empty when `file` is written out, to the disk, and checked up to where it is written;
// else why not. A cut by another program is looked for before what the owner holds goes
// out, and told once, however it was found.
std::string writeOut(RunOutput::Record& record, WrittenFile& file)
{
    takeAsCutSinceWritten(record);
    int error = record.flush ? record.flush(record.context, *record.stream) : 0;
    if (file.checked.length > file.keptByCut.exchange(UINT64_MAX))
        file.checked = WrittenExtent{};
    if (error == 0 && ::fdatasync(file.descriptor) != 0)
        error = errno;
    if (error == 0 && !extendFrom(file.descriptor, file.checked, file.length))
        error = errno;
    if (error != 0)
        return std::strerror(error);
    // Cut again as it was read: the next save takes it.
    if (file.checked.length < file.length)
        return "it holds " + std::to_string(file.checked.length) + " bytes, fewer than the " +
               std::to_string(file.length) + " the run wrote";
    return std::string();
}

}  // namespace

RunOutput::RunOutput(CheckedFile& file, WrittenFile* written, Flush flush, void* owner) : written_(written)
{
    setOwnersFlush(written_, &file, flush, owner);
}

RunOutput::~RunOutput()
{
    if (!runOutputsGone)
        setOwnersFlush(written_, nullptr, nullptr, nullptr);
}

void registerRunOutput(RunOutput::Record& record)
{
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    record.previous = nullptr;
    record.next = list.first;
    if (record.next)
        record.next->previous = &record;
    list.first = &record;
}

void unregisterRunOutput(RunOutput::Record& record)
{
    if (runOutputsGone)
        return;
    RunOutputList& list = runOutputs();
    const std::lock_guard<std::mutex> lock(list.mutex);
    (record.previous ? record.previous->next : list.first) = record.next;
    if (record.next)
        record.next->previous = record.previous;
}

void wroteAtEnd(RunOutput::Record& record, uint64_t bytes)
{
    WrittenFile& file = *record.written;
    const off_t end = ::lseek(file.descriptor, 0, SEEK_CUR);
    if (end < 0 || uint64_t(end) < bytes) {
        file.length += bytes;
        return;
    }
    const uint64_t found = uint64_t(end) - bytes;
    if (found < file.length)
        takeAsCut(record, found);
    file.length = uint64_t(end);
}

FlushedRunOutputs flushRunOutputs()
{
    FlushedRunOutputs flushed;
    forEachRunOutput([&](RunOutput::Record& record) {
        const std::string failure = writeOut(record, *record.written);
        if (!failure.empty())
            flushed.failed.push_back(outputName(record) + ": " + failure);
    });
    return flushed;
}

std::vector<SavedRunOutput> writtenRunOutputs()
{
    std::vector<SavedRunOutput> outputs;
    forEachRunOutput([&](const RunOutput::Record& record) {
        if (record.written->awaitingRestore)
            return;
        SavedRunOutput output{record.owner, record.file, record.written->checked, 0, 0,
                              pathOf(record.written->descriptor)};
        struct stat status{};
        if (::fstat(record.written->descriptor, &status) == 0) {
            output.device = uint64_t(status.st_dev);
            output.inode = uint64_t(status.st_ino);
        }
        outputs.push_back(output);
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
        if (!file->awaitingRestore)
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
