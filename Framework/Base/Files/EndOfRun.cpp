#include "Framework/Base/Files/EndOfRun.h"

#include <atomic>

#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// Shared by separately built libraries: plain members of fixed size only.
struct EndOfRunFlag
{
    std::atomic<bool> asked;
};

struct EndOfRunHandle : ProcessSingleton::Pointer<EndOfRunFlag>
{
    EndOfRunHandle() { reference("EndOfRunAsked", sizeof(EndOfRunFlag)); }
};

EndOfRunFlag& endOfRunFlag()
{
    static EndOfRunHandle handle;
    return *handle.get();
}

}  // namespace

void askEndOfRun()
{
    endOfRunFlag().asked = true;
}

bool endOfRunAsked()
{
    return endOfRunFlag().asked;
}

}  // namespace fab
