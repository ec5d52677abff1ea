#include "Framework/Base/Files/NamedOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "Framework/Base/Files/CallerDescriptors.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// A regular file that an output holds or claimed, as it was known then: by its device and
// inode where it existed, and by its name once every link is followed (the name a file
// not made yet will have).
struct FileIdentity
{
    bool identified = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string path;
};

// The regular files the process's outputs hold, and whether the run was asked to end.
// Shared by separately built libraries: plain members only, the holds a list of entries
// allocated with malloc.
struct OutputRegistry
{
    struct Hold
    {
        Hold* next;
        bool identified;
        uint64_t device;
        uint64_t inode;
        char* path;
        char* owner;
        // The streams and claims that hold it.
        unsigned users;

        bool isOf(const FileIdentity& file) const
        {
            return (identified && file.identified && device == file.device && inode == file.inode) ||
                   (!file.path.empty() && file.path == path);
        }
    };

    std::atomic<bool> endAsked;
    std::mutex mutex;
    Hold* holds = nullptr;

    ~OutputRegistry()
    {
        while (holds) {
            holds->users = 1;
            release(holds);
        }
    }

    // The hold of `file` for `owner`: its own claim when it made one, or a new hold; null,
    // with `holder` the output that holds the file, when another output does.
    Hold* hold(const FileIdentity& file, const std::string& owner, std::string& holder)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (Hold* entry = holds; entry; entry = entry->next)
            if (entry->isOf(file)) {
                if (owner == entry->owner) {
                    ++entry->users;
                    return entry;
                }
                holder = entry->owner;
                return nullptr;
            }
        auto* entry = static_cast<Hold*>(std::malloc(sizeof(Hold)));
        char* path = ::strdup(file.path.c_str());
        char* name = ::strdup(owner.c_str());
        if (!entry || !path || !name) {
            std::free(entry);
            std::free(path);
            std::free(name);
            throw std::bad_alloc();
        }
        *entry = Hold{holds, file.identified, file.device, file.inode, path, name, 1};
        holds = entry;
        return entry;
    }

    void release(Hold* hold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (--hold->users > 0)
            return;
        for (Hold** entry = &holds; *entry; entry = &(*entry)->next)
            if (*entry == hold) {
                *entry = hold->next;
                std::free(hold->path);
                std::free(hold->owner);
                std::free(hold);
                return;
            }
    }
};

// Set as the handle goes at the process's exit: an output that outlives it (a static one,
// made before the registry was first used) has no hold left to release.
std::atomic<bool> registryGone{false};

struct OutputRegistryHandle : ProcessSingleton::Pointer<OutputRegistry>
{
    OutputRegistryHandle() { reference("NamedOutputs", sizeof(OutputRegistry)); }
    ~OutputRegistryHandle() { registryGone = true; }
};

OutputRegistry& registry()
{
    static OutputRegistryHandle handle;
    return *handle.get();
}

void releaseHold(OutputRegistry::Hold* hold)
{
    if (!registryGone)
        registry().release(hold);
}

// One output's stream: its descriptor (none yet for a FIFO that had no reader) and the
// regular file it holds.
struct Output
{
    int descriptor = -1;
    std::string name;
    std::function<void()> waiting;
    OutputRegistry::Hold* hold = nullptr;
};

constexpr auto ReaderPollPeriod = std::chrono::milliseconds(20);

bool isFifo(const std::string& name)
{
    struct stat file{};
    return ::stat(name.c_str(), &file) == 0 && S_ISFIFO(file.st_mode);
}

// The process's standard output or error: outputs share it.
bool isStandardStream(const struct stat& file)
{
    for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat standard{};
        if (::fstat(descriptor, &standard) == 0 && standard.st_dev == file.st_dev && standard.st_ino == file.st_ino)
            return true;
    }
    return false;
}

// The regular file `file`, opened or found under `name`.
FileIdentity identityOf(const struct stat& file, const std::string& name)
{
    FileIdentity identity{true, uint64_t(file.st_dev), uint64_t(file.st_ino), ""};
    char path[PATH_MAX];
    if (::realpath(name.c_str(), path))
        identity.path = path;
    return identity;
}

// The file `name` names for a claim; false where no output holds it alone: a name that
// is no regular file (a FIFO, a device, a folder), the standard output or error, or one
// that cannot be opened anyway (its folder is missing, its links cannot be read).
bool claimableFile(const std::string& name, FileIdentity& identity)
{
    struct stat file{};
    if (::stat(name.c_str(), &file) == 0) {
        if (!S_ISREG(file.st_mode) || isStandardStream(file))
            return false;
        identity = identityOf(file, name);
        return true;
    }
    std::string followed;
    char folder[PATH_MAX];
    if (errno != ENOENT || !followedName(name, followed) || !::realpath(folderOf(followed).c_str(), folder))
        return false;
    identity.path = std::string(folder) + "/" + followed.substr(followed.rfind('/') + 1);
    return true;
}

std::string writtenBy(const std::string& holder)
{
    return "the file is written by " + holder + " too";
}

