#include "TracePlugin/Binding/PerComponent.h"

#include <cstdio>
#include <cstring>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/KorrinInstPart.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

// Sources a model may lack without a word.
const char* const SilentSources[] = {"MEMTAG_LOADS", "MEMTAG_STORES", "EVENT",       "VFP_S_REGS",
                                     "VFP_D_REGS",   "VFP_Q_REGS",    "VFP_SYS_REGS"};

bool isSilent(const char* sourceName)
{
    for (const char* silent : SilentSources)
        if (std::strcmp(silent, sourceName) == 0)
            return true;
    return false;
}

std::unique_ptr<ZIVO_ext::EnumHelper> namesOf(const ZIVO::v1::EventFieldType& field)
{
    std::unique_ptr<ZIVO_ext::EnumHelper> helper(new ZIVO_ext::EnumHelper{field.GetSize(), {}});
    for (uint32_t i = 0; i < field.GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = field.GetEnumConstant(i);
        helper->names.emplace(constant.first,
                              ZIVO_ext::EnumHelper::LPString{std::strlen(constant.second), constant.second});
    }
    return helper;
}

struct ProfileName
{
    const char* name;
    ArchProfile profile;
};
const ProfileName ProfileNames[] = {{"AR", ArchProfile::AR}, {"M", ArchProfile::M}, {"A64", ArchProfile::A64}};

// The name of an enumeration value; null when the field has no constant for it.
const char* profileName(const FieldShape& shape, uint8_t value)
{
    if (!shape.names)
        return nullptr;
    const auto found = shape.names->names.find(value);
    return found == shape.names->names.end() ? nullptr : found->second.text;
}

const char* sourceNameOf(const ZIVO::v1::EventClass* eventClass)
{
    return eventClass->GetSource()->GetName();
}

}  // namespace

PerComponent::PerComponent(KorrinTrace* settings, ZIVO::v1::ComponentTraceInterface* traceInterface,
                           const std::string& label, const Output& output)
    : settings(settings),
      traceInterface(traceInterface),
      label(label),
      quantumSize(uint64_t(settings->settings.quantumSize)),
      output(output),
      lineBuffer(500)
{
}

PerComponent::~PerComponent() = default;

bool PerComponent::reportError(const std::string& text) const
{
    settings->reportError(text);
    return false;
}

bool PerComponent::reportWarning(const std::string& text) const
{
    settings->reportWarning(text);
    return true;
}

bool PerComponent::bindTraceSource(ZIVO::v1::ComponentTraceInterface* trace, const char* sourceName,
                                   const FieldBinding* fields, bool warnIfMissing, ZIVO::v1::EventClass** eventClass)
{
    if (eventClass)
        *eventClass = nullptr;
    ZIVO::v1::TraceSource* source = trace->GetTraceSource(sourceName);
    if (!source) {
        if (isSilent(sourceName))
            return true;
        const std::string text = std::string("Could not find ") + sourceName + " source";
        if (!warnIfMissing)
            return reportError(text);
        return !settings->missingSources.insert(sourceName).second || reportWarning(text);
    }
    uint32_t mask = 0;
    for (const FieldBinding* row = fields; row->name; ++row) {
        const ZIVO::v1::EventFieldType* field = source->GetField(row->name);
        if (field)
            mask |= 1u << (uint32_t(field->GetIndex()) % 32);
        else if (!row->optional)
            return reportError(std::string("No field ") + row->name + " found in " + sourceName + " trace source");
    }
    ZIVO::v1::EventClass* created = source->CreateEventClass(mask);
    if (!created)
        return reportError(std::string("Unable to register event class for ") + sourceName + " trace source.");
    if (eventClass)
        *eventClass = created;
    for (const FieldBinding* row = fields; row->name; ++row) {
        const int32_t index = source->GetField(row->name) ? created->GetValueIndex(row->name) : -1;
        if (index < 0) {
            *row->valueOffset = 0;
            continue;
        }
        *row->valueOffset = int64_t(created->GetValueOffset(index));
        const ZIVO::v1::EventFieldType* field = created->GetEventField(index);
        if (!row->shape || !field)
            continue;
        row->shape->size = field->GetSize();
        if (field->GetType() == ZIVO::v1::EventFieldType::FT_ENUM)
            row->shape->names = namesOf(*field);
    }
    return true;
}

bool PerComponent::addBinding(const char* sourceName, const FieldBinding* fields, ZIVO::v1::EventCallback callback,
                              bool warnIfMissing, void* user, ZIVO::v1::EventClass** eventClass)
{
    ZIVO::v1::EventClass* created = nullptr;
    const bool bound = bindTraceSource(traceInterface, sourceName, fields, warnIfMissing, &created);
    if (bound && created && callback)
        bindings.push_back({created, callback, user});
    if (eventClass)
        *eventClass = created;
    return bound;
}

bool PerComponent::addOptionalBinding(const char* sourceName, const FieldBinding* fields,
                                      ZIVO::v1::EventCallback callback, void* user, ZIVO::v1::EventClass** eventClass)
{
    return addBinding(sourceName, fields, callback, true, user, eventClass);
}

bool PerComponent::registerPermanently(ZIVO::v1::EventClass* eventClass, ZIVO::v1::EventCallback callback,
                                       const char* sourceName)
{
    if (eventClass->RegisterCallback(callback, this) != ZIVO::v1::STATUS_OK)
        return reportError(std::string("Registration of trace ") + sourceName + " callback failed.");
    permanent_.push_back({eventClass, callback, this});
    return true;
}

const char* PerComponent::counterSourceName() const
{
    return settings->settings.useInstEndForInstCounter ? "INST_END" : "INST";
}

