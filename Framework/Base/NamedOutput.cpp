#include "Framework/Base/NamedOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "Framework/Base/FileIO.h"
#include "Framework/Base/ProcessSingleton.h"

namespace fab {

namespace {

// The regular files the process's outputs hold, and whether the run was asked to end.
// Shared by separately built libraries: plain members of fixed size only.
struct OutputRegistry
{
    struct Hold
    {
        uint64_t device;
        uint64_t inode;
        bool used;
        char owner[111];
    };
    static constexpr size_t HoldCount = 64;

    std::atomic<bool> endAsked;
    std::mutex mutex;
    Hold holds[HoldCount];

    // Empty when `owner` now holds the file; otherwise the output that holds it. Past
    // HoldCount files the check is not made.
    std::string hold(const struct stat& file, const std::string& owner)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        Hold* free = nullptr;
        for (Hold& entry : holds) {
            if (entry.used && entry.device == file.st_dev && entry.inode == file.st_ino)
                return entry.owner;
            if (!entry.used && !free)
                free = &entry;
        }
        if (free) {
            *free = Hold{uint64_t(file.st_dev), uint64_t(file.st_ino), true, {}};
            owner.copy(free->owner, sizeof free->owner - 1);
        }
        return "";
    }

    void release(uint64_t device, uint64_t inode)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (Hold& entry : holds)
            if (entry.used && entry.device == device && entry.inode == inode)
                entry.used = false;
    }
};

static_assert(sizeof(OutputRegistry::Hold) == 128, "the registry is shared by separately built libraries");

struct OutputRegistryHandle : ProcessSingleton::Pointer<OutputRegistry>
{
    OutputRegistryHandle() { reference("NamedOutputs", sizeof(OutputRegistry)); }
};

OutputRegistry& registry()
{
    static OutputRegistryHandle handle;
    return *handle.get();
}

// One output's stream: its descriptor (none yet for a FIFO that had no reader) and the
// regular file it holds.
struct Output
{
    int descriptor = -1;
    std::string name;
    std::function<void()> waiting;
    bool held = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};

constexpr auto ReaderPollPeriod = std::chrono::milliseconds(20);

bool isFifo(const std::string& name)
{
    struct stat file{};
    return ::stat(name.c_str(), &file) == 0 && S_ISFIFO(file.st_mode);
}

void writeBlocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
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
    if (output->held)
        registry().release(output->device, output->inode);
    return output->descriptor < 0 ? 0 : ::close(output->descriptor);
}

}  // namespace

OutputStream openOutputStream(const std::string& name, const std::string& owner, std::function<void()> waiting)
{
    OutputStream result;
    auto output = std::make_unique<Output>();
    output->name = name;
    output->waiting = std::move(waiting);
    // Not truncated yet: a file that another output holds keeps its content.
    errno = 0;
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0 && !(errno == ENXIO && isFifo(name))) {
        result.failure = std::strerror(errno);
        return result;
    }
    if (descriptor >= 0) {
        struct stat file{};
        if (::fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode)) {
            const std::string holder = registry().hold(file, owner);
            if (!holder.empty()) {
                ::close(descriptor);
                result.failure = "the file is written by " + holder + " too";
                result.held = true;
                return result;
            }
            output->held = true;
            output->device = uint64_t(file.st_dev);
            output->inode = uint64_t(file.st_ino);
        }
        output->descriptor = descriptor;
        writeBlocking(descriptor);
        if (output->held && ::ftruncate(descriptor, 0) != 0) {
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

struct RunOutputListHandle : ProcessSingleton::Pointer<RunOutputList>
{
    RunOutputListHandle() { reference("NamedRunOutputs", sizeof(RunOutputList)); }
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
