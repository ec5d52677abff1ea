#pragma once

// The architecture-message trace: subscribes to the "ArchMsg..." trace sources of every
// component and writes one line per event, "<category>: <short path><event>: <message>",
// to standard output or a file. Sources are chosen by wildcard lists of suppressed
// components, events and categories and by tags; repeated messages (same key value on
// the same source) are printed once. Simulation thread only.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESKRecords.h"
#include "Plugins/PatternBuffer.h"
#include "Plugins/TraceSourceDescription.h"
#include "Plugins/ZIVOPlugin.h"

class ArchMsgTrace : public ZIVO::v1::PluginInstance
{
public:
    // Parameter ids, shared with the factories' tables.
    enum ParameterId : uint32_t
    {
        TRACE_FILE = 0,
        SUPPRESS_REPEATED = 1,
        SUPPRESS_SOURCES = 2,
        SUPPRESS_CATEGORIES = 3,
        EXIT_ON_FIRST_OUTPUT = 4,
        FILTER_TAGS = 5
    };

    struct SourceInfo
    {
        // Tells whether an event repeats an earlier one and must not be printed.
        class KeyCompare
        {
        public:
            virtual bool do_compare(const ZIVO::v1::EventRecord* record) = 0;
            virtual bool get_last_result() const = 0;
            virtual ~KeyCompare() = default;
        };

        // Makes the detector on the field at `fieldIndex` of the event class, when there is
        // one, repeats are suppressed and its size is 1, 2, 4 or 8 bytes.
        void init_KeyCompare(int32_t fieldIndex);

        ArchMsgTrace* trace = nullptr;
        PatternBuffer* pattern = nullptr;
        std::string componentPath;
        std::string shortPath;
        std::string sourceName;
        std::string eventName;
        uint32_t fieldMask = 0;
        ZIVO::v1::TraceSource* source = nullptr;
        ZIVO::v1::EventClass* eventClass = nullptr;
        KeyCompare* keyCompare = nullptr;
        TraceSourceDescription description;
    };

    ArchMsgTrace(const char* name, uint32_t count, const vadedi::VESKParameterValue_t* values, bool enabled);
    ~ArchMsgTrace() override;
    ArchMsgTrace(const ArchMsgTrace&) = delete;
    ArchMsgTrace& operator=(const ArchMsgTrace&) = delete;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override;
    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulation) override;
    // Unsubscribes every source, then destroys the instance.
    void Release() override;
    const char* GetName() const override { return name.c_str(); }

    vadedi::VESKReturn_t SetParametersInternal(uint32_t count, const vadedi::VESKParameterValue_t* values);
    // An empty name, or one that cannot be opened (reported), selects standard output.
    void SetTraceFile(const std::string& fileName);
    // Standard output is flushed, a file closed; output goes to standard output after.
    void CloseTraceFile();
    void SetSuppressedSources(const std::string& list);
    void setSuppressedCategories(const std::string& list);
    void setFilterTags(const std::string& list);

    void UpdateTraceSourceRegistration();
    std::list<SourceInfo> ParseSourceList();
    bool includeSource(const std::string& componentPath, const std::string& eventName,
                       const std::string& category) const;
    bool isSourceMatchingAFilterTag(const SourceInfo& entry) const;
    void GeneratePattern(SourceInfo& entry);
    static void TraceCallbackThunk(void* userData, const ZIVO::v1::EventClass* eventClass,
                                   const ZIVO::v1::EventRecord* record);

private:
    struct CompiledPattern;
    struct ParameterSetter;
    static const ParameterSetter parameterSetters[];

    void applyTraceFile(const vadedi::VESKParameterValue_t& value) { SetTraceFile(value.stringValue); }
    void applySuppressRepeated(const vadedi::VESKParameterValue_t& value) { suppressRepeated = value.intValue != 0; }
    void applySuppressSources(const vadedi::VESKParameterValue_t& value) { SetSuppressedSources(value.stringValue); }
    void applySuppressCategories(const vadedi::VESKParameterValue_t& value)
    {
        setSuppressedCategories(value.stringValue);
    }
    void applyExitOnFirstOutput(const vadedi::VESKParameterValue_t& value) { exitOnFirstOutput = value.intValue != 0; }
    void applyFilterTags(const vadedi::VESKParameterValue_t& value) { setFilterTags(value.stringValue); }

    void unsubscribeUnwanted(const std::list<SourceInfo>& wanted);
    void subscribe(std::list<SourceInfo>& wanted);
    void renewShortPaths();
    SourceInfo* mainEntryOf(const SourceInfo& supplemental);
    void write(const SourceInfo& entry, const ZIVO::v1::EventRecord* record);
    void reportWriteFailure();
    void reportError(const std::string& text);

    ZIVO::v1::SystemTraceInterface* systemTrace = nullptr;
    std::string name;
    std::string traceFileName;
    std::unique_ptr<fab::CheckedFile> traceFile = std::make_unique<fab::CheckedFile>(STDOUT_FILENO, "standard output");
    // Null when the simulation offers none: the failure then goes to standard error.
    ZIVO::v1::ErrorReportInterface* errorReports = nullptr;
    // Until the simulation is registered, reports wait in heldErrors.
    bool simulationRegistered = false;
    std::vector<std::string> heldErrors;
    // Another output writes the trace file: the run does not start.
    bool traceFileHeld = false;
    bool enabled;
    bool suppressRepeated = true;
    bool exitOnFirstOutput = false;
    std::list<SourceInfo> registered;
    std::vector<std::string> suppressedSources;
    std::vector<std::string> suppressedCategories;
    FormattedBuffer output{800};
    std::unordered_set<std::string> filterTags;
    vadedi::CAInterfaceRegistry interfaces{"ArchMsgTrace", true};

    // Patterns and detectors outlive their entries: a supplemental event's detector
    // refers to its main event's.
    std::vector<std::unique_ptr<CompiledPattern>> patterns;
    std::vector<std::unique_ptr<SourceInfo::KeyCompare>> detectors;
};

// Over the whole text: "*" any run of characters, "?" exactly one, others themselves.
bool MatchesWildcard(const char* pattern, const char* text);
// The words of `text`, separated by spaces, tabs and newlines.
void splitString(std::vector<std::string>& out, const std::string& text);
