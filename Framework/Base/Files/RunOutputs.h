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
// the process ends; flushes of two threads take turns.

#include <atomic>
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
    // The fewest bytes that a cut by another program, found by a write, left of the file
    // since the last flush: what `checked` knows past them is no longer the file's.
    std::atomic<uint64_t> keptByCut{UINT64_MAX};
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

// `bytes` more written by `record`'s stream at the end of its file (opened to append, as
// every run output's regular file is): the file's length, where the write left the
// stream's descriptor, is what the run has written of it from now on. A file cut below
// what the run wrote, by another program (a log's rotation), is taken as it stands and
// told at once, as a warning "Run output cut by another program: <file>, the output of
// <owner>, holds ...", once for each cut: by the write that finds it, or by the next
// flush for a file that nothing wrote since.
void wroteAtEnd(RunOutput::Record& record, uint64_t bytes);

// What flushRunOutputs() found: the outputs that failed, "<file>, the output of <owner>:
// <cause>".
struct FlushedRunOutputs
{
    std::vector<std::string> failed;
};

// Writes out every regular file among the run's outputs, to the disk too, and checks the
// bytes each wrote since the last flush. A file cut by another program is taken as it
// stands, and told (wroteAtEnd).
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

// What resumeRunOutputs() did not keep: the outputs started afresh because their file no
// longer began with what the save recorded, and those whose file could not be cut, each
// "<file>, the output of <owner>, ..." with the reason.
struct ResumedRunOutputs
{
    std::vector<std::string> restarted;
    std::vector<std::string> failed;
};

// The restore is whole: every output that awaited it whose owner `saved` names with its
// file (the same file, or else the same name as given), and whose file still begins with
// the bytes the save recorded (their length and CRC-32), is cut to them and written on at
// their end; every other one is cut to nothing. The files opened from now on are truncated
// again.
ResumedRunOutputs resumeRunOutputs(const std::vector<SavedRunOutput>& saved);

}  // namespace fab
