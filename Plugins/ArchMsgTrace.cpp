/*
 * Subscribes to the trace sources whose names start with "ArchMsg" and prints their events as text
 * to a trace file or standard output. UpdateTraceSourceRegistration compares the sources
 * ParseSourceList wants with the registered entries and changes the difference; it needs the
 * system trace that RegisterSimulation supplies. An event reaches TraceCallbackThunk with its
 * SourceInfo as user data: the first one compiles the entry's pattern, a key comparison may drop
 * the event, and write fills in the record's fields. Entries borrow patterns and detectors the
 * trace object owns, and must keep their address while registered.
 */
#include "Plugins/ArchMsgTrace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Streams/StandardMessages.h"

namespace {

using ZIVO::v1::EventClass;
using ZIVO::v1::EventRecord;
using SourceInfo = ArchMsgTrace::SourceInfo;
using KeyCompare = SourceInfo::KeyCompare;

constexpr const char* SourcePrefix = "ArchMsg";
// "ArchMsg" and its separator.
constexpr size_t CategoryStart = 8;
constexpr const char* SupplementalIndent = "    ";

// Builds the value byte by byte, least significant first, so the field needs no alignment and the
// host's byte order does not matter: bytes 0x34, 0x12 read as uint16_t give 0x1234.
template <typename T>
T valueAt(const EventRecord* record, uint64_t offset)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(record) + offset;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value | static_cast<T>(static_cast<T>(bytes[i]) << (8 * i)));
    return value;
}

template <typename T>
class KeyCompare_impl : public KeyCompare
{
public:
    explicit KeyCompare_impl(uint64_t offset) : offset(offset) {}

    // The post-increment yields the count before this event, so a value passes once and is a
    // repeat from then on, even with other values between: keys 5, 7, 5 give false, false, true.
    // The map keeps one count per distinct value.
    bool do_compare(const EventRecord* record) override
    {
        lastResult = counts[valueAt<T>(record, offset)]++ != 0;
        return lastResult;
    }
    bool get_last_result() const override { return lastResult; }

private:
    uint64_t offset;
    std::map<T, uint32_t> counts;
    bool lastResult = false;
};

// Follows the decision last taken for the main event, so a suppressed message also
// loses its continuation lines.
class KeyCompare_supplemental_event : public KeyCompare
{
public:
    explicit KeyCompare_supplemental_event(const KeyCompare* main) : main(main) {}

    bool do_compare(const EventRecord*) override
    {
        // Reads the main event's last answer instead of comparing again, which would count the
        // event twice. Without a main detector the result stays false and the continuation line is
        // written.
        if (main)
            lastResult = main->get_last_result();
        return lastResult;
    }
    bool get_last_result() const override { return lastResult; }

private:
    const KeyCompare* main;
    bool lastResult = false;
};

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The characters from the ninth up to the next "." (or the end).
std::string categoryOf(const std::string& sourceName)
{
    if (sourceName.size() <= CategoryStart)
        return {};
    // In "ArchMsg.Info.start" the search from 8 finds the dot at 12, so the category is the four
    // characters "Info".
    const size_t dot = sourceName.find('.', CategoryStart);
    return sourceName.substr(CategoryStart, dot == std::string::npos ? std::string::npos : dot - CategoryStart);
}

// A "#" in the event name marks a continuation: "start#1" belongs to the event "start", which
// mainEntryOf looks up.
bool isSupplemental(const SourceInfo& entry)
{
    return entry.eventName.find('#') != std::string::npos;
}

// Compares what identifies a subscription. The event class, pattern and key comparison are null in
// a freshly parsed entry, so including them would make a registered source look new on each
// update.
bool sameEntry(const SourceInfo& a, const SourceInfo& b)
{
    return a.componentPath == b.componentPath && a.sourceName == b.sourceName && a.fieldMask == b.fieldMask;
}

bool containsEqual(const std::list<SourceInfo>& entries, const SourceInfo& entry)
{
    return std::any_of(entries.begin(), entries.end(), [&](const SourceInfo& e) { return sameEntry(e, entry); });
}

