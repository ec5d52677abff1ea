#include "Framework/Base/Files/ListingFile.h"

#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/FileReplacement.h"

namespace fab {

ListingWrite writeListingFile(const std::string& name, const std::string& listing)
{
    FileReplacement file;
    if (!file.openNamed(name, 0666))
        return ListingWrite::NotOpened;
    // Both discard the new file when they fail, errno kept.
    if (!writeAll(file.descriptor(), listing.data(), listing.size())) {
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
