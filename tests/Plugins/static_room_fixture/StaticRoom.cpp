// A library of HALVANE_ROOM_BYTES bytes of initial-exec thread-locals: the loader must find them room in
// the process's static thread-local block, or refuse the library. Copies of it loaded one
// after another fill that room.
#include "Framework/Base/Export.h"

namespace {

__thread char room[HALVANE_ROOM_BYTES] __attribute__((tls_model("initial-exec")));

}  // namespace

extern "C" HALVANE_EXPORT char* halvane_static_room()
{
    return room;
}