// All fields; a source of 32 fields or more selects all 32 the mask can hold.
uint32_t allFieldsMask(uint32_t fieldCount)
{
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Three fields give (1 <<
    // 3) - 1 = 7.
    return fieldCount >= 32 ? UINT32_MAX : (uint32_t(1) << fieldCount) - 1;
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& text)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return MatchesWildcard(p.c_str(), text.c_str()); });
}

}  // namespace

// A pattern with what its placeholders point into.
struct ArchMsgTrace::CompiledPattern
{
    // Parsing stores pointers into display, so the object must stay at one address.
    // GeneratePattern holds it by unique_ptr, which lets the patterns vector grow without moving
    // it.
    explicit CompiledPattern(const std::string& display) : display(display) {}

    void compileDisplay(const EventClass& eventClass, const char* linePrefix);

    // The representations of bit-field placeholders point into this text.
    const std::string display;
    PatternBuffer pattern;
    std::vector<std::unique_ptr<PatternBuffer::bitfieldHelper>> bitfields;

private:
    struct Placeholder
    {
        std::string field;
        bool bitField = false;
        bool decimal = false;
        bool asNumber = false;
        PatternBuffer::bitfieldHelper helper;
    };

    size_t parsePlaceholder(size_t at, Placeholder& placeholder) const;
    size_t parseSelections(size_t at, PatternBuffer::bitfieldHelper& helper) const;
    size_t parseRepresentations(size_t at, PatternBuffer::bitfieldHelper& helper) const;
    void addPlaceholder(const EventClass& eventClass, Placeholder& placeholder);
};

void ArchMsgTrace::CompiledPattern::compileDisplay(const EventClass& eventClass, const char* linePrefix)
{
    size_t at = 0;
    while (at < display.size()) {
        if (display[at] == '\n') {
            // An empty line ends the message, so display text after it is not printed. A single
            // newline goes on with a new output line that starts with linePrefix.
            if (at + 1 < display.size() && display[at + 1] == '\n')
                return;
            pattern.append("\n", 1);
            pattern.append(linePrefix, std::strlen(linePrefix));
            ++at;
        } else if (display.compare(at, 2, "%{") == 0) {
            Placeholder placeholder;
            at = parsePlaceholder(at + 2, placeholder);
            addPlaceholder(eventClass, placeholder);
        } else {
            // Searching from at + 1 guarantees progress when a "%" without "{" stands at this
            // position: "a%b" is appended as "a" and then "%b".
            const size_t end = std::min(display.find_first_of("\n%", at + 1), display.size());
            pattern.append(display.data() + at, end - at);
            at = end;
        }
    }
}

// From just after "%{" to just after its "}" (or the end).
size_t ArchMsgTrace::CompiledPattern::parsePlaceholder(size_t at, Placeholder& placeholder) const
{
    // "%{mode[1:0](off|on)}" gives the field "mode", the selection 1:0 and two texts; either
    // bracket makes it a bit-field placeholder. An unclosed placeholder takes the rest of the
    // text, which ends compileDisplay's loop.
    const size_t nameEnd = std::min(display.find_first_of(":[(}", at), display.size());
    placeholder.field = display.substr(at, nameEnd - at);
    at = nameEnd;
    if (at < display.size() && display[at] == '[') {
        placeholder.bitField = true;
        at = parseSelections(at + 1, placeholder.helper);
    }
    if (at < display.size() && display[at] == '(') {
        placeholder.bitField = true;
        at = parseRepresentations(at + 1, placeholder.helper);
    }
    if (at < display.size() && display[at] == ':') {
        for (++at; at < display.size() && display[at] != '}'; ++at) {
            if (display[at] == 'd') {
                placeholder.decimal = true;
            } else if (display[at] == 'x') {
                placeholder.asNumber = true;
            } else if (display[at] == '(') {
                placeholder.bitField = true;
                // The result is the position after the ")". Stepping back one makes up for the
                // loop's ++at, so that a "}" standing there is still seen.
                at = parseRepresentations(at + 1, placeholder.helper) - 1;
            }
        }
    }
    const size_t close = display.find('}', at);
    return close == std::string::npos ? display.size() : close + 1;
}

