// The libFuzzer entry of one target; the build names the check with HALVANE_FUZZ_CHECK.

#include <cstdio>
#include <cstdlib>

#include "FuzzChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The process's records made without the outside registry: a first message would look
    // for it and say on standard error that it is missing, where a check reads what a
    // reader of the input said.
    ::setenv("PLINTOR_USE_SINGLETON_REGISTRY", "0", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        halvane_fuzz::HALVANE_FUZZ_CHECK(data, size);
    } catch (const halvane_fuzz::CheckFailed& failure) {
        std::fprintf(stderr, "CHECK FAILED: %s\n", failure.what());
        std::abort();
    }
    return 0;
}
