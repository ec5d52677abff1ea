#include "Components/networking/QuibBackend.h"

// User-mode networking is not built yet: a bridge that asks for it gets no back end.
QuibBackend* QuibBackend::createQuibUserNet(fab::SimulationContext*, fab::Component&, const std::string&,
                                            const std::string&, const std::string&, VirtualEthernet&, unsigned)
{
    return nullptr;
}