// "N" or "H:L" selections separated by "." up to "]"; the first gives the most
// significant bits of the index.
size_t ArchMsgTrace::CompiledPattern::parseSelections(size_t at, PatternBuffer::bitfieldHelper& helper) const
{
    struct Range
    {
        unsigned high, low;
    };
    std::vector<Range> ranges;
    Range range{0, 0};
    unsigned* number = &range.high;
    bool ranged = false;
    auto close = [&] {
        // A lone number N becomes the one-bit range N:N; an empty "[]" therefore selects bit 0.
        ranges.push_back(ranged ? range : Range{range.high, range.high});
        range = {0, 0};
        number = &range.high;
        ranged = false;
    };
    // Numbers are capped at 63, the top bit of a 64-bit field, which also keeps a long run of
    // digits from overflowing. Stopping at "}" keeps an unclosed "[" within its placeholder.
    for (; at < display.size() && display[at] != ']' && display[at] != '}'; ++at) {
        const char c = display[at];
        if (c == '.') {
            close();
        } else if (c == ':') {
            number = &range.low;
            ranged = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            *number = std::min(*number * 10 + unsigned(c - '0'), 63u);
        }
    }
    close();
    unsigned position = 0;
    // Goes backwards because the last selection supplies the lowest index bits. "[3:2.0]" gives
    // bit 0 the shift 0 and mask 1, then bits 3:2 the shift 2 - 1 = 1 and mask 3 << 1 = 6. A shift
    // is negative where a bit has to move up, as bit 0 does in "[0.7]".
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        const unsigned low = std::min(r->high, r->low), width = std::max(r->high, r->low) - low + 1;
        // Shifting a 64-bit value by 64 or more is undefined: a full-width range gets all ones
        // directly, and a selection that would begin at index bit 64 or above gets an empty mask.
        const uint64_t bits = width >= 64 ? UINT64_MAX : (uint64_t(1) << width) - 1;
        helper.selections.push_back({int32_t(low) - int32_t(position), position >= 64 ? 0 : bits << position});
        position += width;
    }
    return at < display.size() && display[at] == ']' ? at + 1 : at;
}

// Texts separated by "|" up to ")"; a text only counts when "|" or ")" ends it.
size_t ArchMsgTrace::CompiledPattern::parseRepresentations(size_t at, PatternBuffer::bitfieldHelper& helper) const
{
    size_t start = at;
    for (; at < display.size() && display[at] != '}'; ++at) {
        if (display[at] == '|' || display[at] == ')') {
            // The position in the list is the index a text stands for, so empty texts count too:
            // "(|on)" keeps "on" at index 1. Pointer and length refer to display, not to a copy.
            helper.representations.push_back({display.data() + start, at - start});
            start = at + 1;
            if (display[at] == ')')
                return at + 1;
        }
    }
    return at;
}

void ArchMsgTrace::CompiledPattern::addPlaceholder(const EventClass& eventClass, Placeholder& placeholder)
{
    // A placeholder without a name, or with one that yields a negative index, is left out, while
    // the text around it is still printed.
    const int32_t index = placeholder.field.empty() ? -1 : eventClass.GetValueIndex(placeholder.field.c_str());
    if (index < 0)
        return;
    const ZIVO::v1::EventFieldType& field = *eventClass.GetEventField(index);
    const uint64_t offset = eventClass.GetValueOffset(index);
    if (!placeholder.bitField) {
        // The flag belongs to the whole buffer, so it is raised for this one field and lowered
        // again; left set, it would still hold when the next field is added.
        pattern.decimal = placeholder.decimal;
        pattern.addField(offset, field, placeholder.asNumber);
        pattern.decimal = false;
        return;
    }
    PatternBuffer::VariableResolver resolver = nullptr;
    switch (field.GetSize()) {
    case 1: resolver = &PatternBuffer::bitfieldResolver<uint8_t>; break;
    case 2: resolver = &PatternBuffer::bitfieldResolver<uint16_t>; break;
    case 4: resolver = &PatternBuffer::bitfieldResolver<uint32_t>; break;
    case 8: resolver = &PatternBuffer::bitfieldResolver<uint64_t>; break;
    default: return;
    }
    // The placeholder is a local of compileDisplay's loop, so its helper moves to the heap before
    // the pattern gets its address. Growth of bitfields then moves the pointers and not the
    // helpers.
    bitfields.push_back(std::make_unique<PatternBuffer::bitfieldHelper>(std::move(placeholder.helper)));
    pattern.addPlaceholder(PatternBuffer::Placeholder::TEXT, resolver, offset, bitfields.back().get());
}

