#pragma once

// The bus logger: a pass-through component between "pvbus_s" and "pvbus_m" that reports
// every read and write passing it as a start event and an end event, and, when asked
// to, every snoop request passing upstream with its response. It changes no address,
// data or result.
//
// Traffic flows through an inner bus mapper. While at least one consumer listens to an
// access source, the logger names itself the transaction intermediary of every new
// route, so each access reaches handleReadAccess or handleWriteAccess and no direct
// memory is granted on the route. While nobody listens, routes bypass it at no cost.
// Each change of the listening state makes the mapper decide its routes again.

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Trace/FABTraceSource.h"
#include "Framework/Scheduling/PVBusMapperControl.h"

namespace fab {
class Params;
}

namespace pl {
class VESKTraceStub;
}

namespace pv {

class PVBusLogger : public fab::Component, public RemapTransactionIntermediary
{
public:
    using AccessData = fab::size_and_pointer<4096>;
    using LineData = fab::size_and_pointer<128>;

    // PADDR, ACCESS_SIZE, NUMBER_OF_BEATS, MASTER_ID, ATTR, ACE, RESPONSE, USER_FLAGS,
    // EXTENDED_ID, LATENCY, DATA.
    class trace_access_base_t
        : public trace_source_t<void(unsigned long, unsigned char, unsigned short, unsigned int, unsigned int,
                                     unsigned char, unsigned char, unsigned int, unsigned long, unsigned int,
                                     AccessData)>
    {
    public:
        void init() override;
    };
    // The start event: the fields above without RESPONSE and LATENCY.
    class trace_pre_access_base_t
        : public trace_source_t<void(unsigned long, unsigned char, unsigned short, unsigned int, unsigned int,
                                     unsigned char, unsigned int, unsigned long, AccessData)>
    {
    public:
        void init() override;
    };
    // PADDR, SIZE, NS, DOMAIN, ACE_OPERATION, FOR_ACE_OPERATION.
    class trace_snoop_request_t
        : public trace_source_t<void(unsigned long, unsigned int, bool, unsigned char, unsigned char, unsigned char)>
    {
    public:
        void init() override;
    };
    // The request's fields, the five response bits and the line's data.
    class trace_snoop_response_t
        : public trace_source_t<void(unsigned long, unsigned int, bool, unsigned char, unsigned char, unsigned char,
                                     bool, bool, bool, bool, bool, LineData)>
    {
    public:
        void init() override;
    };

    // The access sources tell the logger when they gain their first or lose their last
    // consumer.
    class trace_access_t : public trace_access_base_t
    {
    public:
        void activeStateChanged(bool active) const override;
        PVBusLogger* logger = nullptr;
    };
    class trace_pre_access_t : public trace_pre_access_base_t
    {
    public:
        void activeStateChanged(bool active) const override;
        PVBusLogger* logger = nullptr;
    };

    PVBusLogger(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~PVBusLogger() override;

    // Route decisions of the mapper: always its output 0.
    unsigned remap(RemapRequest& request);
    Tx_Result handleReadAccess(unsigned long address, Payload* payload,
                               const RemapContextTransactionGenerator* context) override;
    Tx_Result handleWriteAccess(unsigned long address, Payload* payload,
                                const RemapContextTransactionGenerator* context) override;
    void handleSnoopRequest(ACE::SnoopRequest* request, bool debug);

    bool isTracingActive() const { return tracingActive_; }
    fab::ComponentBase* getMapper() { return mapper_; }
    pl::VESKTraceStub* getDebugTarget() { return debugTarget_.get(); }

private:
    // Follows the consumers of the four access sources.
    void updateTracingActive();
    template <typename Start, typename End>
    Tx_Result logAccess(bool isWrite, unsigned long address, Payload* payload,
                        const RemapContextTransactionGenerator* context, const Start& start, const End& end);
    void registerSources();

    Bus pvbus_s_;
    Bus pvbus_m_;
    PVBusMapperControl control_;
    trace_access_t readAccess_;
    trace_access_t writeAccess_;
    trace_pre_access_t readAccessStart_;
    trace_pre_access_t writeAccessStart_;
    std::unique_ptr<trace_snoop_request_t> snoopRequest_;
    std::unique_ptr<trace_snoop_response_t> snoopResponse_;
    bool tracingActive_ = false;
    bool traceSnoops_ = false;
    bool traceDebug_ = false;
    std::unique_ptr<pl::VESKTraceStub> debugTarget_;
    fab::ComponentBase* mapper_ = nullptr;
};

class PVBusLoggerFactory : public fab::PLComponentFactory
{
public:
    PVBusLoggerFactory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

}  // namespace pv

// A new factory with one reference, the caller's.
pv::PVBusLoggerFactory* PVBusLogger_GetFactory();
