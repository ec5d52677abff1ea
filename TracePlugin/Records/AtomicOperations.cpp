/*
 * Maps an operation's index to its name by position in a fixed table: index 8 gives "SWP", 21 the
 * last name and 22 null.
 */
#include "TracePlugin/Records/AtomicOperations.h"

namespace korrin {

namespace {

// The order is the numbering: an insertion shifts the names after it.
const char* const AtomicOperationNames[AtomicOperationCount] = {
    "ADD",     "BIC",     "EOR",     "ORR",      "SMAX",     "SMIN",    "UMAX",    "UMIN",
    "SWP",     "CASc",    "CASd",    "ACC",      "RCWCLR",   "RCWSWP",  "RCWSET",  "RCWSCLR",
    "RCWSSWP", "RCWSSET", "RCWCASc", "RCWCASd",  "RCWSCASc", "RCWSCASd"};

}  // namespace

const char* atomicOperationName(uint32_t index)
{
    return index < AtomicOperationCount ? AtomicOperationNames[index] : nullptr;
}

}  // namespace korrin
