#pragma once

// A listing's whole text into the file the user named for it (`-o FILE`), as a dump's file
// is written (FileReplacement::openNamed): where the file is replaced, a run asked to end
// (a signal) before the listing is in place leaves the file as it was, since the listing
// may be of a platform whose build the signal cut short.
//
// What the user asked to have written whole onto standard output (a listing, the
// statistics of --stat, a dump or listing through a name of standard output) is written
// only where standard output took all of it: one that failed, or was given up at the
// end's deadline, leaves it unwritten, though its lines may have gone on to standard
// error, and its writer fails the run with WholeOnStandardOutput's reason.

#include <cstdint>
#include <string>

namespace fab {

enum class ListingWrite
{
    Written,
    NotOpened,   // errno tells why
    NotWritten,  // errno tells why; the file is as it was where it is replaced
    NotTaken,    // the file is standard output's, which did not take it all: `shortfall` tells why
    GivenUp      // the run was asked to end first: the file is as it was
};

// From here on the run is one that only lists (the help, --list-params, the platform's
// listings): where standard output's reader goes away, the process ends at once by SIGPIPE,
// as `ls | head` ends, saying nothing more, its new files not yet in place removed
// (abandonReplacements). Not where the host ignores or handles SIGPIPE itself
// (BrokenPipes.h): the failure is then said, as for any output.
void endListingWhenItsReaderGoes();

ListingWrite writeListingFile(const std::string& name, const std::string& listing, std::string& shortfall);

// `listing` whole onto standard output, as an output is written there (CheckedFile), not as
// a message: where standard output fails, none of it goes on to standard error. Empty where
// standard output took it all; else why not ("Broken pipe"), for the listing's one line.
std::string writeListingToStandardOutput(const std::string& listing);

// Whether standard output took all that was written to it from the object's making on:
// made before the text is written, asked once it was flushed.
class WholeOnStandardOutput
{
public:
    WholeOnStandardOutput();
    // For the file the user named `name`, open already: asked of standard output only
    // where that is the file it writes (a name of it, /dev/stdout, or its path).
    explicit WholeOnStandardOutput(const std::string& name);
    // Empty where it took everything; else why not, for the output's error: "No space
    // left on device", "it was given up at the end's deadline: 4 KiB not taken by the
    // reader of standard output", of the `outputBytes` the text gave it as an output's
    // (0 for messages, which standard error takes instead).
    std::string shortfall(uint64_t outputBytes) const;

private:
    bool applies_ = true;
    bool givenUpBefore_;
    uint64_t untakenBefore_;
};

}  // namespace fab
