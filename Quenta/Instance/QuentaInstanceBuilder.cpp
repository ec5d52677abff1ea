/*
 * Gathers an instance's resources, register events and facets, and links them so that register
 * breakpoints reach the emitters that report accesses. The steps have an order: choose a read or
 * update event, add the registers it covers, then finalize, which publishes the event source. The
 * current event pointers carry the choice from one step to the next, and each register added is
 * recorded in the events current at that moment. Finalizing also fills the table of emitters by
 * resource id, which setting and deleting breakpoints consult before they fall back to the
 * delegates stored for other breakpoints.
 */
#include "Quenta/Instance/QuentaInstanceBuilder.h"

#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

// The size in bytes of an event field for a register, by its bit width divided by 8.
const uint64_t round_po2[9] = {0, 1, 2, 4, 4, 8, 8, 8, 8};

// Registers wider than this travel as word lists.
constexpr uint64_t widestScalarRegister = 71;

}  // namespace

QuentaInstanceBuilder::QuentaInstanceBuilder(QuentaInstance* instance) : instance_(instance)
{
    // The event facet exists from the start; it attaches itself as the event handler.
    event_.get();
}

QuentaInstanceBuilder::~QuentaInstanceBuilder() = default;

// Makes a new facet at each call and keeps no pointer to it, so ownership passes to the caller.
// The other make functions do the same.
QuentaInstanceResource* QuentaInstanceBuilder::makeResourceFacet()
{
    return new QuentaInstanceResource(instance_);
}

QuentaInstanceEvent* QuentaInstanceBuilder::makeEventFacet()
{
    return new QuentaInstanceEvent(instance_);
}

QuentaInstanceTable* QuentaInstanceBuilder::makeTableFacet()
{
    return new QuentaInstanceTable(instance_);
}

// Builds the breakpoint facet with this builder between it and the stored delegates, so that a
// register breakpoint can be diverted to an emitter.
QuentaInstanceBreakpoint* QuentaInstanceBuilder::makeBreakpointFacet()
{
    // Held by a unique_ptr until the setup is done, so an exception from one of the setters frees
    // the facet.
    std::unique_ptr<QuentaInstanceBreakpoint> facet(new QuentaInstanceBreakpoint(instance_));
    facet->setEventHandler(event_.get());
    // The delegates are bound to this builder, which must therefore outlive any use the facet
    // makes of them.
    facet->setBreakpointSetDelegate(QuentaInstanceBreakpoint::SetDelegate::bind(this, &QuentaInstanceBuilder::setBreakpoint));
    facet->setBreakpointDeleteDelegate(
        QuentaInstanceBreakpoint::DeleteDelegate::bind(this, &QuentaInstanceBuilder::deleteBreakpoint));
    return facet.release();
}

QuentaInstanceCheckpoint* QuentaInstanceBuilder::makeCheckpointFacet()
{
    return new QuentaInstanceCheckpoint(instance_);
}

QuentaInstanceMemory* QuentaInstanceBuilder::makeMemoryFacet()
{
    return new QuentaInstanceMemory(instance_);
}

QuentaInstanceImage* QuentaInstanceBuilder::makeImageFacet()
{
    return new QuentaInstanceImage(instance_);
}

QuentaInstanceImage_Callback* QuentaInstanceBuilder::makeImageCallbackFacet()
{
    return new QuentaInstanceImage_Callback(instance_);
}

QuentaInstanceStep* QuentaInstanceBuilder::makeStepFacet()
{
    return new QuentaInstanceStep(instance_);
}

QuentaInstancePerInstanceExecution* QuentaInstanceBuilder::makePerInstanceExecutionFacet()
{
    return new QuentaInstancePerInstanceExecution(instance_);
}

QuentaInstanceDisassembler* QuentaInstanceBuilder::makeDisassemblerFacet()
{
    return new QuentaInstanceDisassembler(instance_);
}

