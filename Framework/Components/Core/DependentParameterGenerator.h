#pragma once

// What a target with a wildcard parameter (a family of parameters such as one per
// processor core) offers to make the family's real descriptions once the other
// parameters are known. Generators come with factories from outside the system, such as
// the processor-model library; the runtime only calls them.

#include <ostream>
#include <vector>

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/VESKRecords.h"

namespace fab {

class DependentParameterGenerator
{
public:
    virtual ~DependentParameterGenerator() {}

    // The descriptions of the family for the target's parameters and the values kept
    // aside for parameters that do not exist yet (both relative to the target). Names are
    // relative to the target, ids in its parameter numbering. Anything written to
    // `errors` counts as an error.
    virtual std::vector<vadedi::VESKParameterInfo_t> generateParameterInfos(std::ostream& errors,
                                                                            const Params& params,
                                                                            const Params& deferred) = 0;
    // true when the target's debug description was changed for these parameters.
    virtual bool updateTargetInfo(const TargetInfo& target, const Params& params) = 0;
};

}  // namespace fab