struct ArchMsgTrace::ParameterSetter
{
    uint32_t id;
    void (ArchMsgTrace::*apply)(const vadedi::VESKParameterValue_t&);
};

const ArchMsgTrace::ParameterSetter ArchMsgTrace::parameterSetters[] = {
    {TRACE_FILE, &ArchMsgTrace::applyTraceFile},
    {SUPPRESS_REPEATED, &ArchMsgTrace::applySuppressRepeated},
    {SUPPRESS_SOURCES, &ArchMsgTrace::applySuppressSources},
    {SUPPRESS_CATEGORIES, &ArchMsgTrace::applySuppressCategories},
    {EXIT_ON_FIRST_OUTPUT, &ArchMsgTrace::applyExitOnFirstOutput},
    {FILTER_TAGS, &ArchMsgTrace::applyFilterTags},
};

void SourceInfo::init_KeyCompare(int32_t fieldIndex)
{
    // Without a key field, or with repeats allowed, keyCompare stays null and the callback writes
    // events without comparing them.
    if (fieldIndex == -1 || !trace->suppressRepeated)
        return;
    const uint64_t offset = eventClass->GetValueOffset(fieldIndex);
    std::unique_ptr<KeyCompare> detector;
    switch (eventClass->GetEventField(fieldIndex)->GetSize()) {
    case 1: detector = std::make_unique<KeyCompare_impl<uint8_t>>(offset); break;
    case 2: detector = std::make_unique<KeyCompare_impl<uint16_t>>(offset); break;
    case 4: detector = std::make_unique<KeyCompare_impl<uint32_t>>(offset); break;
    case 8: detector = std::make_unique<KeyCompare_impl<uint64_t>>(offset); break;
    default: return;
    }
    // The trace owns the detector and the entry borrows it. The pointer is taken first, since the
    // unique_ptr is null once moved from.
    keyCompare = detector.get();
    trace->detectors.push_back(std::move(detector));
}

ArchMsgTrace::ArchMsgTrace(const char* name, uint32_t count, const vadedi::VESKParameterValue_t* values,
                           bool enabled)
    : name(name), enabled(enabled)
{
    interfaces.RegisterInterface(ZIVO::v1::PluginInstance::IFNAME(), ZIVO::v1::PluginInstance::IFREVISION(),
                                 static_cast<ZIVO::v1::PluginInstance*>(this));
    // The setters run here before any simulation is registered, so errors they pass to reportError
    // are held until then.
    SetParametersInternal(count, values);
}

ArchMsgTrace::~ArchMsgTrace()
{
    CloseTraceFile();
}

vadedi::CAInterface* ArchMsgTrace::ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision)
{
    return interfaces.ObtainInterface(name, revision, actualRevision);
}