QuentaInstanceDebuggableState* QuentaInstanceBuilder::makeDebuggableStateFacet()
{
    return new QuentaInstanceDebuggableState(instance_);
}

QuentaInstanceSemihosting* QuentaInstanceBuilder::makeSemihostingFacet()
{
    return new QuentaInstanceSemihosting(instance_, event_.get());
}

void QuentaInstanceBuilder::beginResourceGroup(const std::string& name, const std::string& description,
                                               uint64_t subRscIdStart, const std::string& cname)
{
    resource_.get()->beginResourceGroup(name, description, subRscIdStart, cname);
}

// The defaults are taken at the time of the call, so those in force must be set before the
// resource is added. Use the returned reference before adding another resource, as adding may move
// the ones already there.
QuentaInstanceBuilder::ResourceInfoAndAccess& QuentaInstanceBuilder::addResourceWithDefaults(
    const std::string& type, const std::string& name, const std::string& description)
{
    ResourceInfoAndAccess& resource = resource_.get()->addResource(type, name, description);
    resource.read = defaultRead_;
    resource.write = defaultWrite_;
    return resource;
}

QuentaInstanceBuilder::ResourceInfoAndAccess& QuentaInstanceBuilder::addParameter(const std::string& name,
                                                                                  uint64_t bitWidth,
                                                                                  const std::string& description)
{
    ResourceInfoAndAccess& parameter = addResourceWithDefaults("", name, description);
    parameter.info.bitWidth = bitWidth;
    parameter.info.isParameter = true;
    return parameter;
}

QuentaInstanceBuilder::ResourceInfoAndAccess& QuentaInstanceBuilder::addStringParameter(
    const std::string& name, const std::string& description)
{
    ResourceInfoAndAccess& parameter = addResourceWithDefaults("string", name, description);
    parameter.info.isParameter = true;
    return parameter;
}

// The common path of the register functions. All ones as an offset or number means that none was
// given, so 0 remains a usable value for both.
QuentaInstanceBuilder::RegisterBuilder QuentaInstanceBuilder::addRegisterOfType(
    const std::string& type, const std::string& name, uint64_t bitWidth, const std::string& description,
    uint64_t addressOffset, uint64_t canonicalRn)
{
    ResourceInfoAndAccess& resource = addResourceWithDefaults(type, name, description);
    ResourceInfo& info = resource.info;
    info.bitWidth = bitWidth;
    RegisterInfo& registerInfo = info.registerInfo;
    registerInfo.hasAddressOffset = addressOffset != QUENTA_UINT64_MAX;
    if (registerInfo.hasAddressOffset)
        registerInfo.addressOffset = addressOffset;
    registerInfo.hasCanonicalRn = canonicalRn != QUENTA_UINT64_MAX;
    if (registerInfo.hasCanonicalRn)
        registerInfo.canonicalRn = canonicalRn;
    // Records the register in the current events as well as yielding its breakpoint support. The
    // events must therefore be chosen before the register is added; one added earlier is not
    // picked up later.
    registerInfo.breakpointSupport = associateRegisterWithTraceEvents(info.rscId);
    info.isRegister = true;
    return RegisterBuilder(&resource, resource_.get(), this);
}

QuentaInstanceBuilder::RegisterBuilder QuentaInstanceBuilder::addRegister(const std::string& name, uint64_t bitWidth,
                                                                          const std::string& description,
                                                                          uint64_t addressOffset, uint64_t canonicalRn)
{
    return addRegisterOfType("", name, bitWidth, description, addressOffset, canonicalRn);
}

QuentaInstanceBuilder::RegisterBuilder QuentaInstanceBuilder::addStringRegister(const std::string& name,
                                                                                const std::string& description)
{
    return addRegisterOfType("string", name, 0, description, QUENTA_UINT64_MAX, QUENTA_UINT64_MAX);
}

