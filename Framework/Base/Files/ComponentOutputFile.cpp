/*
 * Resets a claim and its refusal text together before claiming again.
 */
#include "Framework/Base/Files/ComponentOutputFile.h"

namespace fab {

const std::string& ComponentOutputFile::claim(const std::string& name, const std::string& owner, OutputWrites writes)
{
    release();
    refusal_ = claim_.claim(name, owner, writes);
    return refusal_;
}

void ComponentOutputFile::refuse(const std::string& why)
{
    // The claim stays held; release() or the next claim() drops it.
    refusal_ = why;
}

void ComponentOutputFile::release()
{
    claim_.release();
    refusal_.clear();
}

}  // namespace fab
