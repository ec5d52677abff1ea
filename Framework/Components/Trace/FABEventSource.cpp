/*
 * Implements trace sources, their typed fields, the event classes that select fields, and the
 * counters that follow a source's events. A source owns its fields and one class per requested
 * mask, and a class fixes its record layout when it is constructed. Registering or removing
 * callbacks and counters ends in Update, which decides whether the source is active and whether
 * one class alone has callbacks. An event is then written into the source's single record buffer,
 * either straight into the class's slots or argument by argument through traceParamNonPtr and
 * traceParamPtr, and handed to the callbacks. Callbacks and event counters removed while their
 * list is being walked leave null entries, which go when the outermost walk ends.
 */
#include "Framework/Components/Trace/FABEventSource.h"

#include <stdexcept>

#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Trace/FABComponentTrace.h"

namespace fab {

namespace {

// Class identifiers are unique in the process while fewer than 65536 classes exist.
uint16_t nextEventClassId = 1;

// Runs before the string is built, because constructing a std::string from a null pointer is
// undefined.
std::string checkedText(const char* text)
{
    if (!text)
        throw std::logic_error("trace source: null text");
    return text;
}

template <typename Entry>
void eraseNulls(std::vector<Entry>& entries, Entry null)
{
    entries.erase(std::remove(entries.begin(), entries.end(), null), entries.end());
}

// The widths storeScalar can write. A 16-byte field is not among them: it takes two 8-byte
// arguments.
bool isScalarSize(unsigned size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Fields

FABEventFieldType::FABEventFieldType(const char* name, const char* description, Type type, uint16_t size,
                                     uint16_t maxSize)
    : FABEventFieldType(checkedText(name), checkedText(description), type, size, maxSize)
{
}

// A maximum of 0 falls back to the size: size 4 with maximum 0 gives 4, while size 0 with maximum
// 64 stays a variable-size field of up to 64 bytes.
FABEventFieldType::FABEventFieldType(const std::string& name, const std::string& description, Type type,
                                     uint16_t size, uint16_t maxSize)
    : name_(&sharedText(name)),
      description_(&sharedText(description)),
      type_(type),
      size_(size),
      maxSize_(maxSize == 0 ? size : maxSize)
{
}

// The source and index of `like` are not taken over; AddField sets both when the new field joins a
// source.
FABEventFieldType::FABEventFieldType(const std::string& name, const std::string& description,
                                     const FABEventFieldType& like)
    : name_(&sharedText(name)),
      description_(&sharedText(description)),
      type_(like.type_),
      size_(like.size_),
      maxSize_(like.maxSize_),
      constants_(like.constants_)
{
}

ZIVO::v1::TraceSource* FABEventFieldType::GetSource() const
{
    return source_;
}

ZIVO::v1::EventFieldType::EnumConstant FABEventFieldType::GetEnumConstant(uint32_t i) const
{
    // Value 0 may also be a real constant, so a caller recognises a bad index by the null symbol.
    return i < constants_.size() ? constants_[i] : EnumConstant(0, nullptr);
}

std::vector<ZIVO::v1::EventFieldType::EnumConstant>::const_iterator FABEventFieldType::findConstant(
    uint32_t value) const
{
    // The binary search relies on the ascending order AddEnumConstant keeps. With constants 1, 4
    // and 9, a search for 5 lands on 9, and the equality test below turns that into "not found".
    auto it = std::lower_bound(constants_.begin(), constants_.end(), value,
                               [](const EnumConstant& c, uint32_t v) { return c.first < v; });
    return it != constants_.end() && it->first == value ? it : constants_.end();
}

const char* FABEventFieldType::LookupEnum(uint32_t value) const
{
    auto it = findConstant(value);
    return it == constants_.end() ? nullptr : it->second;
}

bool FABEventFieldType::AddEnumConstant(uint32_t value, const char* symbol)
{
    auto it = std::lower_bound(constants_.begin(), constants_.end(), value,
                               [](const EnumConstant& c, uint32_t v) { return c.first < v; });
    if (it != constants_.end() && it->first == value)
        return false;
    // Inserting at the lower bound keeps the list sorted without a separate sort: 5 goes before 9
    // in 1, 4, 9.
    constants_.insert(it, EnumConstant(value, symbol));
    return true;
}

bool FABEventFieldType::RemoveEnumConstant(uint32_t value)
{
    auto it = findConstant(value);
    if (it == constants_.end())
        return false;
    constants_.erase(it);
    return true;
}

bool FABEventFieldType::RenameEnumConstant(uint32_t value, const char* symbol)
{
    auto it = findConstant(value);
    if (it == constants_.end())
        return false;
    // findConstant yields a const iterator, so the entry is reached again by index. Only the
    // symbol changes, which leaves the order intact.
    constants_[static_cast<size_t>(it - constants_.begin())].second = symbol;
    return true;
}

// ---------------------------------------------------------------------------------------
// Event classes

FABEventClass::FABEventClass(EventSourceBase* source, uint32_t mask, uint16_t id)
    : source_(source), mask_(mask), id_(id)
{
    // Only fields that exist count as values, so that a mask of all ones selects every
    // field and GetEventField never yields null below GetNumValues.
    uint64_t position = 2;
    // The mask has 32 bits, so later fields cannot be selected; the limit also keeps the shift
    // below in range.
    const uint32_t fieldCount = std::min<uint32_t>(source->GetNumFields(), MAX_VALUES);
    for (uint32_t i = 0; i < fieldCount; ++i) {
        if (!(mask >> i & 1u))
            continue;
        FABEventFieldType* field = source->fields_[i].get();
        valueFields_[valueCount_] = field;
        // The slot keeps the start of the field, while the value offset of a variable-size field
        // skips its 16-bit length. With a 4-byte field, a text of maximum 16 and an 8-byte field
        // all selected, the slots are at 2, 6 and 24, the value offsets are 2, 8 and 24, and the
        // record takes 32 bytes.
        valueOffsets_[valueCount_] = field->isVariableSize() ? position + 2 : position;
        slots_[i] = {static_cast<uint32_t>(position), field->GetSize(), field->GetMaxSize()};
        position += field->recordSpace();
        ++valueCount_;
    }
    recordSize_ = position;
}

// Position 0 can mark an unselected field because the class identifier fills the first two bytes,
// so real positions start at 2. The slots never change after construction, which is why
// fitsExactly may keep the answer for an array of sizes.
bool FABEventClass::decideFitsExactly(const uint8_t* sizes, size_t count) const
{
    if (count > MAX_VALUES)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (slots_[i].position == 0 || (sizes[i] != 0 && slots_[i].size != sizes[i]))
            return false;
    return true;
}

ZIVO::v1::TraceSource* FABEventClass::GetSource() const
{
    return source_;
}

const ZIVO::v1::EventFieldType* FABEventClass::GetEventField(int32_t i) const
{
    return i >= 0 && static_cast<uint32_t>(i) < valueCount_ ? valueFields_[i] : nullptr;
}

// The result counts selected fields only: with mask 0b101 the source's field 2 has value index 1.
int32_t FABEventClass::GetValueIndex(const char* name) const
{
    for (uint32_t i = 0; i < valueCount_; ++i) {
        if (name && std::strcmp(valueFields_[i]->GetName(), name) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint64_t FABEventClass::GetValueOffset(int32_t i) const
{
    // No value starts below offset 2, so 0 clearly means a bad index.
    return i >= 0 && static_cast<uint32_t>(i) < valueCount_ ? valueOffsets_[i] : 0;
}

ZIVO::v1::Status FABEventClass::RegisterCallback(ZIVO::v1::EventCallback callback, void* user)
{
    if (source_->dumpOnly_)
        return ZIVO::v1::STATUS_REFUSED;
    // Duplicates are kept: a pair registered twice is called twice per event and needs two
    // removals.
    callbacks_.emplace_back(callback, user);
    callbacksChanged();
    source_->callbackListChanged_ = true;
    // Besides activating the source, Update advances the count by which an event under way in
    // traceToSoleClass notices that the lists have changed.
    source_->Update();
    return ZIVO::v1::STATUS_OK;
}

ZIVO::v1::Status FABEventClass::UnregisterCallback(ZIVO::v1::EventCallback callback, void* user)
{
    if (source_->dumpOnly_)
        return ZIVO::v1::STATUS_REFUSED;
    auto it = std::find(callbacks_.begin(), callbacks_.end(), Callback(callback, user));
    if (it == callbacks_.end())
        return ZIVO::v1::STATUS_NOT_FOUND;
    // deliverEach walks the list by index, so erasing now would shift a later callback into a
    // place already passed and skip it. The entry is blanked instead, and the count of blanks lets
    // hasCallbacks ignore it.
    if (dispatchDepth_) {
        *it = Callback(nullptr, nullptr);
        ++removedCallbacks_;
    } else {
        callbacks_.erase(it);
    }
    callbacksChanged();
    source_->callbackListChanged_ = true;
    source_->Update();
    return ZIVO::v1::STATUS_OK;
}

ZIVO::v1::Status FABEventClass::DumpState(ZIVO::v1::EventCallback callback, void* user)
{
    return source_->DumpState(this, callback, user);
}

// The depth counts nested deliveries, since a callback may fire the same source again. Only the
// outermost one erases blanked entries, when no index into the list is in use any more.
void FABEventClass::deliverEach(const uint8_t* record)
{
    const auto* eventRecord = reinterpret_cast<const ZIVO::v1::EventRecord*>(record);
    ++dispatchDepth_;
    // Callbacks appended meanwhile wait for the next event; the list cannot shrink while
    // a delivery runs, but a callback may end all tracing.
    const size_t count = callbacks_.size();
    for (size_t i = 0; i < count && i < callbacks_.size(); ++i) {
        // Copied because a callback that registers another may make the vector reallocate.
        const Callback entry = callbacks_[i];
        if (entry.first)
            entry.first(entry.second, this, eventRecord);
    }
    if (--dispatchDepth_ == 0 && removedCallbacks_)
        eraseRemovedCallbacks();
}

void FABEventClass::eraseRemovedCallbacks()
{
    eraseNulls(callbacks_, Callback(nullptr, nullptr));
    removedCallbacks_ = 0;
    // The list may have shrunk to one live callback, which deliver can then call directly.
    callbacksChanged();
}

void FABEventClass::callbacksChanged()
{
    // The one entry may itself be blanked during a delivery. sole_ is then null as well, and
    // deliver falls back to deliverEach, which skips it.
    sole_ = callbacks_.size() == 1 ? callbacks_.front() : Callback(nullptr, nullptr);
}

// Leaves the source's active state alone; EndTrace calls Update once after clearing everything.
void FABEventClass::removeAllCallbacks()
{
    if (dispatchDepth_) {
        for (Callback& entry : callbacks_)
            entry = Callback(nullptr, nullptr);
        // Assigned rather than added, because entries blanked earlier are part of the size too.
        removedCallbacks_ = callbacks_.size();
    } else {
        callbacks_.clear();
        removedCallbacks_ = 0;
    }
    callbacksChanged();
}

// ---------------------------------------------------------------------------------------
// Event counters

EventCounter::EventCounter(uint32_t value, uint32_t offset, EventSourceBase* source, bool enabled)
    : source_(source), value_(value), offset_(offset), enabled_(enabled)
{
}

// Keeps the source from holding a dangling pointer. The source clears source_ in its own
// destructor, so either of the two may be destroyed first.
EventCounter::~EventCounter()
{
    if (source_)
        source_->UnregisterEventCounter(this);
}

uint32_t EventCounter::getValue() const
{
    if (!source_)
        return value_;
    // Unsigned wrap-around makes countdowns work: with offset 0xFFFFFFFB (minus 5) and master
    // start 100, the value is 0xFFFFFFFE at master 103 and 0 at master 105.
    return offset_ - masterStart_ + source_->getMasterEventCounterValue();
}

void EventCounter::setValue(uint32_t value)
{
    value_ = value;
    // Solves getValue's formula for the offset. For value 7, master start 100 and master 103 the
    // offset becomes 4, and 4 - 100 + 103 reads 7 again.
    if (source_)
        setOffset(value + masterStart_ - source_->getMasterEventCounterValue());
}

void EventCounter::setOffset(uint32_t offset)
{
    offset_ = offset;
    // Offset and master start both move the point where the counter reaches 0, so the source's
    // cached next hit must be computed again after a change of either.
    if (source_)
        source_->refreshNextHitValue();
}

void EventCounter::setMasterStartValue(uint32_t value)
{
    masterStart_ = value;
    if (source_)
        source_->refreshNextHitValue();
}

// ---------------------------------------------------------------------------------------
// Sources

bool LessByName(const ZIVO::v1::TraceSource* a, const ZIVO::v1::TraceSource* b)
{
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

EventSourceBase::EventSourceBase(const char* name, const char* description)
    : name_(checkedText(name)), description_(checkedText(description))
{
}

EventSourceBase::~EventSourceBase()
{
    if (bypassAttached_ && bypassConsumer_)
        bypassConsumer_->eventSourceBeingDetached(this, bypassToken_);
    for (EventCounter* counter : eventCounters_) {
        // Without this a counter that outlives the source would call into it from its destructor.
        if (counter)
            counter->source_ = nullptr;
    }
}

int32_t EventSourceBase::GetIndex() const
{
    return owner_ ? owner_->GetSourceIndex(name_.c_str()) : -1;
}

const ZIVO::v1::EventFieldType* EventSourceBase::GetField(int32_t i) const
{
    return i >= 0 && static_cast<size_t>(i) < fields_.size() ? fields_[i].get() : nullptr;
}

const ZIVO::v1::EventFieldType* EventSourceBase::GetField(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& field : fields_) {
        if (*field->name_ == name)
            return field.get();
    }
    return nullptr;
}

// Callers asking for the same mask share one class, and with it the callback list and identifier.
// The classes are held by pointer, so soleClass_ stays valid when the vector grows. No Update is
// needed, as a new class has no callbacks.
ZIVO::v1::EventClass* EventSourceBase::CreateEventClass(uint32_t mask)
{
    for (const auto& eventClass : classes_) {
        if (eventClass->GetMask() == mask)
            return eventClass.get();
    }
    classes_.push_back(std::make_unique<FABEventClass>(this, mask, nextEventClassId++));
    return classes_.back().get();
}

template <typename Counter>
ZIVO::v1::Status EventSourceBase::unregisterCounter(std::vector<Counter*>& counters, Counter* counter)
{
    auto it = std::find(counters.begin(), counters.end(), counter);
    if (it == counters.end())
        return ZIVO::v1::STATUS_NOT_FOUND;
    // Removes one registration only; a counter registered twice goes on counting once per event.
    counters.erase(it);
    counterListChanged_ = true;
    Update();
    return ZIVO::v1::STATUS_OK;
}

ZIVO::v1::Status EventSourceBase::RegisterCounter(uint64_t* counter)
{
    // Only the address is kept, and IncrementCounters writes through it, so the variable must live
    // until it is unregistered or EndTrace runs.
    counters64_.push_back(counter);
    counterListChanged_ = true;
    Update();
    return ZIVO::v1::STATUS_OK;
}

ZIVO::v1::Status EventSourceBase::UnregisterCounter(uint64_t* counter)
{
    return unregisterCounter(counters64_, counter);
}

ZIVO::v1::Status EventSourceBase::RegisterCounter(uint32_t* counter)
{
    counters32_.push_back(counter);
    counterListChanged_ = true;
    Update();
    return ZIVO::v1::STATUS_OK;
}

ZIVO::v1::Status EventSourceBase::UnregisterCounter(uint32_t* counter)
{
    return unregisterCounter(counters32_, counter);
}

// Inside a hit check the event counter list keeps its length and its slots become null, because
// sendEventCounterHitZero is still indexing it. The plain counters can be cleared outright, since
// nothing is called while they are walked.
void EventSourceBase::EndTrace()
{
    for (const auto& eventClass : classes_)
        eventClass->removeAllCallbacks();
    for (EventCounter*& counter : eventCounters_) {
        if (counter)
            counter->source_ = nullptr;
        if (hitCheckDepth_)
            counter = nullptr;
    }
    if (hitCheckDepth_) {
        removedCounterSlots_ = eventCounters_.size();
    } else {
        eventCounters_.clear();
        removedCounterSlots_ = 0;
    }
    counters64_.clear();
    counters32_.clear();
    counterListChanged_ = callbackListChanged_ = true;
    // Without consumers the source must stop counting and preparing records.
    Update();
}

// Must follow every change of the callback or counter lists, as the firing code relies on the
// values cached here. Derived sources hear of each call, but activation mirrors and
// activeStateChanged only of a real change of state.
void EventSourceBase::Update()
{
    const bool wasActive = active_.getValue();
    ++updates_;
    // kindsOf never returns null, so the next event goes through decideAndTrace and chooses its
    // path anew.
    soleKinds_ = nullptr;
    hasCounters_ = !counters64_.empty() || !counters32_.empty();
    soleClass_ = nullptr;
    unsigned withCallbacks = 0;
    for (size_t c = 0; c < classes_.size(); ++c) {
        if (!classes_[c]->hasCallbacks())
            continue;
        soleClass_ = classes_[c].get();
        soleIndex_ = c;
        ++withCallbacks;
    }
    // With several listening classes the loop leaves the last one in soleClass_, which must not
    // pass for the only one.
    if (withCallbacks != 1)
        soleClass_ = nullptr;
    // Slots nulled during a hit check still count in the size, so they are subtracted; otherwise a
    // removed counter would keep the source active.
    const bool nowActive = hasCounters_ || eventCounters_.size() > removedCounterSlots_ || withCallbacks != 0;
    // Made before the source reads as active, and only then: most sources never are.
    if (nowActive)
        ensureRecordBuffer();
    active_.setActive(nowActive);
    notifyCounterListOrCallbackListChanged(counterListChanged_, callbackListChanged_);
    // Cleared only after the notification, which passes both flags on.
    counterListChanged_ = callbackListChanged_ = false;
    if (nowActive != wasActive) {
        for (bool* mirror : activationMirrors_)
            *mirror = nowActive;
        activeStateChanged(nowActive);
    }
}

ZIVO::v1::Status EventSourceBase::DumpState(FABEventClass*, ZIVO::v1::EventCallback, void*)
{
    return ZIVO::v1::STATUS_REFUSED;
}

void EventSourceBase::activeStateChanged(bool) const {}

void EventSourceBase::notifyCounterListOrCallbackListChanged(bool, bool) {}

void EventSourceBase::setName(const char* name)
{
    setName(checkedText(name));
}

void EventSourceBase::setName(const std::string& name)
{
    // The mirror is told first, while name_ still holds the old name.
    if (quentaInstance_)
        mirrorRename(name);
    name_ = name;
}

void EventSourceBase::setDescription(const char* description)
{
    setDescription(checkedText(description));
}

void EventSourceBase::setDescription(const std::string& description)
{
    if (quentaInstance_)
        mirrorDescription(description);
    description_ = description;
}

// Each text is judged by itself, so a source with a name but no description gets only the
// description. A null argument throws only where it would be used.
void EventSourceBase::nameIfUnnamed(const char* name, const char* description)
{
    if (name_.empty())
        setName(name);
    if (description_.empty())
        setDescription(description);
}

uint32_t EventSourceBase::AddField(const char* name, const char* description, ZIVO::v1::EventFieldType::Type type,
                                   uint16_t size, uint16_t maxSize)
{
    return AddField(new FABEventFieldType(name, description, type, size, maxSize));
}

uint32_t EventSourceBase::AddField(const std::string& name, const std::string& description,
                                   ZIVO::v1::EventFieldType::Type type, uint16_t size, uint16_t maxSize)
{
    return AddField(new FABEventFieldType(name, description, type, size, maxSize));
}

uint32_t EventSourceBase::AddField(const std::string& name, const std::string& description,
                                   const FABEventFieldType& like)
{
    return AddField(new FABEventFieldType(name, description, like));
}

uint32_t EventSourceBase::AddField(FABEventFieldType* field)
{
    const uint32_t index = GetNumFields();
    // The field learns its place here; until then it has no source and index 0.
    field->source_ = this;
    field->index_ = static_cast<int32_t>(index);
    fields_.emplace_back(field);
    // The record buffer is sized for every field; a late field gets a new one.
    recordBuffer_.reset();
    // The cached answers depend on the field list: an argument that was dropped for want of a
    // field may now have one to fill.
    plainKinds_ = nullptr;
    soleKinds_ = nullptr;
    if (quentaInstance_)
        mirrorAddField(*field);
    return index;
}

bool EventSourceBase::AddEnumConstant(int32_t fieldIndex, uint32_t value, const char* symbol)
{
    if (fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= fields_.size())
        return false;
    FABEventFieldType& field = *fields_[fieldIndex];
    if (!field.AddEnumConstant(value, symbol))
        return false;
    // Mirrored only after the field has accepted the value, so a duplicate does not reach the
    // debug server.
    if (quentaInstance_)
        mirrorAddEnumConstant(field, value, symbol);
    return true;
}

bool EventSourceBase::RenameEnumConstant(int32_t fieldIndex, uint32_t value, const char* symbol)
{
    if (fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= fields_.size())
        return false;
    FABEventFieldType& field = *fields_[fieldIndex];
    // Called before the field changes, so the mirror can still look up the old symbol in it.
    if (quentaInstance_)
        mirrorRenameEnumConstant(field, value, symbol);
    return field.RenameEnumConstant(value, symbol);
}

bool EventSourceBase::RemoveEnumConstant(int32_t fieldIndex, uint32_t value)
{
    if (fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= fields_.size())
        return false;
    FABEventFieldType& field = *fields_[fieldIndex];
    if (quentaInstance_)
        mirrorRemoveEnumConstant(field, value);
    return field.RemoveEnumConstant(value);
}

void EventSourceBase::AddActivationFlag(bool* mirror)
{
    if (!mirror)
        return;
    // A flag added twice is stored once. It gets the present state at once, because Update writes
    // mirrors only when the state changes, and it must stay valid until it is removed.
    activationMirrors_.insert(mirror);
    *mirror = active_.getValue();
}

void EventSourceBase::RemoveActivationFlag(bool* mirror)
{
    if (mirror)
        activationMirrors_.erase(mirror);
}

ZIVO::v1::Status EventSourceBase::RegisterEventCounter(EventCounter* counter)
{
    eventCounters_.push_back(counter);
    counter->source_ = this;
    // Starting from the present master value makes the counter read its offset now: with offset
    // 0xFFFFFFFD it reaches 0 three counted events later.
    counter->masterStart_ = getMasterEventCounterValue();
    // A counter attached now must reach its zero even when the cached value is current.
    refreshNextHitValue();
    counterListChanged_ = true;
    Update();
    return ZIVO::v1::STATUS_OK;
}

ZIVO::v1::Status EventSourceBase::UnregisterEventCounter(EventCounter* counter)
{
    auto it = std::find(eventCounters_.begin(), eventCounters_.end(), counter);
    // The destructor of a counter constructed with a source but never registered also ends here.
    if (it == eventCounters_.end())
        return ZIVO::v1::STATUS_OK;
    // The value is frozen before source_ is cleared, since a detached counter reads value_.
    counter->value_ = counter->getValue();
    counter->source_ = nullptr;
    if (hitCheckDepth_) {
        *it = nullptr;
        ++removedCounterSlots_;
    } else {
        eventCounters_.erase(it);
    }
    // The cached next hit may stay: at worst it causes one check that finds nothing and computes a
    // new value.
    counterListChanged_ = true;
    Update();
    return ZIVO::v1::STATUS_OK;
}

uint32_t EventSourceBase::getMasterEventCounterValue() const
{
    // If the master counter is attached to another source, this follows that source's events.
    return masterCounter_.getValue();
}

// Joins the masks of all classes, with or without callbacks: 0b011 and 0b100 give 0b111. A mask
// may also carry bits for which there is no field.
uint32_t EventSourceBase::GetUsedFields() const
{
    uint32_t used = 0;
    for (const auto& eventClass : classes_)
        used |= eventClass->GetMask();
    return used;
}

uint32_t EventSourceBase::GetMaxEventRecordSize() const
{
    uint32_t size = 2;
    for (const auto& field : fields_)
        size += (field->isVariableSize() ? 2u : 0u) + field->maxSize_;
    return size;
}

void EventSourceBase::ensureRecordBuffer() const
{
    if (!recordBuffer_) {
        const size_t size = GetMaxEventRecordSize() + 8;
        // Zeroed only here. The buffer is reused for later events, so bytes past a stored length
        // may be left over from earlier ones, and a reader must go by the length.
        recordBuffer_.reset(new uint8_t[size]());
    }
}

// Decides whether arguments and fields pair up one to one. A 16-byte field, or a byte array passed
// as a separate count and pointer, takes two arguments and so fails, which sends the event through
// the argument-by-argument path.
bool EventSourceBase::fillsFieldsInOrder(const uint8_t* kinds, size_t count) const
{
    for (size_t i = 0; i < count && i < fields_.size(); ++i) {
        const FABEventFieldType& field = *fields_[i];
        const bool text = field.size_ == 0 && field.type_ == ZIVO::v1::EventFieldType::FT_STRING;
        bool fills = false;
        switch (kinds[i]) {
        case SCALAR_ARGUMENT: fills = isScalarSize(field.size_); break;
        case POINTER_ARGUMENT: fills = field.size_ == 8 || text; break;
        case BYTES_ARGUMENT: fills = field.size_ == 0 && !text; break;
        default: break;
        }
        if (!fills)
            return false;
    }
    return true;
}

// Resets all writing state, because the same arguments are run through again for each listening
// class.
void EventSourceBase::prepareEventClassTrace(const FABEventClass& eventClass) const
{
    ensureRecordBuffer();
    const uint16_t id = eventClass.GetId();
    std::memcpy(recordBuffer_.get(), &id, 2);
    cursor_ = recordBuffer_.get() + 2;
    currentField_ = 0;
    pendingLength_ = 0;
    lengthPending_ = false;
    currentMask_ = eventClass.GetMask();
}

void EventSourceBase::sendEventClassTrace(FABEventClass& eventClass) const
{
    eventClass.deliver(recordBuffer_.get());
}

// currentField_ moves on for unselected fields too, which keeps arguments and fields in step,
// while cursor_ moves only for selected ones and so follows the packed layout the class computed.
void EventSourceBase::traceParamNonPtr(uint64_t value) const
{
    if (currentField_ >= fields_.size())
        return;
    const FABEventFieldType& field = *fields_[currentField_];
    const bool selected = isSelected(currentField_);
    const unsigned size = field.size_;
    if (isScalarSize(size)) {
        if (selected) {
            storeScalar(cursor_, value, size);
            cursor_ += size;
        }
        ++currentField_;
    } else if (size == 16) {
        // Two 8-byte halves, the first argument first.
        if (selected) {
            storeScalar(cursor_, value, 8);
            cursor_ += 8;
        }
        // Here pendingLength_ only marks the half: 0 before the first, 8 between the two.
        if (pendingLength_ == 0) {
            pendingLength_ = 8;
        } else {
            pendingLength_ = 0;
            ++currentField_;
        }
    } else if (size == 0 && field.type_ != ZIVO::v1::EventFieldType::FT_STRING) {
        // The byte count of the data argument that follows.
        pendingLength_ = value;
        // A separate flag is needed because a count of 0 is valid. The field index stays, as the
        // data pointer belongs to the same field.
        lengthPending_ = true;
    }
}

void EventSourceBase::traceParamPtr(const void* pointer) const
{
    if (currentField_ >= fields_.size())
        return;
    const FABEventFieldType& field = *fields_[currentField_];
    const bool selected = isSelected(currentField_);
    if (field.size_ == 8) {
        if (selected) {
            storeScalar(cursor_, reinterpret_cast<uintptr_t>(pointer), 8);
            cursor_ += 8;
        }
        ++currentField_;
    } else if (field.size_ != 0) {
        return;
    } else if (field.type_ == ZIVO::v1::EventFieldType::FT_STRING) {
        if (selected) {
            storeText(cursor_, static_cast<const char*>(pointer), field.maxSize_);
            // Moves by the full maximum rather than the stored length, so the fields behind it
            // keep their fixed offsets.
            cursor_ += 2 + field.maxSize_;
        }
        ++currentField_;
    } else {
        if (lengthPending_ && pendingLength_ < (uint64_t(1) << 31) && selected) {
            storeBytes(cursor_, pointer, pendingLength_, field.maxSize_);
            cursor_ += 2 + field.maxSize_;
        }
        // Cleared for unselected fields as well; a count left over would make a following 16-byte
        // field take its first half for the second.
        pendingLength_ = 0;
        lengthPending_ = false;
        ++currentField_;
    }
}

// A field of maximum 0 has only its length in the layout: it stores length 0.
void EventSourceBase::storeText(uint8_t* at, const char* text, uint16_t max)
{
    // strnlen reads at most `max` characters. With maximum 8, "abc" is stored as 4 bytes including
    // its NUL, a text of 10 characters as 7 and a NUL, and a null text as the NUL alone.
    storeText(at, text, text && max ? strnlen(text, max) : 0, max);
}

void EventSourceBase::storeBytes(uint8_t* at, const void* data, uint64_t length, uint16_t max)
{
    // Unlike a text, the data gets no terminator: 300 bytes with maximum 64 store 64, and null
    // data stores length 0. The limit also makes the cast to 16 bits lossless.
    const uint16_t stored = data ? static_cast<uint16_t>(std::min<uint64_t>(length, max)) : 0;
    std::memcpy(at, &stored, 2);
    if (stored)
        std::memcpy(at + 2, data, stored);
}

void EventSourceBase::sendEventCounterHitZero() const
{
    ++hitCheckDepth_;
    const uint32_t master = getMasterEventCounterValue();
    // One comparison spares most events the walk, which is why each change that could bring a hit
    // nearer must refresh nextHitValue_.
    if (master == nextHitValue_) {
        // The list is read again after every call: onHitZero may change it.
        for (size_t i = 0; i < eventCounters_.size(); ++i) {
            EventCounter* counter = eventCounters_[i];
            if (!counter || !counter->enabled_)
                continue;
            // The master value is read again for each counter, as an earlier onHitZero may have
            // changed it.
            if (uint32_t(counter->offset_ - counter->masterStart_ + getMasterEventCounterValue()) == 0)
                counter->onHitZero();
        }
        refreshNextHitValue();
    }
    // Only the outermost check may compact the list, since an enclosing one still holds an index
    // into it. The depth is lowered afterwards.
    if (hitCheckDepth_ == 1 && removedCounterSlots_) {
        eraseNulls(eventCounters_, static_cast<EventCounter*>(nullptr));
        removedCounterSlots_ = 0;
    }
    --hitCheckDepth_;
}

uint32_t EventSourceBase::nextHitZeroMasterValue() const
{
    const uint32_t master = getMasterEventCounterValue();
    // With no counter to wait for, the result is master - 1, the farthest value in 32-bit
    // arithmetic.
    uint32_t distance = 0xFFFFFFFFu;
    for (const EventCounter* counter : eventCounters_) {
        if (!counter)
            continue;
        // The number of events until getValue gives 0: master start 100, master 102 and offset
        // 0xFFFFFFFB give 3, so the next hit is at 105. A counter at 0 now is skipped, being a
        // full 32-bit cycle away. Disabled counters are included, so enabling one needs no
        // refresh.
        const uint32_t eventsToZero = counter->masterStart_ - master - counter->offset_;
        if (eventsToZero != 0 && eventsToZero < distance)
            distance = eventsToZero;
    }
    return master + distance;
}

}  // namespace fab