// The claim of OutputClaim::claim, `hold` its entry (none for a file no output holds).
std::string claimFile(const std::string& name, const std::string& owner, OutputRegistry::Hold*& hold)
{
    // Refused now, as the write at the end would be: the run does not start for nothing.
    if (isRefusedDescriptorName(name))
        return std::strerror(EBADF);
    FileIdentity identity;
    std::string holder;
    if (!claimableFile(name, identity))
        return "";
    hold = registry().hold(identity, owner, holder);
    return hold ? "" : writtenBy(holder);
}

// A FIFO cannot be opened for writing without waiting for a reader: the stream's first
// write waits. False with errno set when that fails.
bool waitForReader(Output& output)
{
    output.descriptor = openFifoForWriting(output.name, output.waiting);
    return output.descriptor >= 0;
}

// The stream's writes: all of `size`, fewer where a write wrote nothing, 0 with errno set
// where one failed.
ssize_t writeOutput(void* cookie, const char* bytes, size_t size)
{
    Output& output = *static_cast<Output*>(cookie);
    if (output.descriptor < 0 && !waitForReader(output))
        return 0;
    const ssize_t written = transferAll(size, [&](size_t done, size_t left) {
        return ::write(output.descriptor, bytes + done, left);
    });
    return written < 0 ? 0 : written;
}

int closeOutput(void* cookie)
{
    const std::unique_ptr<Output> output(static_cast<Output*>(cookie));
    if (output->hold)
        releaseHold(output->hold);
    return output->descriptor < 0 ? 0 : ::close(output->descriptor);
}

}  // namespace

OutputStream openOutputStream(const std::string& name, const std::string& owner, std::function<void()> waiting)
{
    OutputStream result;
    auto output = std::make_unique<Output>();
    output->name = name;
    output->waiting = std::move(waiting);
    // A name for a descriptor writes through the caller's own where it stands: nothing is
    // truncated, and its flags stay the caller's. Any other file is not truncated yet: a
    // file that another output holds keeps its content.
    const int given = descriptorNamed(name);
    errno = 0;
    const int descriptor = given >= 0 ? duplicateCallerDescriptor(given)
                                      : ::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0 && !(given < 0 && errno == ENXIO && isFifo(name))) {
        result.failure = std::strerror(errno);
        return result;
    }
    if (descriptor >= 0) {
        struct stat file{};
        const bool regular = ::fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode);
        if (regular && !isStandardStream(file)) {
            std::string holder;
            output->hold = registry().hold(identityOf(file, name), owner, holder);
            if (!output->hold) {
                ::close(descriptor);
                result.failure = writtenBy(holder);
                result.held = true;
                return result;
            }
        }
        output->descriptor = descriptor;
        if (given < 0)
            writeBlocking(descriptor);
        if (regular && given < 0 && ::ftruncate(descriptor, 0) != 0) {
            result.failure = std::strerror(errno);
            closeOutput(output.release());
            return result;
        }
    }
    const cookie_io_functions_t functions{nullptr, writeOutput, nullptr, closeOutput};
    result.stream = ::fopencookie(output.get(), "w", functions);
    if (!result.stream) {
        result.failure = std::strerror(errno);
        closeOutput(output.release());
        return result;
    }
    output.release();
    return result;
}

std::string claimOutputFile(const std::string& name, const std::string& owner)
{
    OutputRegistry::Hold* hold = nullptr;
    return claimFile(name, owner, hold);
}

std::string OutputClaim::claim(const std::string& name, const std::string& owner)
{
    release();
    OutputRegistry::Hold* hold = nullptr;
    const std::string refusal = claimFile(name, owner, hold);
    hold_ = hold;
    return refusal;
}

void OutputClaim::release()
{
    if (hold_)
        releaseHold(static_cast<OutputRegistry::Hold*>(std::exchange(hold_, nullptr)));
}

int openFifoForWriting(const std::string& name, const std::function<void()>& waiting)
{
    // Tried without blocking, so that a run asked to end is not held.
    for (bool announced = false;;) {
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            writeBlocking(descriptor);
            return descriptor;
        }
        if (errno != ENXIO && errno != EINTR)
            return -1;
        if (endOfRunAsked()) {
            errno = EPIPE;
            return -1;
        }
        if (!announced && waiting)
            waiting();
        announced = true;
        std::this_thread::sleep_for(ReaderPollPeriod);
    }
}

namespace {

// The run's outputs, a list through them. Shared by separately built libraries: plain
// members of fixed size only.
struct RunOutputList
{
    std::mutex mutex;
    RunOutput* first;
};

// As registryGone, for an output leaving the list after the list's handle went.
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
    {
        RunOutputList& list = runOutputs();
        const std::lock_guard<std::mutex> lock(list.mutex);
        for (RunOutput* output = list.first; output; output = output->next_)
            output->flush_(output->owner_);
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

void askEndOfRun()
{
    registry().endAsked = true;
}

bool endOfRunAsked()
{
    return registry().endAsked;
}

}  // namespace fab
