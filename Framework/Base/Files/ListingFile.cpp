#include "Framework/Base/Files/ListingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Files/ReaderWrites.h"

namespace fab {

namespace {

// Whether `fd` writes the file standard output or error writes.
bool writesStandardFile(int fd)
{
    struct stat file{};
    return ::fstat(fd, &file) == 0 && standardDescriptorWriting(file) >= 0;
}

// `listing` into the descriptor `fd` of `name`: a pipe, FIFO or terminal as its reader takes
// it, no longer than the run's end allows, what it did not take told, and the file of a
// standard stream after what that stream holds (openDescriptorStream). False, errno set,
// where a write failed.
bool writeInto(int fd, const std::string& name, const std::string& listing)
{
    if (!waitsOnReader(fd) && !writesStandardFile(fd))
        return writeAll(fd, listing.data(), listing.size());
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* stream = own < 0 ? nullptr : openDescriptorStream(own, name, nullptr);
    if (!stream)
        return false;
    const bool written = std::fwrite(listing.data(), 1, listing.size(), stream) == listing.size();
    const int reason = errno;
    if (std::fclose(stream) != 0 && written)
        return false;
    errno = reason;
    return written;
}

}  // namespace

ListingWrite writeListingFile(const std::string& name, const std::string& listing)
{
    FileReplacement file;
    if (!file.openNamed(name, 0666))
        return ListingWrite::NotOpened;
    // Both discard the new file when they fail, errno kept.
    if (!writeInto(file.descriptor(), name, listing)) {
        file.discard();
        return ListingWrite::NotWritten;
    }
    if (!file.complete())
        return ListingWrite::NotWritten;
    // Asked last, once the listing is on the disk: a signal during the write leaves the
    // file as it was too.
    if (!file.temporary().empty() && endOfRunAsked()) {
        file.discard();
        return ListingWrite::GivenUp;
    }
    return file.install() ? ListingWrite::Written : ListingWrite::NotWritten;
}

}  // namespace fab
