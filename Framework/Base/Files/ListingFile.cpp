#include "Framework/Base/Files/ListingFile.h"

#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Files/FileReplacement.h"

namespace fab {

ListingWrite writeListingFile(const std::string& name, const std::string& listing)
{
    FileReplacement file;
    if (!file.openNamed(name, 0666))
        return ListingWrite::NotOpened;
    // Each discards the new file when it fails, errno kept.
    if (!file.write(name, listing) || !file.complete())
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
