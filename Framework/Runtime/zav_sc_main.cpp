#include "Framework/Base/Export.h"

// SystemC's library calls sc_main from sc_elab_and_sim and, being bound at load time,
// needs it resolved wherever it is loaded: the model library exports it, and every
// program linking the runtime takes it along. Nothing starts a simulation yet; preparing
// the runtime and the platform here comes with the start-up of the model library.
extern "C" HALVANE_EXPORT int sc_main(int, char*[])
{
    return 0;
}