// The width stays 0, so in a register event such a register counts as "uint" and asks for a size
// of 0.
QuentaInstanceBuilder::RegisterBuilder QuentaInstanceBuilder::addNoValueRegister(const std::string& name,
                                                                                 const std::string& description,
                                                                                 const std::string& format)
{
    RegisterBuilder added = addRegisterOfType("noValue", name, 0, description, QUENTA_UINT64_MAX, QUENTA_UINT64_MAX);
    added.getResource().info.format = format;
    return added;
}

// Adds a child resource that is accessed through the register's own functions. These and the
// access mode are copied as they stand now, so a change made to the register afterwards does not
// reach fields already added.
QuentaInstanceBuilder::RegisterFieldBuilder QuentaInstanceBuilder::RegisterBuilder::addField(
    const std::string& name, uint64_t lsbOffset, uint64_t bitWidth, const std::string& description)
{
    // The id is kept because it stays usable when the register moves, while the pointer does not.
    const uint64_t registerId = resource_->info.rscId;
    ResourceInfoAndAccess& field = facet_->addResource("", name, description);
    // Adding may have moved the register.
    resource_ = facet_->getResourceInfo(registerId);
    ResourceInfo& info = field.info;
    info.parentRscId = registerId;
    field.read = resource_->read;
    field.write = resource_->write;
    info.rwMode = resource_->info.rwMode;
    // Fields are not entered in the current events, so none of them claims breakpoint support of
    // its own.
    info.registerInfo.breakpointSupport = "";
    info.isRegister = true;
    info.bitWidth = bitWidth;
    info.registerInfo.lsbOffset = lsbOffset;
    return {field, *this, *builder_};
}

// The all-ones offset marks a field that has no bit position in its register.
QuentaInstanceBuilder::RegisterFieldBuilder QuentaInstanceBuilder::RegisterBuilder::addLogicalField(
    const std::string& name, uint64_t bitWidth, const std::string& description)
{
    return addField(name, QUENTA_UINT64_MAX, bitWidth, description);
}

void QuentaInstanceBuilder::setTag(uint64_t rscId, const std::string& tag)
{
    resource_.get()->setTag(rscId, tag);
}

// Asking for the properties first completes the pending ones, so the scheme written here replaces
// a value that they set under the same key.
void QuentaInstanceBuilder::setPropertyCanonicalRnScheme(const std::string& scheme)
{
    instance_->properties()["register.canonicalRnScheme"] = QuentaValue(scheme);
}

void QuentaInstanceBuilder::setPropertyCanonicalMsnScheme(const std::string& scheme)
{
    instance_->properties()["memory.canonicalMsnScheme"] = QuentaValue(scheme);
}

QuentaInstanceBuilder::RegisterEventInfo* QuentaInstanceBuilder::find_register_event(
    const std::vector<std::unique_ptr<RegisterEventInfo>>& events, const std::string& name)
{
    for (const auto& event : events)
        if (event->source.name == name)
            return event.get();
    return nullptr;
}

namespace {

// Returns the pending event of that name or starts one, so naming an event twice extends the same
// record. Records are held by pointer and stay in place when the list grows, which keeps the
// current event pointers valid.
QuentaInstanceBuilder::RegisterEventInfo& pendingEvent(
    std::vector<std::unique_ptr<QuentaInstanceBuilder::RegisterEventInfo>>& events, const std::string& name,
    bool isReadEvent)
{
    if (QuentaInstanceBuilder::RegisterEventInfo* found = QuentaInstanceBuilder::find_register_event(events, name))
        return *found;
    events.emplace_back(new QuentaInstanceBuilder::RegisterEventInfo);
    EventSourceInfo& source = events.back()->source;
    source.name = name;
    // The order of the fields matters, because finalizing finds them by position: 0 is the
    // register, 2 the value or old value, 3 the new value. Further fields may only go after these.
    source.addField("REGISTER", "uint", 8, "The Quenta rscId of the register accessed.");
    if (isReadEvent) {
        source.addField("DEBUG", "bool", 1, "True if the read originated from a debug access.");
        // Type and size stay open here and are derived from the registers when the event is
        // finalized.
        source.addField("VALUE", "", 0, "The value that was read.");
    } else {
        source.addField("DEBUG", "bool", 1, "True if the update originated from a debug access.");
        source.addField("OLD_VALUE", "", 0, "The value that would have been read before the access was made.");
        source.addField("NEW_VALUE", "", 0, "The value that would be read after the access was made.");
    }
    return *events.back();
}

}  // namespace