vadedi::VESKReturn_t ArchMsgTrace::RegisterSimulation(vadedi::CAInterface* simulation)
{
    if (!simulation)
        return vadedi::VESK_STATUS_IllegalArgument;
    uint32_t revision = 0;
    auto* trace = static_cast<ZIVO::v1::SystemTraceInterface*>(simulation->ObtainInterface(
        ZIVO::v1::SystemTraceInterface::IFNAME(), ZIVO::v1::SystemTraceInterface::IFREVISION(), &revision));
    if (!trace)
        return vadedi::VESK_STATUS_IllegalArgument;
    systemTrace = trace;
    errorReports = static_cast<ZIVO::v1::ErrorReportInterface*>(simulation->ObtainInterface(
        ZIVO::v1::ErrorReportInterface::IFNAME(), ZIVO::v1::ErrorReportInterface::IFREVISION(), nullptr));
    // Set after errorReports and before the loop: otherwise reportError would put each text back
    // into heldErrors instead of delivering it.
    simulationRegistered = true;
    for (const std::string& text : std::exchange(heldErrors, {}))
        reportError(text);
    // A file another output writes would mix their text: the run does not start.
    if (traceFileHeld)
        return vadedi::VESK_STATUS_GeneralError;
    UpdateTraceSourceRegistration();
    return vadedi::VESK_STATUS_OK;
}

void ArchMsgTrace::Release()
{
    // The entries are the callbacks' user data: no source may reach them once freed.
    for (SourceInfo& entry : registered)
        entry.eventClass->UnregisterCallback(&ArchMsgTrace::TraceCallbackThunk, &entry);
    // The destructor closes the trace file and may report a failed close, so the simulation's
    // error reports must still exist at this point.
    delete this;
}

vadedi::VESKReturn_t ArchMsgTrace::SetParametersInternal(uint32_t count, const vadedi::VESKParameterValue_t* values)
{
    // Values are applied in the order given. An id with no setter in the table is ignored, and the
    // status is still OK.
    for (uint32_t i = 0; i < count; ++i)
        for (const ParameterSetter& setter : parameterSetters)
            if (setter.id == values[i].parameterID)
                (this->*setter.apply)(values[i]);
    return vadedi::VESK_STATUS_OK;
}

void ArchMsgTrace::SetTraceFile(const std::string& fileName)
{
    // Closing first puts standard output in place, so the early returns below leave a usable
    // traceFile.
    CloseTraceFile();
    traceFileName = fileName;
    traceFileHeld = false;
    if (fileName.empty())
        return;
    const fab::OutputStream opened = fab::openOutputStream(fileName, name, nullptr);
    if (!opened.stream) {
        // A file held by another output makes RegisterSimulation refuse the run; after other
        // failures the trace goes on to standard output.
        traceFileHeld = opened.held;
        reportError("Cannot open trace file '" + fileName + "': " + opened.failure +
                    (opened.held ? "" : ", writing to standard output"));
        return;
    }
    // Each line is flushed as it is written, and a failure told then: a save has nothing
    // of it to write out.
    traceFile = std::make_unique<fab::CheckedFile>(opened.stream, fileName, fab::CheckedFile::Adopted{});
}

void ArchMsgTrace::CloseTraceFile()
{
    // Read before close(), because write has already reported an earlier failure and the same one
    // would otherwise be told twice.
    const bool failedBefore = traceFile->failed();
    if (!traceFile->close() && !failedBefore)
        reportWriteFailure();
    traceFile = std::make_unique<fab::CheckedFile>(STDOUT_FILENO, "standard output");
}

// Told once: after the first failure nothing more is written.
void ArchMsgTrace::reportWriteFailure()
{
    reportError("Failed to write trace file '" + traceFile->name() + "': " + traceFile->cause());
}

// Held until the simulation is registered, which gives the reports their way.
void ArchMsgTrace::reportError(const std::string& text)
{
    if (!simulationRegistered)
        heldErrors.push_back(text);
    else if (errorReports)
        errorReports->ReportError(name.c_str(), text.c_str());
    else
        // A simulation that offers no reports leaves standard error alone to tell it.
        fab::printMessage(STDERR_FILENO, "ArchMsgTrace: Error: %s\n", text.c_str());
}

