#pragma once

// The two tables of options that every simulator front end shares, and how a front end
// picks its options from them by name. Each table ends with an entry whose name is null.

#include "Framework/zav/OptionParser.h"

#include <vector>

namespace fab {

// Loading, listing, output, limits and the plain switches.
extern const DnGetOpt_option FirstCommonOptions[];
// Debug servers, checkpoints and the rarer switches; opt-level stands in both tables.
extern const DnGetOpt_option SecondCommonOptions[];

// Appends a copy of the entry called `name` from the first table or, when it is not
// there and `alsoSecondList` is set, from the second. False, with nothing appended,
// for a name that neither table holds.
bool AddCommonOptionPerLong(std::vector<DnGetOpt_option>& options, const char* name, bool alsoSecondList);
// Appends the entry that ends a table.
void AddNullTerminator(std::vector<DnGetOpt_option>& options);

}  // namespace fab
