#pragma once

// What the owner of an instance describes it through: resource groups, parameters,
// registers with their fields, tags, numbering schemes and register read and update
// events. It owns the instance's facets and makes each on first use, so an instance
// answers exactly the function groups its owner uses; the event facet exists from the
// start. Records handed out live in the resource facet's list and stay valid only until
// the next resource is added.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quenta/Facets/QuentaBreakpointInfo.h"
#include "Quenta/Facets/QuentaInstanceBreakpoint.h"
#include "Quenta/Facets/QuentaInstanceCheckpoint.h"
#include "Quenta/Facets/QuentaInstanceImage.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/Facets/QuentaInstanceResource.h"
#include "Quenta/Facets/QuentaInstanceTable.h"
#include "Quenta/Facets/QuentaInstanceDebuggableState.h"
#include "Quenta/Facets/QuentaInstanceDisassembler.h"
#include "Quenta/Facets/QuentaInstanceExecution.h"
#include "Quenta/Facets/QuentaInstanceSemihosting.h"
#include "Quenta/Facets/QuentaInstanceStep.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"
#include "Quenta/Instance/QuentaRegisterEventEmitter.h"

namespace quenta {
namespace r0main {

class QuentaInstance;
class QuentaInstanceBuilder;

// One facet slot: the facet, made by the builder's init member on first access.
template <typename Facet>
class LazyAddOn
{
public:
    using Init = Facet* (QuentaInstanceBuilder::*)();
    LazyAddOn(QuentaInstanceBuilder* builder, Init init) : builder_(builder), init_(init) {}

    Facet* get()
    {
        if (!facet_)
            facet_.reset((builder_->*init_)());
        return facet_.get();
    }
    bool exists() const { return facet_ != nullptr; }

private:
    QuentaInstanceBuilder* builder_;
    Init init_;
    std::unique_ptr<Facet> facet_;
};

class QuentaInstanceBuilder
{
public:
    using ResourceInfoAndAccess = QuentaInstanceResource::ResourceInfoAndAccess;

    class RegisterBuilder;

    // A field of a register; valid until the next resource is added.
    struct RegisterFieldBuilder
    {
        ResourceInfoAndAccess& field;
        RegisterBuilder& registerBuilder;
        QuentaInstanceBuilder& builder;
    };

    // A register just added, through which its fields are added.
    class RegisterBuilder
    {
    public:
        RegisterBuilder(ResourceInfoAndAccess* resource, QuentaInstanceResource* facet, QuentaInstanceBuilder* builder)
            : resource_(resource), facet_(facet), builder_(builder)
        {
        }
        ResourceInfoAndAccess& getResource() const { return *resource_; }

        RegisterFieldBuilder addField(const std::string& name, uint64_t lsbOffset, uint64_t bitWidth,
                                      const std::string& description);
        // A field that is no bit range of the register.
        RegisterFieldBuilder addLogicalField(const std::string& name, uint64_t bitWidth, const std::string& description);

    private:
        ResourceInfoAndAccess* resource_;
        QuentaInstanceResource* facet_;
        QuentaInstanceBuilder* builder_;
    };

    // A register read or update event while it is pending: its source entry, its
    // registers in association order and the emitter that serves its streams, if any.
    struct RegisterEventInfo
    {
        QuentaInstanceEvent::EventSourceInfoAndDelegate source;
        std::vector<uint64_t> registers;
        QuentaRegisterEventEmitterBase* emitter = nullptr;
    };

    // The emitters of one register's read and update events.
    struct RegisterEventEmitterPair
    {
        QuentaRegisterEventEmitterBase* read = nullptr;
        QuentaRegisterEventEmitterBase* update = nullptr;
    };

    using BreakpointSetDelegate = QuentaDelegate<BreakpointInfo&>;
    using BreakpointDeleteDelegate = QuentaDelegate<const BreakpointInfo&>;

    explicit QuentaInstanceBuilder(QuentaInstance* instance);
    QuentaInstanceBuilder(const QuentaInstanceBuilder&) = delete;
    QuentaInstanceBuilder& operator=(const QuentaInstanceBuilder&) = delete;
    ~QuentaInstanceBuilder();

    // The facets, each made on first access.
    QuentaInstanceResource* initQuentaInstanceResource() { return resource_.get(); }
    QuentaInstanceEvent* initQuentaInstanceEvent() { return event_.get(); }
    QuentaInstanceTable* initQuentaInstanceTable() { return table_.get(); }
    QuentaInstanceResource* getQuentaInstanceResource() { return resource_.get(); }
    QuentaInstanceEvent* getQuentaInstanceEvent() { return event_.get(); }
    QuentaInstanceTable* getQuentaInstanceTable() { return table_.get(); }
    bool hasQuentaInstanceTable() const { return table_.exists(); }
    // The breakpoint facet serves its set and delete through setBreakpoint and deleteBreakpoint.
    QuentaInstanceBreakpoint* initQuentaInstanceBreakpoint() { return breakpoint_.get(); }
    QuentaInstanceBreakpoint* getQuentaInstanceBreakpoint() { return breakpoint_.get(); }

