#pragma once

// The file of a component's output, claimed as the platform is built, so that the run's
// other outputs meet the claim before anything is written (OutputClaims.h), and held
// until the component gives it up at its end, or claims again as it is built anew. A
// refused claim is remembered with its reason: the component keeps off the file, and one
// that cannot do without its output ends the run at its reset, before it simulates.

#include <string>

#include "Framework/Base/Files/OutputClaims.h"

namespace fab {

class ComponentOutputFile
{
public:
    // Claims the file `name` names for `owner` (OutputClaim::claim), giving up what was
    // held or refused before: empty when claimed, otherwise why not, as refusal() keeps it.
    const std::string& claim(const std::string& name, const std::string& owner,
                             OutputWrites writes = OutputWrites::Onward);
    // Refused after the claim, by what the component's own open of the file found.
    void refuse(const std::string& why);
    // Gives the file up and forgets a refusal.
    void release();

    bool refused() const { return !refusal_.empty(); }
    // Why the file was refused ("the file is written by --dump se.cpu=x.txt@0x30000000,64
    // too"); empty while it is not.
    const std::string& refusal() const { return refusal_; }

private:
    OutputClaim claim_;
    std::string refusal_;
};

}  // namespace fab
