#include "Framework/Components/Trace/FABComponentTrace.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

namespace {

using quenta::r0main::AttributeInfo;
using quenta::r0main::EnumElementInfo;
using quenta::r0main::EventSourceFieldInfo;
using quenta::r0main::EventSourceInfo;
using quenta::r0main::QuentaInternalError;
using quenta::r0main::QuentaValue;

const char* zivoTypeName(ZIVO::v1::EventFieldType::Type type)
{
    switch (type) {
    case ZIVO::v1::EventFieldType::FT_UINT:
    case ZIVO::v1::EventFieldType::FT_ENUM: return "uint";
    case ZIVO::v1::EventFieldType::FT_INT: return "int";
    case ZIVO::v1::EventFieldType::FT_BOOL: return "bool";
    case ZIVO::v1::EventFieldType::FT_FLOAT: return "float";
    case ZIVO::v1::EventFieldType::FT_STRING: return "string";
    }
    return "(invalid ZIVO field type)";
}

// An integer field too wide for one 64-bit number is sent as bytes or words.
bool needsByteArrayOption(const FABEventFieldType& field)
{
    const auto type = field.GetType();
    const bool integer = type == ZIVO::v1::EventFieldType::FT_UINT || type == ZIVO::v1::EventFieldType::FT_INT;
    return integer && (field.GetSize() == 0 || field.GetSize() > 8);
}

EventSourceFieldInfo fieldDescription(const FABEventFieldType& field)
{
    EventSourceFieldInfo info;
    info.name = field.GetName();
    info.type = zivoTypeName(field.GetType());
    info.size = field.GetSize();
    info.description = field.GetDescription();
    return info;
}

EnumElementInfo enumElement(uint32_t value, const char* symbol)
{
    EnumElementInfo element;
    element.value = QuentaValue(uint64_t(value));
    element.symbol = symbol ? symbol : "";
    return element;
}

EventSourceFieldInfo& mirrorField(EventSourceInfo& mirror, const FABEventFieldType& field, const char* operation)
{
    for (EventSourceFieldInfo& info : mirror.fields) {
        if (info.name == field.GetName())
            return info;
    }
    throw QuentaInternalError(std::string(operation) + "(): Field " + field.GetName() + " not found");
}

bool sameValue(const EnumElementInfo& element, uint32_t value)
{
    return element.value.getAsU64(0) == value;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Debug-server mirror of a source

void EventSourceBase::setQuentaInstance(quenta::r0main::QuentaInstance* instance)
{
    if (quentaInstance_ || !instance)
        return;
    quentaInstance_ = instance;
    quentaBuilder_ = instance->getBuilder();
    createQuentaEventSource();
}

void EventSourceBase::createQuentaEventSource()
{
    if (!quentaBuilder_)
        return;
    quenta::r0main::QuentaInstanceEvent& facet = *quentaBuilder_->initQuentaInstanceEvent();
    if (facet.hasEventSource(name_)) {
        writeMessage(
            STDOUT_FILENO,
            "Warning: EventSourceBase::createQuentaEventSource(): Overwriting existing event source '" + name_ + "'\n");
        facet.deleteEventSource(name_);
    }
    EventSourceInfo& mirror = facet.addEventSource(name_, hidden_);
    mirror.description = description_;
    bool byteArrayOption = false;
    for (const auto& field : fields_) {
        EventSourceFieldInfo info = fieldDescription(*field);
        for (uint32_t i = 0; i < field->GetNumOfEnumConstants(); ++i) {
            const auto constant = field->GetEnumConstant(i);
            info.enums.push_back(enumElement(constant.first, constant.second));
        }
        mirror.fields.push_back(std::move(info));
        byteArrayOption = byteArrayOption || needsByteArrayOption(*field);
    }
    if (byteArrayOption) {
        AttributeInfo option;
        option.type = "bool";
        option.description = "Use byte array type for data (true, default) or use uint64_t[] array for data (false).";
        option.defval = QuentaValue(true);
        mirror.options["useByteArray"] = option;
    }
}

void EventSourceBase::mirrorRename(const std::string& newName)
{
    quenta::r0main::QuentaInstanceEvent& facet = *quentaBuilder_->initQuentaInstanceEvent();
    if (facet.hasEventSource(name_)) {
        facet.renameEventSource(name_, newName);
    } else {
        name_ = newName;
        createQuentaEventSource();
    }
}

void EventSourceBase::mirrorDescription(const std::string& description)
{
    quenta::r0main::QuentaInstanceEvent& facet = *quentaBuilder_->initQuentaInstanceEvent();
    if (facet.hasEventSource(name_))
        facet.enhanceEventSource(name_).description = description;
}

void EventSourceBase::mirrorAddField(const FABEventFieldType& field)
{
    quenta::r0main::QuentaInstanceEvent& facet = *quentaBuilder_->initQuentaInstanceEvent();
    if (facet.hasEventSource(name_))
        facet.enhanceEventSource(name_).fields.push_back(fieldDescription(field));
}

void EventSourceBase::mirrorAddEnumConstant(const FABEventFieldType& field, uint32_t value, const char* symbol)
{
    quenta::r0main::QuentaInstanceEvent& facet = *quentaBuilder_->initQuentaInstanceEvent();
    if (!facet.hasEventSource(name_))
        return;
    mirrorField(facet.enhanceEventSource(name_), field, "addEnumElement").enums.push_back(enumElement(value, symbol));
}

void EventSourceBase::mirrorRenameEnumConstant(const FABEventFieldType& field, uint32_t value, const char* symbol)
{
    quenta::r0main::QuentaInstanceEvent& facet = *quentaBuilder_->initQuentaInstanceEvent();
    if (!facet.hasEventSource(name_))
        return;
    for (EnumElementInfo& element : mirrorField(facet.enhanceEventSource(name_), field, "renameEnumElement").enums) {
        if (sameValue(element, value))
            element.symbol = symbol ? symbol : "";
    }
}

void EventSourceBase::mirrorRemoveEnumConstant(const FABEventFieldType& field, uint32_t value)
{
    quenta::r0main::QuentaInstanceEvent& facet = *quentaBuilder_->initQuentaInstanceEvent();
    if (!facet.hasEventSource(name_))
        return;
    auto& enums = mirrorField(facet.enhanceEventSource(name_), field, "removeEnumElement").enums;
    enums.erase(std::remove_if(enums.begin(), enums.end(),
                               [value](const EnumElementInfo& element) { return sameValue(element, value); }),
                enums.end());
}

// ---------------------------------------------------------------------------------------
// Component trace

ComponentTrace::ComponentTrace()
{
    constructor();
}

ComponentTrace::ComponentTrace(const char* type, const char* version) : ComponentTrace()
{
    type_ = type ? type : "";
    version_ = version ? version : "";
    featuresValid_ = true;
}

ComponentTrace::~ComponentTrace()
{
    for (EventSourceBase* source : owned_)
        delete source;
}

void ComponentTrace::constructor()
{
    showHidden_ = traceEnvironmentFlag("PLINTOR_SHOW_HIDDEN_TRACE_SOURCES");
}

vadedi::CAInterface* ComponentTrace::ObtainInterface(const char* name, uint32_t minRevision, uint32_t* actualRevision)
{
    if (name && std::strcmp(name, IFNAME()) == 0 && minRevision <= IFREVISION()) {
        if (actualRevision)
            *actualRevision = IFREVISION();
        return this;
    }
    return debugTarget ? debugTarget->ObtainInterface(name, minRevision, actualRevision) : nullptr;
}

void ComponentTrace::EnsureSorting() const
{
    if (!visibleSorted_) {
        std::sort(visible_.begin(), visible_.end(), LessByName);
        visibleSorted_ = true;
    }
    if (!hiddenSorted_) {
        std::sort(hidden_.begin(), hidden_.end(), LessByName);
        hiddenSorted_ = true;
    }
}

uint32_t ComponentTrace::GetNumOfTraceSources() const
{
    return static_cast<uint32_t>(visible_.size());
}

ZIVO::v1::TraceSource* ComponentTrace::GetTraceSource(int32_t i) const
{
    EnsureSorting();
    return i >= 0 && static_cast<size_t>(i) < visible_.size() ? visible_[i] : nullptr;
}

// The position of the first source named `name` in a sorted list, or -1.
int32_t ComponentTrace::positionOf(const std::vector<EventSourceBase*>& sources, const char* name)
{
    auto it = std::lower_bound(sources.begin(), sources.end(), name, [](const EventSourceBase* s, const char* n) {
        return std::strcmp(s->GetName(), n) < 0;
    });
    return it != sources.end() && std::strcmp((*it)->GetName(), name) == 0 ? static_cast<int32_t>(it - sources.begin())
                                                                           : -1;
}

ZIVO::v1::TraceSource* ComponentTrace::GetTraceSource(const char* name) const
{
    if (!name)
        return nullptr;
    EnsureSorting();
    const int32_t visible = positionOf(visible_, name);
    if (visible >= 0)
        return visible_[visible];
    const int32_t hidden = positionOf(hidden_, name);
    return hidden >= 0 ? hidden_[hidden] : nullptr;
}

ZIVO::v1::EventClass* ComponentTrace::GetEventClass(uint16_t) const
{
    return nullptr;
}

void ComponentTrace::GetVESKTargetFeatures() const
{
    if (featuresValid_)
        return;
    vadedi::VESKTargetFeatures_t features;
    std::memset(static_cast<void*>(&features), 0, sizeof features);
    features.nPCRegNum = 0xFFFFFFFFu;
    features.nExtendedTargetFeaturesRegNum = 0xFFFFFFFFu;
    featuresValid_ = debugTarget && debugTarget->VESKXfaceGetFeatures(&features) == vadedi::VESK_STATUS_OK;
    // A text filling its whole field has no terminator.
    const auto text = [this](const char* field, size_t size) {
        return featuresValid_ ? std::string(field, strnlen(field, size)) : std::string();
    };
    type_ = text(features.targetName, sizeof features.targetName);
    version_ = text(features.targetVersion, sizeof features.targetVersion);
}

const char* ComponentTrace::GetComponentType() const
{
    GetVESKTargetFeatures();
    return type_.c_str();
}

const char* ComponentTrace::GetComponentVersion() const
{
    GetVESKTargetFeatures();
    return version_.c_str();
}

void ComponentTrace::registerSource(EventSourceBase* source, bool hidden)
{
    source->setOwner(this);
    source->setHidden(hidden);
    if (quentaInstance_ && !source->isBoundToQuenta())
        source->setQuentaInstance(quentaInstance_);
    if (hidden) {
        hidden_.push_back(source);
        hiddenSorted_ = false;
    } else {
        visible_.push_back(source);
        visibleSorted_ = false;
    }
}

void ComponentTrace::RegisterTraceSource(EventSourceBase* source)
{
    registerSource(source, false);
}

void ComponentTrace::RegisterTraceSourceHidden(EventSourceBase* source)
{
    registerSource(source, !showHidden_);
}

void ComponentTrace::AddTraceSource(EventSourceBase* source)
{
    owned_.push_back(source);
    RegisterTraceSource(source);
}

void ComponentTrace::AddTraceSourceHidden(EventSourceBase* source)
{
    owned_.push_back(source);
    RegisterTraceSourceHidden(source);
}

void ComponentTrace::UnRegisterTraceSource(EventSourceBase* source)
{
    auto it = std::find(visible_.begin(), visible_.end(), source);
    if (it == visible_.end())
        return;
    source->EndTrace();
    source->setOwner(nullptr);
    visible_.erase(it);
}

uint32_t ComponentTrace::GetNumOfHiddenTraceSources() const
{
    return static_cast<uint32_t>(hidden_.size());
}

EventSourceBase* ComponentTrace::GetHiddenTraceSource(int32_t i) const
{
    EnsureSorting();
    return i >= 0 && static_cast<size_t>(i) < hidden_.size() ? hidden_[i] : nullptr;
}

int32_t ComponentTrace::GetSourceIndex(const char* name) const
{
    if (!name)
        return -1;
    EnsureSorting();
    return positionOf(visible_, name);
}

ZIVO::v1::TraceSource* ComponentTrace::GetCreateTrace(const char*, const char*)
{
    return nullptr;
}

quenta::r0main::QuentaInstance* ComponentTrace::setQuentaInstance(quenta::r0main::QuentaInstance* instance)
{
    if (quentaInstance_ || !instance)
        return quentaInstance_;
    quentaInstance_ = instance;
    quentaBuilder_ = instance->getBuilder();
    for (EventSourceBase* source : visible_)
        source->setQuentaInstance(instance);
    for (EventSourceBase* source : hidden_)
        source->setQuentaInstance(instance);
    return instance;
}

}  // namespace fab