    // The checkpoint facet, made on first access.
    QuentaInstanceCheckpoint* initQuentaInstanceCheckpoint() { return checkpoint_.get(); }
    QuentaInstanceCheckpoint* getQuentaInstanceCheckpoint() { return checkpoint_.get(); }
    QuentaInstanceMemory* initQuentaInstanceMemory() { return memory_.get(); }
    QuentaInstanceMemory* getQuentaInstanceMemory() { return memory_.get(); }
    QuentaInstanceImage* initQuentaInstanceImage() { return image_.get(); }
    QuentaInstanceImage* getQuentaInstanceImage() { return image_.get(); }
    QuentaInstanceImage_Callback* initQuentaInstanceImage_Callback() { return imageCallback_.get(); }
    QuentaInstanceImage_Callback* getQuentaInstanceImage_Callback() { return imageCallback_.get(); }
    // The facets of instances that execute software, each made on first access.
    QuentaInstanceStep* initQuentaInstanceStep() { return step_.get(); }
    QuentaInstancePerInstanceExecution* initQuentaInstancePerInstanceExecution() { return execution_.get(); }
    QuentaInstanceDisassembler* initQuentaInstanceDisassembler() { return disassembler_.get(); }
    QuentaInstanceDebuggableState* initQuentaInstanceDebuggableState() { return debuggableState_.get(); }
    QuentaInstanceSemihosting* initQuentaInstanceSemihosting() { return semihosting_.get(); }
    QuentaInstanceStep* getQuentaInstanceStep() { return step_.get(); }
    QuentaInstancePerInstanceExecution* getQuentaInstancePerInstanceExecution() { return execution_.get(); }
    QuentaInstanceDisassembler* getQuentaInstanceDisassembler() { return disassembler_.get(); }
    QuentaInstanceDebuggableState* getQuentaInstanceDebuggableState() { return debuggableState_.get(); }
    QuentaInstanceSemihosting* getQuentaInstanceSemihosting() { return semihosting_.get(); }

    // The delegates of resources added from now on; those added before keep theirs.
    void setDefaultReadDelegate(QuentaInstanceResource::ReadDelegate delegate) { defaultRead_ = delegate; }
    void setDefaultWriteDelegate(QuentaInstanceResource::WriteDelegate delegate) { defaultWrite_ = delegate; }

    void beginResourceGroup(const std::string& name, const std::string& description,
                            uint64_t subRscIdStart = QUENTA_UINT64_MAX, const std::string& cname = std::string());
    ResourceInfoAndAccess& addParameter(const std::string& name, uint64_t bitWidth, const std::string& description);
    ResourceInfoAndAccess& addStringParameter(const std::string& name, const std::string& description);
    // An address offset or canonical number of all ones is not published.
    RegisterBuilder addRegister(const std::string& name, uint64_t bitWidth, const std::string& description,
                                uint64_t addressOffset = QUENTA_UINT64_MAX, uint64_t canonicalRn = QUENTA_UINT64_MAX);
    RegisterBuilder addStringRegister(const std::string& name, const std::string& description);
    RegisterBuilder addNoValueRegister(const std::string& name, const std::string& description,
                                       const std::string& format);
    void setTag(uint64_t rscId, const std::string& tag);
    // The instance properties "register.canonicalRnScheme" and "memory.canonicalMsnScheme".
    void setPropertyCanonicalRnScheme(const std::string& scheme);
    void setPropertyCanonicalMsnScheme(const std::string& scheme);

    // Register events: registers added while one is current are associated with it.
    RegisterEventInfo& setRegisterReadEvent(const std::string& name, const std::string& description);
    RegisterEventInfo& setRegisterUpdateEvent(const std::string& name, const std::string& description);
    // The same, the event's streams made by `emitter`, which also gets the register
    // breakpoints of the event's registers; it must outlive the builder's use of it.
    RegisterEventInfo& setRegisterReadEvent(const std::string& name, QuentaRegisterEventEmitterBase& emitter);
    RegisterEventInfo& setRegisterUpdateEvent(const std::string& name, QuentaRegisterEventEmitterBase& emitter);
    void resetRegisterReadEvent() { currentRead_ = nullptr; }
    void resetRegisterUpdateEvent() { currentUpdate_ = nullptr; }
    RegisterEventInfo& initRegisterReadEventInfo(const std::string& name);
    RegisterEventInfo& initRegisterUpdateEventInfo(const std::string& name);
    static RegisterEventInfo* find_register_event(const std::vector<std::unique_ptr<RegisterEventInfo>>& events,
                                                  const std::string& name);
    // "", "r", "w" or "rw": which current events the register joined.
    std::string associateRegisterWithTraceEvents(uint64_t rscId);
    // Publishes every pending event that has registers as an event source.
    void finalizeRegisterReadEvent();
    void finalizeRegisterUpdateEvent();
    // The new source's evSrcId, all ones when the event has no registers.
    uint64_t finalizeRegisterEvent(RegisterEventInfo* info, bool isReadEvent);
    static std::string rscTypeToEventFieldType(const std::string& type);
    const std::map<uint64_t, RegisterEventEmitterPair>& getRegisterEmitters() const { return registerEmitters_; }

