#include "Framework/Base/Files/RunOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/Checksum.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Streams/ReopenedDescriptor.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Reporting.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/TxMutex.h"

namespace fab {

namespace {

// The run's outputs, a list through their records, and whether a restore is coming.
// Shared by separately built libraries: plain members of fixed size only.
//
// The list's lock, which a fork waits for, is held only while the list or a record's
// members change or are copied. Whoever works on the outputs' files (a flush, which may
// wait for the disk and calls each owner; a look at how far they went; a resume) holds
// `working` instead, a lock a fork does not wait for, and so does whoever takes an output
// off: no output goes, and no owner's flush is taken off, while another thread works on it.
// Two threads' flushes take turns on it.
struct RunOutputList
{
    ForkSafeMutex mutex;
    RunOutput::Record* first;
    bool restoreComing;
    TxMutex working;
};

// Set as the handle goes at the process's exit: an output that outlives it (a static one,
// made before the list was first used) has no list left to leave.
std::atomic<bool> runOutputsGone{false};

// The name carries the list's version, raised with its layout or its lock's rules (its lock
// became one that a fork waits for), so that a library of another build keeps its own.
RunOutputList& runOutputs()
{
    static ProcessSingleton::Named<RunOutputList> handle("NamedRunOutputs_v2", &runOutputsGone);
    return *handle;
}

// Calls `each` on every record listed as it begins, holding `working` but not the list's
// lock: each record stays listed, with its owner's flush, until it returns.
template <class Each>
void forEachRunOutput(Each each)
{
    RunOutputList& list = runOutputs();
    const std::lock_guard<TxMutex> working(list.working);
    std::vector<RunOutput::Record*> records;
    {
        const std::lock_guard<ForkSafeMutex> lock(list.mutex);
        for (RunOutput::Record* record = list.first; record; record = record->next)
            records.push_back(record);
    }
    for (RunOutput::Record* record : records)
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

int64_t changeTimeOf(const struct stat& status)
{
    return int64_t(status.st_ctim.tv_sec) * 1000000000 + int64_t(status.st_ctim.tv_nsec);
}

// Empty when the file of `descriptor`, of `held` bytes, begins with the bytes of `saved`;
// else why not, the end of a sentence that begins with the file's name.
std::string differenceFrom(int descriptor, const WrittenExtent& saved, uint64_t held)
{
    WrittenExtent found;
    if (!extendFrom(descriptor, found, saved.length))
        return " holds " + std::to_string(held) + " bytes that cannot be read to be checked: " +
               std::string(std::strerror(errno));
    if (found.length < saved.length)
        return " holds " + std::to_string(found.length) + " bytes, fewer than the " + std::to_string(saved.length) +
               " the checkpoint recorded";
    if (found.crc != saved.crc)
        return " holds " + std::to_string(held) + " bytes that no longer begin with the " +
               std::to_string(saved.length) + " the checkpoint recorded";
    return std::string();
}

// Empty when the file of `descriptor`, of `held` bytes, goes on from what `recorded` (null
// where the save recorded nothing of it) says, or holds nothing to lose; else why it is
// started afresh, as differenceFrom() says it.
std::string whyNotResumed(int descriptor, const SavedRunOutput* recorded, uint64_t held)
{
    if (recorded)
        return differenceFrom(descriptor, recorded->written, held);
    if (held == 0)
        return std::string();
    return " holds " + std::to_string(held) + " bytes, a file the checkpoint did not record for it";
}

// `file` cut to `extent`, written on at its end; false, errno set, when not.
bool cutTo(WrittenFile& file, const WrittenExtent& extent)
{
    struct stat status{};
    if (::ftruncate(file.descriptor, off_t(extent.length)) != 0 || ::fstat(file.descriptor, &status) != 0)
        return false;
    file.length = extent.length;
    file.checked = extent;
    file.changedAt = changeTimeOf(status);
    file.changedBehind = ChangeBehind::None;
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

// The file of `record` found changed by another program, holding `found` bytes where the
// run's count is `expected`: the next flush takes its CRC-32 again. A change of length is
// told, once until that flush; one of the change time alone is left to the flush.
void foundChanged(const RunOutput::Record& record, uint64_t found, uint64_t expected)
{
    WrittenFile& file = *record.written;
    if (found == expected) {
        ChangeBehind none = ChangeBehind::None;
        file.changedBehind.compare_exchange_strong(none, ChangeBehind::OfTimeAlone);
        return;
    }
    if (file.changedBehind.exchange(ChangeBehind::OfLength) == ChangeBehind::OfLength)
        return;
    const bool cut = found < expected;
    const std::string told = outputName(record) + ", holds " + std::to_string(found) + " bytes" +
                             (cut ? " of the " + std::to_string(expected) + " the run wrote"
                                  : " where the run wrote " + std::to_string(expected)) +
                             "; the save records it as it stands";
    report(ReportSeverity::Warning, cut ? "Run output cut by another program" : "Run output changed by another program",
           "%s", told.c_str());
}

// The real time, as late as the change time of a write that ended before it (the kernel
// takes that from the real-time clock, at most as fine as it).
int64_t realTimeNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
}

// The file of `record` as `before` shows it ahead of a write at its end: a change by
// another program since the run's last write (or during it) found, and taken as it stands.
void checkBeforeWrite(const RunOutput::Record& record, const struct stat& before)
{
    WrittenFile& file = *record.written;
    const uint64_t found = uint64_t(before.st_size);
    if (found == file.length && changeTimeOf(before) <= file.changedAt)
        return;
    foundChanged(record, found, file.length);
    file.length = found;
    file.changedAt = changeTimeOf(before);
}

// The file of `record` checked for a change by another program since the run's last write.
// A write under way on another thread checks it itself.
void checkSinceWritten(const RunOutput::Record& record)
{
    WrittenFile& file = *record.written;
    const uint64_t writes = file.writes;
    struct stat status{};
    if (writes % 2 != 0 || ::fstat(file.descriptor, &status) != 0 || file.writes != writes)
        return;
    uint64_t counted = file.length;
    const uint64_t found = uint64_t(status.st_size);
    if (found == counted && changeTimeOf(status) <= file.changedAt)
        return;
    foundChanged(record, found, counted);
    if (file.length.compare_exchange_strong(counted, found))
        file.changedAt = changeTimeOf(status);
}

// What `checked` knew of the file of `record` forgotten where another program changed the
// file since the last flush, and taken again from its start up to what it knew; a change
// of the change time alone told where those bytes differ. False, errno set, when the file
// cannot be read.
bool takeAgainIfChanged(const RunOutput::Record& record)
{
    WrittenFile& file = *record.written;
    const ChangeBehind change = file.changedBehind.exchange(ChangeBehind::None);
    if (change == ChangeBehind::None)
        return true;
    const WrittenExtent known = file.checked;
    file.checked = WrittenExtent{};
    if (change != ChangeBehind::OfTimeAlone || known.length == 0)
        return true;
    if (!extendFrom(file.descriptor, file.checked, known.length))
        return false;
    if (file.checked.length == known.length && file.checked.crc == known.crc)
        return true;
    const std::string told = outputName(record) + ", holds " + std::to_string(file.length) +
                             " bytes, as many as the run wrote, but not those it wrote; the save records it as "
                             "it stands";
    report(ReportSeverity::Warning, "Run output changed by another program", "%s", told.c_str());
    return true;
}

// The owner's flush of the output that writes `written`, set, or taken off with nulls, once
// no other thread works on the outputs; nothing for a file that is not regular (null).
void setOwnersFlush(WrittenFile* written, CheckedFile* file, RunOutput::Flush flush, void* owner)
{
    if (!written)
        return;
    RunOutputList& list = runOutputs();
    const std::lock_guard<TxMutex> working(list.working);
    const std::lock_guard<ForkSafeMutex> lock(list.mutex);
    for (RunOutput::Record* record = list.first; record; record = record->next)
        if (record->written == written) {
            record->stream = file;
            record->flush = flush;
            record->context = owner;
        }
}

// Empty when `file` is written out, to the disk, and checked up to where it is written;
// else why not. A change by another program is looked for once what the owner holds has
// gone out, as it went and since, and told once, however it was found.
std::string writeOut(RunOutput::Record& record, WrittenFile& file)
{
    int error = record.flush ? record.flush(record.context, *record.stream) : 0;
    checkSinceWritten(record);
    if (error == 0 && ::fdatasync(file.descriptor) != 0)
        error = errno;
    if (error == 0 && !takeAgainIfChanged(record))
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
    struct stat status{};
    if (::fstat(record.written->descriptor, &status) == 0)
        record.written->changedAt = changeTimeOf(status);
    RunOutputList& list = runOutputs();
    const std::lock_guard<ForkSafeMutex> lock(list.mutex);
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
    const std::lock_guard<TxMutex> working(list.working);
    const std::lock_guard<ForkSafeMutex> lock(list.mutex);
    (record.previous ? record.previous->next : list.first) = record.next;
    if (record.next)
        record.next->previous = record.previous;
}

ssize_t writeAtEnd(RunOutput::Record& record, const void* bytes, size_t size)
{
    WrittenFile& file = *record.written;
    ++file.writes;
    // One look at the file a write: what the write left is the run's, up to the real time
    // after it, which no change time of the write's passes.
    struct stat before{};
    const bool known = ::fstat(file.descriptor, &before) == 0;
    if (known)
        checkBeforeWrite(record, before);
    const ssize_t wrote = ::write(file.descriptor, bytes, size);
    const int error = errno;
    if (wrote > 0)
        file.length += uint64_t(wrote);
    if (wrote > 0 && known)
        file.changedAt = realTimeNow();
    ++file.writes;
    errno = error;
    return wrote;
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
    const std::lock_guard<ForkSafeMutex> lock(list.mutex);
    list.restoreComing = true;
}

bool runOutputsAwaitRestore()
{
    RunOutputList& list = runOutputs();
    const std::lock_guard<ForkSafeMutex> lock(list.mutex);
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
        struct stat status{};
        const uint64_t held = ::fstat(file->descriptor, &status) == 0 ? uint64_t(status.st_size) : 0;
        const SavedRunOutput* recorded = savedOf(record, saved);
        const std::string difference = whyNotResumed(file->descriptor, recorded, held);
        const WrittenExtent kept = recorded && difference.empty() ? recorded->written : WrittenExtent{};
        if (!difference.empty())
            resumed.restarted.push_back(outputName(record) + "," + difference);
        else if (held > kept.length)
            resumed.cutBack.push_back(outputName(record) + ", from " + std::to_string(held) + " bytes to the " +
                                      std::to_string(kept.length) +
                                      " the checkpoint recorded; the resumed run goes on from there");
        if (!cutTo(*file, kept)) {
            const int error = errno;
            resumed.failed.push_back(outputName(record) + ", cannot be cut to " + std::to_string(kept.length) +
                                     " bytes: " + std::strerror(error));
        }
    });
    RunOutputList& list = runOutputs();
    const std::lock_guard<ForkSafeMutex> lock(list.mutex);
    list.restoreComing = false;
    return resumed;
}

}  // namespace fab