bool PerComponent::registerInstructionCounter()
{
    ZIVO::v1::TraceSource* source = traceInterface->GetTraceSource(counterSourceName());
    if (!source)
        return true;
    if (source->RegisterCounter(&settings->state.instructionCounter) != ZIVO::v1::STATUS_OK) {
        return reportError("Unable to register counter for INST trace source.");
    }
    settings->state.instructionCounter = lastInstructionCount;
    return true;
}

bool PerComponent::enableTracing()
{
    if (registered)
        return true;
    if (!registerInstructionCounter())
        return false;
    for (const CallbackBinding& binding : bindings)
        if (binding.eventClass->RegisterCallback(binding.callback, binding.user) != ZIVO::v1::STATUS_OK)
            return reportError(std::string("Registration of trace ") + sourceNameOf(binding.eventClass) +
                               " callback failed.");
    registered = true;
    for (PerComponent* child : children)
        child->enableTracing();
    if (coreEndianEventClass)
        coreEndianEventClass->DumpState(coreEndianCallback, this);
    return true;
}

bool PerComponent::disableTracing()
{
    if (!registered)
        return true;
    bool result = true;
    if (ZIVO::v1::TraceSource* source = traceInterface->GetTraceSource(counterSourceName()))
        if (source->UnregisterCounter(&settings->state.instructionCounter) != ZIVO::v1::STATUS_OK) {
            result = reportError("Unable to unregister counter for INST trace source.");
        }
    for (PerComponent* child : children)
        child->disableTracing();
    for (const CallbackBinding& binding : bindings)
        if (binding.eventClass->UnregisterCallback(binding.callback, binding.user) != ZIVO::v1::STATUS_OK)
            result = reportError(std::string("De-registration of trace ") + sourceNameOf(binding.eventClass) +
                                 " callback failed.");
    registered = false;
    return result;
}

void PerComponent::startTracing()
{
    wanted = true;
    enableTracing();
}

void PerComponent::stopTracing()
{
    wanted = false;
    disableTracing();
}

void PerComponent::withdrawAll()
{
    if (registered) {
        if (ZIVO::v1::TraceSource* source = traceInterface->GetTraceSource(counterSourceName()))
            source->UnregisterCounter(&settings->state.instructionCounter);
        for (const CallbackBinding& binding : bindings)
            binding.eventClass->UnregisterCallback(binding.callback, binding.user);
        registered = false;
    }
    for (const CallbackBinding& binding : permanent_)
        binding.eventClass->UnregisterCallback(binding.callback, binding.user);
    permanent_.clear();
}

void PerComponent::attachChild(PerComponent& parent, PerComponent& child)
{
    parent.children.push_back(&child);
    child.parent = &parent;
    if (parent.registered)
        child.enableTracing();
}

void PerComponent::onCoreInfo(const uint8_t* record)
{
    if (archProfileOffset != 0) {
        const char* name = profileName(archProfileShape, byteAt(record, archProfileOffset));
        for (const ProfileName& known : ProfileNames)
            if (name && std::strcmp(name, known.name) == 0)
                profile = known.profile;
    } else if (std::strncmp(traceInterface->GetComponentType(), "VANTOR_Pellix-M", 15) == 0) {
        profile = ArchProfile::M;
    }
    const uint8_t memArch = byteAt(record, memArchOffset);
    memoryArchitecture = memArch == 1 ? 1 : 0;
    if (memArch > 1) {
        char text[64];
        std::snprintf(text, sizeof text, "Memory architecture 0x%x not supported (for cp15)", memArch);
        reportError(text);
    }
    if (quantumSizeOffset != 0)
        quantumSize = valueAt<uint64_t>(record, quantumSizeOffset);
    if (coreFeaturesOffset == 0)
        return;
    coreFeatures = valueAt<uint32_t>(record, coreFeaturesOffset);
    const ZIVO::v1::TraceSource* source = traceInterface->GetTraceSource("CORE_INFO");
    const ZIVO::v1::EventFieldType* field = source ? source->GetField("DETAILED_CORE_FEATURES") : nullptr;
    for (uint32_t i = 0; field && i < field->GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = field->GetEnumConstant(i);
        if (std::strcmp(constant.second, "HAS_RME") == 0)
            hasRme = (coreFeatures & constant.first) == constant.first;
    }
}

void PerComponent::appendAddress(FormattedBuffer& buffer, uint64_t address)
{
    buffer.appendHexDigits(address, address >> 32 ? 16 : 8);
}

void PerComponent::appendInstructionAddress(FormattedBuffer& buffer, const InstructionAddress& address)
{
    appendAddress(buffer, address.pc);
}

void PerComponent::appendRegisterValue(FormattedBuffer& buffer, uint64_t value, unsigned /*kind*/,
                                       unsigned /*size*/)
{
    if (profile == ArchProfile::A64 && registerWidth == 8)
        buffer.appendHex64(value);
    else
        buffer.appendHex32(uint32_t(value));
}

void PerComponent::printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    for (unsigned slot = 0; slot < PartSlotCount; ++slot)
        if (slot == RegisterSlot)
            printRegisterRecords(buffer, timeStamp, unit);
        else if (isFed(parts[slot]))
            parts[slot]->printPending(buffer, timeStamp, unit);
}

void PerComponent::printRegisterRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    if (isFed(parts[RegisterSlot]))
        parts[RegisterSlot]->printPending(buffer, timeStamp, unit);
}

bool PerComponent::registerRecordsFed() const
{
    return isFed(parts[RegisterSlot]);
}

void PerComponent::clearPendingRecords()
{
    for (KorrinPart* part : fedParts)
        part->clearPending();
}

}  // namespace korrin