void ArchMsgTrace::SetSuppressedSources(const std::string& list)
{
    suppressedSources.clear();
    splitString(suppressedSources, list);
    // Takes effect at once when a simulation is registered. Before that the call returns early,
    // and RegisterSimulation applies the list later.
    UpdateTraceSourceRegistration();
}

void ArchMsgTrace::setSuppressedCategories(const std::string& list)
{
    suppressedCategories.clear();
    splitString(suppressedCategories, list);
    UpdateTraceSourceRegistration();
}

void ArchMsgTrace::setFilterTags(const std::string& list)
{
    filterTags.clear();
    std::vector<std::string> words;
    splitString(words, list);
    for (std::string& word : words) {
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // "ALL" anywhere in the list empties filterTags, which ParseSourceList takes as no filter,
        // so "info all" lets the same sources through as an empty list.
        if (word == "ALL") {
            filterTags.clear();
            return;
        }
        filterTags.insert(word);
    }
}

void ArchMsgTrace::UpdateTraceSourceRegistration()
{
    if (!systemTrace)
        return;
    // When disabled, the list stays empty, so unsubscribeUnwanted tries to remove each registered
    // entry and subscribe has nothing to add.
    std::list<SourceInfo> wanted;
    if (enabled)
        wanted = ParseSourceList();
    unsubscribeUnwanted(wanted);
    subscribe(wanted);
    if (enabled && !registered.empty())
        renewShortPaths();
}

void ArchMsgTrace::unsubscribeUnwanted(const std::list<SourceInfo>& wanted)
{
    for (auto entry = registered.begin(); entry != registered.end();) {
        // An entry is erased once its callback is unregistered. If that fails it stays in the
        // list, since the source may still call back with its address.
        if (!containsEqual(wanted, *entry) &&
            entry->eventClass->UnregisterCallback(&ArchMsgTrace::TraceCallbackThunk, &*entry) == ZIVO::v1::STATUS_OK)
            entry = registered.erase(entry);
        else
            ++entry;
    }
}

void ArchMsgTrace::subscribe(std::list<SourceInfo>& wanted)
{
    for (auto entry = wanted.begin(); entry != wanted.end();) {
        // Taken before the splice, which moves the node into registered; advancing entry
        // afterwards would walk that list instead of wanted.
        const auto next = std::next(entry);
        if (!containsEqual(registered, *entry)) {
            entry->eventClass = entry->source->CreateEventClass(entry->fieldMask);
            // The source receives the entry's address as user data. The splice relinks the list
            // node without moving the entry, so the address stays valid; a copy into registered
            // would leave the callback pointing at a freed one.
            if (entry->eventClass->RegisterCallback(&ArchMsgTrace::TraceCallbackThunk, &*entry) == ZIVO::v1::STATUS_OK)
                registered.splice(registered.end(), wanted, entry);
            else if (entry->eventClass->DumpState(&ArchMsgTrace::TraceCallbackThunk, &*entry) != ZIVO::v1::STATUS_OK)
                reportError("Can neither register a callback nor can trigger a state dump on trace source " +
                            entry->componentPath + "." + entry->sourceName);
        }
        entry = next;
    }
}

// Paths relative to the longest common prefix ending in a dot.
void ArchMsgTrace::renewShortPaths()
{
    // The dot added to each path lets a complete path count as a common prefix, as when one
    // component is the parent of another.
    std::string prefix = registered.front().componentPath + ".";
    for (const SourceInfo& entry : registered) {
        const std::string path = entry.componentPath + ".";
        const auto differ = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
        prefix.erase(differ.first, prefix.end());
    }
    const size_t lastDot = prefix.rfind('.');
    // "top.cpu0." and "top.cpu1." share "top.cpu", which is cut back to "top." and leaves "cpu0."
    // and "cpu1.". A single path is its own prefix, so its short path is empty.
    prefix.erase(lastDot == std::string::npos ? 0 : lastDot + 1);
    for (SourceInfo& entry : registered)
        entry.shortPath = (entry.componentPath + ".").substr(prefix.size());
}

