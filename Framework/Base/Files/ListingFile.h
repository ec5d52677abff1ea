#pragma once

// A listing's whole text into the file the user named for it (`-o FILE`), as a dump's file
// is written (FileReplacement::openNamed): where the file is replaced, a run asked to end
// (a signal) before the listing is in place leaves the file as it was, since the listing
// may be of a platform whose build the signal cut short.

#include <string>

namespace fab {

enum class ListingWrite
{
    Written,
    NotOpened,   // errno tells why
    NotWritten,  // errno tells why; the file is as it was where it is replaced
    GivenUp      // the run was asked to end first: the file is as it was
};

ListingWrite writeListingFile(const std::string& name, const std::string& listing);

}  // namespace fab
