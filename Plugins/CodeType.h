#pragma once

// The instruction set a processor model names when it reports an instruction or a
// branch to an analysis plug-in.

#include <cstdint>

namespace fab {

enum CodeType : uint32_t
{
    CODE_TYPE_A32 = 0,
    CODE_TYPE_STUBEL = 1,
    CODE_TYPE_BYTECODE = 2,
    CODE_TYPE_Q7XR = 3,
    CODE_TYPE_A64 = 4,
    CODE_TYPE_TWO_BYTE = 5  // known to the instruction prefetcher only
};

}  // namespace fab