std::list<SourceInfo> ArchMsgTrace::ParseSourceList()
{
    std::list<SourceInfo> wanted;
    const int componentCount = systemTrace->GetNumOfTraceComponents();
    for (int c = 0; c < componentCount; ++c) {
        ZIVO::v1::ComponentTraceInterface* component = systemTrace->GetComponentTrace(c);
        uint32_t revision = 0;
        auto* trace = component ? static_cast<ZIVO::v1::ComponentTraceInterface*>(component->ObtainInterface(
                                      ZIVO::v1::ComponentTraceInterface::IFNAME(),
                                      ZIVO::v1::ComponentTraceInterface::IFREVISION(), &revision))
                                : nullptr;
        const std::string path = systemTrace->GetComponentTracePath(c);
        // With an empty event name the path is also tested with a dot at its end, so the pattern
        // "top.cpu.*" drops the whole component before its sources are read.
        if (!trace || !includeSource(path, "", ""))
            continue;
        for (uint32_t s = 0; s < trace->GetNumOfTraceSources(); ++s) {
            ZIVO::v1::TraceSource* source = trace->GetTraceSource(int32_t(s));
            const std::string sourceName = source->GetName();
            if (!startsWith(sourceName, SourcePrefix))
                continue;
            const std::string category = categoryOf(sourceName);
            // For "ArchMsg.Info.start" this is 8 + 4 = 12, and the event name starts at 13. For a
            // name without an event it is at or past the end, so substr is not called.
            const size_t dot = CategoryStart + category.size();
            const bool hasEvent = dot < sourceName.size();
            const std::string eventName = hasEvent ? sourceName.substr(dot + 1) : std::string();
            if (hasEvent && !includeSource(path, eventName, category))
                continue;
            // The event class, pattern and key comparison start null: subscribe creates the first,
            // GeneratePattern sets the others when an event arrives.
            SourceInfo entry{this,
                             nullptr,
                             path,
                             {},
                             sourceName,
                             eventName,
                             allFieldsMask(source->GetNumFields()),
                             source,
                             nullptr,
                             nullptr,
                             TraceSourceDescription(source->GetDescription())};
            if (!filterTags.empty() && !isSourceMatchingAFilterTag(entry))
                continue;
            wanted.push_back(std::move(entry));
        }
    }
    return wanted;
}

bool ArchMsgTrace::includeSource(const std::string& componentPath, const std::string& eventName,
                                 const std::string& category) const
{
    // A source pattern may name a component, "top.cpu", or one of its events, "top.cpu.start"; one
    // match in either list excludes the source.
    return !matchesAny(suppressedSources, componentPath) &&
           !matchesAny(suppressedSources, componentPath + "." + eventName) &&
           !matchesAny(suppressedCategories, category);
}

bool ArchMsgTrace::isSourceMatchingAFilterTag(const SourceInfo& entry) const
{
    return std::any_of(filterTags.begin(), filterTags.end(),
                       [&](const std::string& tag) { return entry.description.tags.count(tag) != 0; });
}

SourceInfo* ArchMsgTrace::mainEntryOf(const SourceInfo& supplemental)
{
    // "ArchMsg.Info.start#1" is looked up as "ArchMsg.Info.start" in the same component. The
    // result is null when that source is not registered, for instance because it is suppressed.
    const std::string mainName = supplemental.sourceName.substr(0, supplemental.sourceName.find('#'));
    for (SourceInfo& entry : registered)
        if (entry.componentPath == supplemental.componentPath && entry.sourceName == mainName)
            return &entry;
    return nullptr;
}

