#include "Framework/Base/Files/ListingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Streams/StandardFiles.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Streams/UntakenText.h"
#include "Framework/Base/Host/BrokenPipes.h"

namespace fab {

namespace {

void endByListingsReader()
{
    if (!brokenPipesIgnoredForTheHost())
        return;
    abandonReplacements();
    endByBrokenPipe();
}

}  // namespace

void endListingWhenItsReaderGoes()
{
    setStandardOutputReaderGone(endByListingsReader);
    // A reader that went before ends it now.
    if (standardOutputState().error == EPIPE)
        endByListingsReader();
}

ListingWrite writeListingFile(const std::string& name, const std::string& listing, std::string& shortfall)
{
    FileReplacement file;
    if (!file.openNamed(name, 0666))
        return ListingWrite::NotOpened;
    const WholeOnStandardOutput whole(name);
    // Each discards the new file when it fails, errno kept.
    if (!file.write(name, listing) || !file.complete())
        return ListingWrite::NotWritten;
    shortfall = whole.shortfall(listing.size());
    if (!shortfall.empty())
        return ListingWrite::NotTaken;
    // Asked last, once the listing is on the disk: a signal during the write leaves the
    // file as it was too.
    if (!file.temporary().empty() && endOfRunAsked()) {
        file.discard();
        return ListingWrite::GivenUp;
    }
    return file.install() ? ListingWrite::Written : ListingWrite::NotWritten;
}

std::string writeListingToStandardOutput(const std::string& listing)
{
    const WholeOnStandardOutput whole;
    CheckedFile out(STDOUT_FILENO, "standard output");
    out.write(listing);
    return out.close() ? whole.shortfall(listing.size()) : out.cause();
}

WholeOnStandardOutput::WholeOnStandardOutput()
{
    const StandardOutputState before = standardOutputState();
    givenUpBefore_ = before.givenUp;
    untakenBefore_ = before.untaken;
}

WholeOnStandardOutput::WholeOnStandardOutput(const std::string& name) : WholeOnStandardOutput()
{
    struct stat file{};
    applies_ = ::stat(name.c_str(), &file) == 0 && standardDescriptorWriting(file) == STDOUT_FILENO;
}

std::string WholeOnStandardOutput::shortfall(uint64_t outputBytes) const
{
    if (!applies_)
        return "";
    const StandardOutputState now = standardOutputState();
    if (now.error)
        return std::strerror(now.error);
    if (!now.givenUp)
        return "";
    // What others wrote meanwhile counts too: no more than the text is its own. An output's
    // text given up only after it was all taken lost nothing; messages, whose rest went on
    // to standard error uncounted, were cut wherever it was given up.
    const uint64_t untaken = std::min(now.untaken - untakenBefore_, outputBytes);
    if (outputBytes && !givenUpBefore_ && untaken == 0)
        return "";
    const std::string reason = "it was given up at the end's deadline";
    return untaken ? reason + ": " + untakenText(untaken, "standard output") : reason;
}

}  // namespace fab