QuentaInstanceBuilder::RegisterEventInfo& QuentaInstanceBuilder::initRegisterReadEventInfo(const std::string& name)
{
    return pendingEvent(pendingReadEvents_, name, true);
}

QuentaInstanceBuilder::RegisterEventInfo& QuentaInstanceBuilder::initRegisterUpdateEventInfo(const std::string& name)
{
    return pendingEvent(pendingUpdateEvents_, name, false);
}

// Makes the event current for the registers added from now on. With event A chosen, R0 added,
// event B chosen and R1 added, A covers R0 and B covers R1. An empty description leaves an earlier
// one in place. The returned reference ends when the event is finalized.
QuentaInstanceBuilder::RegisterEventInfo& QuentaInstanceBuilder::setRegisterReadEvent(const std::string& name,
                                                                                      const std::string& description)
{
    RegisterEventInfo& event = initRegisterReadEventInfo(name);
    if (!description.empty())
        event.source.description = description;
    initQuentaInstanceBreakpoint();
    currentRead_ = &event;
    return event;
}

QuentaInstanceBuilder::RegisterEventInfo& QuentaInstanceBuilder::setRegisterUpdateEvent(const std::string& name,
                                                                                        const std::string& description)
{
    RegisterEventInfo& event = initRegisterUpdateEventInfo(name);
    if (!description.empty())
        event.source.description = description;
    initQuentaInstanceBreakpoint();
    currentUpdate_ = &event;
    return event;
}

// Lets the emitter create the event's streams and gives it what it needs to report hits. Only its
// address is stored, here and later in the emitter table, so it must outlive both.
void QuentaInstanceBuilder::attachEmitter(RegisterEventInfo& event, QuentaRegisterEventEmitterBase& emitter)
{
    // The cast gives the delegate an object of the class that declares the bound method.
    event.source.createEsDelegate =
        QuentaEventStreamCreateDelegate::bind(static_cast<QuentaEventEmitterBase*>(&emitter),
                                              &QuentaEventEmitterBase::createEventStream);
    event.emitter = &emitter;
    emitter.setInstance(instance_);
    // Registers with events take breakpoints, whose hits the emitter reports to the facet.
    emitter.setBreakpointFacet(initQuentaInstanceBreakpoint());
}

QuentaInstanceBuilder::RegisterEventInfo& QuentaInstanceBuilder::setRegisterReadEvent(
    const std::string& name, QuentaRegisterEventEmitterBase& emitter)
{
    RegisterEventInfo& event = initRegisterReadEventInfo(name);
    attachEmitter(event, emitter);
    currentRead_ = &event;
    return event;
}

QuentaInstanceBuilder::RegisterEventInfo& QuentaInstanceBuilder::setRegisterUpdateEvent(
    const std::string& name, QuentaRegisterEventEmitterBase& emitter)
{
    RegisterEventInfo& event = initRegisterUpdateEventInfo(name);
    attachEmitter(event, emitter);
    currentUpdate_ = &event;
    return event;
}

// Returns the access kinds that can be watched: "rw" with both a read and an update event current,
// "r" or "w" with one, and an empty string with none.
std::string QuentaInstanceBuilder::associateRegisterWithTraceEvents(uint64_t rscId)
{
    std::string support;
    if (currentRead_) {
        currentRead_->registers.push_back(rscId);
        support += "r";
    }
    if (currentUpdate_) {
        currentUpdate_->registers.push_back(rscId);
        support += "w";
    }
    return support;
}

