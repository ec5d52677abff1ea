#pragma once

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Scheduling/PortBinding.h"

namespace bus_test {

// A hop that counts the accesses passing it and hands them on unchanged; a route that
// ends at a memory page no longer passes it.
struct CountingHop
{
    CountingHop()
    {
        in.doReadAccess.addBinding(fab::memberBinding(this, &CountingHop::read));
        in.doWriteAccess.addBinding(fab::memberBinding(this, &CountingHop::write));
    }
    pv::Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        ++passed;
        return out.doAccess(request);
    }
    pv::Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        ++passed;
        return out.doAccess(request);
    }

    pv::Bus in;
    pv::Bus out;
    unsigned passed = 0;
};

}  // namespace bus_test
