#pragma once

// The run's file outputs (the UARTs' files, the instruction trace's, the message trace's,
// the event recorder's: every regular file named by its path that an output stream writes
// from its start), each registered as its stream opens it (openOutputStream) and until the
// stream closes, with its owner (a hierarchical name) and the file as the user named it. An
// owner that holds bytes of its own on their way to the file, or in the stream's buffer,
// has them written out by a flush of its own while a RunOutput of it lives. Before a
// checkpoint's save puts its list in place, flushRunOutputs() writes every regular file out
// and to the disk, and the save records how far each was written (writtenRunOutputs). A run
// that will restore opens its regular files without truncating them (awaitRunOutputsRestore
// before they open); once its restore is whole, resumeRunOutputs() keeps each file where
// the save left it, or starts it afresh. Outputs that are not regular files (pipes, FIFOs,
// terminals, standard output) are not resumable: a save records nothing of them and does
// not wait for them.
//
// Shared by every library of the process (the trace plug-in has its own copy of this code):
// the records in the list are plain members and function pointers. The list is locked, so
// outputs may come and go on the simulation thread while another thread flushes them as
// the process ends; flushes of two threads take turns, and an output goes only once no
// flush works on it. A host's fork waits for no flush: the list's lock is held over
// memory only, never across a write, a sync, a read-back or an owner's flush.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fab {

class CheckedFile;

// What an output has written of its file: the bytes from the file's start, and their CRC-32.
struct WrittenExtent
{
    uint64_t length = 0;
    uint32_t crc = 0;
};

// What a run output found of another program's change to its file since the last flush.
enum class ChangeBehind : int
{
    None,
    // A length other than the run's count: told as it was found.
    OfLength,
    // A change time that the run's own writes do not explain, the length the run's count:
    // the flush compares the bytes whose CRC-32 was known, and tells where they differ.
    OfTimeAlone
};

// A regular file that a run output writes from its start (openOutputStream), kept up to
// date as its bytes go out.
struct WrittenFile
{
    int descriptor = -1;
    // The bytes written from the file's start, added to by the stream's writes; read by a
    // flush that another thread makes as the process ends.
    std::atomic<uint64_t> length{0};
    // The first of them whose CRC-32 is known, read back from the file as a flush asks for
    // it: writing costs no checksum, and a run that never saves never reads its files back.
    WrittenExtent checked;
    // The latest change time (st_ctim, in nanoseconds) that the run's last write, cut or
    // check explains: a later one is another program's.
    std::atomic<int64_t> changedAt{0};
    // Odd while a write is under way, which a flush on another thread must not take for
    // another program's change.
    std::atomic<uint64_t> writes{0};
    // Another program's change found since the last flush, which forgets what `checked`
    // knows and takes it again from the file.
    std::atomic<ChangeBehind> changedBehind{ChangeBehind::None};
    // Opened while a restore was coming: the file keeps what it held until
    // resumeRunOutputs() has kept it up to the save's extent or cut it. Nothing writes it
    // before: a run simulates nothing before its restore.
    bool awaitingRestore = false;
};

class RunOutput
{
public:
    // Writes out what `owner` holds for `file` and flushes the file's stream: 0, or the
    // errno of its first failure, an earlier one included (which the owner tells).
    using Flush = int (*)(void* owner, CheckedFile& file);
    // Has `owner` write out what it holds for `file` with `flush` at every flush of the
    // run's outputs while this lives; `written` is what openOutputStream gave for the file,
    // null for a file that is not regular. To be destroyed before the file is closed.
    RunOutput(CheckedFile& file, WrittenFile* written, Flush flush, void* owner);
    ~RunOutput();
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;

    // An output in the list that every library's copy of this code reads: plain members only.
    struct Record
    {
        const char* owner;
        const char* file;
        WrittenFile* written;
        // The owner's flush, while a RunOutput of it lives; null otherwise.
        CheckedFile* stream;
        Flush flush;
        void* context;
        Record* previous;
        Record* next;
    };

private:
    WrittenFile* written_;
};

// The stream of `record` (its owner, file and written file set) is among the run's outputs
// until unregisterRunOutput(): for openOutputStream, which keeps the record.
void registerRunOutput(RunOutput::Record& record);
void unregisterRunOutput(RunOutput::Record& record);

// Writes `size` of `bytes` at the end of the file of `record`'s stream (opened to append,
// as every run output's regular file is), as write(2) does, and checks the file before the
// write (one fstat a write): its length after the write is what the run has written of it
// from now on. Any change by another program (a log's rotation cutting it, a second writer filling it
// again, either way from the run's count, or a change time the run's own writes do not
// explain) is taken as it stands: the next flush takes the file's CRC-32 again from its
// start. A change of length is told at once, once until the next flush, as a warning "Run
// output cut by another program: <file>, the output of <owner>, holds ..." (fewer bytes than
// the run wrote) or "Run output changed by another program: ..." (more).
ssize_t writeAtEnd(RunOutput::Record& record, const void* bytes, size_t size);

// What flushRunOutputs() found: the outputs that failed, "<file>, the output of <owner>:
// <cause>".
struct FlushedRunOutputs
{
    std::vector<std::string> failed;
};

// Writes out every regular file among the run's outputs, to the disk too, and checks the
// bytes each wrote since the last flush. A file another program changed is taken as it
// stands, and told (writeAtEnd), one whose change time alone changed where the bytes whose
// CRC-32 was known differ ("Run output changed by another program: ..., holds N bytes, as
// many as the run wrote, but not those it wrote; ...").
FlushedRunOutputs flushRunOutputs();

// A run output as a save records it: by its owner and its name as given, and by what its
// file is (its device and inode, and its full path once every link is followed), so that a
// resumed run naming the same file otherwise goes on with it.
struct SavedRunOutput
{
    std::string owner;
    std::string file;
    WrittenExtent written;
    uint64_t device = 0;
    uint64_t inode = 0;
    // Empty where the save did not record the file so.
    std::string path;
};

// How far each regular file among the run's outputs is written and checked, as of the last
// flushRunOutputs().
std::vector<SavedRunOutput> writtenRunOutputs();

// A restore is coming: the regular files that outputs open from now on keep what they hold
// until resumeRunOutputs().
void awaitRunOutputsRestore();
// Whether one is coming, for the outputs that open.
bool runOutputsAwaitRestore();

// What resumeRunOutputs() cut, and what it could not: each "<file>, the output of <owner>,
// ..." with how many bytes and why.
struct ResumedRunOutputs
{
    // Kept to the bytes the save recorded, cut from more: "..., from N bytes to the M the
    // checkpoint recorded; ...".
    std::vector<std::string> cutBack;
    // Cut to nothing, holding bytes that are not those the save recorded, or a file it
    // did not record for the output: "..., holds N bytes, fewer than the M the checkpoint
    // recorded" and the like.
    std::vector<std::string> restarted;
    std::vector<std::string> failed;
};

// The restore is whole: every output that awaited it whose owner `saved` names with its
// file (the same file, or else the same name as given), and whose file still begins with
// the bytes the save recorded (their length and CRC-32), is cut to them and written on at
// their end; every other one is cut to nothing. Every cut that takes bytes away is in the
// result. The files opened from now on are truncated again.
ResumedRunOutputs resumeRunOutputs(const std::vector<SavedRunOutput>& saved);

}  // namespace fab