// An empty type is the ordinary numeric one, and registers without a value share its "uint". A
// type not listed throws, which stops the event from being published.
std::string QuentaInstanceBuilder::rscTypeToEventFieldType(const std::string& type)
{
    if (type.empty() || type == "numeric" || type == "noValue")
        return "uint";
    if (type == "numericSigned")
        return "int";
    if (type == "numericFp")
        return "float";
    if (type == "string")
        return "string";
    throw QuentaInternalError("Invalid resource type");
}

// Derives one value type and size that fit the registers of the event, then publishes it. Name,
// type and width are read here, so changes made to a register since it was added still count.
uint64_t QuentaInstanceBuilder::finalizeRegisterEvent(RegisterEventInfo* info, bool isReadEvent)
{
    if (!info)
        throw QuentaInternalError("No register event to finalize.");
    // An event without registers is not published; all ones stands for the missing source id.
    if (info->registers.empty())
        return QUENTA_UINT64_MAX;
    std::vector<EventSourceFieldInfo>& fields = info->source.fields;
    EventSourceFieldInfo& value = fields[2];
    EventSourceFieldInfo* newValue = isReadEvent ? nullptr : &fields[3];
    // Both value fields of an update event keep one type and size.
    const auto setValue = [&](const std::string* type, const uint64_t* size) {
        for (EventSourceFieldInfo* field : {&value, newValue}) {
            if (!field)
                continue;
            if (type)
                field->type = *type;
            if (size)
                field->size = *size;
        }
    };
    const uint64_t zero = 0;
    for (uint64_t rscId : info->registers) {
        const ResourceInfoAndAccess* resource = resource_.get()->getResourceInfo(rscId);
        if (!resource)
            throw QuentaInternalError("Register event is associated with invalid resource");
        const ResourceInfo& rsc = resource->info;
        // Lets a client show the register's name for the id carried in the event.
        fields[0].addEnumElement(rscId, rsc.name, rsc.description);
        std::string type = rscTypeToEventFieldType(rsc.type);
        uint64_t size = 0;
        // The limit also keeps the table index below in range: 71 / 8 gives 8, the last entry.
        if (rsc.bitWidth > widestScalarRegister) {
            type = "uint[]";
            // A wide register clears what narrower ones chose.
            value.type.clear();
            setValue(nullptr, &zero);
        } else {
            // For example, 32 bits give index 4 and 4 bytes, while 40 bits give index 5 and 8
            // bytes.
            size = round_po2[rsc.bitWidth / 8];
        }
        // The first register sets the type and later ones must match it, except that "uint" and
        // "int" registers may join an event that already carries word lists.
        if (value.type.empty())
            setValue(&type, nullptr);
        else if (value.type != type && !(value.type == "uint[]" && (type == "uint" || type == "int")))
            throw QuentaInternalError("Register event has mismatched resource types");
        // The size only grows: a 32-bit register followed by a 64-bit one moves it from 4 to 8.
        // Once a 128-bit register has made the type "uint[]", the size stays 0 whatever narrower
        // registers follow.
        if (value.size < size && value.type != "uint[]")
            setValue(nullptr, &size);
        if (info->emitter) {
            // A register in both a read and an update event gets the two halves of its entry from
            // separate passes. Without an emitter no entry is made here, and its breakpoints go to
            // the stored delegate.
            RegisterEventEmitterPair& pair = registerEmitters_[rscId];
            (isReadEvent ? pair.read : pair.update) = info->emitter;
        }
    }
    const uint64_t evSrcId = event_.get()->addEventSource(info->source);
    // The id exists only once the source has been added, so the emitter learns it last.
    if (info->emitter)
        info->emitter->setEventSourceId(evSrcId);
    return evSrcId;
}