// Runs on an entry's first event, when its event class and short path are set. It builds the
// line's head, its body and a newline, then chooses the key comparison.
void ArchMsgTrace::GeneratePattern(SourceInfo& entry)
{
    const bool supplemental = isSupplemental(entry);
    const char* linePrefix = supplemental ? SupplementalIndent : "";
    const EventClass& eventClass = *entry.eventClass;
    patterns.push_back(std::make_unique<CompiledPattern>(entry.description.display.value_or("")));
    CompiledPattern& compiled = *patterns.back();
    PatternBuffer& pattern = compiled.pattern;
    // A main event's head reads like "Info: cpu0.start: ", where the dot comes from the short
    // path; a continuation line has just the indent.
    if (supplemental)
        pattern.append(SupplementalIndent, std::strlen(SupplementalIndent));
    else
        pattern.append(categoryOf(entry.sourceName) + ": " + entry.shortPath + entry.eventName + ": ");
    if (entry.description.display) {
        compiled.compileDisplay(eventClass, linePrefix);
    } else {
        // Without a display text the line is the description followed by " name=value" for each
        // value of the event class.
        pattern.append(entry.description.description);
        for (uint32_t i = 0; i < eventClass.GetNumValues(); ++i) {
            const ZIVO::v1::EventFieldType& field = *eventClass.GetEventField(int32_t(i));
            pattern.append(std::string(" ") + field.GetName() + "=");
            pattern.addField(eventClass.GetValueOffset(int32_t(i)), field, false);
        }
    }
    pattern.append("\n", 1);
    entry.pattern = &pattern;

    if (supplemental) {
        // The main entry's detector is taken as it is now; if it is null, the continuation is not
        // suppressed. With no main entry registered, keyCompare stays null, to the same effect.
        const SourceInfo* main = mainEntryOf(entry);
        if (main) {
            detectors.push_back(std::make_unique<KeyCompare_supplemental_event>(main->keyCompare));
            entry.keyCompare = detectors.back().get();
        }
        return;
    }
    // An event that declares no primary key falls back to a field named "KEY"; an index of -1
    // makes init_KeyCompare return without a detector.
    const std::string key = entry.description.primaryKey.value_or("KEY");
    entry.init_KeyCompare(eventClass.GetValueIndex(key.c_str()));
}

void ArchMsgTrace::TraceCallbackThunk(void* userData, const EventClass*, const EventRecord* record)
{
    SourceInfo& entry = *static_cast<SourceInfo*>(userData);
    ArchMsgTrace& trace = *entry.trace;
    // Has to come before the comparison, because GeneratePattern also sets keyCompare; otherwise
    // the first event would not be counted and its first repeat would be printed.
    if (!entry.pattern)
        trace.GeneratePattern(entry);
    if (entry.keyCompare && entry.keyCompare->do_compare(record))
        return;
    trace.write(entry, record);
    // Suppressed events have returned above, so they do not end the process.
    if (trace.exitOnFirstOutput) {
        // Closed, and a failed close told, before the process ends.
        trace.CloseTraceFile();
        std::exit(1);
    }
}

void ArchMsgTrace::write(const SourceInfo& entry, const EventRecord* record)
{
    // The output buffer is shared by all entries, so its length is reset for each line. Checking
    // failed() first keeps a broken file from being written to, or reported, again.
    output.length = 0;
    entry.pattern->substitute(output, record);
    if (!traceFile->failed() && !(traceFile->write(output.data, output.length) && traceFile->flush()))
        reportWriteFailure();
}

bool MatchesWildcard(const char* pattern, const char* text)
{
    // Greedy with one backtrack point: the last "*" absorbs one more character on a
    // mismatch, so the match is linear in practice and never recursive.
    const char* star = nullptr;
    const char* resume = nullptr;
    // "a*c" against "abcc": the star first absorbs nothing, then "b". The "c" matches but text is
    // left over, so the star absorbs "bc" and the last "c" completes the match.
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest, so "top*" accepts "top"; other leftover pattern
    // characters make the match fail.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

void splitString(std::vector<std::string>& out, const std::string& text)
{
    size_t at = text.find_first_not_of(" \t\n");
    // Runs of blanks separate words without producing empty ones. After the last word end is npos,
    // and searching from there gives npos again, which ends the loop. Words are appended, so
    // callers clear the vector first.
    while (at != std::string::npos) {
        const size_t end = text.find_first_of(" \t\n", at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = text.find_first_not_of(" \t\n", end);
    }
}