    // Breakpoints: a register breakpoint on a register with emitters goes to them, every
    // other one to the owner's delegates, which answer E_not_implemented while empty.
    void setBreakpointSetDelegate(const BreakpointSetDelegate& delegate) { breakpointSet_ = delegate; }
    void setBreakpointDeleteDelegate(const BreakpointDeleteDelegate& delegate) { breakpointDelete_ = delegate; }
    QuentaErrorCode setBreakpoint(BreakpointInfo& breakpoint);
    QuentaErrorCode deleteBreakpoint(const BreakpointInfo& breakpoint);

private:
    QuentaInstanceResource* makeResourceFacet();
    QuentaInstanceEvent* makeEventFacet();
    QuentaInstanceTable* makeTableFacet();
    QuentaInstanceBreakpoint* makeBreakpointFacet();
    QuentaInstanceCheckpoint* makeCheckpointFacet();
    QuentaInstanceMemory* makeMemoryFacet();
    QuentaInstanceImage* makeImageFacet();
    QuentaInstanceImage_Callback* makeImageCallbackFacet();
    QuentaInstanceStep* makeStepFacet();
    QuentaInstancePerInstanceExecution* makePerInstanceExecutionFacet();
    QuentaInstanceDisassembler* makeDisassemblerFacet();
    QuentaInstanceDebuggableState* makeDebuggableStateFacet();
    // The event facet first, when there is none.
    QuentaInstanceSemihosting* makeSemihostingFacet();
    // A resource of `type` with the default delegates.
    ResourceInfoAndAccess& addResourceWithDefaults(const std::string& type, const std::string& name,
                                                   const std::string& description);
    RegisterBuilder addRegisterOfType(const std::string& type, const std::string& name, uint64_t bitWidth,
                                      const std::string& description, uint64_t addressOffset, uint64_t canonicalRn);
    void finalizeRegisterEvents(std::vector<std::unique_ptr<RegisterEventInfo>>& events, bool isReadEvent);
    void attachEmitter(RegisterEventInfo& event, QuentaRegisterEventEmitterBase& emitter);

    QuentaInstance* instance_;
    LazyAddOn<QuentaInstanceResource> resource_{this, &QuentaInstanceBuilder::makeResourceFacet};
    LazyAddOn<QuentaInstanceEvent> event_{this, &QuentaInstanceBuilder::makeEventFacet};
    LazyAddOn<QuentaInstanceTable> table_{this, &QuentaInstanceBuilder::makeTableFacet};
    LazyAddOn<QuentaInstanceBreakpoint> breakpoint_{this, &QuentaInstanceBuilder::makeBreakpointFacet};
    LazyAddOn<QuentaInstanceCheckpoint> checkpoint_{this, &QuentaInstanceBuilder::makeCheckpointFacet};
    LazyAddOn<QuentaInstanceMemory> memory_{this, &QuentaInstanceBuilder::makeMemoryFacet};
    LazyAddOn<QuentaInstanceImage> image_{this, &QuentaInstanceBuilder::makeImageFacet};
    LazyAddOn<QuentaInstanceImage_Callback> imageCallback_{this, &QuentaInstanceBuilder::makeImageCallbackFacet};
    // Destroyed before the event facet, which owns the semihosting facet's streams.
    LazyAddOn<QuentaInstanceStep> step_{this, &QuentaInstanceBuilder::makeStepFacet};
    LazyAddOn<QuentaInstancePerInstanceExecution> execution_{this,
                                                             &QuentaInstanceBuilder::makePerInstanceExecutionFacet};
    LazyAddOn<QuentaInstanceDisassembler> disassembler_{this, &QuentaInstanceBuilder::makeDisassemblerFacet};
    LazyAddOn<QuentaInstanceDebuggableState> debuggableState_{this, &QuentaInstanceBuilder::makeDebuggableStateFacet};
    LazyAddOn<QuentaInstanceSemihosting> semihosting_{this, &QuentaInstanceBuilder::makeSemihostingFacet};
    QuentaInstanceResource::ReadDelegate defaultRead_;
    QuentaInstanceResource::WriteDelegate defaultWrite_;
    std::vector<std::unique_ptr<RegisterEventInfo>> pendingReadEvents_;
    std::vector<std::unique_ptr<RegisterEventInfo>> pendingUpdateEvents_;
    RegisterEventInfo* currentRead_ = nullptr;
    RegisterEventInfo* currentUpdate_ = nullptr;
    std::map<uint64_t, RegisterEventEmitterPair> registerEmitters_;
    BreakpointSetDelegate breakpointSet_;
    BreakpointDeleteDelegate breakpointDelete_;
};

}  // namespace r0main
}  // namespace quenta