// Clears the current event first, because the records are destroyed below and the pointer would
// dangle. Registers added afterwards belong to no event of this kind until another is chosen.
void QuentaInstanceBuilder::finalizeRegisterEvents(std::vector<std::unique_ptr<RegisterEventInfo>>& events,
                                                   bool isReadEvent)
{
    (isReadEvent ? currentRead_ : currentUpdate_) = nullptr;
    // Each record leaves the list before it is finalized, so a published one never
    // comes again; after a failure the later ones stay pending.
    while (!events.empty()) {
        std::unique_ptr<RegisterEventInfo> event = std::move(events.front());
        events.erase(events.begin());
        finalizeRegisterEvent(event.get(), isReadEvent);
    }
}

// Sends a register breakpoint to the emitters of the requested accesses and the rest to the stored
// delegate. Emitters are entered when events are finalized, so until then register breakpoints go
// to the delegate too.
QuentaErrorCode QuentaInstanceBuilder::setBreakpoint(BreakpointInfo& breakpoint)
{
    const auto found = registerEmitters_.find(breakpoint.rscId);
    if (breakpoint.type != "register" || found == registerEmitters_.end())
        return breakpointSet_(breakpoint);
    QuentaRegisterEventEmitterBase* read = found->second.read;
    QuentaRegisterEventEmitterBase* update = found->second.update;
    const std::string& mode = breakpoint.rwMode;
    if (mode.empty() || mode == "rw") {
        if (!read && !update)
            return E_error_setting_breakpoint;
        // Narrows the mode to what the register can report before the emitters see it: with only a
        // read emitter, "rw" becomes "r". The caller's record changes as well, and so does the
        // local reference, but the branch has already been chosen.
        breakpoint.rwMode = read && update ? "rw" : read ? "r" : "w";
        if (read)
            read->addBreakpoint(breakpoint);
        if (update)
            update->addBreakpoint(breakpoint);
    } else if (mode == "r") {
        // A single mode asked for by name is not narrowed: without its emitter the call fails and
        // nothing is added.
        if (!read)
            return E_error_setting_breakpoint;
        read->addBreakpoint(breakpoint);
    } else if (mode == "w") {
        if (!update)
            return E_error_setting_breakpoint;
        update->addBreakpoint(breakpoint);
    } else {
        return E_invalid_rwMode;
    }
    return E_ok;
}

// Mirrors the choice made when setting, but an emitter missing for the mode is passed over and the
// result is still E_ok. With the mode empty or "rw", both emitters that exist are asked to delete
// the id.
QuentaErrorCode QuentaInstanceBuilder::deleteBreakpoint(const BreakpointInfo& breakpoint)
{
    const auto found = registerEmitters_.find(breakpoint.rscId);
    if (breakpoint.type != "register" || found == registerEmitters_.end())
        return breakpointDelete_(breakpoint);
    QuentaRegisterEventEmitterBase* read = nullptr;
    QuentaRegisterEventEmitterBase* update = nullptr;
    const std::string& mode = breakpoint.rwMode;
    if (mode.empty() || mode == "rw") {
        read = found->second.read;
        update = found->second.update;
    } else if (mode == "r") {
        read = found->second.read;
    } else if (mode == "w") {
        update = found->second.update;
    } else {
        return E_invalid_rwMode;
    }
    if (read)
        read->deleteBreakpoint(breakpoint.bptId);
    if (update)
        update->deleteBreakpoint(breakpoint.bptId);
    return E_ok;
}

// Call this after the registers of the read events have been added. Update events are finalized
// separately, and either kind may come first.
void QuentaInstanceBuilder::finalizeRegisterReadEvent()
{
    finalizeRegisterEvents(pendingReadEvents_, true);
}

void QuentaInstanceBuilder::finalizeRegisterUpdateEvent()
{
    finalizeRegisterEvents(pendingUpdateEvents_, false);
}

}  // namespace r0main
}  // namespace quenta
